#include "AppTestServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

AppTestServer::AppTestServer() {
    m_server.Get("/config/downloader.xml",
                 [this](const httplib::Request& req, httplib::Response& res) {
                     std::lock_guard lock(m_mutex);
                     m_seen.push_back({req.method, req.path, req.get_header_value("Range")});
                     res.status = m_configStatus;
                     res.set_content(m_config.toStdString(), "application/xml");
                 });
    m_server.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m_mutex);
        m_seen.push_back({req.method, req.path, req.get_header_value("Range")});
        const auto it = m_files.find(req.matches[1].str());
        if (it == m_files.end()) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        const std::string content = it->second;
        const size_t step = m_step ? m_step : 65536;
        const int pauseMs = m_pauseMs;
        // The server applies the request's range to what the provider gives.
        res.set_content_provider(
            content.size(), "application/octet-stream",
            [this, content, step, pauseMs](size_t offset, size_t length, httplib::DataSink& sink) {
                if (m_closing)
                    return false;
                if (pauseMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                size_t n = std::min(step, length);
                const qint64 cut = m_cutAt;
                if (cut >= 0) {
                    if (qint64(offset) >= cut)
                        return false;
                    n = std::min(n, size_t(cut - qint64(offset)));
                }
                return sink.write(content.data() + offset, n);
            });
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
}

AppTestServer::~AppTestServer() {
    m_closing = true;
    // stop() only acts on a running loop; the thread may not have entered it yet.
    for (int i = 0; i < 5000 && !m_server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString AppTestServer::host() const {
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString AppTestServer::fileUrl(const QString& name) const {
    return QStringLiteral("http://127.0.0.1:%1/files/%2").arg(m_port).arg(name);
}

void AppTestServer::setConfig(const QByteArray& body, int status) {
    std::lock_guard lock(m_mutex);
    m_config = body;
    m_configStatus = status;
}

void AppTestServer::setFile(const std::string& name, const QByteArray& content) {
    std::lock_guard lock(m_mutex);
    m_files[name] = content.toStdString();
}

void AppTestServer::setPace(size_t bytesPerStep, int pauseMs) {
    std::lock_guard lock(m_mutex);
    m_step = bytesPerStep;
    m_pauseMs = pauseMs;
}

std::vector<AppTestServer::Seen> AppTestServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_seen;
}

std::vector<AppTestServer::Seen> AppTestServer::fileRequests() const {
    std::vector<Seen> files;
    for (const Seen& s : requests()) {
        if (s.path.rfind("/files/", 0) == 0)
            files.push_back(s);
    }
    return files;
}

QByteArray configDocument(const QString& fileUrl, const QString& manualUrl, int serviceId) {
    const QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<NVRDownloader>\n"
                       "  <ActionInfo><ReturnCode>10000</ReturnCode></ActionInfo>\n"
                       "  <ServiceInfo>\n"
                       "    <Service><ID>9</ID><FileURL>http://127.0.0.1/nine.exe</FileURL>"
                       "<ManualURL>http://127.0.0.1/nine.html</ManualURL></Service>\n"
                       "    <Service><ID>%1</ID><FileURL><![CDATA[%2]]></FileURL>"
                       "<ManualURL><![CDATA[%3]]></ManualURL><Launcher>1</Launcher></Service>\n"
                       "  </ServiceInfo>\n"
                       "</NVRDownloader>\n")
            .arg(serviceId)
            .arg(fileUrl, manualUrl);
    return xml.toUtf8();
}

int refusedPort() {
    // Bound and released at once: nothing listens there afterwards.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = -1;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}
