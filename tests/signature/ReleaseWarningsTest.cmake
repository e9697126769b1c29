# Runs cmake/ReleaseWarnings.cmake with the settings of each case and checks which warnings it
# prints: cmake -DNVR_SOURCE_DIR=<source folder> -P ReleaseWarningsTest.cmake
cmake_minimum_required(VERSION 3.25)
set(script "${NVR_SOURCE_DIR}/cmake/ReleaseWarnings.cmake")
set(failures "")

# build type | expected publisher | configuration host | warns of publisher | warns of host
# Every build type but Debug may be shipped (Debian builds None), so every other one warns.
set(cases
    "Release|||1|0"
    "Release||127.0.0.1:8917|1|1"
    "Release|Publisher Ltd|127.0.0.1:8917|0|1"
    "RelWithDebInfo||127.0.0.1:8917|1|1"
    "MinSizeRel||config.publisher.example|1|0"
    "None|Publisher Ltd|127.0.0.1:8917|0|1"
    "||127.0.0.1:8917|1|1"
    "Debug||127.0.0.1:8917|0|0"
    "debug||localhost|0|0"
    "Release|Publisher Ltd|config.publisher.example|0|0"
    "Release|Publisher Ltd|config.publisher.example:8080|0|0"
    # The loopback host however it is written.
    "None|Publisher Ltd|localhost|0|1"
    "None|Publisher Ltd|LOCALHOST:80|0|1"
    "None|Publisher Ltd|localhost.|0|1"
    "None|Publisher Ltd|demo.localhost:8917|0|1"
    "None|Publisher Ltd|127.1|0|1"
    "None|Publisher Ltd|127.255.0.9|0|1"
    "None|Publisher Ltd|0x7f.0.0.1|0|1"
    "None|Publisher Ltd|0177.0.0.1:8917|0|1"
    "None|Publisher Ltd|2130706433|0|1"
    "None|Publisher Ltd|0.0.0.0|0|1"
    "None|Publisher Ltd|0:8917|0|1"
    "None|Publisher Ltd|::1|0|1"
    "None|Publisher Ltd|[::1]:8917|0|1"
    "None|Publisher Ltd|[0:0:0:0:0:0:0:1]|0|1"
    "None|Publisher Ltd|[0000::0001]:80|0|1"
    "None|Publisher Ltd|[::]|0|1"
    "None|Publisher Ltd|[::ffff:127.0.0.1]:8917|0|1"
    "None|Publisher Ltd|[::FFFF:7F00:2]|0|1"
    "None|Publisher Ltd|[::1%lo]|0|1"
    "None|Publisher Ltd|127.0.0.1:8917/prefix|0|1"
    # Look-alikes that are not this machine.
    "None|Publisher Ltd|127.example.com|0|0"
    "None|Publisher Ltd|localhost.example.com|0|0"
    "None|Publisher Ltd|mylocalhost|0|0"
    "None|Publisher Ltd|128.0.0.1|0|0"
    "None|Publisher Ltd|10.127.0.1|0|0"
    "None|Publisher Ltd|1.0.0.127|0|0"
    "None|Publisher Ltd|127.0.0.256.1|0|0"
    "None|Publisher Ltd|4278190081|0|0"
    "None|Publisher Ltd|[::2]|0|0"
    "None|Publisher Ltd|[1::1]|0|0"
    "None|Publisher Ltd|[::ffff:128.0.0.1]|0|0"
    "None|Publisher Ltd|[2001:db8::127.0.0.1]|0|0"
    "None|Publisher Ltd|cafe|0|0")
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
    message(FATAL_ERROR "build warnings not as expected:${failures}")
endif()
message(STATUS "build warnings as expected in every case")
