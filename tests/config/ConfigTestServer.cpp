#include "ConfigTestServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

ConfigTestServer::ConfigTestServer() {
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("test server: no free port on 127.0.0.1");
    m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    });
    // The socket listens already; connections wait in its queue until the loop accepts them.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
}

ConfigTestServer::~ConfigTestServer() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_released.notify_all();
    m_server.stop();
    m_thread.join();
}

void ConfigTestServer::setReply(Reply reply) {
    std::lock_guard lock(m_mutex);
    m_reply = std::move(reply);
}

QString ConfigTestServer::host() const {
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

int ConfigTestServer::requestCount() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

ConfigTestServer::Seen ConfigTestServer::lastRequest() const {
    std::lock_guard lock(m_mutex);
    return m_last;
}

void ConfigTestServer::handle(const httplib::Request& request, httplib::Response& response) {
    Reply reply;
    {
        std::lock_guard lock(m_mutex);
        ++m_requests;
        m_last = {request.method, request.version, request.path, request.target, request.headers};
        reply = m_reply;
    }
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        response.set_header(name, value);
    if (!reply.contentType.empty())
        response.set_header("Content-Type", reply.contentType);
    if (reply.endless) {
        sendEndless(reply, response);
        return;
    }
    if (reply.chunked) {
        response.set_chunked_content_provider(reply.contentType,
                                              [reply](size_t, httplib::DataSink& sink) {
                                                  sink.write(reply.body.data(), reply.body.size());
                                                  sink.done();
                                                  return true;
                                              });
        return;
    }
    if (reply.trickleMs > 0) {
        response.set_content_provider(
            reply.body.size(), reply.contentType,
            [reply](size_t offset, size_t, httplib::DataSink& sink) {
                const size_t part = std::max<size_t>(1, reply.body.size() / 10);
                std::this_thread::sleep_for(std::chrono::milliseconds(reply.trickleMs));
                sink.write(reply.body.data() + offset, std::min(part, reply.body.size() - offset));
                return true;
            });
        return;
    }
    if (!reply.stallMidBody) {
        response.body = reply.body;
        return;
    }
    response.set_content_provider(reply.body.size(), reply.contentType,
                                  [this, reply](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset == 0) {
                                          sink.write(reply.body.data(), reply.stallAfter);
                                          return true;
                                      }
                                      std::unique_lock lock(m_mutex);
                                      m_released.wait(lock, [this] { return m_closing; });
                                      return false;
                                  });
}

void ConfigTestServer::sendEndless(const Reply& reply, httplib::Response& response) {
    response.set_chunked_content_provider(
        reply.contentType, [this, reply](size_t offset, httplib::DataSink& sink) {
            {
                std::unique_lock lock(m_mutex);
                const auto pause = std::chrono::milliseconds(reply.dripMs);
                if (m_released.wait_for(lock, pause, [this] { return m_closing; }))
                    return false;
            }
            const bool drip = reply.dripMs > 0;
            static const std::string blanks(64 * 1024, ' ');
            const bool inBody = offset < reply.body.size();
            const char* data = inBody ? reply.body.data() + offset : blanks.data();
            const size_t size = drip ? 1 : inBody ? reply.body.size() - offset : blanks.size();
            if (!sink.write(data, size))
                return false;
            m_endlessSent += size;
            return true;
        });
}

SilentListener::SilentListener(Queue queue) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_fd, queue == Queue::Full ? 0 : 8) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("silent listener: cannot listen on 127.0.0.1");
    m_port = ntohs(address.sin_port);
    if (queue == Queue::Full) {
        // A queue of length 0 holds one connection: the first filler takes it (a blocking
        // connect, done when it stands), the second one is left hanging for good measure.
        for (int i = 0; i < 2; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | (i > 0 ? SOCK_NONBLOCK : 0), 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            m_fillers.push_back(filler);
        }
    }
}

SilentListener::~SilentListener() {
    for (int filler : m_fillers)
        ::close(filler);
    if (m_fd >= 0)
        ::close(m_fd);
}

QString SilentListener::host() const {
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}
