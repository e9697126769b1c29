/*
 * Locates the PKCS#7 signature embedded in a PE file and computes the image hash that such a
 * signature covers; it does not verify the signature itself. parse() runs parseHeaders(), which
 * finds the checksum field and the certificate table's entry, and then parseCertificateTable(),
 * which relies on those offsets. A file that breaks a rule ends in fail() with a reason.
 * imageHash() uses the same offsets to leave out the parts that signing changes.
 */
#include "platform/PeImage.h"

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

// Little-endian, as PE fields are: bytes 0B 01 give 0x10B. There is no bounds check, so callers
// must have made sure that pos and the byte after it lie within the data.
quint16 read16(QByteArrayView data, qint64 pos) {
    const auto* p = reinterpret_cast<const quint8*>(data.data()) + pos;
    return quint16(p[0] | (p[1] << 8));
}

quint32 read32(QByteArrayView data, qint64 pos) {
    const auto* p = reinterpret_cast<const quint8*>(data.data()) + pos;
    // Each byte is widened before the shift, because a byte of 0x80 or more moved up by 24 bits
    // would not fit an int. The caller vouches for the bounds here too.
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

} // namespace

// Reads the tag and length of a DER element. Bytes 30 82 01 0A give tag 0x30, two length bytes, a
// header length of 4 and a content length of 266. The header may be partly filled on failure, so
// use it only when the result is true.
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
        // Also ensures that the length bytes are present before the loop reads them; four of them
        // cannot overflow the 64-bit length.
        if (count == 0 || count > 4 || size < 2 + count)
            return false; // indefinite length (not DER) or absurdly long
        qint64 length = 0;
        for (int i = 0; i < count; ++i)
            length = (length << 8) | p[2 + i];
        header.headerLength = 2 + count;
        header.contentLength = length;
    }
    // The content must fit in what follows the header, so callers can slice totalLength() bytes
    // without a further check.
    return header.contentLength <= size - header.headerLength;
}

PeImage PeImage::parse(QByteArrayView file) {
    PeImage image;
    image.m_file = file;
    if (image.parseHeaders())
        image.parseCertificateTable();
    return image;
}

// Returns false so that a check can fail and leave its method in one statement. Clearing the
// signature keeps a rejected file from offering one.
bool PeImage::fail(const QString& reason) {
    m_error = reason;
    m_signature = {};
    return false;
}

bool PeImage::parseHeaders() {
    const qint64 size = m_file.size();
    if (size < kDosHeaderSize || m_file[0] != 'M' || m_file[1] != 'Z')
        return fail(QStringLiteral("not a PE file (no MZ header)"));
    // Held in 64 bits, so the sums and comparisons below cannot wrap for a 32-bit value from the
    // file.
    const qint64 peOffset = read32(m_file, kPeOffsetField);
    // Leaves room for the 4-byte signature and the 20-byte COFF header: in a file of 1000 bytes
    // the offset may be at most 976.
    if (peOffset < kDosHeaderSize || peOffset > size - 4 - kCoffHeaderSize)
        return fail(QStringLiteral("not a PE file (PE header offset outside the file)"));
    // The bytes "PE" and two zeros, read as a little-endian number.
    if (read32(m_file, peOffset) != 0x00004550)
        return fail(QStringLiteral("not a PE file (no PE signature)"));
    const qint64 coff = peOffset + 4;
    // The COFF header stores the size of the optional header at its byte 16.
    const qint64 optionalSize = read16(m_file, coff + 16);
    const qint64 optional = coff + kCoffHeaderSize;
    if (optionalSize > size - optional)
        return fail(QStringLiteral("truncated PE file (optional header)"));
    // The format number read below takes two bytes.
    if (optionalSize < 2)
        return fail(QStringLiteral("PE file without optional header"));

    qint64 directoriesField = 0;
    qint64 countField = 0;
    switch (read16(m_file, optional)) {
    case kPe32Magic:
        countField = 92;
        directoriesField = 96;
        break;
    case kPe32PlusMagic:
        // PE32+ has wider address and size fields, which puts the count and the directories 16
        // bytes further on than in PE32.
        countField = 108;
        directoriesField = 112;
        break;
    default:
        return fail(QStringLiteral("unknown PE optional header format"));
    }
    // The fifth entry of 8 bytes: 96 + 32 = 128 for PE32, 112 + 32 = 144 for PE32+.
    const qint64 entryField = directoriesField + kCertificateDirectory * kSizeOfDataDirectory;
    // The size test comes first, because it also guarantees that the count field read after it is
    // inside the file.
    if (optionalSize < entryField + kSizeOfDataDirectory ||
        read32(m_file, optional + countField) <= quint32(kCertificateDirectory))
        return fail(QStringLiteral("not signed (the PE file has no certificate table entry)"));
    m_checksumOffset = optional + kChecksumField;
    m_certDirectoryOffset = optional + entryField;
    // Unlike the other directories, this entry holds a file offset and not an address in the
    // loaded image.
    m_certTableOffset = read32(m_file, m_certDirectoryOffset);
    m_certTableSize = read32(m_file, m_certDirectoryOffset + 4);
    return true;
}

