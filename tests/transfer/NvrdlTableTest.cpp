// nvrdl's command line as scripts meet it: each row one invocation of the real executable, with
// the exit status it must give and the stream that carries its text. The failures come from
// the fault server on 127.0.0.1.
#include "tests/common/QtPrinters.h"
#include "tests/common/TestServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const Content kContent = generatedContent(300000, 5);
const Content kEmpty = generatedContent(0, 1);

enum class Stream { Out, Err };

struct Row {
    const char* name;
    QStringList args; // "@/x" is the fault server's address for /x, "@tls/x" the TLS server's,
                      // "@closed" an address where nothing listens; "%/x" a path in the folder
    int exitCode;
    Stream stream;                // where the text goes; the other stream stays empty when it is
    QStringList texts;            // standard output, and holds no text of ours when it is stderr
    QStringList absentTexts = {}; // must not appear in that stream
    QStringList env = {};         // NAME=value, replacing no_proxy=* when one sets a proxy
    bool holdFile = false;        // another process holds %/held.exe while nvrdl runs
    QString lastLine = {};        // the start of the stream's last line, when given
};

QString s(const char* text) {
    return QString::fromUtf8(text);
}

const QString kVersion = QStringLiteral("nvrdl " NVR_PROJECT_VERSION);

std::vector<Row> rows() {
    return {
        // Help and version: standard output, status 0.
        {"Help", {s("--help")}, 0, Stream::Out, {s("usage: nvrdl config"), s("Exit status:")}},
        {"ShortHelp", {s("-h")}, 0, Stream::Out, {s("nvrdl verify")}},
        {"GetHelp",
         {s("get"), s("--help")},
         0,
         Stream::Out,
         {s("usage: nvrdl get"), s("no limit"), s("--retry 0")}},
        {"GetHelpAmongArguments",
         {s("get"), s("@/game.exe"), s("-h")},
         0,
         Stream::Out,
         {s("--max-restarts=N")}},
        {"ConfigHelp", {s("config"), s("-h")}, 0, Stream::Out, {s("--service=N")}},
        {"VerifyHelp", {s("verify"), s("--help")}, 0, Stream::Out, {s("--publisher=NAME")}},
        {"Version", {s("--version")}, 0, Stream::Out, {kVersion, s("configuration host: ")}},
        // Bad usage: standard error, status 2.
        {"NoCommand", {}, 2, Stream::Err, {s("usage: nvrdl")}},
        {"UnknownCommand", {s("fetch")}, 2, Stream::Err, {s("unknown command fetch")}},
        {"UnknownOption",
         {s("get"), s("--bogus"), s("@/game.exe"), s("%/f.exe")},
         2,
         Stream::Err,
         {s("unknown option --bogus"), s("usage: nvrdl get")}},
        {"NegativeWait",
         {s("get"), s("--wait=-1"), s("@/game.exe"), s("%/f.exe")},
         2,
         Stream::Err,
         {s("--wait")}},
        {"NegativeWaitApart",
         {s("get"), s("--wait"), s("-5"), s("@/game.exe"), s("%/f.exe")},
         2,
         Stream::Err,
         {s("--wait")}},
        {"WaitNotANumber",
         {s("get"), s("@/game.exe"), s("%/f.exe"), s("--wait"), s("soon")},
         2,
         Stream::Err,
         {s("--wait")}},
        {"NegativeRestarts",
         {s("get"), s("--max-restarts=-3"), s("@/game.exe"), s("%/f.exe")},
         2,
         Stream::Err,
         {s("--max-restarts")}},
        {"ValueMissing",
         {s("get"), s("@/game.exe"), s("%/f.exe"), s("--wait")},
         2,
         Stream::Err,
         {s("--wait needs a value")}},
        {"SwitchWithValue",
         {s("get"), s("--auto-retry=yes"), s("@/game.exe"), s("%/f.exe")},
         2,
         Stream::Err,
         {s("takes no value")}},
        {"OneArgument", {s("get"), s("@/game.exe")}, 2, Stream::Err, {s("usage: nvrdl get")}},
        {"StandardOutputRefused",
         {s("get"), s("@/game.exe"), s("-")},
         2,
         Stream::Err,
         {s("standard output")}},
        {"VerifyWithoutFile", {s("verify")}, 2, Stream::Err, {s("no file")}},
        {"ConfigStrayArgument",
         {s("config"), s("extra")},
         2,
         Stream::Err,
         {s("unexpected argument")}},
        // Options as --name=value, and -- before a file name that starts with a dash.
        {"EqualsOptions",
         {s("get"), s("--auto-retry"), s("--wait=0"), s("--max-restarts=1"), s("@/game.exe"),
          s("%/f.exe")},
         0,
         Stream::Err,
         {s("Download concluído com sucesso!")}},
        {"DoubleDash",
         {s("get"), s("@/game.exe"), s("--"), s("-dash.exe")},
         0,
         Stream::Err,
         {s("Download concluído com sucesso!")}},
        {"DashNameWithoutDoubleDash",
         {s("get"), s("@/game.exe"), s("-dash.exe")},
         2,
         Stream::Err,
         {s("unknown option -dash.exe")}},
        // Standard error is not a terminal here: plain progress lines, no carriage returns or
        // escape sequences.
        {"PlainProgress",
         {s("get"), s("@/game.exe"), s("%/f.exe")},
         0,
         Stream::Err,
         {s(" MB / ")},
         {s("\r"), s("\x1b")}},
        // Each kind of failure has its status.
        {"CannotConnect",
         {s("get"), s("@closed"), s("%/f.exe")},
         4,
         Stream::Err,
         {s("ERROR_INTERNET_CANNOT_CONNECT")}},
        // The last line is the reason, not the restart text the component reports after it.
        {"ConnectionReset",
         {s("get"), s("@/reset.exe"), s("%/f.exe")},
         4,
         Stream::Err,
         {s("ERROR_INTERNET_CONNECTION_RESET")},
         {},
         {},
         false,
         s("nvrdl get: the download failed: <<< 12031 - ERROR_INTERNET_CONNECTION_RESET")},
        {"NotFound", {s("get"), s("@/missing.exe"), s("%/f.exe")}, 8, Stream::Err, {s("HTTP 404")}},
        {"NotHttp",
         {s("get"), s("@/garbage.exe"), s("%/f.exe")},
         8,
         Stream::Err,
         {s("ERROR_HTTP_INVALID_SERVER_RESPONSE")}},
        {"EmptyFile",
         {s("get"), s("@/empty.exe"), s("%/f.exe")},
         8,
         Stream::Err,
         {s("empty file (size 0)")}},
        {"UntrustedCertificate",
         {s("get"), s("@tls/game.exe"), s("%/f.exe")},
         5,
         Stream::Err,
         {s("12045")},
         {},
         {},
         false,
         s("nvrdl get: the download failed: <<< 12045 - ERRO NÃO PREVISTO - Por favor, "
           "verifique o código do erro. >>> (the server's certificate is not issued by a "
           "trusted authority")},
        {"FolderMissing",
         {s("get"), s("@/game.exe"), s("%/no/such/f.exe")},
         3,
         Stream::Err,
         {s("Não foi possível abrir o arquivo")}},
        {"FileInUse",
         {s("get"), s("@/game.exe"), s("%/held.exe")},
         3,
         Stream::Err,
         {s("está em uso")},
         {},
         {},
         true},
        {"VerifyMissingFile", {s("verify"), s("%/absent.exe")}, 3, Stream::Err, {s("cannot read")}},
        // A proxy from the environment is named when the connection fails, without its
        // password.
        {"ProxyNamed",
         {s("get"), s("@/game.exe"), s("%/f.exe")},
         4,
         Stream::Err,
         {s("proxy http://127.0.0.1:"), s("(from http_proxy)")},
         {s("secret")},
         {s("http_proxy=http://user:secret@127.0.0.1:@closedport")}},
        {"DirectWhenNoProxyListsTheHost",
         {s("get"), s("@closed"), s("%/f.exe")},
         4,
         Stream::Err,
         {s("ERROR_INTERNET_CANNOT_CONNECT")},
         {s("proxy")},
         {s("http_proxy=http://127.0.0.1:1"), s("no_proxy=.example.org, 127.0.0.1")}},
        // Text from outside reaches the terminal escaped (here a file name with ESC in it).
        {"ControlCharactersEscaped",
         {s("get"), s("@/game.exe"), s("%/no\x1b[31mdir/f.exe")},
         3,
         Stream::Err,
         {s("no\\x1b[31mdir")},
         {s("\x1b")}},
    };
}

class NvrdlTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(s_dir.isValid());
        ASSERT_TRUE(makeSelfSignedCertificate(s_dir.filePath(QStringLiteral("cert.pem")),
                                              s_dir.filePath(QStringLiteral("key.pem"))));
    }

    static QTemporaryDir s_dir;
};
QTemporaryDir NvrdlTable::s_dir;

void serveFault(const HttpRequest& r, ServerConnection& c) {
    ServeOptions o;
    if (r.target == "/missing.exe") {
        o.status = 404;
    } else if (r.target == "/reset.exe") {
        o.abortAfter = r.method == "GET" ? 1000 : -1;
    } else if (r.target == "/garbage.exe") {
        c.write("this is not HTTP\r\n\r\n");
        c.closeGracefully();
        return;
    } else if (r.target == "/empty.exe") {
        serveContent(r, c, kEmpty);
        return;
    }
    serveContent(r, c, kContent, o);
}

// Where a row's "@" and "%" names point.
struct Places {
    const TestServer& server;
    const TestServer& tls;
    QString closedPort;
    const QTemporaryDir& folder;

    QString expand(QString arg) const {
        if (arg == u"@closed")
            return QStringLiteral("http://127.0.0.1:%1/game.exe").arg(closedPort);
        if (arg.startsWith(QLatin1String("@tls/")))
            return tls.url(arg.mid(4));
        if (arg.startsWith(QLatin1String("@/")))
            return server.url(arg.mid(1));
        if (arg.startsWith(QLatin1String("%/")))
            return folder.filePath(arg.mid(2));
        return arg.replace(QLatin1String("@closedport"), closedPort);
    }
};

