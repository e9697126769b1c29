#include "TestHttpServer.h"

#include "tests/common/TestBytes.h"

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    const auto last = s.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

} // namespace

// ----- Content ------------------------------------------------------------------------------

QByteArray Content::bytes(qint64 offset, qint64 count) const {
    QByteArray out(qsizetype(count), Qt::Uninitialized);
    if (count > 0)
        fill(offset, out.data(), size_t(count));
    return out;
}

Content generatedContent(qint64 size, quint32 seed) {
    Content c;
    c.size = size;
    c.fill = [seed](qint64 offset, char* out, size_t count) {
        fillTestBytes(out, count, offset, seed);
    };
    c.etag = "\"gen-" + std::to_string(size) + "-" + std::to_string(seed) + "\"";
    return c;
}

void serveContent(const HttpRequest& request, ServerConnection& connection, const Content& content,
                  const ServeOptions& options) {
    const bool head = request.method == "HEAD";
    if (options.status != 0) {
        const std::string page =
            "<html><body>error " + std::to_string(options.status) + "</body></html>";
        std::string answer =
            "HTTP/1.1 " + std::to_string(options.status) + " Error\r\n" +
            "Content-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
            "\r\nConnection: close\r\n" + options.extraHeaders + "\r\n";
        if (!head)
            answer += page;
        connection.write(answer);
        return;
    }

    qint64 first = 0;
    bool partial = false;
    const std::string range = request.header("range");
    const bool rangeApplies = !options.ignoreRange && range.rfind("bytes=", 0) == 0 &&
                              (!request.has("if-range") || options.ignoreIfRange ||
                               request.header("if-range") == content.etag);
    if (!head && rangeApplies) {
        first = std::stoll(range.substr(6));
        partial = true;
        if (first >= content.size) {
            connection.write("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                             std::to_string(content.size) +
                             "\r\nContent-Length: 0\r\nConnection: close\r\n" +
                             options.extraHeaders + "\r\n");
            return;
        }
    }
    const qint64 length = content.size - first;
    std::string answer = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    answer += "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\n";
    answer += "ETag: " + content.etag + "\r\n";
    if (!options.omitContentLength)
        answer += "Content-Length: " + std::to_string(length) + "\r\n";
    if (options.chunked)
        answer += "Transfer-Encoding: chunked\r\n";
    if (partial) {
        answer += "Content-Range: " +
                  (options.contentRange.empty()
                       ? "bytes " + std::to_string(first) + "-" + std::to_string(content.size - 1) +
                             "/" + std::to_string(content.size)
                       : options.contentRange) +
                  "\r\n";
    }
    answer += "Connection: close\r\n" + options.extraHeaders + "\r\n";
    if (!connection.write(answer) || head)
        return;

    qint64 limit = length;
    for (const qint64 fault : {options.cutAfter, options.abortAfter, options.stallAfter})
        if (fault >= 0)
            limit = std::min(limit, fault);
    std::vector<char> chunk(64 * 1024);
    for (qint64 sent = 0; sent < limit;) {
        const size_t n = size_t(std::min<qint64>(qint64(chunk.size()), limit - sent));
        content.fill(first + sent, chunk.data(), n);
        if (options.chunked) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", n);
            if (!connection.write(size))
                return;
        }
        if (!connection.write(chunk.data(), n) || (options.chunked && !connection.write("\r\n")))
            return;
        sent += qint64(n);
    }
    if (limit == length) {
        if (options.chunked)
            connection.write("0\r\n\r\n");
        return;
    }
    if (options.beforeFault)
        options.beforeFault();
    if (options.abortAfter >= 0 && options.abortAfter == limit) {
        connection.abort();
    } else if (options.stallAfter >= 0 && options.stallAfter == limit) {
        connection.server().waitUntil([] { return false; });
        connection.abort();
    } else {
        connection.closeGracefully();
    }
}

// ----- ServerConnection ---------------------------------------------------------------------

