// The transfer against servers and files that misbehave: error statuses, answers that do not fit
// the request, a file that changed, failures of the connection, stalls, a full disk, a locked
// file, sizes beyond 32 bits and https.
#include "TransferFixture.h"
#include "platform/LocalFile.h"

#include <QFileInfo>
#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <thread>

namespace {

const Content kContent = generatedContent(200000, 7);

QString httpErro(int status) {
    return QStringLiteral("<<< HTTP %1 - Resposta inesperada do servidor. >>>").arg(status);
}
QString mudou() {
    return QStringLiteral("<<< O arquivo no servidor mudou durante o download. >>>");
}

} // namespace

// ----- Answers that must not reach the file --------------------------------------------------

struct StatusCase {
    const char* method;
    int status;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.method << " " << c.status;
}

class ErrorStatusTest : public TransferTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ErrorStatusTest, FailsTheAttemptWithoutWritingTheErrorPage) {
    const StatusCase c = GetParam();
    const QByteArray partial = kContent.bytes(0, 5000);
    writeLocal(partial);
    TestHttpServer server([c](const HttpRequest& r, ServerConnection& conn) {
        ServeOptions o;
        if (r.method == c.method)
            o.status = c.status;
        serveContent(r, conn, kContent, o);
    });
    start(server.url(QStringLiteral("/game.exe")));

    const QStringList expected =
        std::string(c.method) == "HEAD"
            ? QStringList{txt::verificando(), httpErro(c.status)}
            : QStringList{txt::verificando(), txt::resumido(), txt::enviando(), httpErro(c.status)};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(concluidos, 1);
    EXPECT_TRUE(erroNoConcluido);
    EXPECT_EQ(readLocal(), partial);
}

INSTANTIATE_TEST_SUITE_P(Statuses, ErrorStatusTest,
                         ::testing::Values(StatusCase{"HEAD", 404}, StatusCase{"HEAD", 500},
                                           StatusCase{"GET", 404}, StatusCase{"GET", 500}));

TEST_F(TransferTest, WholeFileAnswerToARangeRequestIsWrittenFromByteZero) {
    writeLocal(QByteArray(70000, 'X'));
    TestHttpServer server([](const HttpRequest& r, ServerConnection& c) {
        ServeOptions o;
        o.ignoreRange = true;
        serveContent(r, c, kContent, o);
    });
    start(server.url(QStringLiteral("/game.exe")));

    EXPECT_EQ(texts, (QStringList{txt::verificando(), txt::resumido(), txt::enviando(),
                                  QStringLiteral("O servidor enviou o arquivo inteiro; o download "
                                                 "recomeça do início..."),
                                  txt::iniciando(), txt::concluido()}));
    EXPECT_EQ(readLocal(), kContent.all());
    EXPECT_FALSE(erroNoConcluido);
}

// The file changed between the size probe and the body request: If-Range brings it back whole.
TEST_F(TransferTest, ChangedFileOfTheSameSizeComesBackWhole) {
    const Content changed = generatedContent(kContent.size, 99);
    writeLocal(kContent.bytes(0, 90000));
    TestHttpServer server([&changed](const HttpRequest& r, ServerConnection& c) {
        serveContent(r, c, r.method == "HEAD" ? kContent : changed);
    });
    start(server.url(QStringLiteral("/game.exe")));

    EXPECT_EQ(server.requests().at(1).header("if-range"), kContent.etag);
    EXPECT_EQ(readLocal(), changed.all());
    EXPECT_EQ(concluidos, 1);
    EXPECT_FALSE(erroNoConcluido);
}

TEST_F(TransferTest, BodyOfAnotherSizeThanProbedFailsTheAttempt) {
    const Content bigger = generatedContent(kContent.size + 1000, 3);
    TestHttpServer server([&bigger](const HttpRequest& r, ServerConnection& c) {
        serveContent(r, c, r.method == "HEAD" ? kContent : bigger);
    });
    start(server.url(QStringLiteral("/game.exe")));

    EXPECT_EQ(texts, (QStringList{txt::verificando(), txt::enviando(), mudou()}));
    EXPECT_TRUE(erroNoConcluido);
    EXPECT_FALSE(localExists());
}

