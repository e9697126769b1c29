# Runs cmake/ReleaseWarnings.cmake with the settings of each case and checks which warnings it
# prints: cmake -DNVR_SOURCE_DIR=<source folder> -P ReleaseWarningsTest.cmake
cmake_minimum_required(VERSION 3.25)
set(script "${NVR_SOURCE_DIR}/cmake/ReleaseWarnings.cmake")
set(failures "")

# build type | expected publisher | configuration host | warns of publisher | warns of host
set(cases
    "Release|||1|0"
    "Release||127.0.0.1:8917|1|1"
    "Release|Publisher Ltd|127.0.0.1:8917|0|1"
    "Release|Publisher Ltd|localhost|0|1"
    "Release|Publisher Ltd|[::1]:8917|0|1"
    "RelWithDebInfo||127.0.0.1:8917|0|0"
    "MinSizeRel||config.publisher.example|1|0"
    "Release|Publisher Ltd|config.publisher.example|0|0"
    "Release|Publisher Ltd|127.example.com|0|0"
    "Debug||127.0.0.1:8917|0|0"
    "||127.0.0.1:8917|0|0")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 build_type)
    list(GET fields 1 publisher)
    list(GET fields 2 host)
    list(GET fields 3 want_publisher)
    list(GET fields 4 want_host)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" "-DCMAKE_BUILD_TYPE=${build_type}"
                "-DNVR_EXPECTED_PUBLISHER=${publisher}" "-DNVR_CONFIG_HOST=${host}" -P "${script}"
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
    string(REGEX REPLACE "[ \n]+" " " text "${out}${err}")
    set(got_publisher 0)
    set(got_host 0)
    if(text MATCHES "empty NVR_EXPECTED_PUBLISHER")
        set(got_publisher 1)
    endif()
    if(text MATCHES "loopback demo host")
        set(got_host 1)
    endif()
    if(NOT rc EQUAL 0 OR NOT got_publisher EQUAL want_publisher OR NOT got_host EQUAL want_host)
        string(APPEND failures "\n  ${case}: exit ${rc}, publisher warning ${got_publisher}, "
                               "host warning ${got_host}\n${out}${err}")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "release warnings not as expected:${failures}")
endif()
message(STATUS "release warnings as expected in every case")
