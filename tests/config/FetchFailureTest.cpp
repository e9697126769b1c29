// Why a configuration fetch failed, as a value: each kind of trouble a real server (or no server)
// on loopback can cause, with the message the window shows, the kind nvrdl config turns into
// its exit status, and a reason that names the address.
#include "ConfigDocs.h"
#include "config/LauncherConfig.h"
#include "tests/common/RecordingDialogs.h"
#include "tests/common/TestServer.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

using namespace configdocs;

namespace {

using Failure = launcherconfig::FetchOutcome::Failure;

const QString kGetFailed = QStringLiteral("Error : HTTPS Get : Invalid Server Information");
const QString kParseFailed = QStringLiteral("Error : XML Parsing");
const QString kRefused = QStringLiteral("Error : XML ReturnValue");

// Where the fetch goes: the row's answer from a test server, or a place without one.
enum class Place { Server, ClosedPort, SilentServer, UnknownName };

struct FailureCase {
    const char* name;
    Place place;
    Reply reply;     // the server's answer (Place::Server)
    std::string raw; // instead, bytes written as they are, then the end of the stream
    Failure failure;
    QString message;    // the window's message; empty for none
    QString reasonPart; // in the reason line
};

void PrintTo(const FailureCase& row, std::ostream* out) {
    *out << row.name;
}

Reply withStatus(int status, std::string body = "<html>error</html>") {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

Reply tooLong() {
    Reply reply = xmlReply(example() + std::string(5000, ' '));
    return reply;
}

Reply redirect() {
    Reply reply = xmlReply(example());
    reply.status = 301;
    reply.headers = {{"Location", "/elsewhere.xml"}};
    return reply;
}

const std::vector<FailureCase> kCases = {
    {"Valid", Place::Server, xmlReply(example()), {}, Failure::None, {}, {}},
    {"ConnectionRefused",
     Place::ClosedPort,
     {},
     {},
     Failure::Network,
     kGetFailed,
     QStringLiteral("http://127.0.0.1:")},
    {"ServerSilent",
     Place::SilentServer,
     {},
     {},
     Failure::Network,
     kGetFailed,
     QStringLiteral("no data from the server")},
    {"NameNotResolved",
     Place::UnknownName,
     {},
     {},
     Failure::Network,
     kGetFailed,
     QStringLiteral("nvr-config.invalid")},
    {"CutHalfway",
     Place::Server,
     [] {
         Reply r = xmlReply(example());
         r.faults.abortAfter = 40;
         return r;
     }(),
     {},
     Failure::Network,
     kGetFailed,
     {}},
    {"NotFound",
     Place::Server,
     withStatus(404),
     {},
     Failure::Answer,
     kGetFailed,
     QStringLiteral("HTTP status 404")},
    {"ServerError",
     Place::Server,
     withStatus(500),
     {},
     Failure::Answer,
     kGetFailed,
     QStringLiteral("HTTP status 500")},
    {"NotHttp", Place::Server, {}, "this is not HTTP\r\n\r\n", Failure::Answer, kGetFailed, {}},
    {"TooLong",
     Place::Server,
     tooLong(),
     {},
     Failure::Answer,
     kGetFailed,
     QStringLiteral("answer longer than")},
    {"Redirect",
     Place::Server,
     redirect(),
     {},
     Failure::Answer,
     kParseFailed,
     QStringLiteral("HTTP status 301")},
    {"Empty",
     Place::Server,
     xmlReply(""),
     {},
     Failure::Document,
     kParseFailed,
     QStringLiteral("empty")},
    {"Malformed",
     Place::Server,
     xmlReply("<NVRDownloader>"),
     {},
     Failure::Document,
     kParseFailed,
     QStringLiteral("not a well-formed")},
    {"NotOurDocument",
     Place::Server,
     xmlReply("<Other/>"),
     {},
     Failure::Document,
     kParseFailed,
     QStringLiteral("ReturnCode")},
    {"Refused",
     Place::Server,
     xmlReply(example("10001")),
     {},
     Failure::Document,
     kRefused,
     QStringLiteral("\"10001\"")},
};

class FetchFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FetchFailure, KindMessageAndReason) {
    const FailureCase& c = GetParam();
    TestServer server;
    if (!c.raw.empty()) {
        const std::string raw = c.raw;
        server.route("*", [raw](const HttpRequest&, ServerConnection& connection) {
            connection.write(raw);
            connection.closeGracefully();
        });
    } else {
        server.route("*", c.reply);
    }
    SilentListener silent;
    QString host = server.host();
    if (c.place == Place::ClosedPort)
        host = QStringLiteral("127.0.0.1:%1").arg(closedPort());
    else if (c.place == Place::SilentServer)
        host = silent.host();
    else if (c.place == Place::UnknownName)
        host = QStringLiteral("nvr-config.invalid");
    HttpGetOptions options;
    options.connectTimeoutMs = 5000;
    options.stallTimeoutMs = 300;
    options.maxBodyBytes = qint64(example().size()) + 100;
    RecordingDialogs dialogs;
    QString text;

    const launcherconfig::FetchOutcome outcome =
        launcherconfig::FetchUpdateXML(host, 5, dialogs, text, options);

    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_EQ(outcome.ok(), c.failure == Failure::None);
    expectMessage(dialogs, c.message);
    if (c.failure == Failure::None) {
        EXPECT_TRUE(outcome.reason.isEmpty());
        return;
    }
    // The reason names what was asked for, so a user can try the address by hand.
    EXPECT_TRUE(outcome.reason.startsWith(launcherconfig::configAddress(host, 5)))
        << outcome.reason.toStdString();
    EXPECT_TRUE(outcome.reason.contains(c.reasonPart)) << outcome.reason.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Config, FetchFailure, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FailureCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

} // namespace
