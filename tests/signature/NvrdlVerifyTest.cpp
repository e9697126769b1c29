// nvrdl verify on programs signed at test time: verdict, reason and signer on stdout, exit 0
// only when the signature verifies, 5 when it does not, 3 when the anchors cannot be read.
#include "tests/signature/SignatureFixtures.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Runs nvrdl verify with the arguments: the exit status, texts in the output, and with --json
// one line that parses as an object with all six members.
void expectVerifyRun(const QStringList& args, int exitCode, const QStringList& output) {
    QProcess nvrdl;
    nvrdl.start(QStringLiteral(NVRDL_PATH), QStringList{QStringLiteral("verify")} + args);
    ASSERT_TRUE(nvrdl.waitForFinished(60000));
    const QString out = QString::fromUtf8(nvrdl.readAllStandardOutput());
    EXPECT_EQ(nvrdl.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(nvrdl.exitCode(), exitCode) << out.toStdString();
    for (const QString& expected : output)
        EXPECT_TRUE(out.contains(expected)) << out.toStdString();
    if (!args.contains(QStringLiteral("--json")))
        return;
    EXPECT_EQ(out.count(u'\n'), 1);
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();
    EXPECT_EQ(json.object().size(), 6) << out.toStdString();
}

TEST(NvrdlVerify, PrintsVerdictAndExitsZeroOnlyWhenVerified) {
    const SignatureFixtures& fixtures = SignatureFixtures::instance();
    ASSERT_TRUE(fixtures.ok()) << fixtures.error().toStdString();
    const QString ca = fixtures.caFile();
    const QString publisher = QStringLiteral("Norvane Test Publisher");
    const struct {
        QStringList args;
        int exitCode;
        QStringList output;
    } cases[] = {
        {{fixtures.file(QStringLiteral("valid")), QStringLiteral("--ca"), ca,
          QStringLiteral("--publisher"), publisher},
         0,
         {QStringLiteral("verdict: verified"), QStringLiteral("reason: the signature verifies"),
          QStringLiteral("signer: CN=Norvane Test Signer,O=Norvane Test Publisher")}},
        {{QStringLiteral("--ca"), ca, fixtures.file(QStringLiteral("expired-timestamp")),
          QStringLiteral("--publisher"), publisher},
         0,
         {QStringLiteral("verdict: verified"), QStringLiteral("timestamped")}},
        {{fixtures.file(QStringLiteral("valid")), QStringLiteral("--ca"), ca,
          QStringLiteral("--publisher"), QStringLiteral("Rogue Publisher")},
         5,
         {QStringLiteral("verdict: not verified"), QStringLiteral("another publisher"),
          QStringLiteral("signer: CN=Norvane Test Signer")}},
        {{fixtures.file(QStringLiteral("body-changed")), QStringLiteral("--ca"), ca},
         5,
         {QStringLiteral("verdict: not verified"), QStringLiteral("changed after it was signed")}},
        {{fixtures.file(QStringLiteral("unsigned")), QStringLiteral("--ca"), ca},
         5,
         {QStringLiteral("reason: not signed"), QStringLiteral("signer: (none)")}},
        // --json: one object with the same verdict, the signer's issuer and the timestamp.
        {{QStringLiteral("--json"), fixtures.file(QStringLiteral("valid")), QStringLiteral("--ca"),
          ca, QStringLiteral("--publisher"), publisher},
         0,
         {QStringLiteral(R"({"verified":true,"verdict":"verified","reason":"the signature )"
                         R"(verifies)"),
          QStringLiteral(R"("signer":"CN=Norvane Test Signer,O=Norvane Test Publisher")"),
          QStringLiteral(R"("issuer":"CN=Norvane Test Code Signing CA,O=Norvane Test")")}},
        {{QStringLiteral("--json"), QStringLiteral("--ca"), ca,
          fixtures.file(QStringLiteral("expired-timestamp")), QStringLiteral("--publisher"),
          publisher},
         0,
         {QStringLiteral(R"("verified":true)"), QStringLiteral(R"("timestamp":"20)")}},
        {{fixtures.file(QStringLiteral("unsigned")), QStringLiteral("--ca"), ca,
          QStringLiteral("--json")},
         5,
         {QStringLiteral(R"({"verified":false,"verdict":"not verified","reason":"not signed",)"
                         R"("signer":null,"issuer":null,"timestamp":null})")}},
        {{fixtures.file(QStringLiteral("valid")), QStringLiteral("--publisher"), QString()},
         5,
         {QStringLiteral("not trusted")}},
        // An anchor must be a root: the intermediate that issued the signer is not one.
        {{fixtures.file(QStringLiteral("valid")), QStringLiteral("--ca"),
          fixtures.certificate(QStringLiteral("codeca"))},
         5,
         {QStringLiteral("verdict: not verified"), QStringLiteral("not trusted")}},
        // Anchors that cannot be read are the caller's local file at fault, not the program.
        {{fixtures.file(QStringLiteral("valid")), QStringLiteral("--ca"),
          fixtures.dir() + QStringLiteral("/no-such.pem")},
         3,
         {}},
        {{fixtures.file(QStringLiteral("valid")), QStringLiteral("--ca"),
          fixtures.file(QStringLiteral("text"))},
         3,
         {}},
        {{}, 2, {}},
        {{fixtures.file(QStringLiteral("valid")), QStringLiteral("--ca")}, 2, {}},
        {{fixtures.file(QStringLiteral("valid")), QStringLiteral("--bogus")}, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        expectVerifyRun(c.args, c.exitCode, c.output);
    }
}

} // namespace