TEST_F(TransferTest, UnlengthedBodyIsNeverWrittenPastTheProbedSize) {
    const Content probed = generatedContent(10, 7);
    TestHttpServer server([&probed](const HttpRequest& r, ServerConnection& c) {
        ServeOptions o;
        o.omitContentLength = r.method == "GET";
        serveContent(r, c, r.method == "HEAD" ? probed : kContent, o);
    });
    start(server.url(QStringLiteral("/game.exe")));

    EXPECT_EQ(texts, (QStringList{txt::verificando(), txt::enviando(), txt::iniciando(), mudou(),
                                  txt::reiniciado(1)}));
    EXPECT_TRUE(erroNoConcluido);
    EXPECT_TRUE(localExists());
    EXPECT_EQ(readLocal(), QByteArray());
}

TEST_F(TransferTest, PartialAnswerFromAnotherPositionFailsTheAttempt) {
    const QByteArray partial(60000, 'X');
    writeLocal(partial);
    TestHttpServer server([](const HttpRequest& r, ServerConnection& c) {
        ServeOptions o;
        o.contentRange = "bytes 0-199999/200000";
        serveContent(r, c, kContent, o);
    });
    start(server.url(QStringLiteral("/game.exe")));

    EXPECT_EQ(
        texts.last(),
        QStringLiteral("<<< HTTP 206 - O servidor enviou um trecho diferente do pedido. >>>"));
    EXPECT_TRUE(erroNoConcluido);
    EXPECT_EQ(readLocal(), partial);
}

TEST_F(TransferTest, RangeNotSatisfiableStartsOverFromByteZero) {
    writeLocal(QByteArray(50000, 'X'));
    TestHttpServer server([](const HttpRequest& r, ServerConnection& c) {
        if (r.method == "GET" && r.index == 0)
            c.write("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */200000\r\n"
                    "Content-Length: 5\r\nConnection: close\r\n\r\nerror");
        else
            serveContent(r, c, kContent);
    });
    start(server.url(QStringLiteral("/game.exe")));

    EXPECT_EQ(texts, (QStringList{
                         txt::verificando(), txt::resumido(), txt::enviando(),
                         QStringLiteral("O arquivo local não corresponde ao do servidor; o "
                                        "download recomeça do início..."),
                         txt::reiniciado(1), txt::enviando(), txt::iniciando(), txt::concluido()}));
    EXPECT_EQ(readLocal(), kContent.all());
    EXPECT_FALSE(erroNoConcluido);
}

// The server's 416 says the file is as long as the local one, but the probe said longer: that is
// another file, not a complete download.
TEST_F(TransferTest, RangeNotSatisfiableWithTheLocalSizeIsNotCompleteBelowTheProbedSize) {
    const QByteArray local = kContent.bytes(0, 150000);
    writeLocal(local);
    TestHttpServer server([](const HttpRequest& r, ServerConnection& c) {
        if (r.method == "GET")
            c.write("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */150000\r\n"
                    "Content-Length: 0\r\nConnection: close\r\n\r\n");
        else
            serveContent(r, c, kContent);
    });
    start(server.url(QStringLiteral("/game.exe")));

    EXPECT_EQ(texts, (QStringList{txt::verificando(), txt::resumido(), txt::enviando(), mudou()}));
    EXPECT_EQ(readLocal(), local);
    EXPECT_EQ(d.MTamanhoArquivo(), kContent.size);
    EXPECT_TRUE(erroNoConcluido);
}

TEST_F(TransferTest, LocalFileLongerThanTheRemoteOneStartsOver) {
    writeLocal(QByteArray(kContent.size + 4000, 'X'));
    TestHttpServer server(
        [](const HttpRequest& r, ServerConnection& c) { serveContent(r, c, kContent); });
    start(server.url(QStringLiteral("/game.exe")));

    EXPECT_EQ(texts, (QStringList{txt::verificando(),
                                  QStringLiteral("O arquivo local é maior que o do servidor; o "
                                                 "download recomeça do início..."),
                                  txt::enviando(), txt::iniciando(), txt::concluido()}));
    EXPECT_EQ(readLocal(), kContent.all());
}

