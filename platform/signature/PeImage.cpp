#include "platform/signature/PeImage.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <openssl/evp.h>

namespace {

constexpr qint64 kDosHeaderSize = 64;
constexpr qint64 kPeOffsetField = 0x3C;
constexpr qint64 kCoffHeaderSize = 20;
constexpr quint16 kPe32Magic = 0x10B;
constexpr quint16 kPe32PlusMagic = 0x20B;
constexpr qint64 kChecksumField = 64;       // within the optional header, both formats
constexpr qint64 kSizeOfDataDirectory = 8;  // RVA and size
constexpr int kCertificateDirectory = 4;    // index of the certificate table's entry
constexpr qint64 kWinCertificateHeader = 8; // dwLength, wRevision, wCertificateType
constexpr quint16 kWinCertRevision2 = 0x0200;
constexpr quint16 kWinCertTypePkcsSignedData = 0x0002;
constexpr qint64 kCertificateAlignment = 8;
constexpr qint64 kSizeOfHeadersField = 60; // within the optional header, both formats
constexpr qint64 kSectionHeaderSize = 40;
constexpr qint64 kSizeOfRawDataField = 16;
constexpr qint64 kPointerToRawDataField = 20;
// A signature with its certificates and timestamps takes tens of kilobytes; far more is no
// signature we would accept.
constexpr qint64 kMaxCertificateTable = 16 * 1024 * 1024;
constexpr qint64 kHashBlock = 1024 * 1024;

quint16 read16(QByteArrayView data, qint64 pos) {
    const auto* p = reinterpret_cast<const quint8*>(data.data()) + pos;
    return quint16(p[0] | (p[1] << 8));
}

quint32 read32(QByteArrayView data, qint64 pos) {
    const auto* p = reinterpret_cast<const quint8*>(data.data()) + pos;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

} // namespace

bool readDerHeader(QByteArrayView data, DerHeader& header) {
    const auto* p = reinterpret_cast<const quint8*>(data.data());
    const qint64 size = data.size();
    if (size < 2)
        return false;
    header.tag = p[0];
    if ((p[0] & 0x1F) == 0x1F)
        return false; // multi-byte tags never occur in the structures we read
    const quint8 first = p[1];
    if (first < 0x80) {
        header.headerLength = 2;
        header.contentLength = first;
    } else {
        const int count = first & 0x7F;
        if (count == 0 || count > 4 || size < 2 + count)
            return false; // indefinite length (not DER) or absurdly long
        qint64 length = 0;
        for (int i = 0; i < count; ++i)
            length = (length << 8) | p[2 + i];
        header.headerLength = 2 + count;
        header.contentLength = length;
    }
    return header.contentLength <= size - header.headerLength;
}

bool MemoryPeSource::readAt(qint64 offset, qint64 length, char* out) const {
    if (offset < 0 || length < 0 || offset > m_data.size() || length > m_data.size() - offset)
        return false;
    if (length > 0)
        std::memcpy(out, m_data.data() + offset, size_t(length));
    return true;
}

PeImage PeImage::parse(const PeSource& source) {
    PeImage image;
    image.m_source = &source;
    image.m_size = source.size();
    if (image.parseHeaders())
        image.parseCertificateTable();
    return image;
}

bool PeImage::fail(const QString& reason) {
    m_error = reason;
    m_signature.clear();
    return false;
}

bool PeImage::readFailure() {
    m_readFailed = true;
    return fail(QStringLiteral("cannot read the file"));
}

bool PeImage::read(qint64 offset, qint64 length, QByteArray& out) {
    out.resize(length);
    return m_source->readAt(offset, length, out.data()) || readFailure();
}

bool PeImage::parseHeaders() {
    const qint64 size = m_size;
    QByteArray dos;
    if (size < kDosHeaderSize)
        return fail(QStringLiteral("not a PE file (no MZ header)"));
    if (!read(0, kDosHeaderSize, dos))
        return false;
    if (dos[0] != 'M' || dos[1] != 'Z')
        return fail(QStringLiteral("not a PE file (no MZ header)"));
    const qint64 peOffset = read32(dos, kPeOffsetField);
    if (peOffset < kDosHeaderSize || peOffset > size - 4 - kCoffHeaderSize)
        return fail(QStringLiteral("not a PE file (PE header offset outside the file)"));
    QByteArray pe;
    if (!read(peOffset, 4 + kCoffHeaderSize, pe))
        return false;
    if (read32(pe, 0) != 0x00004550)
        return fail(QStringLiteral("not a PE file (no PE signature)"));
    const int sectionCount = read16(pe, 4 + 2);
    const qint64 optionalSize = read16(pe, 4 + 16);
    const qint64 optional = peOffset + 4 + kCoffHeaderSize;
    if (optionalSize > size - optional)
        return fail(QStringLiteral("truncated PE file (optional header)"));
    if (optionalSize < 2)
        return fail(QStringLiteral("PE file without optional header"));
    QByteArray header;
    if (!read(optional, optionalSize, header))
        return false;

    qint64 directoriesField = 0;
    qint64 countField = 0;
    switch (read16(header, 0)) {
    case kPe32Magic:
        countField = 92;
        directoriesField = 96;
        break;
    case kPe32PlusMagic:
        countField = 108;
        directoriesField = 112;
        break;
    default:
        return fail(QStringLiteral("unknown PE optional header format"));
    }
    const qint64 entryField = directoriesField + kCertificateDirectory * kSizeOfDataDirectory;
    if (optionalSize < entryField + kSizeOfDataDirectory ||
        read32(header, countField) <= quint32(kCertificateDirectory))
        return fail(QStringLiteral("not signed (the PE file has no certificate table entry)"));
    m_checksumOffset = optional + kChecksumField;
    m_certDirectoryOffset = optional + entryField;
    m_certTableOffset = read32(header, entryField);
    m_certTableSize = read32(header, entryField + 4);
    m_headersEnd = read32(header, kSizeOfHeadersField);
    return parseSections(optional + optionalSize, sectionCount);
}

bool PeImage::parseSections(qint64 sectionTable, int count) {
    const qint64 tableSize = qint64(count) * kSectionHeaderSize;
    if (tableSize > m_size - sectionTable)
        return fail(QStringLiteral("truncated PE file (section table)"));
    QByteArray sections;
    if (!read(sectionTable, tableSize, sections))
        return false;
    m_headersEnd = std::max(m_headersEnd, sectionTable + tableSize);
    for (int i = 0; i < count; ++i) {
        const qint64 section = qint64(i) * kSectionHeaderSize;
        const qint64 rawSize = read32(sections, section + kSizeOfRawDataField);
        const qint64 rawPointer = read32(sections, section + kPointerToRawDataField);
        if (rawSize > 0)
            m_sectionsEnd = std::max(m_sectionsEnd, rawPointer + rawSize);
    }
    return true;
}

bool PeImage::parseCertificateTable() {
    const qint64 size = m_size;
    const qint64 offset = m_certTableOffset;
    const qint64 tableSize = m_certTableSize;
    if (offset == 0 && tableSize == 0)
        return true; // unsigned
    if (offset == 0 || tableSize < kWinCertificateHeader)
        return fail(QStringLiteral("malformed certificate table entry"));
    if (offset < m_certDirectoryOffset + kSizeOfDataDirectory || offset < m_headersEnd)
        return fail(QStringLiteral("certificate table overlaps the PE headers"));
    if (offset > size || tableSize > size - offset)
        return fail(QStringLiteral("certificate table lies outside the file"));
    if (offset + tableSize != size)
        return fail(QStringLiteral("data after the certificate table (not the end of the file)"));
    // Data a section claims is part of the program as loaded; it must not be signature bytes.
    if (offset < m_sectionsEnd)
        return fail(QStringLiteral("a section's data overlaps the certificate table"));
    if (tableSize > kMaxCertificateTable)
        return fail(QStringLiteral("certificate table too large"));

    QByteArray table;
    if (!read(offset, tableSize, table))
        return false;
    const qint64 length = read32(table, 0);
    if (length < kWinCertificateHeader || length > tableSize)
        return fail(QStringLiteral("malformed certificate entry length"));
    if (read16(table, 4) != kWinCertRevision2)
        return fail(QStringLiteral("unsupported certificate entry revision"));
    if (read16(table, 6) != kWinCertTypePkcsSignedData)
        return fail(QStringLiteral("certificate entry is not a PKCS#7 signature"));

    const QByteArrayView blob =
        QByteArrayView(table).sliced(kWinCertificateHeader, length - kWinCertificateHeader);
    DerHeader der;
    if (!readDerHeader(blob, der) || der.tag != 0x30)
        return fail(QStringLiteral("signature is not a DER encoded PKCS#7 structure"));

    // What follows the PKCS#7 structure up to the end of the table may only be the zeros that
    // align the entry to 8 bytes; anything more is content smuggled past the signature.
    const qint64 signatureEnd = kWinCertificateHeader + der.totalLength();
    const qint64 trailing = tableSize - signatureEnd;
    bool zeros = true;
    for (qint64 i = signatureEnd; i < tableSize; ++i)
        zeros = zeros && table[i] == 0;
    // A further WIN_CERTIFICATE after the first entry's aligned end: a second signature entry,
    // which the check would not look at.
    const qint64 entryEnd =
        (length + kCertificateAlignment - 1) / kCertificateAlignment * kCertificateAlignment;
    if (entryEnd + kWinCertificateHeader <= tableSize && read32(table, entryEnd) != 0)
        return fail(QStringLiteral("the certificate table holds more than one signature entry"));
    if (trailing >= kCertificateAlignment || !zeros)
        return fail(QStringLiteral("extra data after the signature in the certificate table"));

    m_signature = table.sliced(kWinCertificateHeader, der.totalLength());
    return true;
}

QByteArray PeImage::imageHash(const EVP_MD* md) const {
    if (!isValid() || md == nullptr)
        return {};
    const qint64 end = hasSignature() ? m_certTableOffset : m_size;
    const qint64 ranges[3][2] = {{0, m_checksumOffset},
                                 {m_checksumOffset + 4, m_certDirectoryOffset},
                                 {m_certDirectoryOffset + kSizeOfDataDirectory, end}};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        return {};
    QByteArray buffer(int(std::min<qint64>(kHashBlock, end)), Qt::Uninitialized);
    for (const auto& range : ranges) {
        for (qint64 at = range[0]; at < range[1];) {
            const qint64 count = std::min<qint64>(kHashBlock, range[1] - at);
            if (!m_source->readAt(at, count, buffer.data())) {
                m_readFailed = true;
                return {};
            }
            if (EVP_DigestUpdate(ctx.get(), buffer.constData(), size_t(count)) != 1)
                return {};
            at += count;
        }
    }
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int digestLength = 0;
    if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()),
                           &digestLength) != 1)
        return {};
    digest.truncate(int(digestLength));
    return digest;
}
