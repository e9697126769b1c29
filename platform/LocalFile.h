#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <stdexcept>

// A failure of a local file operation; what() is the message shown to the user (UTF-8).
class LocalFileError : public std::runtime_error {
public:
    explicit LocalFileError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// A local file held exclusively: while one is open, no other LocalFile (in this or another
// process) can open the same file. Every failure throws LocalFileError.
class LocalFile {
public:
    enum class Mode {
        Read,  // the file must exist
        Write, // created when missing, never truncated on opening
    };

    LocalFile(const QString& path, Mode mode);
    ~LocalFile();
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    qint64 size() const;
    void truncate(qint64 size);
    void seek(qint64 position);
    // Where the next write goes.
    qint64 position() const;
    // Writes all bytes at the current position; a short write that cannot be completed (disk
    // full, file too large) throws, and the bytes written so far stay.
    void write(const char* data, qint64 count);

    // An extended attribute ("user.*") of the file, at most maxSize bytes: empty when the file
    // has none, it is longer, or the file system keeps none.
    QByteArray attribute(const char* name, qsizetype maxSize) const;
    // Sets the attribute, or removes it for an empty value. False where the file system keeps
    // no extended attributes or refuses this one.
    bool setAttribute(const char* name, const QByteArray& value);

    static bool exists(const QString& path);

private:
    [[noreturn]] void fail(const char* what, int error) const;

    QString m_path;
    int m_fd = -1;
};
