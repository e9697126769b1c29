#pragma once

#include "tests/common/QtPrinters.h"
#include "tests/common/RecordingDialogs.h"
#include "tests/common/TestServer.h"

#include <QString>
#include <gtest/gtest.h>
#include <string>

// Building blocks of configuration documents for the tests, and the check of the error box a
// failed fetch shows.
namespace configdocs {

// An answer of the configuration host: this body as application/xml.
inline Reply xmlReply(std::string body = {}) {
    Reply reply;
    reply.contentType = "application/xml";
    reply.body = std::move(body);
    return reply;
}

inline std::string service(const std::string& id, const std::string& fileUrl,
                           const std::string& manualUrl) {
    return "<Service><ID>" + id + "</ID><FileURL>" + fileUrl + "</FileURL><ManualURL>" + manualUrl +
           "</ManualURL></Service>\n";
}

inline std::string document(const std::string& returnCode, const std::string& services) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NVRDownloader>\n"
           "  <ActionInfo><ReturnCode>" +
           returnCode + "</ReturnCode></ActionInfo>\n  <ServiceInfo>\n" + services +
           "  </ServiceInfo>\n</NVRDownloader>\n";
}

inline const std::string kFile9 = "http://dl.example.test/9/Setup9.exe";
inline const std::string kManual9 = "http://www.example.test/game9/download";
inline const std::string kFile17 = "http://dl.example.test/17/GameSetup.exe";
inline const std::string kManual17 = "http://www.example.test/game17/download";

// The example of the design: service 9, then service 17 with its Launcher flag.
inline std::string example(const std::string& returnCode = "10000") {
    return document(returnCode, service("9", kFile9, kManual9) + "<Service><ID>17</ID><FileURL>" +
                                    kFile17 + "</FileURL><ManualURL>" + kManual17 +
                                    "</ManualURL><Launcher>1</Launcher></Service>\n");
}

inline QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The error box of the configuration fetch with this text, or no box for an empty one.
inline void expectMessage(const RecordingDialogs& dialogs, const QString& message) {
    if (message.isEmpty()) {
        EXPECT_TRUE(dialogs.messages.empty());
        return;
    }
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, message);
    EXPECT_EQ(dialogs.messages[0].caption, QStringLiteral("NVRLauncher"));
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Error);
    EXPECT_EQ(dialogs.messages[0].buttons, MsgButtons::Ok);
}

} // namespace configdocs