// No proxy from the machine's environment: only the row's own settings.
QProcessEnvironment environmentOf(const Row& row, const Places& places) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "NO_PROXY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("no_proxy"), QStringLiteral("*"));
    if (!row.env.isEmpty())
        env.remove(QStringLiteral("no_proxy"));
    for (const QString& pair : row.env) {
        const QString value = places.expand(pair);
        env.insert(value.section(u'=', 0, 0), value.section(u'=', 1));
    }
    return env;
}

struct Invocation {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the row's invocation in the folder, holding %/held.exe meanwhile when the row says so.
void runRow(const Row& row, const Places& places, Invocation& run) {
    QStringList args;
    for (const QString& arg : row.args)
        args << places.expand(arg);
    int held = -1;
    if (row.holdFile) {
        held = ::open(
            QFile::encodeName(places.folder.filePath(QStringLiteral("held.exe"))).constData(),
            O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    }
    QProcess nvrdl;
    nvrdl.setProcessEnvironment(environmentOf(row, places));
    nvrdl.setWorkingDirectory(places.folder.path());
    nvrdl.start(QStringLiteral(NVRDL_PATH), args);
    const bool finished = nvrdl.waitForFinished(60000);
    if (held >= 0)
        ::close(held);
    ASSERT_TRUE(finished);
    run = {nvrdl.exitStatus(), nvrdl.exitCode(), QString::fromUtf8(nvrdl.readAllStandardOutput()),
           QString::fromUtf8(nvrdl.readAllStandardError())};
}

// The row's texts are in its stream and its absent texts are not; the other stream is empty.
void expectTexts(const Row& row, const Places& places, const Invocation& run) {
    const QString& text = row.stream == Stream::Out ? run.out : run.err;
    EXPECT_EQ(row.stream == Stream::Out ? run.err : run.out, QString());
    for (const QString& expected : row.texts)
        EXPECT_TRUE(text.contains(places.expand(expected))) << expected.toStdString() << " in\n"
                                                            << text.toStdString();
    for (const QString& absent : row.absentTexts)
        EXPECT_FALSE(text.contains(absent)) << absent.toStdString() << " in\n"
                                            << text.toStdString();
    if (!row.lastLine.isEmpty()) {
        EXPECT_TRUE(text.trimmed().section(u'\n', -1).startsWith(row.lastLine))
            << text.toStdString();
    }
}

TEST_F(NvrdlTable, ExitStatusAndStream) {
    TestServer server(serveFault);
    TestServer tls(serveFault, s_dir.filePath(QStringLiteral("cert.pem")),
                   s_dir.filePath(QStringLiteral("key.pem")));
    const QString closed = QString::number(closedPort());

    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const Places places{server, tls, closed, dir};
        Invocation run;
        runRow(row, places, run);
        EXPECT_EQ(run.status, QProcess::NormalExit);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        expectTexts(row, places, run);
    }
}

} // namespace
