// The status texts of the Internet error codes, as the user reads them.
#include "transfer/InternetErrors.h"

#include "platform/http/InetLayer.h"

#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>
#include <set>

namespace {

const char* const kUnexpected = "ERRO NÃO PREVISTO - Por favor, verifique o código do erro.";

struct CodeCase {
    quint32 code;
    const char* text; // between "<<< code - " and " >>>"; nullptr: no text at all
};

QString shown(quint32 code, const char* text) {
    return text ? QStringLiteral("<<< %1 - %2 >>>").arg(code).arg(QString::fromUtf8(text))
                : QString();
}

} // namespace

// Codes from every stretch of the table (its first and last, each side of its gaps) with their
// whole texts: a table shifted by one place, or a code given its neighbour's text, fails here.
// Codes between 12001 and 12171 that the table does not hold read as the unexpected error;
// codes outside that range are not Internet errors and give no text.
TEST(InternetErrors, CodesReadAsTheirTexts) {
    const CodeCase cases[] = {
        {0, nullptr},
        {2, nullptr},
        {87, nullptr},
        {12000, nullptr},
        {12172, nullptr},
        {12001, "ERROR_INTERNET_OUT_OF_HANDLES - No more handles could be generated at this time."},
        {12029, "ERROR_INTERNET_CANNOT_CONNECT - The attempt to connect to the server failed."},
        {12033, "ERROR_INTERNET_INVALID_PROXY_REQUEST - The request to the proxy was invalid."},
        {12036,
         "ERROR_INTERNET_HANDLE_EXISTS - The request failed because the handle already exists."},
        {12043, "ERROR_INTERNET_POST_IS_NON_SECURE - The application is posting data to a server "
                "that is not secure."},
        {12110, "ERROR_FTP_TRANSFER_IN_PROGRESS - The requested operation cannot be made on the "
                "FTP session handle because an operation is already in progress."},
        {12111, "ERROR_FTP_DROPPED - The FTP operation was not completed because the session was "
                "aborted."},
        {12130, "ERROR_GOPHER_PROTOCOL_ERROR - An error was detected while parsing data returned "
                "from the Gopher server."},
        {12138, "ERROR_GOPHER_UNKNOWN_LOCATOR - The locator type is unknown."},
        {12150, "ERROR_HTTP_HEADER_NOT_FOUND - The requested header could not be located."},
        {12156, "ERROR_HTTP_REDIRECT_FAILED - The redirection failed because either the scheme "
                "changed (for example, HTTP to FTP) or all attempts made to redirect failed "
                "(default is five attempts)."},
        {12034, kUnexpected},
        {12035, kUnexpected},
        {12044, kUnexpected},
        {12057, kUnexpected},
        {12109, kUnexpected},
        {12139, kUnexpected},
        {12157, kUnexpected},
        {12171, kUnexpected},
    };
    for (const CodeCase& c : cases)
        EXPECT_EQ(internetErrorText(c.code), shown(c.code, c.text)) << c.code;
}

// Every code of the range reads as "<<< code - text >>>"; a code the table holds has a text of
// its own, its symbolic name and a sentence, which no other code shares.
TEST(InternetErrors, EachKnownCodeHasATextOfItsOwn) {
    const QRegularExpression own(QStringLiteral("^(ERROR_[A-Z0-9_]+) - [A-Z].*\\.$"));
    std::set<QString> texts;
    std::set<QString> names;
    int known = 0;
    for (quint32 code = 12001; code <= 12171; ++code) {
        SCOPED_TRACE(code);
        const QString shownText = internetErrorText(code);
        const QString head = QStringLiteral("<<< %1 - ").arg(code);
        ASSERT_TRUE(shownText.startsWith(head)) << shownText.toStdString();
        ASSERT_TRUE(shownText.endsWith(QStringLiteral(" >>>"))) << shownText.toStdString();
        const QString text = shownText.mid(head.size()).chopped(4);
        if (text == QString::fromUtf8(kUnexpected))
            continue;
        ++known;
        const QRegularExpressionMatch match = own.match(text);
        ASSERT_TRUE(match.hasMatch()) << text.toStdString();
        EXPECT_TRUE(texts.insert(text).second) << "shared text: " << text.toStdString();
        EXPECT_TRUE(names.insert(match.captured(1)).second)
            << "shared name: " << match.captured(1).toStdString();
    }
    // Every entry of the table is reachable: no code in it twice, none outside the range.
    EXPECT_EQ(known, kInternetErrorCount);
}

// The HTTP layer's codes name what went wrong: a code that drifted from its name (a reset
// reported as 12032, say) would tell the user of another failure. The two TLS refusals have no
// text in the table and read as the unexpected error.
TEST(InternetErrors, CodesOfTheHttpLayerReadAsTheirNames) {
    const struct {
        inet::ErrorCode code;
        const char* name; // nullptr: the unexpected error
    } cases[] = {
        {inet::ErrorOutOfHandles, "ERROR_INTERNET_OUT_OF_HANDLES"},
        {inet::ErrorTimeout, "ERROR_INTERNET_TIMEOUT"},
        {inet::ErrorInternal, "ERROR_INTERNET_INTERNAL_ERROR"},
        {inet::ErrorInvalidUrl, "ERROR_INTERNET_INVALID_URL"},
        {inet::ErrorUnrecognizedScheme, "ERROR_INTERNET_UNRECOGNIZED_SCHEME"},
        {inet::ErrorNameNotResolved, "ERROR_INTERNET_NAME_NOT_RESOLVED"},
        {inet::ErrorIncorrectHandleState, "ERROR_INTERNET_INCORRECT_HANDLE_STATE"},
        {inet::ErrorCannotConnect, "ERROR_INTERNET_CANNOT_CONNECT"},
        {inet::ErrorConnectionAborted, "ERROR_INTERNET_CONNECTION_ABORTED"},
        {inet::ErrorConnectionReset, "ERROR_INTERNET_CONNECTION_RESET"},
        {inet::ErrorCertDateInvalid, "ERROR_INTERNET_SEC_CERT_DATE_INVALID"},
        {inet::ErrorCertCnInvalid, "ERROR_INTERNET_SEC_CERT_CN_INVALID"},
        {inet::ErrorHttpsToHttpOnRedirect, "ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR"},
        {inet::ErrorHeaderNotFound, "ERROR_HTTP_HEADER_NOT_FOUND"},
        {inet::ErrorInvalidServerResponse, "ERROR_HTTP_INVALID_SERVER_RESPONSE"},
        {inet::ErrorInvalidHeader, "ERROR_HTTP_INVALID_HEADER"},
        {inet::ErrorRedirectFailed, "ERROR_HTTP_REDIRECT_FAILED"},
        {inet::ErrorInvalidCa, nullptr},
        {inet::ErrorSecureChannel, nullptr},
    };
    for (const auto& c : cases) {
        const QString text = internetErrorText(c.code);
        if (!c.name) {
            EXPECT_EQ(text, shown(c.code, kUnexpected));
            continue;
        }
        EXPECT_TRUE(text.startsWith(
            QStringLiteral("<<< %1 - %2 - ").arg(quint32(c.code)).arg(QString::fromUtf8(c.name))))
            << text.toStdString();
    }
}
