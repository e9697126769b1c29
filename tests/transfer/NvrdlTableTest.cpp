// nvrdl's command line as scripts meet it: each row one invocation of the real executable, with
// the exit status it must give and the stream that carries its text. The failures come from
// the fault server on 127.0.0.1. A few rows run on a pseudo-terminal of a given width.
#include "tests/common/QtPrinters.h"
#include "tests/common/TestServer.h"
#include "tests/config/ConfigDocs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const Content kContent = generatedContent(300000, 5);
const Content kEmpty = generatedContent(0, 1);

enum class Stream { Out, Err };

struct Row {
    const char* name;
    QStringList args; // "@/x" is the fault server's address for /x, "@tls/x" the TLS server's,
                      // "@closed" an address where nothing listens; "%/x" a path in the folder;
                      // "@host/x" the fault server as a configuration host whose document is
                      // at /x/config/downloader.xml, "@closedhost" one where nothing listens;
                      // "@cert" the TLS server's certificate, "@othercert" another one
    int exitCode;
    Stream stream;                // where the text goes; the other stream stays empty when it is
    QStringList texts;            // standard output, and holds no text of ours when it is stderr
    QStringList absentTexts = {}; // must not appear in that stream
    QStringList env = {};         // NAME=value, replacing no_proxy=* when one sets a proxy
    bool holdFile = false;        // another process holds %/held.exe while nvrdl runs
    QString lastLine = {};        // the start of the stream's last line, when given
    int terminalColumns = 0;      // > 0: stdout and stderr are a terminal this wide, and no
                                  // line drawn on it may reach its last column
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
        // config fails with get's classes, the window's message and a line with the reason.
        {"ConfigRefusedConnection",
         {s("config"), s("--host"), s("@closedhost")},
         4,
         Stream::Err,
         {s("Error : HTTPS Get : Invalid Server Information\nnvrdl config: http://127.0.0.1:"),
          s("/config/downloader.xml?temp=")}},
        {"ConfigNotFound",
         {s("config"), s("--host=@host/missing")},
         8,
         Stream::Err,
         {s("Error : HTTPS Get : Invalid Server Information"), s("HTTP status 404")}},
        {"ConfigNotHttp",
         {s("config"), s("--host=@host/garbage")},
         8,
         Stream::Err,
         {s("Error : HTTPS Get : Invalid Server Information\nnvrdl config: ")}},
        {"ConfigBadDocument",
         {s("config"), s("--host=@host/broken")},
         1,
         Stream::Err,
         {s("Error : XML Parsing\nnvrdl config: "), s("not a well-formed XML document")}},
        {"ConfigRefusingDocument",
         {s("config"), s("--host=@host/refusing")},
         1,
         Stream::Err,
         {s("Error : XML ReturnValue\n"), s("ReturnCode is \"10001\"")}},
        {"ConfigJson",
         {s("config"), s("--json"), s("--host=@host/good")},
         0,
         Stream::Out,
         {s("{\"service_id\":17,\"installer_url\":\"http://dl.example.test/17/GameSetup.exe\","
            "\"download_page_url\":\"http://www.example.test/game17/download\"}\n")}},
        {"ConfigJsonTakesNoValue",
         {s("config"), s("--json=yes")},
         2,
         Stream::Err,
         {s("takes no value")}},
        // verify --json on a file that is no Windows program: the verdict as an object.
        {"VerifyJson",
         {s("verify"), s("--json"), s(NVRDL_PATH)},
         5,
         Stream::Out,
         {s("{\"verified\":false,\"verdict\":\"not verified\",\"reason\":\""),
          s("\"signer\":null,\"issuer\":null,\"timestamp\":null}\n")}},
        // --quiet: nothing on success; on failure only the text that says what failed.
        {"QuietSuccess",
         {s("get"), s("--quiet"), s("@/game.exe"), s("%/f.exe")},
         0,
         Stream::Out,
         {}},
        {"QuietFailure",
         {s("get"), s("@/missing.exe"), s("%/f.exe"), s("--quiet")},
         8,
         Stream::Err,
         {s("HTTP 404")},
         {s(" MB / ")}},
        {"QuietOnATerminal",
         {s("get"), s("--quiet"), s("@/slow.exe"), s("%/f.exe")},
         0,
         Stream::Out,
         {},
         {},
         {},
         false,
         {},
         80},
        // https with a private CA: --cacert, else CURL_CA_BUNDLE, else SSL_CERT_FILE, each in
        // place of the system's store.
        {"CacertTrusted",
         {s("get"), s("--cacert=@cert"), s("@tls/game.exe"), s("%/f.exe")},
         0,
         Stream::Err,
         {s("Download concluído com sucesso!")}},
        {"CaBundleFromEnvironment",
         {s("get"), s("@tls/game.exe"), s("%/f.exe")},
         0,
         Stream::Err,
         {s("Download concluído com sucesso!")},
         {},
         {s("CURL_CA_BUNDLE=@cert"), s("SSL_CERT_FILE=%/none.pem")}},
        {"SslCertFileFromEnvironment",
         {s("get"), s("@tls/game.exe"), s("%/f.exe")},
         0,
         Stream::Err,
         {s("Download concluído com sucesso!")},
         {},
         {s("SSL_CERT_FILE=@cert"), s("CURL_CA_BUNDLE=")}},
        {"CacertBeforeEnvironment",
         {s("get"), s("--cacert"), s("@cert"), s("@tls/game.exe"), s("%/f.exe")},
         0,
         Stream::Err,
         {s("Download concluído com sucesso!")},
         {},
         {s("CURL_CA_BUNDLE=%/none.pem")}},
        {"CacertReplacesTheStore",
         {s("get"), s("--cacert=@othercert"), s("@tls/game.exe"), s("%/f.exe")},
         5,
         Stream::Err,
         {s("12045")}},
        {"CacertUnreadable",
         {s("get"), s("--cacert=%/none.pem"), s("@tls/game.exe"), s("%/f.exe")},
         2,
         Stream::Err,
         {s("cannot read the CA certificates file"), s("none.pem"), s("(from --cacert)")}},
        {"CaBundleUnreadable",
         {s("get"), s("@tls/game.exe"), s("%/f.exe")},
         2,
         Stream::Err,
         {s("(from CURL_CA_BUNDLE)")},
         {},
         {s("CURL_CA_BUNDLE=%/none.pem")}},
        // A terminal of 40 columns: the progress line is fitted, never wrapped.
        {"NarrowTerminal",
         {s("get"), s("@/slow.exe"), s("%/f.exe")},
         0,
         Stream::Err,
         {s(" MB / "), s("Remaining"), s("Download concluído com sucesso!")},
         {s("Kb/s")},
         {},
         false,
         {},
         40},
        {"WideTerminal",
         {s("get"), s("@/slow.exe"), s("%/f.exe")},
         0,
         Stream::Err,
         {s(" MB / "), s(" Kb/s | "), s("Remaining")},
         {},
         {},
         false,
         {},
         120},
        // A server silent for three seconds: the line says for how long.
        {"StallShown",
         {s("get"), s("@/stall.exe"), s("%/f.exe")},
         0,
         Stream::Err,
         {s("| no data for 2 s"), s("Download concluído com sucesso!")},
         {},
         {},
         false,
         {},
         80},
        // Too narrow even for the amount: the silence comes first and the rest is cut.
        {"StallOnATinyTerminal",
         {s("get"), s("@/stall.exe"), s("%/f.exe")},
         0,
         Stream::Err,
         {s("\rno data for 2 s | ")},
         {},
         {},
         false,
         {},
         20},
    };
}

class NvrdlTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(s_dir.isValid());
        ASSERT_TRUE(makeSelfSignedCertificate(s_dir.filePath(QStringLiteral("cert.pem")),
                                              s_dir.filePath(QStringLiteral("key.pem"))));
        ASSERT_TRUE(makeSelfSignedCertificate(s_dir.filePath(QStringLiteral("other.pem")),
                                              s_dir.filePath(QStringLiteral("otherkey.pem"))));
    }

    static QTemporaryDir s_dir;
};
QTemporaryDir NvrdlTable::s_dir;

// The configuration documents under /<name>/config/downloader.xml.
void serveConfig(const HttpRequest& r, ServerConnection& c) {
    const std::string name = r.path().substr(1, r.path().find('/', 1) - 1);
    if (name == "garbage") {
        c.write("this is not HTTP\r\n\r\n");
        c.closeGracefully();
        return;
    }
    Reply reply = configdocs::xmlReply(name == "good"       ? configdocs::example()
                                       : name == "refusing" ? configdocs::example("10001")
                                                            : std::string("<NVRDownloader>"));
    if (name == "missing")
        reply.status = 404;
    sendReply(r, c, reply);
}

void serveFault(const HttpRequest& r, ServerConnection& c) {
    ServeOptions o;
    if (r.path().ends_with("/config/downloader.xml")) {
        serveConfig(r, c);
        return;
    } else if (r.target == "/slow.exe") {
        o.paceBytes = 20000;
        o.paceMs = 60;
    } else if (r.target == "/stall.exe") {
        o.stallAfter = r.method == "GET" ? 100000 : -1;
        o.stallMs = 3300;
    } else if (r.target == "/missing.exe") {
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
    const QTemporaryDir& certificates;

    QString expand(QString arg) const {
        arg.replace(QLatin1String("@othercert"),
                    certificates.filePath(QStringLiteral("other.pem")));
        arg.replace(QLatin1String("@cert"), certificates.filePath(QStringLiteral("cert.pem")));
        arg.replace(QLatin1String("@host"), server.host());
        arg.replace(QLatin1String("@closedhost"), QStringLiteral("127.0.0.1:%1").arg(closedPort));
        if (arg == u"@closed")
            return QStringLiteral("http://127.0.0.1:%1/game.exe").arg(closedPort);
        if (arg.startsWith(QLatin1String("@tls/")))
            return tls.url(arg.mid(4));
        if (arg.startsWith(QLatin1String("@/")))
            return server.url(arg.mid(1));
        arg.replace(QLatin1String("%/"), folder.path() + u'/');
        return arg.replace(QLatin1String("@closedport"), closedPort);
    }
};

// No proxy from the machine's environment: only the row's own settings.
QProcessEnvironment environmentOf(const Row& row, const Places& places) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "NO_PROXY", "CURL_CA_BUNDLE", "SSL_CERT_FILE"})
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