bool PeImage::parseCertificateTable() {
    const qint64 size = m_file.size();
    const qint64 offset = m_certTableOffset;
    const qint64 tableSize = m_certTableSize;
    // An unsigned file is still a valid image; it just has no signature.
    if (offset == 0 && tableSize == 0)
        return true; // unsigned
    if (offset == 0 || tableSize < kWinCertificateHeader)
        return fail(QStringLiteral("malformed certificate table entry"));
    // Keeps the last range in imageHash() from ending before it starts.
    if (offset < m_certDirectoryOffset + kSizeOfDataDirectory)
        return fail(QStringLiteral("certificate table overlaps the PE headers"));
    // Written as a subtraction after the offset has been checked, so the right side cannot be
    // negative.
    if (offset > size || tableSize > size - offset)
        return fail(QStringLiteral("certificate table lies outside the file"));
    // imageHash() stops where the table begins, so bytes after the table would be covered by
    // neither the hash nor the checks below.
    if (offset + tableSize != size)
        return fail(QStringLiteral("data after the certificate table (not the end of the file)"));

    const qint64 length = read32(m_file, offset);
    // The entry's length includes its own 8-byte header, so a smaller value would give the slice
    // below a negative size.
    if (length < kWinCertificateHeader || length > tableSize)
        return fail(QStringLiteral("malformed certificate entry length"));
    if (read16(m_file, offset + 4) != kWinCertRevision2)
        return fail(QStringLiteral("unsupported certificate entry revision"));
    if (read16(m_file, offset + 6) != kWinCertTypePkcsSignedData)
        return fail(QStringLiteral("certificate entry is not a PKCS#7 signature"));

    const QByteArrayView blob =
        m_file.sliced(offset + kWinCertificateHeader, length - kWinCertificateHeader);
    DerHeader der;
    // 0x30 is the tag of a DER SEQUENCE, the outer element of a PKCS#7 structure.
    if (!readDerHeader(blob, der) || der.tag != 0x30)
        return fail(QStringLiteral("signature is not a DER encoded PKCS#7 structure"));

    // What follows the PKCS#7 structure up to the end of the table may only be the zeros that
    // align the entry to 8 bytes; anything more is content smuggled past the signature.
    const qint64 signatureEnd = offset + kWinCertificateHeader + der.totalLength();
    // A structure of 1001 bytes plus the 8-byte header makes 1009, padded to 1016: 7 trailing
    // zeros pass, while 8 or more are refused even if they are zeros.
    const qint64 trailing = size - signatureEnd;
    bool zeros = true;
    for (qint64 i = signatureEnd; i < size; ++i)
        zeros = zeros && m_file[i] == 0;
    if (trailing >= kCertificateAlignment || !zeros)
        return fail(QStringLiteral("extra data after the signature in the certificate table"));

    // Cut to the DER length, so the padding is not part of the signature.
    m_signature = blob.first(der.totalLength());
    return true;
}

// Hashes the file in three ranges and returns an empty array for a rejected file, a null digest or
// an OpenSSL failure.
QByteArray PeImage::imageHash(const EVP_MD* md) const {
    if (!isValid() || md == nullptr)
        return {};
    const qint64 end = hasSignature() ? m_certTableOffset : m_file.size();
    // Leaves out the 4-byte checksum and the 8-byte certificate entry, both of which change when a
    // signature is attached. For a PE32 file with its PE header at 128, the optional header starts
    // at 152 and the ranges are 0 to 216, 220 to 280 and 288 to the end.
    const qint64 ranges[3][2] = {{0, m_checksumOffset},
                                 {m_checksumOffset + 4, m_certDirectoryOffset},
                                 {m_certDirectoryOffset + kSizeOfDataDirectory, end}};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        return {};
    for (const auto& range : ranges) {
        if (range[1] > range[0] &&
            EVP_DigestUpdate(ctx.get(), m_file.data() + range[0], size_t(range[1] - range[0])) != 1)
            return {};
    }
    // Sized for the largest digest and cut afterwards to the actual length, 32 bytes for SHA-256.
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int digestLength = 0;
    if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()),
                           &digestLength) != 1)
        return {};
    digest.truncate(int(digestLength));
    return digest;
}
