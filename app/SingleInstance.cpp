#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

// How long a later copy waits for the running one; it must not hang on a copy that is stuck.
constexpr int kReachMs = 2000;

QString baseName() {
    const QByteArray home = QDir::homePath().toUtf8();
    const QByteArray digest = QCryptographicHash::hash(home, QCryptographicHash::Sha256);
    return QStringLiteral("nvrdownload-") + QString::fromLatin1(digest.toHex().left(16));
}

} // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), m_base(QDir(folder).filePath(baseName())),
      m_lock(m_base + QStringLiteral(".lock")) {
    // Only a lock whose process has gone is stale, however long the program runs.
    m_lock.setStaleLockTime(0);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::takeConnections);
}

SingleInstance::~SingleInstance() {
    m_server.close();
}

QString SingleInstance::defaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QDir::tempPath();
}

QString SingleInstance::lockPath() const {
    return m_base + QStringLiteral(".lock");
}

QString SingleInstance::socketPath() const {
    return m_base + QStringLiteral(".socket");
}

bool SingleInstance::claim() {
    if (m_lock.tryLock(0)) {
        // A socket left by a copy that crashed is in the way.
        QLocalServer::removeServer(socketPath());
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        // Without the socket this copy still runs; it just cannot be called to the front.
        m_server.listen(socketPath());
        return true;
    }
    if (m_lock.error() != QLockFile::LockFailedError)
        return true;
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (socket.waitForConnected(kReachMs)) {
        socket.write("show\n");
        m_reached = socket.waitForBytesWritten(kReachMs);
        socket.disconnectFromServer();
    }
    return false;
}

void SingleInstance::takeConnections() {
    // Any connection is a request to come to the front; nothing is read from it.
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        socket->disconnectFromServer();
        socket->deleteLater();
        Q_EMIT showRequested();
    }
}
