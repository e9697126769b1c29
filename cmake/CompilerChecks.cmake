# The warnings and Qt's safety defines that all our code is built with, the program's and the
# artwork generator's alike.
option(NVR_WERROR "Treat compiler warnings as errors" OFF)

set(NVR_WARNING_OPTIONS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
if(NVR_WERROR)
    list(APPEND NVR_WARNING_OPTIONS -Werror)
endif()

# No implicit conversions between char* or QByteArray and QString or QUrl, no Qt keywords
# (signals, slots, emit: Q_SIGNALS, Q_SLOTS, Q_EMIT instead), no Q_FOREACH.
set(NVR_QT_DEFINES
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_KEYWORDS
    QT_NO_FOREACH
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
)
