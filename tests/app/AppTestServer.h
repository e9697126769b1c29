#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <httplib.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A web server on 127.0.0.1 and a free port for one test: the configuration document at
// /config/downloader.xml and installer files at /files/<name>, with HEAD and byte ranges.
// Bodies of files can be paced so that a test can act in the middle of a transfer.
class AppTestServer {
public:
    struct Seen {
        std::string method;
        std::string path;
        std::string range; // the Range header, empty when none
    };

    AppTestServer();
    ~AppTestServer();
    AppTestServer(const AppTestServer&) = delete;
    AppTestServer& operator=(const AppTestServer&) = delete;

    int port() const { return m_port; }
    // "127.0.0.1:port", the form of the configuration host.
    QString host() const;
    // "http://127.0.0.1:port/files/<name>".
    QString fileUrl(const QString& name) const;

    void setConfig(const QByteArray& body, int status = 200);
    void setFile(const std::string& name, const QByteArray& content);
    // Each body is sent bytesPerStep at a time with a pause of pauseMs before every step.
    void setPace(size_t bytesPerStep, int pauseMs);
    // Every body is cut (the connection closed) when it reaches this offset of the file; -1
    // serves bodies whole again.
    void setCutAt(qint64 offset) { m_cutAt = offset; }

    std::vector<Seen> requests() const;
    // The requests for files only (the configuration fetch left out).
    std::vector<Seen> fileRequests() const;

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = -1;
    mutable std::mutex m_mutex;
    QByteArray m_config;
    int m_configStatus = 200;
    std::map<std::string, std::string> m_files;
    size_t m_step = 0;
    int m_pauseMs = 0;
    std::vector<Seen> m_seen;
    std::atomic<bool> m_closing{false};
    std::atomic<qint64> m_cutAt{-1};
};

// A configuration document naming one service's installer and page.
QByteArray configDocument(const QString& fileUrl, const QString& manualUrl, int serviceId = 17);

// A port on 127.0.0.1 where nothing listens.
int refusedPort();