bool ServerConnection::write(const void* data, size_t size) {
    if (m_closed)
        return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n;
        if (m_ssl) {
            n = SSL_write(m_ssl, p, int(std::min<size_t>(size, 1 << 20)));
            if (n <= 0)
                return false;
        } else {
            n = ::send(m_fd, p, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool ServerConnection::readRequest(HttpRequest& request) {
    std::string data;
    char buf[4096];
    while (data.find("\r\n\r\n") == std::string::npos) {
        if (data.size() > 65536 || m_server.stopping())
            return false;
        pollfd p{m_fd, POLLIN, 0};
        if (!(m_ssl && SSL_pending(m_ssl) > 0) && ::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n =
            m_ssl ? SSL_read(m_ssl, buf, sizeof buf) : ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        data.append(buf, size_t(n));
    }
    data.resize(data.find("\r\n\r\n") + 2);
    size_t lineEnd = data.find("\r\n");
    const std::string requestLine = data.substr(0, lineEnd);
    const size_t sp1 = requestLine.find(' ');
    const size_t sp2 = requestLine.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos)
        return false;
    request.method = requestLine.substr(0, sp1);
    request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = lineEnd + 2;
    while (pos < data.size()) {
        lineEnd = data.find("\r\n", pos);
        const std::string line = data.substr(pos, lineEnd - pos);
        pos = lineEnd + 2;
        const size_t colon = line.find(':');
        if (colon != std::string::npos)
            request.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    }
    return true;
}

void ServerConnection::closeGracefully() {
    if (m_closed)
        return;
    if (m_ssl)
        SSL_shutdown(m_ssl);
    ::shutdown(m_fd, SHUT_WR);
    // Wait for the client to close its end, so that nothing it still sends turns into a reset.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char buf[4096];
    while (!m_server.stopping() && std::chrono::steady_clock::now() < deadline) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && ::recv(m_fd, buf, sizeof buf, 0) <= 0)
            break;
    }
    release();
}

void ServerConnection::abort() {
    if (m_closed)
        return;
    linger l{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    release();
}

void ServerConnection::release() {
    if (m_ssl) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    ::close(m_fd);
    m_closed = true;
}

// ----- TestHttpServer -----------------------------------------------------------------------

TestHttpServer::TestHttpServer(Handler handler, const QString& certFile, const QString& keyFile)
    : m_handler(std::move(handler)) {
    if (!certFile.isEmpty()) {
        m_ssl = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_chain_file(m_ssl, certFile.toLocal8Bit().constData()) != 1 ||
            SSL_CTX_use_PrivateKey_file(m_ssl, keyFile.toLocal8Bit().constData(),
                                        SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("test server: cannot load the certificate");
    }
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 16) != 0)
        throw std::runtime_error("test server: cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    if (::pipe(m_wakePipe) != 0)
        throw std::runtime_error("test server: no pipe");
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
    stop();
    if (m_ssl)
        SSL_CTX_free(m_ssl);
}

QString TestHttpServer::url(const QString& target) const {
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(m_ssl ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port)
        .arg(target);
}

void TestHttpServer::stop() {
    if (m_stopping.exchange(true))
        return;
    const char wake = 1;
    (void)!::write(m_wakePipe[1], &wake, 1);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (auto& t : workers)
        t.join();
    ::close(m_listenFd);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
}

bool TestHttpServer::waitUntil(const std::function<bool()>& predicate) {
    while (!predicate()) {
        if (m_stopping)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<HttpRequest> TestHttpServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int TestHttpServer::count(const std::string& method) const {
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_requests.begin(), m_requests.end(),
                             [&](const HttpRequest& r) { return r.method == method; }));
}

void TestHttpServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (m_stopping)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

void TestHttpServer::serve(int fd) {
    Ssl* ssl = nullptr;
    if (m_ssl) {
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ssl = SSL_new(m_ssl);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            ::close(fd);
            return;
        }
    }
    ServerConnection connection(*this, fd, ssl);
    HttpRequest request;
    if (!connection.readRequest(request)) {
        connection.release();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        request.index =
            int(std::count_if(m_requests.begin(), m_requests.end(),
                              [&](const HttpRequest& r) { return r.method == request.method; }));
        m_requests.push_back(request);
    }
    m_handler(request, connection);
    connection.closeGracefully();
}

bool makeSelfSignedCertificate(const QString& certFile, const QString& keyFile) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                   QStringLiteral("-keyout"), keyFile, QStringLiteral("-out"), certFile});
    return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit &&
           openssl.exitCode() == 0;
}

quint16 closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd); // bound but never listening: connecting is refused
    return ntohs(addr.sin_port);
}
