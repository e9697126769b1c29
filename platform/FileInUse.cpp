#include "platform/FileInUse.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

RemoveOutcome removeUnlessInUse(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENOENT ? RemoveOutcome::Missing : RemoveOutcome::Failed;
    RemoveOutcome outcome = RemoveOutcome::Removed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        outcome = errno == EWOULDBLOCK ? RemoveOutcome::InUse : RemoveOutcome::Failed;
    else if (::unlink(native.constData()) != 0)
        outcome = RemoveOutcome::Failed;
    ::close(fd); // also releases the lock
    return outcome;
}
