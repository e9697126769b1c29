#include "platform/os/FileInUse.h"

#include "platform/os/LocalFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

RemoveOutcome removeUnlessInUse(const QString& path) {
    const QByteArray native = nativePath(path);
    int fd;
    // Never waits on a FIFO, and never follows a link to another file.
    do {
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENOENT ? RemoveOutcome::Missing : RemoveOutcome::Failed;
    RemoveOutcome outcome = RemoveOutcome::Removed;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        outcome = RemoveOutcome::Failed;
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        outcome = errno == EWOULDBLOCK ? RemoveOutcome::InUse : RemoveOutcome::Failed;
    else if (::unlink(native.constData()) != 0)
        outcome = RemoveOutcome::Failed;
    ::close(fd); // also releases the lock
    return outcome;
}