// Runs nvrdl with standard output and error on a pseudo-terminal this wide; all it wrote
// lands in run.err. Bounded: a run that outlasts a minute is killed.
void runOnTerminal(const QStringList& args, const QProcessEnvironment& environment,
                   const QString& folder, int columns, Invocation& run) {
    // Everything the child needs is made before the fork: it only changes folder and execs.
    std::vector<QByteArray> bytes = {QByteArrayLiteral(NVRDL_PATH)};
    for (const QString& arg : args)
        bytes.push_back(QFile::encodeName(arg));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envBytes;
    for (const QString& pair : environment.toStringList())
        envBytes.push_back(pair.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& b : envBytes)
        envp.push_back(b.data());
    envp.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(folder);

    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0) << "forkpty: " << std::strerror(errno);
    if (pid == 0) {
        if (::chdir(dir.constData()) == 0)
            ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    char buffer[4096];
    while (clock.elapsed() < 60000) {
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 500) <= 0)
            continue;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, qsizetype(n));
        else if (n == 0 || errno != EINTR)
            break; // EIO: the terminal's last writer has gone
    }
    if (clock.elapsed() >= 60000)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    run = {WIFEXITED(status) ? QProcess::NormalExit : QProcess::CrashExit,
           WIFEXITED(status) ? WEXITSTATUS(status) : -1, QString(), QString::fromUtf8(output)};
}

// Runs the row's invocation in the folder, holding %/held.exe meanwhile when the row says so.
void runRow(const Row& row, const Places& places, Invocation& run) {
    QStringList args;
    for (const QString& arg : row.args)
        args << places.expand(arg);
    if (row.terminalColumns > 0) {
        runOnTerminal(args, environmentOf(row, places), places.folder.path(), row.terminalColumns,
                      run);
        return;
    }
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

// Every progress line drawn on the terminal ("\r", the text, then erase to the end of the line)
// stays clear of the last column, so the terminal never wraps it onto a new line.
void expectLinesFit(const QString& output, int columns) {
    static const QRegularExpression drawn(QStringLiteral("\r([^\r\n\x1b]*)\x1b\\[K"));
    int lines = 0;
    for (const QRegularExpressionMatch& m : drawn.globalMatch(output)) {
        const QString line = m.captured(1);
        if (line.isEmpty())
            continue; // a clear before a status text
        ++lines;
        EXPECT_LT(line.size(), columns) << '"' << line.toStdString() << '"';
    }
    EXPECT_GT(lines, 0) << "no progress line drawn in\n" << output.toStdString();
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
    if (row.terminalColumns > 0 && row.stream == Stream::Err)
        expectLinesFit(text, row.terminalColumns);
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
        const Places places{server, tls, closed, dir, s_dir};
        Invocation run;
        runRow(row, places, run);
        EXPECT_EQ(run.status, QProcess::NormalExit);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        expectTexts(row, places, run);
    }
}

} // namespace
