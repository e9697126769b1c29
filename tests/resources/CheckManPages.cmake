# The manual pages kept in cli/man are the ones the usage texts make now: a build installs them
# as they are, so a change to usage/Usage.cpp must come with the rewritten pages
# (cmake --build <build> --target nvr_update_man_pages).
#   cmake -DGENERATOR=<nvrdl-manpage> -DSOURCE_DIR=<source> -DSCRATCH=<folder> -P CheckManPages.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(stale "")
foreach(program nvrdl nvrdownload)
    execute_process(COMMAND "${GENERATOR}" ${program} "${SCRATCH}/${program}.1"
                    RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "nvrdl-manpage ${program} failed (${rc}): ${err}")
    endif()
    file(READ "${SCRATCH}/${program}.1" made)
    file(READ "${SOURCE_DIR}/cli/man/${program}.1" kept)
    if(NOT made STREQUAL kept)
        list(APPEND stale "cli/man/${program}.1")
    endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
if(stale)
    message(FATAL_ERROR "not what usage/Usage.cpp makes now: ${stale}; rewrite them with "
                        "cmake --build <build> --target nvr_update_man_pages")
endif()
