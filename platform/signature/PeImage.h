#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <openssl/types.h>

// One DER element's header: its tag byte, the length of the header and of the content.
struct DerHeader {
    quint8 tag = 0;
    qint64 headerLength = 0;
    qint64 contentLength = 0;
    qint64 totalLength() const { return headerLength + contentLength; }
};

// Reads the DER header at the start of `data`. Fails (returns false) on a truncated header, an
// indefinite length or a length that does not fit in `data`.
bool readDerHeader(QByteArrayView data, DerHeader& header);

// Where the bytes of a PE file come from: a file on disk read by position, or bytes in memory.
class PeSource {
public:
    virtual ~PeSource() = default;
    virtual qint64 size() const = 0;
    // Reads exactly `length` bytes at `offset`; false when they cannot all be read (a file that
    // has shrunk, a read error).
    virtual bool readAt(qint64 offset, qint64 length, char* out) const = 0;
};

class MemoryPeSource final : public PeSource {
public:
    explicit MemoryPeSource(QByteArrayView data) : m_data(data) {}
    qint64 size() const override { return m_data.size(); }
    bool readAt(qint64 offset, qint64 length, char* out) const override;

private:
    QByteArrayView m_data;
};

// The parts of a PE file that its Authenticode signature concerns: where the checksum and the
// certificate table's directory entry lie, and the PKCS#7 signature inside the certificate table.
// Every offset is checked against the file; nothing is read outside it.
class PeImage {
public:
    // Parses the headers and the certificate table of `source`, which must outlive the object.
    static PeImage parse(const PeSource& source);

    // False when the file is no well-formed PE file with a certificate table entry, or when its
    // certificate table is malformed or misplaced. A file whose entry is empty is valid and has
    // no signature.
    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // The file could not be read as far as its headers said (it may have changed meanwhile).
    bool readFailed() const { return m_readFailed; }

    bool hasSignature() const { return !m_signature.isEmpty(); }
    // The PKCS#7 SignedData of the certificate table's one entry, exactly as long as its DER
    // encoding (the alignment padding left out).
    QByteArrayView signature() const { return m_signature; }

    qint64 checksumOffset() const { return m_checksumOffset; }
    qint64 certificateDirectoryOffset() const { return m_certDirectoryOffset; }
    qint64 certificateTableOffset() const { return m_certTableOffset; }
    qint64 certificateTableSize() const { return m_certTableSize; }

    // The Authenticode image hash: the whole file except the checksum field, the certificate
    // table's directory entry and the certificate table itself. Empty on failure, and
    // readFailed() true when the file could not be read to its end.
    QByteArray imageHash(const EVP_MD* md) const;

private:
    bool fail(const QString& reason);
    bool readFailure();
    bool read(qint64 offset, qint64 length, QByteArray& out);
    bool parseHeaders();
    bool parseSections(qint64 sectionTable, int count);
    bool parseCertificateTable();

    const PeSource* m_source = nullptr;
    qint64 m_size = 0;
    QString m_error;
    mutable bool m_readFailed = false;
    QByteArray m_signature;
    qint64 m_checksumOffset = 0;
    qint64 m_certDirectoryOffset = 0;
    qint64 m_certTableOffset = 0;
    qint64 m_certTableSize = 0;
    qint64 m_headersEnd = 0;  // SizeOfHeaders, or the end of the section table when further
    qint64 m_sectionsEnd = 0; // the furthest end of any section's raw data
};
