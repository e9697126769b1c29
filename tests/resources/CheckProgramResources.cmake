# Checks that the program itself links the compiled resources: their registration function
# must be among the executable's symbols.
#   cmake -DPROGRAM=<path> -DNM=<nm> -P CheckProgramResources.cmake
execute_process(COMMAND "${NM}" -C "${PROGRAM}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${PROGRAM}")
endif()
if(NOT symbols MATCHES "qInitResources_resources")
    message(FATAL_ERROR "${PROGRAM} does not link the embedded resources")
endif()
