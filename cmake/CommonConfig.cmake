# One interface target with the language level, warnings and Qt defines; every target links it.
include(CompilerChecks)
add_library(nvr_common INTERFACE)
target_compile_features(nvr_common INTERFACE cxx_std_20)
target_compile_options(nvr_common INTERFACE ${NVR_WARNING_OPTIONS})
target_compile_definitions(nvr_common INTERFACE ${NVR_QT_DEFINES})
target_include_directories(nvr_common INTERFACE "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}")

# Reproducible binaries: the source and build folders' names do not reach the objects (file
# names in assertions and debug information), so two folders give the same executables
# (scripts/check-reproducible). The build folder comes last: it wins where it lies inside the
# source folder. A packager who maps the folders already (dpkg-buildflags does) keeps that map:
# ours would come after it on the command line and win, and the debugger would look for the
# sources where they are not.
set(nvr_packager_flags "${CMAKE_CXX_FLAGS}")
if(CMAKE_BUILD_TYPE)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" nvr_type)
    string(APPEND nvr_packager_flags " ${CMAKE_CXX_FLAGS_${nvr_type}}")
endif()
if(nvr_packager_flags MATCHES "-f(file|debug|macro)-prefix-map=")
    message(STATUS "Folder names mapped by the given flags; the project adds no prefix map")
else()
    add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
                        "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")
endif()

if(NVR_SANITIZE)
    target_compile_options(nvr_common INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(nvr_common INTERFACE -fsanitize=address,undefined)
endif()

# Settings of the build, as a generated header.
configure_file("${PROJECT_SOURCE_DIR}/cmake/BuildSettings.h.in"
               "${PROJECT_BINARY_DIR}/BuildSettings.h" @ONLY)
