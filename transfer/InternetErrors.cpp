#include "transfer/InternetErrors.h"

const std::array<int, kInternetErrorCount> CodigosErroInternet = {
    12001, 12002, 12003, 12004, 12005, 12006, 12007, 12008, 12009, 12010, 12011, 12012,
    12013, 12014, 12015, 12016, 12017, 12018, 12019, 12020, 12021, 12022, 12023, 12024,
    12025, 12026, 12027, 12028, 12029, 12030, 12031, 12032, 12033, 12036, 12037, 12038,
    12039, 12040, 12041, 12042, 12043, 12110, 12111, 12130, 12131, 12132, 12133, 12134,
    12135, 12136, 12137, 12138, 12150, 12151, 12152, 12153, 12154, 12155, 12156,
};

const std::array<const char*, kInternetErrorCount> MensagensErroInternet = {
    "ERROR_INTERNET_OUT_OF_HANDLES - No more handles could be generated at this time.",
    "ERROR_INTERNET_TIMEOUT - The request has timed out.",
    "ERROR_INTERNET_EXTENDED_ERROR - An extended error was returned from the server. This is "
    "typically a string or buffer containing a verbose error message.",
    "ERROR_INTERNET_INTERNAL_ERROR - An internal error has occurred.",
    "ERROR_INTERNET_INVALID_URL - The URL is invalid.",
    "ERROR_INTERNET_UNRECOGNIZED_SCHEME - The URL scheme could not be recognized or is not "
    "supported.",
    "ERROR_INTERNET_NAME_NOT_RESOLVED - The server name could not be resolved.",
    "ERROR_INTERNET_PROTOCOL_NOT_FOUND - The requested protocol could not be located.",
    "ERROR_INTERNET_INVALID_OPTION - A request to query or set an option specified an invalid "
    "option value.",
    "ERROR_INTERNET_BAD_OPTION_LENGTH - The length of an option supplied to query or set an "
    "option is incorrect for the type of option specified.",
    "ERROR_INTERNET_OPTION_NOT_SETTABLE - The request option cannot be set, only queried.",
    "ERROR_INTERNET_SHUTDOWN - The Internet function support is being shut down or unloaded.",
    "ERROR_INTERNET_INCORRECT_USER_NAME - The request to connect and log on to an FTP server "
    "could not be completed because the supplied user name is incorrect.",
    "ERROR_INTERNET_INCORRECT_PASSWORD - The request to connect and log on to an FTP server "
    "could not be completed because the supplied password is incorrect.",
    "ERROR_INTERNET_LOGIN_FAILURE - The request to connect to and log on to an FTP server "
    "failed.",
    "ERROR_INTERNET_INVALID_OPERATION - The requested operation is invalid.",
    "ERROR_INTERNET_OPERATION_CANCELLED - The operation was canceled, usually because the handle "
    "on which the request was operating was closed before the operation completed.",
    "ERROR_INTERNET_INCORRECT_HANDLE_TYPE - The type of handle supplied is incorrect for this "
    "operation.",
    "ERROR_INTERNET_INCORRECT_HANDLE_STATE - The requested operation cannot be carried out "
    "because the handle supplied is not in the correct state.",
    "ERROR_INTERNET_NOT_PROXY_REQUEST - The request cannot be made via a proxy.",
    "ERROR_INTERNET_REGISTRY_VALUE_NOT_FOUND - A required registry value could not be located.",
    "ERROR_INTERNET_BAD_REGISTRY_PARAMETER - A required registry value was located but is an "
    "incorrect type or has an invalid value.",
    "ERROR_INTERNET_NO_DIRECT_ACCESS - Direct network access cannot be made at this time.",
    "ERROR_INTERNET_NO_CONTEXT - An asynchronous request could not be made because a zero "
    "context value was supplied.",
    "ERROR_INTERNET_NO_CALLBACK - An asynchronous request could not be made because a callback "
    "function has not been set.",
    "ERROR_INTERNET_REQUEST_PENDING - The required operation could not be completed because one "
    "or more requests are pending.",
    "ERROR_INTERNET_INCORRECT_FORMAT - The format of the request is invalid.",
    "ERROR_INTERNET_ITEM_NOT_FOUND - The requested item could not be located.",
    "ERROR_INTERNET_CANNOT_CONNECT - The attempt to connect to the server failed.",
    "ERROR_INTERNET_CONNECTION_ABORTED - The connection with the server has been terminated.",
    "ERROR_INTERNET_CONNECTION_RESET - The connection with the server has been reset.",
    "ERROR_INTERNET_FORCE_RETRY - The request must be made again.",
    "ERROR_INTERNET_INVALID_PROXY_REQUEST - The request to the proxy was invalid.",
    "ERROR_INTERNET_HANDLE_EXISTS - The request failed because the handle already exists.",
    "ERROR_INTERNET_SEC_CERT_DATE_INVALID - The SSL certificate date that was received from the "
    "server is bad. The certificate is expired.",
    "ERROR_INTERNET_SEC_CERT_CN_INVALID - The SSL certificate common name (host name field) is "
    "incorrect, for example, the address names www.server.com and the common name on the "
    "certificate says www.different.com.",
    "ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR - The application is moving from a non-SSL to an SSL "
    "connection because of a redirect.",
    "ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR - The application is moving from an SSL to a non-SSL "
    "connection because of a redirect.",
    "ERROR_INTERNET_MIXED_SECURITY - The content is not entirely secure. Some of the content "
    "being viewed may have come from unsecured servers.",
    "ERROR_INTERNET_CHG_POST_IS_NON_SECURE - The application is posting and attempting to change "
    "multiple lines of text on a server that is not secure.",
    "ERROR_INTERNET_POST_IS_NON_SECURE - The application is posting data to a server that is not "
    "secure.",
    "ERROR_FTP_TRANSFER_IN_PROGRESS - The requested operation cannot be made on the FTP session "
    "handle because an operation is already in progress.",
    "ERROR_FTP_DROPPED - The FTP operation was not completed because the session was aborted.",
    "ERROR_GOPHER_PROTOCOL_ERROR - An error was detected while parsing data returned from the "
    "Gopher server.",
    "ERROR_GOPHER_NOT_FILE - The request must be made for a file locator.",
    "ERROR_GOPHER_DATA_ERROR - An error was detected while receiving data from the Gopher server.",
    "ERROR_GOPHER_END_OF_DATA - The end of the data has been reached.",
    "ERROR_GOPHER_INVALID_LOCATOR - The supplied locator is not valid.",
    "ERROR_GOPHER_INCORRECT_LOCATOR_TYPE - The type of the locator is not correct for this "
    "operation.",
    "ERROR_GOPHER_NOT_GOPHER_PLUS - The requested operation can be made only against a Gopher+ "
    "server, or with a locator that specifies a Gopher+ operation.",
    "ERROR_GOPHER_ATTRIBUTE_NOT_FOUND - The requested attribute could not be located.",
    "ERROR_GOPHER_UNKNOWN_LOCATOR - The locator type is unknown.",
    "ERROR_HTTP_HEADER_NOT_FOUND - The requested header could not be located.",
    "ERROR_HTTP_DOWNLEVEL_SERVER - The server did not return any headers.",
    "ERROR_HTTP_INVALID_SERVER_RESPONSE - The server response could not be parsed.",
    "ERROR_HTTP_INVALID_HEADER - The supplied header is invalid.",
    "ERROR_HTTP_INVALID_QUERY_REQUEST - The request made to query the response headers is "
    "invalid.",
    "ERROR_HTTP_HEADER_ALREADY_EXISTS - The header could not be added because it already exists.",
    "ERROR_HTTP_REDIRECT_FAILED - The redirection failed because either the scheme changed (for "
    "example, HTTP to FTP) or all attempts made to redirect failed (default is five attempts).",
};

