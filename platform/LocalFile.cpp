/*
 * Wraps a POSIX descriptor and turns failed system calls into a LocalFileError that names the
 * path; only exists() and the attribute methods answer through their return value. The constructor
 * opens the file and takes an exclusive lock, which is held until the destructor closes the
 * descriptor. Writing, seeking and position() share the descriptor's one offset.
 */
#include "platform/LocalFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

LocalFile::LocalFile(const QString& path, Mode mode) : m_path(path) {
    const QByteArray native = QFile::encodeName(path);
    const int flags = mode == Mode::Write ? (O_WRONLY | O_CREAT) : O_RDONLY;
    do {
        // O_CLOEXEC keeps programs started by this process from inheriting the descriptor, which
        // would hold the lock beyond our close.
        m_fd = ::open(native.constData(), flags | O_CLOEXEC, 0644);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        fail("Não foi possível abrir o arquivo", errno);
    struct stat st {};
    // A directory opens without error for reading, so it has to be turned away here.
    if (::fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(m_fd);
        // The destructor does not run when a constructor throws, so the descriptor is closed by
        // hand before fail().
        m_fd = -1;
        fail("Não foi possível abrir o arquivo", EISDIR);
    }
    // The lock belongs to this particular open, so a second LocalFile in the same process is
    // refused too. LOCK_NB reports that at once instead of waiting.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved because close() may overwrite errno.
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        if (error == EWOULDBLOCK)
            throw LocalFileError(
                QStringLiteral("O arquivo \"%1\" está em uso por outro processo.").arg(m_path));
        fail("Não foi possível abrir o arquivo", error);
    }
}

LocalFile::~LocalFile() {
    if (m_fd >= 0)
        ::close(m_fd); // also releases the lock
}

bool LocalFile::exists(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

qint64 LocalFile::size() const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        fail("Não foi possível ler o tamanho do arquivo", errno);
    return qint64(st.st_size);
}

void LocalFile::truncate(qint64 size) {
    int rc;
    do {
        // The offset does not move, and a size beyond the end extends the file with zeros.
        rc = ::ftruncate(m_fd, off_t(size));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        fail("Não foi possível truncar o arquivo", errno);
}

void LocalFile::seek(qint64 position) {
    if (::lseek(m_fd, off_t(position), SEEK_SET) < 0)
        fail("Não foi possível posicionar no arquivo", errno);
}

qint64 LocalFile::position() const {
    const off_t position = ::lseek(m_fd, 0, SEEK_CUR);
    if (position < 0)
        fail("Não foi possível posicionar no arquivo", errno);
    return qint64(position);
}

void LocalFile::write(const char* data, qint64 count) {
    while (count > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(count));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail("Não foi possível gravar no arquivo", errno);
        }
        // Without this a write that makes no progress would loop forever; it is reported as a full
        // disk.
        if (written == 0)
            fail("Não foi possível gravar no arquivo", ENOSPC);
        // After 60 of 100 bytes, the next round writes the remaining 40 from data + 60.
        data += written;
        count -= written;
    }
}

void LocalFile::fail(const char* what, int error) const {
    throw LocalFileError(
        QStringLiteral("%1 \"%2\": %3.")
            .arg(QString::fromUtf8(what), m_path, QString::fromLocal8Bit(std::strerror(error))));
}

QByteArray LocalFile::attribute(const char* name, qsizetype maxSize) const {
    QByteArray value(maxSize, Qt::Uninitialized);
    const ssize_t n = ::fgetxattr(m_fd, name, value.data(), size_t(value.size()));
    if (n <= 0)
        return QByteArray(); // none, too long (ERANGE), or no extended attributes here
    value.truncate(qsizetype(n));
    return value;
}

bool LocalFile::setAttribute(const char* name, const QByteArray& value) {
    // Removing an attribute that is not there counts as success.
    if (value.isEmpty())
        return ::fremovexattr(m_fd, name) == 0 || errno == ENODATA;
    return ::fsetxattr(m_fd, name, value.constData(), size_t(value.size()), 0) == 0;
}