TEST_F(TransferTest, PassesWithoutProgressEndTheAttempt) {
    TestHttpServer server([](const HttpRequest& r, ServerConnection& c) {
        ServeOptions o;
        o.cutAfter = 0; // headers, then the connection closes
        serveContent(r, c, kContent, o);
    });
    start(server.url(QStringLiteral("/game.exe")));

    EXPECT_EQ(texts, (QStringList{txt::verificando(), txt::enviando(), txt::iniciando(),
                                  txt::reiniciado(1), txt::enviando(), txt::iniciando(),
                                  txt::reiniciado(2), txt::enviando(), txt::iniciando(),
                                  QStringLiteral("<<< O servidor encerrou a conexão 3 vezes "
                                                 "seguidas sem enviar dados. >>>"),
                                  txt::reiniciado(3)}));
    EXPECT_EQ(concluidos, 1);
    EXPECT_TRUE(erroNoConcluido);
}

// ----- Failures of the connection -----------------------------------------------------------

struct NetworkCase {
    const char* name;
    std::function<QString(const TestHttpServer&)> url;
    ServeOptions head;
    QStringList texts;
};

void PrintTo(const NetworkCase& c, std::ostream* os) {
    *os << c.name;
}

class NetworkFailureTest : public TransferTest,
                           public ::testing::WithParamInterface<NetworkCase> {};

TEST_P(NetworkFailureTest, ReportsTheCodeAndFails) {
    const NetworkCase& c = GetParam();
    TestHttpServer server([&c](const HttpRequest& r, ServerConnection& conn) {
        if (r.target == "/loop")
            conn.write("HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\nConnection: "
                       "close\r\n\r\n");
        else if (r.target == "/ftp")
            conn.write(
                "HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1/x\r\nConnection: close\r\n\r\n");
        else if (r.target == "/garbage")
            conn.write("SSH-2.0-OpenSSH_9.2\r\n\r\n");
        else
            serveContent(r, conn, kContent, r.method == "HEAD" ? c.head : ServeOptions{});
    });
    start(c.url(server));

    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(concluidos, 1);
    EXPECT_TRUE(erroNoConcluido);
    EXPECT_FALSE(d.MBaixando());
    EXPECT_FALSE(localExists());
}

const char* const kRedirectFailed =
    "ERROR_HTTP_REDIRECT_FAILED - The redirection failed because either the scheme changed (for "
    "example, HTTP to FTP) or all attempts made to redirect failed (default is five attempts).";

INSTANTIATE_TEST_SUITE_P(
    Codes, NetworkFailureTest,
    ::testing::Values(
        NetworkCase{"refused",
                    [](const TestHttpServer&) {
                        return QStringLiteral("http://127.0.0.1:%1/game.exe").arg(closedPort());
                    },
                    {},
                    {txt::verificando(),
                     txt::erro(12029, "ERROR_INTERNET_CANNOT_CONNECT - The attempt to connect to "
                                      "the server failed.")}},
        NetworkCase{"unresolvable",
                    // A name the system's resolver rejects without asking a name server.
                    [](const TestHttpServer&) {
                        return QStringLiteral("http://-unresolvable.invalid/game.exe");
                    },
                    {},
                    {txt::verificando(),
                     txt::erro(12007, "ERROR_INTERNET_NAME_NOT_RESOLVED - The server name could "
                                      "not be resolved.")}},
        NetworkCase{"noContentLength",
                    [](const TestHttpServer& s) { return s.url(QStringLiteral("/game.exe")); },
                    [] {
                        ServeOptions o;
                        o.omitContentLength = true;
                        return o;
                    }(),
                    {txt::verificando(),
                     txt::erro(12150, "ERROR_HTTP_HEADER_NOT_FOUND - The requested header could "
                                      "not be located.")}},
        NetworkCase{"redirectLoop",
                    [](const TestHttpServer& s) { return s.url(QStringLiteral("/loop")); },
                    {},
                    {txt::verificando(), txt::erro(12156, kRedirectFailed)}},
        NetworkCase{"redirectToFtp",
                    [](const TestHttpServer& s) { return s.url(QStringLiteral("/ftp")); },
                    {},
                    {txt::verificando(), txt::erro(12156, kRedirectFailed)}},
        NetworkCase{"notHttp",
                    [](const TestHttpServer& s) { return s.url(QStringLiteral("/garbage")); },
                    {},
                    {txt::verificando(),
                     txt::erro(12152, "ERROR_HTTP_INVALID_SERVER_RESPONSE - The server response "
                                      "could not be parsed.")}},
        // The code stays pending, so every check of the attempt reports it again.
        NetworkCase{
            "unknownScheme",
            [](const TestHttpServer&) { return QStringLiteral("ftp://127.0.0.1/game.exe"); },
            {},
            QStringList(5, txt::erro(12006, "ERROR_INTERNET_UNRECOGNIZED_SCHEME - The URL "
                                            "scheme could not be recognized or is not "
                                            "supported."))}),
    [](const ::testing::TestParamInfo<NetworkCase>& info) { return std::string(info.param.name); });

