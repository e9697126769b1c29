#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// An HTTP server on 127.0.0.1 and a free port, run on a thread of its own for one test. Every
// request, whatever its path, gets the reply set last; the server counts and records them.
class ConfigTestServer {
public:
    struct Reply {
        int status = 200;
        std::string contentType = "application/xml"; // empty: no Content-Type header
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        // When set, the body is sent in two steps: its first stallAfter bytes, then nothing
        // until the server is destroyed.
        bool stallMidBody = false;
        size_t stallAfter = 0;
        // When non-zero, the body is sent in ten parts with this pause before each.
        int trickleMs = 0;
        // When set, the body is sent chunked, without a length.
        bool chunked = false;
        // When set, the body is followed by blanks without end (chunked, no length) until the
        // client goes away or the server is destroyed.
        bool endless = false;
        // With endless: when non-zero, every byte, of the body and of the blanks after it, is
        // sent alone with this pause before it.
        int dripMs = 0;
    };

    struct Seen {
        std::string method;
        std::string version;
        std::string path;
        std::string target;
        httplib::Headers headers;
    };

    ConfigTestServer();
    ~ConfigTestServer();
    ConfigTestServer(const ConfigTestServer&) = delete;
    ConfigTestServer& operator=(const ConfigTestServer&) = delete;

    void setReply(Reply reply);
    int port() const { return m_port; }
    // "127.0.0.1:port", the form the configuration host takes.
    QString host() const;
    int requestCount() const;
    Seen lastRequest() const;
    // Bytes of endless bodies the client has taken so far.
    size_t endlessBytesSent() const { return m_endlessSent; }

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    void sendEndless(const Reply& reply, httplib::Response& response);

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = -1;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_closing = false;
    Reply m_reply;
    int m_requests = 0;
    Seen m_last;
    std::atomic<size_t> m_endlessSent = 0;
};

// A socket on 127.0.0.1 that listens but never accepts: connections stand (the system completes
// them) and requests go unanswered. With a full queue, the system drops new connection attempts
// instead, so connecting never completes.
class SilentListener {
public:
    enum class Queue { Open, Full };
    explicit SilentListener(Queue queue = Queue::Open);
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    QString host() const;

private:
    int m_fd = -1;
    int m_port = -1;
    std::vector<int> m_fillers;
};
