#pragma once

#include "QtPrinters.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using SslCtx = struct ssl_ctx_st;
using Ssl = struct ssl_st;

// One request as the test server received it.
struct HttpRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers; // names lowercased
    int index = 0;                              // 0 for the first request of this method

    bool has(const std::string& name) const { return headers.count(name) != 0; }
    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

class TestHttpServer;

// The server's end of one connection. What a handler writes goes out as it is.
class ServerConnection {
public:
    bool write(const void* data, size_t size);
    bool write(const std::string& text) { return write(text.data(), text.size()); }
    // Closes after sending what was written (the client sees the end of the stream).
    void closeGracefully();
    // Closes with a reset (SO_LINGER 0): the client sees a broken connection.
    void abort();
    TestHttpServer& server() { return m_server; }

private:
    friend class TestHttpServer;
    ServerConnection(TestHttpServer& server, int fd, Ssl* ssl)
        : m_server(server), m_fd(fd), m_ssl(ssl) {}
    bool readRequest(HttpRequest& request);
    void release();

    TestHttpServer& m_server;
    int m_fd;
    Ssl* m_ssl;
    bool m_closed = false;
};

// A file the server offers: its size, its bytes and its validator.
struct Content {
    qint64 size = 0;
    std::function<void(qint64 offset, char* out, size_t count)> fill;
    std::string etag = "\"v1\"";
    QByteArray bytes(qint64 offset, qint64 count) const;
    QByteArray all() const { return bytes(0, size); }
};
// Bytes that depend on their offset (no short period), generated on demand: works for any size.
Content generatedContent(qint64 size, quint32 seed = 1);

// How serveContent misbehaves, if at all.
struct ServeOptions {
    int status = 0;                    // answer with this status and a small error page instead
    bool ignoreRange = false;          // always the whole file with 200
    bool ignoreIfRange = false;        // a range whatever If-Range says (as busybox httpd does)
    bool chunked = false;              // the body in chunks, "Transfer-Encoding: chunked"
    bool omitContentLength = false;    // close-delimited body with no Content-Length
    qint64 cutAfter = -1;              // body bytes sent, then a clean close
    qint64 abortAfter = -1;            // body bytes sent, then a reset
    qint64 stallAfter = -1;            // body bytes sent, then silence until the server stops
    std::function<void()> beforeFault; // runs in the server thread just before the fault
    std::string contentRange;          // replaces the Content-Range of a 206 answer
    std::string extraHeaders;          // "Name: value\r\n" lines added to the answer
};

// HEAD and GET of a file with byte ranges ("bytes=P-"), If-Range and 416, like a static web
// server, plus the faults above.
void serveContent(const HttpRequest& request, ServerConnection& connection, const Content& content,
                  const ServeOptions& options = {});

// A threaded HTTP/1.1 server on 127.0.0.1 that answers one request per connection through a
// handler. With a certificate and key it speaks TLS.
class TestHttpServer {
public:
    using Handler = std::function<void(const HttpRequest&, ServerConnection&)>;

    explicit TestHttpServer(Handler handler, const QString& certFile = {},
                            const QString& keyFile = {});
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    quint16 port() const { return m_port; }
    QString url(const QString& target) const;
    std::vector<HttpRequest> requests() const;
    int count(const std::string& method) const;
    void stop();
    bool stopping() const { return m_stopping; }
    // For handlers: waits until the predicate holds or the server stops; returns the predicate.
    bool waitUntil(const std::function<bool()>& predicate);

private:
    void acceptLoop();
    void serve(int fd);

    Handler m_handler;
    SslCtx* m_ssl = nullptr;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    std::vector<HttpRequest> m_requests;
};

// Makes a self-signed certificate for 127.0.0.1 and localhost with the openssl tool.
bool makeSelfSignedCertificate(const QString& certFile, const QString& keyFile);

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort();