struct StallCase {
    const char* name;
    bool inHead;
    QStringList texts;
};

void PrintTo(const StallCase& c, std::ostream* os) {
    *os << c.name;
}

class StallTest : public TransferTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StallTest, SilentServerTimesOut) {
    const StallCase& c = GetParam();
    setStallTimeoutMs(300);
    TestHttpServer server([&c](const HttpRequest& r, ServerConnection& conn) {
        if (c.inHead && r.method == "HEAD") {
            conn.server().waitUntil([] { return false; });
            return;
        }
        ServeOptions o;
        if (r.method == "GET")
            o.stallAfter = 20000;
        serveContent(r, conn, kContent, o);
    });
    start(server.url(QStringLiteral("/game.exe")));

    EXPECT_EQ(texts, c.texts);
    EXPECT_TRUE(erroNoConcluido);
    const QByteArray got = readLocal();
    EXPECT_EQ(got, kContent.bytes(0, got.size()));
}

const QString kTimeout = txt::erro(12002, "ERROR_INTERNET_TIMEOUT - The request has timed out.");
INSTANTIATE_TEST_SUITE_P(
    Where, StallTest,
    ::testing::Values(StallCase{"beforeHeaders", true, {txt::verificando(), kTimeout}},
                      StallCase{"inBody",
                                false,
                                {txt::verificando(), txt::enviando(), txt::iniciando(), kTimeout,
                                 txt::reiniciado(1)}}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

// While the layer waits for the server, the owner's message function keeps running; time spent
// inside it (a modal dialog, say) does not count as the server's silence.
TEST_F(TransferTest, MessagesArePumpedWhileWaitingForTheServer) {
    setStallTimeoutMs(300);
    std::atomic<bool> waiting{false};
    std::atomic<int> pumpsWhileWaiting{0};
    onPump = [&] {
        if (waiting && ++pumpsWhileWaiting == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(900)); // the dialog is open
    };
    TestHttpServer server([&](const HttpRequest& r, ServerConnection& c) {
        if (r.method == "HEAD") {
            waiting = true;
            c.server().waitUntil([&] { return pumpsWhileWaiting >= 3; });
            waiting = false;
        }
        serveContent(r, c, kContent);
    });
    start(server.url(QStringLiteral("/game.exe")));

    EXPECT_GE(pumpsWhileWaiting, 3);
    EXPECT_EQ(texts, (QStringList{txt::verificando(), txt::enviando(), txt::iniciando(),
                                  txt::concluido()}));
    EXPECT_EQ(readLocal(), kContent.all());
}

// ----- The local file ------------------------------------------------------------------------

TEST_F(TransferTest, WriteFailureFailsTheAttemptAndKeepsTheBytes) {
    TestHttpServer server(
        [](const HttpRequest& r, ServerConnection& c) { serveContent(r, c, kContent); });
    const rlim_t limit = 100000;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    start(server.url(QStringLiteral("/game.exe")));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_GE(texts.size(), 4);
    EXPECT_TRUE(texts.last().startsWith(QStringLiteral("Não foi possível gravar no arquivo")))
        << texts.last().toStdString();
    EXPECT_FALSE(texts.contains(txt::concluido()));
    EXPECT_EQ(concluidos, 1);
    EXPECT_TRUE(erroNoConcluido);
    EXPECT_EQ(readLocal(), kContent.bytes(0, qint64(limit)));
}

TEST_F(TransferTest, FileHeldByAnotherWriterIsNotTouched) {
    const QByteArray partial = kContent.bytes(0, 1234);
    writeLocal(partial);
    TestHttpServer server(
        [](const HttpRequest& r, ServerConnection& c) { serveContent(r, c, kContent); });
    {
        LocalFile other(localPath(), LocalFile::Mode::Write);
        start(server.url(QStringLiteral("/game.exe")));
    }
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[1],
              QStringLiteral("O arquivo \"%1\" está em uso por outro processo.").arg(localPath()));
    EXPECT_TRUE(d.MErro());
    EXPECT_FALSE(d.MBaixando());
    EXPECT_EQ(concluidos, 0);
    EXPECT_EQ(server.count("GET"), 0);
    EXPECT_EQ(readLocal(), partial);
}

// ----- Sizes beyond 32 bits -------------------------------------------------------------------

class LargeFileTest : public TransferTest, public ::testing::WithParamInterface<qint64> {};

TEST_P(LargeFileTest, ResumesTheTailOfAFileBeyond32Bits) {
    const qint64 size = GetParam();
    const qint64 tail = 70001;
    const Content huge = generatedContent(size, 5);
    {
        QFile f(localPath()); // sparse: only the tail is ever transferred
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size - tail));
    }
    TestHttpServer server(
        [&huge](const HttpRequest& r, ServerConnection& c) { serveContent(r, c, huge); });
    start(server.url(QStringLiteral("/huge.bin")));

    EXPECT_EQ(texts, (QStringList{txt::verificando(), txt::resumido(), txt::enviando(),
                                  txt::resumindo(), txt::concluido()}));
    EXPECT_EQ(d.MTamanhoArquivo(), size);
    EXPECT_EQ(d.MTotalRecebido(), size);
    EXPECT_EQ(bar.max, size);
    EXPECT_EQ(server.requests().at(1).header("range"),
              "bytes=" + std::to_string(size - tail) + "-");
    QFile f(localPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.size(), size);
    ASSERT_TRUE(f.seek(size - tail));
    EXPECT_EQ(f.readAll(), huge.bytes(size - tail, tail));
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeFileTest,
                         ::testing::Values(qint64(1) << 31 | 12345, (qint64(1) << 32) + 777));

