// nvrdownload's command line, settled before any window: the real executable, each row one
// invocation with the status it must give and the text it must print.
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

struct StartCase {
    const char* name;
    QStringList args;
    QStringList env; // NAME=value; an empty value removes the variable
    int exitCode;
    QString out; // in standard output
    QString err; // in standard error
};

// A display named here can never be reached: the test machine has no X server numbered so.
const QString kNoSuchDisplay = QStringLiteral("DISPLAY=:9876");

std::vector<StartCase> cases() {
    const QString noDisplay[] = {QStringLiteral("DISPLAY="), QStringLiteral("WAYLAND_DISPLAY="),
                                 QStringLiteral("QT_QPA_PLATFORM=")};
    const QStringList none(std::begin(noDisplay), std::end(noDisplay));
    return {
        {"Version", {QStringLiteral("--version")}, none, 0, QStringLiteral("nvrdownload "), {}},
        {"HelpAmongOthers",
         {QStringLiteral("--bogus"), QStringLiteral("-h")},
         none,
         0,
         QStringLiteral("usage: nvrdownload"),
         {}},
        {"UnknownOption",
         {QStringLiteral("--bogus")},
         none,
         2,
         {},
         QStringLiteral("nvrdownload: unknown option --bogus\nusage: nvrdownload")},
        {"StrayArgument",
         {QStringLiteral("Setup.exe")},
         none,
         2,
         {},
         QStringLiteral("unexpected argument Setup.exe")},
        {"QtOptionWithoutItsValue",
         {QStringLiteral("-platform")},
         none,
         2,
         {},
         QStringLiteral("-platform needs a value")},
        // Qt's own options pass; what follows them is still checked.
        {"QtOptionsThenStray",
         {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--reverse"),
          QStringLiteral("-style=fusion"), QStringLiteral("extra")},
         none,
         2,
         {},
         QStringLiteral("unexpected argument extra")},
        {"NoDisplay", {}, none, 1, {}, QStringLiteral("nvrdownload: no display")},
        {"DisplayNotReached",
         {},
         {kNoSuchDisplay, QStringLiteral("WAYLAND_DISPLAY="), QStringLiteral("QT_QPA_PLATFORM=")},
         1,
         {},
         QStringLiteral("nvrdownload: cannot open the window: no display could be reached")},
    };
}

// The environment of the test with the row's changes.
QProcessEnvironment environmentOf(const StartCase& c) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& pair : c.env) {
        const QString name = pair.section(u'=', 0, 0);
        const QString value = pair.section(u'=', 1);
        if (value.isEmpty())
            env.remove(name);
        else
            env.insert(name, value);
    }
    return env;
}

void expectStart(const StartCase& c) {
    QProcess program;
    program.setProcessEnvironment(environmentOf(c));
    program.start(QStringLiteral(NVRDOWNLOAD_PATH), c.args);
    ASSERT_TRUE(program.waitForFinished(30000)) << "still running";
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    // A normal exit with the status: never an abort.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), c.exitCode) << err.toStdString();
    EXPECT_TRUE(out.contains(c.out)) << out.toStdString();
    EXPECT_TRUE(err.contains(c.err)) << err.toStdString();
    if (c.out.isEmpty()) {
        EXPECT_EQ(out, QString());
    }
}

TEST(StartArguments, StatusAndText) {
    for (const StartCase& c : cases()) {
        SCOPED_TRACE(c.name);
        expectStart(c);
    }
}

} // namespace
