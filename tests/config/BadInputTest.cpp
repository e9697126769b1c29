// Hostile or broken answers: each ends with the right message or an empty look-up, never a
// crash, whatever its size, length, depth or entities.
#include "ConfigDocs.h"
#include "config/LauncherConfig.h"
#include "tests/common/RecordingDialogs.h"
#include "tests/common/TestServer.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

using namespace configdocs;

namespace {

const QString kGetFailed = QStringLiteral("Error : HTTPS Get : Invalid Server Information");
const QString kParseFailed = QStringLiteral("Error : XML Parsing");
constexpr size_t kDepth = 300000;
constexpr size_t kThreeMegabytes = 3u * 1024u * 1024u;
constexpr size_t kTwentyMegabytes = 20u * 1024u * 1024u;
constexpr qint64 kSixtyFourMegabytes = 64 * 1024 * 1024;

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

// How the server sends the body.
enum class Send { Whole, ThenBlanksWithoutEnd };

struct BadCase {
    const char* name;
    std::string (*body)();
    Send send;
    bool ok;
    QString message;       // empty: nothing shown
    std::string fileUrl17; // what the look-up for 17 gives afterwards
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const BadCase& row, std::ostream* out) {
    *out << row.name;
}

std::string padded(size_t bytes) {
    std::string doc = example();
    return doc.insert(doc.find("<ServiceInfo>"),
                      "<Padding>" + std::string(bytes, 'p') + "</Padding>");
}

// Nine levels of ten references each: a billion characters from a few hundred bytes.
std::string billionLaughs() {
    std::string doctype = "<!DOCTYPE NVRDownloader [\n<!ENTITY l0 \"lol\">\n";
    for (int level = 1; level <= 9; ++level) {
        std::string value;
        for (int i = 0; i < 10; ++i)
            value += "&l" + std::to_string(level - 1) + ";";
        doctype += "<!ENTITY l" + std::to_string(level) + " \"" + value + "\">\n";
    }
    doctype += "]>\n";
    std::string doc = example();
    doc.insert(doc.find("<ServiceInfo>"), "<Padding>&l9;</Padding>");
    return doc.insert(doc.find("<NVRDownloader>"), doctype);
}

// One entity of a few thousand characters, referenced a million times: each expansion is
// small, together they are billions of characters.
std::string manyReferencesToALargeEntity() {
    std::string refs;
    refs.reserve(3000000);
    for (int i = 0; i < 1000000; ++i)
        refs += "&e;";
    std::string doc = example();
    doc.insert(doc.find("<ServiceInfo>"), "<Padding>" + refs + "</Padding>");
    return doc.insert(doc.find("<NVRDownloader>"), "<!DOCTYPE NVRDownloader [<!ENTITY e \"" +
                                                       std::string(4000, 'e') + "\">]>\n");
}

// The same large entity reached through another, short one: what a reference costs is what it
// expands into, nested references included, not the text of its declaration.
std::string nestedReferencesToALargeEntity() {
    std::string refs;
    for (int i = 0; i < 300; ++i)
        refs += "&f;";
    std::string doc = example();
    doc.insert(doc.find("<ServiceInfo>"), "<Padding>" + refs + "</Padding>");
    return doc.insert(doc.find("<NVRDownloader>"), "<!DOCTYPE NVRDownloader [<!ENTITY e \"" +
                                                       std::string(4000, 'e') +
                                                       "\"><!ENTITY f \"&e;\">]>\n");
}

const BadCase kBadCases[] = {
    {"UnclosedRoot",
     [] {
         const std::string doc = example();
         return doc.substr(0, doc.rfind("</NVRDownloader>"));
     },
     Send::Whole, false, kParseFailed, ""},
    {"MismatchedTags",
     [] {
         return std::string("<NVRDownloader><ActionInfo><ReturnCode>10000</ActionInfo>"
                            "</ReturnCode></NVRDownloader>");
     },
     Send::Whole, false, kParseFailed, ""},
    {"TwoTopLevelElements", [] { return "<Other/>" + rootOnly(); }, Send::Whole, false,
     kParseFailed, ""},
    {"NulAfterTheDocument", [] { return example() + std::string("\0<junk", 6); }, Send::Whole,
     false, kParseFailed, ""},
    {"PlainText", [] { return std::string("service unavailable"); }, Send::Whole, false,
     kParseFailed, ""},
    {"TwentyMegabytesOfJunk", [] { return std::string(kTwentyMegabytes, 'x'); }, Send::Whole, false,
     kGetFailed, ""},
    {"TwentyMegabyteDocument", [] { return padded(kTwentyMegabytes); }, Send::Whole, false,
     kGetFailed, ""},
    {"ThreeMegabyteDocument",
     [] { return padded(kThreeMegabytes); },
     Send::Whole,
     true,
     {},
     kFile17},
    {"EndlessBody", [] { return example(); }, Send::ThenBlanksWithoutEnd, false, kGetFailed, ""},
    {"EntityExpansionBomb", billionLaughs, Send::Whole, false, kParseFailed, ""},
    {"ManyReferencesToALargeEntity", manyReferencesToALargeEntity, Send::Whole, false, kParseFailed,
     ""},
    {"NestedReferencesToALargeEntity", nestedReferencesToALargeEntity, Send::Whole, false,
     kParseFailed, ""},
    {"DeepNestingInReturnCode", [] { return example(nested(kDepth, true)); }, Send::Whole, false,
     kParseFailed, ""},
    {"DeepNestingNeverClosed", [] { return "<NVRDownloader>" + nested(kDepth, false); },
     Send::Whole, false, kParseFailed, ""},
    {"DeepNestingInRecordBeforeMatch",
     [] {
         return document("10000", service(nested(kDepth, true), kFile9, kManual9) +
                                      service("17", kFile17, kManual17));
     },
     Send::Whole,
     true,
     {},
     ""},
    {"DeepNestingInRecordAfterMatch",
     [] {
         return document("10000", service("17", kFile17, kManual17) +
                                      service(nested(kDepth, true), kFile9, kManual9));
     },
     Send::Whole,
     true,
     {},
     kFile17},
};

class BadInput : public ::testing::TestWithParam<BadCase> {
protected:
    TestServer server;
    RecordingDialogs dialogs;
};

TEST_P(BadInput, EndsWithTheRightMessage) {
    const BadCase& c = GetParam();
    Reply reply = xmlReply();
    reply.body = c.body();
    reply.contentType = "text/xml";
    reply.faults.endless = c.send == Send::ThenBlanksWithoutEnd;
    server.route("*", reply);
    QString text;

    EXPECT_EQ(launcherconfig::GetUpdateXML(server.host(), 1, dialogs, text), c.ok);

    expectMessage(dialogs, c.message);
    if (c.send == Send::ThenBlanksWithoutEnd) {
        // What the client read before giving up, and what sits in the sockets' buffers.
        EXPECT_LT(server.bodyBytesSent(), kSixtyFourMegabytes) << "the client stopped reading";
    }
    if (c.message == kGetFailed)
        EXPECT_TRUE(text.isEmpty()) << "nothing of a refused answer is kept";
    else
        EXPECT_EQ(text.size(), qsizetype(reply.body.size())) << "the whole answer is kept";
    EXPECT_EQ(launcherconfig::GetGameFileURLByServiceID(text, 17), q(c.fileUrl17));
}

INSTANTIATE_TEST_SUITE_P(Config, BadInput, ::testing::ValuesIn(kBadCases),
                         [](const ::testing::TestParamInfo<BadCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

} // namespace
