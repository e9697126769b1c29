#pragma once

#include <QString>
#include <QtGlobal>

// What tells one file from another on this system: device and inode, and what changes when its
// contents do (size, modification time and inode change time). Equal identities mean the path
// still names the same, unchanged file. The modification time alone would not do: whoever writes
// the file can put it back to the nanosecond, while the change time is set by the system on every
// write (and on putting a time back) and cannot be set by the writer.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0; // modification time, nanoseconds since the epoch
    qint64 changedNs = 0;  // inode change time, nanoseconds since the epoch

    bool isValid() const { return size >= 0; }
    bool operator==(const FileIdentity&) const = default;

    // The identity of the regular file that `path` names itself, a symbolic link not followed;
    // an invalid identity when there is none.
    static FileIdentity ofPath(const QString& path);
};

// A regular file opened for reading by position, never through a symbolic link. Reads do not
// map the file, so a file that shrinks meanwhile gives a short read instead of a crash.
class ReadOnlyFile {
public:
    // Opens `path`; on failure isOpen() is false and error() says why.
    explicit ReadOnlyFile(const QString& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    QString error() const { return m_error; }
    // The identity when it was opened.
    FileIdentity identity() const { return m_identity; }
    // The identity now (invalid when it cannot be read).
    FileIdentity currentIdentity() const;

    // Reads exactly `length` bytes at `offset`; false when they cannot all be read (an end of
    // file before them included).
    bool readAt(qint64 offset, qint64 length, char* out) const;

private:
    int m_fd = -1;
    QString m_error;
    FileIdentity m_identity;
};
