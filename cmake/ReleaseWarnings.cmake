# Warnings for a release build whose settings would ship the demo's trust. The top-level
# CMakeLists.txt calls nvr_release_warnings(); run as a script (cmake -D... -P this file) it
# checks the CMAKE_BUILD_TYPE, NVR_EXPECTED_PUBLISHER and NVR_CONFIG_HOST given with -D.
function(nvr_release_warnings build_type publisher host)
    if(NOT build_type MATCHES "^(Release|MinSizeRel)$")
        return()
    endif()
    if(publisher STREQUAL "")
        message(WARNING
            "Release build with an empty NVR_EXPECTED_PUBLISHER: the program will open an "
            "installer signed by anyone a trusted CA has issued a code-signing certificate to. "
            "The configuration and the installer come over plain HTTP, so whoever can change "
            "them can serve their own signed program. Set NVR_EXPECTED_PUBLISHER to the "
            "publisher's name or to sha256:<hex> of its signing certificate.")
    endif()
    if(host MATCHES "^(127\\.[0-9.]+|localhost|\\[::1\\]|::1)(:[0-9]+)?$")
        message(WARNING
            "Release build with the loopback demo host \"${host}\" as NVR_CONFIG_HOST: the "
            "program will look for its configuration on the user's own machine. Set "
            "NVR_CONFIG_HOST to the publisher's configuration server.")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    nvr_release_warnings("${CMAKE_BUILD_TYPE}" "${NVR_EXPECTED_PUBLISHER}" "${NVR_CONFIG_HOST}")
endif()
