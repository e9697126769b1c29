// Hostile or broken answers: each ends with the right message or an empty look-up, never a
// crash, whatever its size or depth.
#include "ConfigDocs.h"
#include "ConfigTestServer.h"
#include "common/RecordingDialogs.h"
#include "config/LauncherConfig.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

using namespace configdocs;

namespace {

const QString kParseFailed = QStringLiteral("Error : XML Parsing");
constexpr size_t kDepth = 300000;
constexpr size_t kTwentyMegabytes = 20u * 1024u * 1024u;

std::string nested(size_t depth, bool closed) {
    std::string text;
    text.reserve(depth * 7);
    for (size_t i = 0; i < depth; ++i)
        text += "<a>";
    if (closed) {
        for (size_t i = 0; i < depth; ++i)
            text += "</a>";
    }
    return text;
}

std::string rootOnly() {
    return example().substr(example().find("<NVR"));
}

struct BadCase {
    const char* name;
    std::string (*body)();
    bool ok;
    QString message;       // empty: nothing shown
    std::string fileUrl17; // what the look-up for 17 gives afterwards
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const BadCase& row, std::ostream* out) {
    *out << row.name;
}

const BadCase kBadCases[] = {
    {"UnclosedRoot",
     [] {
         const std::string doc = example();
         return doc.substr(0, doc.rfind("</NVRDownloader>"));
     },
     false, kParseFailed, ""},
    {"MismatchedTags",
     [] {
         return std::string("<NVRDownloader><ActionInfo><ReturnCode>10000</ActionInfo>"
                            "</ReturnCode></NVRDownloader>");
     },
     false, kParseFailed, ""},
    {"TwoTopLevelElements", [] { return "<Other/>" + rootOnly(); }, false, kParseFailed, ""},
    {"NulAfterTheDocument", [] { return example() + std::string("\0<junk", 6); }, false,
     kParseFailed, ""},
    {"PlainText", [] { return std::string("service unavailable"); }, false, kParseFailed, ""},
    {"TwentyMegabytesOfJunk", [] { return std::string(kTwentyMegabytes, 'x'); }, false,
     kParseFailed, ""},
    {"TwentyMegabyteDocument",
     [] {
         std::string doc = example();
         doc.insert(doc.find("<ServiceInfo>"),
                    "<Padding>" + std::string(kTwentyMegabytes, 'p') + "</Padding>");
         return doc;
     },
     true,
     {},
     kFile17},
    {"DeepNestingInReturnCode", [] { return example(nested(kDepth, true)); }, false, kParseFailed,
     ""},
    {"DeepNestingNeverClosed", [] { return "<NVRDownloader>" + nested(kDepth, false); }, false,
     kParseFailed, ""},
    {"DeepNestingInRecordBeforeMatch",
     [] {
         return document("10000", service(nested(kDepth, true), kFile9, kManual9) +
                                      service("17", kFile17, kManual17));
     },
     true,
     {},
     ""},
    {"DeepNestingInRecordAfterMatch",
     [] {
         return document("10000", service("17", kFile17, kManual17) +
                                      service(nested(kDepth, true), kFile9, kManual9));
     },
     true,
     {},
     kFile17},
};

class BadInput : public ::testing::TestWithParam<BadCase> {
protected:
    ConfigTestServer server;
    RecordingDialogs dialogs;
};

TEST_P(BadInput, EndsWithTheRightMessage) {
    const BadCase& c = GetParam();
    ConfigTestServer::Reply reply;
    reply.body = c.body();
    reply.contentType = "text/xml";
    server.setReply(reply);
    QString text;

    EXPECT_EQ(launcherconfig::GetUpdateXML(server.host(), 1, dialogs, text), c.ok);

    if (c.message.isEmpty()) {
        EXPECT_TRUE(dialogs.messages.empty());
    } else {
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, c.message);
    }
    EXPECT_EQ(text.size(), qsizetype(reply.body.size())) << "the whole answer is kept";
    EXPECT_EQ(launcherconfig::GetGameFileURLByServiceID(text, 17), q(c.fileUrl17));
}

INSTANTIATE_TEST_SUITE_P(Config, BadInput, ::testing::ValuesIn(kBadCases),
                         [](const ::testing::TestParamInfo<BadCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
