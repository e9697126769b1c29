#include "transfer/InternetErrors.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

struct CodeCase {
    quint32 code;
    const char* text; // nullptr: no text at all
};

const char* const kUnexpected = "ERRO NÃO PREVISTO - Por favor, verifique o código do erro.";

} // namespace

TEST(InternetErrors, CodesMapToTextsAtTheEdgesOfTheRange) {
    const CodeCase cases[] = {
        {0, nullptr},
        {2, nullptr},
        {87, nullptr},
        {12000, nullptr},
        {12172, nullptr},
        {12001, "ERROR_INTERNET_OUT_OF_HANDLES - No more handles could be generated at this time."},
        {12029, "ERROR_INTERNET_CANNOT_CONNECT - The attempt to connect to the server failed."},
        {12156, "ERROR_HTTP_REDIRECT_FAILED - The redirection failed because either the scheme "
                "changed (for example, HTTP to FTP) or all attempts made to redirect failed "
                "(default is five attempts)."},
        {12034, kUnexpected},
        {12035, kUnexpected},
        {12044, kUnexpected},
        {12057, kUnexpected},
        {12157, kUnexpected},
        {12171, kUnexpected},
    };
    for (const CodeCase& c : cases) {
        const QString expected =
            c.text ? QStringLiteral("<<< %1 - %2 >>>").arg(c.code).arg(QString::fromUtf8(c.text))
                   : QString();
        EXPECT_EQ(internetErrorText(c.code), expected) << c.code;
    }
}

// Each code with the symbolic name its text must begin with, in table order.
TEST(InternetErrors, TablePairsEveryCodeWithItsName) {
    const QStringList names =
        QStringLiteral(
            "12001 ERROR_INTERNET_OUT_OF_HANDLES; 12002 ERROR_INTERNET_TIMEOUT; 12003 "
            "ERROR_INTERNET_EXTENDED_ERROR; 12004 ERROR_INTERNET_INTERNAL_ERROR; 12005 "
            "ERROR_INTERNET_INVALID_URL; 12006 ERROR_INTERNET_UNRECOGNIZED_SCHEME; 12007 "
            "ERROR_INTERNET_NAME_NOT_RESOLVED; 12008 ERROR_INTERNET_PROTOCOL_NOT_FOUND; 12009 "
            "ERROR_INTERNET_INVALID_OPTION; 12010 ERROR_INTERNET_BAD_OPTION_LENGTH; 12011 "
            "ERROR_INTERNET_OPTION_NOT_SETTABLE; 12012 ERROR_INTERNET_SHUTDOWN; 12013 "
            "ERROR_INTERNET_INCORRECT_USER_NAME; 12014 ERROR_INTERNET_INCORRECT_PASSWORD; 12015 "
            "ERROR_INTERNET_LOGIN_FAILURE; 12016 ERROR_INTERNET_INVALID_OPERATION; 12017 "
            "ERROR_INTERNET_OPERATION_CANCELLED; 12018 ERROR_INTERNET_INCORRECT_HANDLE_TYPE; 12019 "
            "ERROR_INTERNET_INCORRECT_HANDLE_STATE; 12020 ERROR_INTERNET_NOT_PROXY_REQUEST; 12021 "
            "ERROR_INTERNET_REGISTRY_VALUE_NOT_FOUND; 12022 ERROR_INTERNET_BAD_REGISTRY_PARAMETER; "
            "12023 ERROR_INTERNET_NO_DIRECT_ACCESS; 12024 ERROR_INTERNET_NO_CONTEXT; 12025 "
            "ERROR_INTERNET_NO_CALLBACK; 12026 ERROR_INTERNET_REQUEST_PENDING; 12027 "
            "ERROR_INTERNET_INCORRECT_FORMAT; 12028 ERROR_INTERNET_ITEM_NOT_FOUND; 12029 "
            "ERROR_INTERNET_CANNOT_CONNECT; 12030 ERROR_INTERNET_CONNECTION_ABORTED; 12031 "
            "ERROR_INTERNET_CONNECTION_RESET; 12032 ERROR_INTERNET_FORCE_RETRY; 12033 "
            "ERROR_INTERNET_INVALID_PROXY_REQUEST; 12036 ERROR_INTERNET_HANDLE_EXISTS; 12037 "
            "ERROR_INTERNET_SEC_CERT_DATE_INVALID; 12038 ERROR_INTERNET_SEC_CERT_CN_INVALID; 12039 "
            "ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR; 12040 ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR; "
            "12041 ERROR_INTERNET_MIXED_SECURITY; 12042 ERROR_INTERNET_CHG_POST_IS_NON_SECURE; "
            "12043 "
            "ERROR_INTERNET_POST_IS_NON_SECURE; 12110 ERROR_FTP_TRANSFER_IN_PROGRESS; 12111 "
            "ERROR_FTP_DROPPED; 12130 ERROR_GOPHER_PROTOCOL_ERROR; 12131 ERROR_GOPHER_NOT_FILE; "
            "12132 "
            "ERROR_GOPHER_DATA_ERROR; 12133 ERROR_GOPHER_END_OF_DATA; 12134 "
            "ERROR_GOPHER_INVALID_LOCATOR; 12135 ERROR_GOPHER_INCORRECT_LOCATOR_TYPE; 12136 "
            "ERROR_GOPHER_NOT_GOPHER_PLUS; 12137 ERROR_GOPHER_ATTRIBUTE_NOT_FOUND; 12138 "
            "ERROR_GOPHER_UNKNOWN_LOCATOR; 12150 ERROR_HTTP_HEADER_NOT_FOUND; 12151 "
            "ERROR_HTTP_DOWNLEVEL_SERVER; 12152 ERROR_HTTP_INVALID_SERVER_RESPONSE; 12153 "
            "ERROR_HTTP_INVALID_HEADER; 12154 ERROR_HTTP_INVALID_QUERY_REQUEST; 12155 "
            "ERROR_HTTP_HEADER_ALREADY_EXISTS; 12156 ERROR_HTTP_REDIRECT_FAILED")
            .split(QStringLiteral("; "));
    ASSERT_EQ(names.size(), kInternetErrorCount);
    for (int i = 0; i < kInternetErrorCount; ++i) {
        const QStringList pair = names[i].split(u' ');
        const size_t at = size_t(i);
        EXPECT_EQ(CodigosErroInternet[at], pair[0].toInt());
        EXPECT_TRUE(QString::fromUtf8(MensagensErroInternet[at])
                        .startsWith(pair[1] + QStringLiteral(" - ")))
            << MensagensErroInternet[at];
        EXPECT_EQ(internetErrorText(quint32(CodigosErroInternet[at])),
                  QStringLiteral("<<< %1 - %2 >>>")
                      .arg(pair[0], QString::fromUtf8(MensagensErroInternet[at])));
    }
}
