// nvrdl config as a user runs it: the real executable against a server on loopback.
#include "ConfigDocs.h"
#include "tests/common/TestServer.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

using namespace configdocs;

namespace {

struct CliCase {
    const char* name;
    int status;
    std::string body;
    std::vector<const char*> extraArgs;
    int exitCode;
    std::string out;
    std::string err; // expected start of the error stream
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const CliCase& row, std::ostream* out) {
    *out << row.name;
}

const std::vector<CliCase> kCliCases = {
    {"Service17ByDefault", 200, example(), {}, 0, kFile17 + "\n" + kManual17 + "\n", ""},
    {"OtherService", 200, example(), {"--service", "9"}, 0, kFile9 + "\n" + kManual9 + "\n", ""},
    {"UnknownService", 200, example(), {"--service", "3"}, 1, "", "No installer address"},
    {"NotFound",
     404,
     "",
     {},
     8,
     "",
     "Error : HTTPS Get : Invalid Server Information\nnvrdl config: http://"},
    {"Malformed", 200, "<NVRDownloader>", {}, 1, "", "Error : XML Parsing\nnvrdl config: http://"},
    {"Refused", 200, example("10001"), {}, 1, "", "Error : XML ReturnValue\nnvrdl config: http://"},
    // --json: one object; a page the document does not name is null.
    {"Json",
     200,
     example(),
     {"--json"},
     0,
     R"({"service_id":17,"installer_url":")" + kFile17 + R"(","download_page_url":")" + kManual17 +
         "\"}\n",
     ""},
    {"JsonOtherServiceNoPage",
     200,
     document("10000", "<Service><ID>-4</ID><FileURL>http://dl.example.test/a\"b\\c.exe</FileURL>"
                       "</Service>"),
     {"--service=-4", "--json"},
     0,
     R"({"service_id":-4,"installer_url":"http://dl.example.test/a\"b\\c.exe",)"
     R"("download_page_url":null})"
     "\n",
     ""},
    {"BadServiceNumber", 200, example(), {"--service", "x17"}, 2, "", "nvrdl config:"},
    {"OptionWithEquals", 200, example(), {"--service=9"}, 0, kFile9 + "\n" + kManual9 + "\n", ""},
    // A server's control characters (here CSI, carriage return and a bidirectional override)
    // reach the terminal as escapes.
    {"ControlCharactersEscaped",
     200,
     document("10000", service("17", "http://dl.example.test/&#x9B;31mA&#13;B.exe",
                               "http://www.example.test/\u202e")),
     {},
     0,
     "http://dl.example.test/\\x9b31mA\\x0dB.exe\nhttp://www.example.test/\\u202e\n",
     ""},
    // In JSON as \u escapes, which a reader turns back into the server's text.
    {"ControlCharactersEscapedInJson",
     200,
     document("10000", service("17", "http://dl.example.test/&#x9B;31mA&#13;B.exe",
                               "http://www.example.test/\u202e")),
     {"--json"},
     0,
     R"({"service_id":17,"installer_url":"http://dl.example.test/\u009b31mA\u000dB.exe",)"
     R"("download_page_url":"http://www.example.test/\u202e"})"
     "\n",
     ""},
};

class NvrdlConfig : public ::testing::TestWithParam<CliCase> {};

TEST_P(NvrdlConfig, PrintsTheAddressesOrTheMessage) {
    const CliCase& c = GetParam();
    TestServer server;
    Reply reply = xmlReply();
    reply.status = c.status;
    reply.body = c.body;
    server.route("*", reply);
    QStringList args = {QStringLiteral("config"), QStringLiteral("--host"), server.host()};
    for (const char* arg : c.extraArgs)
        args << QString::fromUtf8(arg);

    QProcess nvrdl;
    nvrdl.start(QStringLiteral(NVRDL_EXECUTABLE), args);
    ASSERT_TRUE(nvrdl.waitForFinished(60000)) << nvrdl.errorString().toStdString();

    const std::string out = nvrdl.readAllStandardOutput().toStdString();
    const std::string err = nvrdl.readAllStandardError().toStdString();
    EXPECT_EQ(nvrdl.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(nvrdl.exitCode(), c.exitCode) << err;
    EXPECT_EQ(out, c.out);
    if (c.err.empty())
        EXPECT_EQ(err, "");
    else
        EXPECT_EQ(err.substr(0, c.err.size()), c.err);
}

INSTANTIATE_TEST_SUITE_P(Config, NvrdlConfig, ::testing::ValuesIn(kCliCases),
                         [](const ::testing::TestParamInfo<CliCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

} // namespace
