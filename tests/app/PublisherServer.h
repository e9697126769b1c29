#pragma once

#include "tests/common/TestServer.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <string>
#include <vector>

// The publisher's web server of the window tests, on the shared test server: the configuration
// document at /config/downloader.xml and installer files at /files/<name>, with HEAD and byte
// ranges. File bodies can be paced, so that a test can act in the middle of a transfer, or cut.
class PublisherServer : public TestServer {
public:
    // "http://127.0.0.1:port/files/<name>".
    QString fileUrl(const QString& name) const;

    void setConfig(const QByteArray& body, int status = 200);
    void setFile(const std::string& name, const QByteArray& content);
    // Each file body is sent bytesPerStep at a time with a pause of pauseMs before every step.
    void setPace(size_t bytesPerStep, int pauseMs);
    // Every file body is cut (the connection closed) when it reaches this offset of the file;
    // -1 serves bodies whole again.
    void setCutAt(qint64 offset);

    // The requests for files only (the configuration fetch left out).
    std::vector<HttpRequest> fileRequests() const;

private:
    void routeFiles();

    std::map<std::string, QByteArray> m_files;
    ServeOptions m_options;
};

// A configuration document naming one service's installer and page.
QByteArray configDocument(const QString& fileUrl, const QString& manualUrl, int serviceId = 17);