// ----- https ------------------------------------------------------------------------------------

TEST_F(TransferTest, HttpsAddressIsFetchedOverVerifiedTls) {
    const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
    const QString key = m_dir.filePath(QStringLiteral("key.pem"));
    ASSERT_TRUE(makeSelfSignedCertificate(cert, key));
    TestHttpServer server(
        [](const HttpRequest& r, ServerConnection& c) { serveContent(r, c, kContent); }, cert, key);
    const QString url = server.url(QStringLiteral("/game.exe"));
    ASSERT_TRUE(url.startsWith(QStringLiteral("https://")));

    // Without our certificate among the trusted ones the server is refused.
    start(url);
    EXPECT_EQ(texts, (QStringList{txt::verificando(),
                                  QStringLiteral("<<< 12045 - ERRO NÃO PREVISTO - Por favor, "
                                                 "verifique o código do erro. >>>")}));
    EXPECT_FALSE(localExists());

    texts.clear();
    inet::SessionOptions trusting = d.sessionOptions();
    trusting.caFile = cert;
    d.setSessionOptions(trusting);
    start(url);
    EXPECT_EQ(d.MURL(), url);
    EXPECT_EQ(texts, (QStringList{txt::verificando(), txt::enviando(), txt::iniciando(),
                                  txt::concluido()}));
    EXPECT_EQ(readLocal(), kContent.all());
}