QString internetErrorText(quint32 code) {
    if (code < 12001 || code > 12171)
        return {};
    const QString number = QString::number(code);
    for (int i = 0; i < kInternetErrorCount; ++i) {
        if (quint32(CodigosErroInternet[size_t(i)]) == code)
            return QStringLiteral("<<< ") + number + QStringLiteral(" - ") +
                   QString::fromUtf8(MensagensErroInternet[size_t(i)]) + QStringLiteral(" >>>");
    }
    return QStringLiteral("<<< ") + number +
           QStringLiteral(" - ERRO NÃO PREVISTO - Por favor, verifique o código do erro. >>>");
}

QString internetErrorReason(quint32 code) {
    if (code < 12001 || code > 12171)
        return {};
    for (const int known : CodigosErroInternet)
        if (quint32(known) == code)
            return {};
    switch (code) {
    case 12044:
        return QStringLiteral("the server asks for a client certificate");
    case 12045:
        return QStringLiteral("the server's certificate is not issued by a trusted authority "
                              "(self-signed, or an unknown issuer)");
    case 12157:
        return QStringLiteral("the secure (TLS) connection could not be set up with the server");
    case 12169:
        return QStringLiteral("the server's certificate is invalid");
    case 12170:
        return QStringLiteral("the server's certificate has been revoked");
    default:
        return QStringLiteral("an Internet error this program has no description for");
    }
}
