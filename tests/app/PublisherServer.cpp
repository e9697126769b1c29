#include "PublisherServer.h"

QString PublisherServer::fileUrl(const QString& name) const {
    return url(QStringLiteral("/files/") + name);
}

void PublisherServer::setConfig(const QByteArray& body, int status) {
    Reply reply;
    reply.status = status;
    reply.contentType = "application/xml";
    reply.body = body.toStdString();
    route("/config/downloader.xml", reply);
}

void PublisherServer::setFile(const std::string& name, const QByteArray& content) {
    m_files[name] = content;
    routeFiles();
}

void PublisherServer::setPace(size_t bytesPerStep, int pauseMs) {
    m_options.paceBytes = bytesPerStep;
    m_options.paceMs = pauseMs;
    routeFiles();
}

void PublisherServer::setCutAt(qint64 offset) {
    m_options.cutAt = offset;
    routeFiles();
}

void PublisherServer::routeFiles() {
    for (const auto& [name, content] : m_files)
        route("/files/" + name, contentOf(content), m_options);
}

std::vector<HttpRequest> PublisherServer::fileRequests() const {
    std::vector<HttpRequest> files;
    for (const HttpRequest& r : requests()) {
        if (r.path().rfind("/files/", 0) == 0)
            files.push_back(r);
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
