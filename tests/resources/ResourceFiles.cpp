#include "ResourceFiles.h"

#include <QFile>
#include <QtEndian>
#include <cstdlib>
#include <string>

namespace nvrtest {

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString sourcePath(const QString& relative) {
    return QString::fromLocal8Bit(std::getenv("NVR_SOURCE_DIR")) + QLatin1Char('/') + relative;
}

quint32 le16(const QByteArray& b, qsizetype at) {
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8;
}

quint32 le32(const QByteArray& b, qsizetype at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}

quint32 be32(const QByteArray& b, qsizetype at) {
    return quint32(quint8(b[at])) << 24 | quint32(quint8(b[at + 1])) << 16 |
           quint32(quint8(b[at + 2])) << 8 | quint32(quint8(b[at + 3]));
}

std::optional<PngInfo> parsePng(const QByteArray& data) {
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!data.startsWith(signature))
        return std::nullopt;
    PngInfo info;
    qsizetype at = 8;
    bool first = true;
    while (at + 12 <= data.size()) {
        const quint32 length = be32(data, at);
        const QByteArray type = data.mid(at + 4, 4);
        if (at + 12 + qsizetype(length) > data.size())
            return std::nullopt;
        if (first) {
            if (type != "IHDR" || length != 13)
                return std::nullopt;
            info.width = be32(data, at + 8);
            info.height = be32(data, at + 12);
            info.bitDepth = quint8(data[at + 16]);
            info.colourType = quint8(data[at + 17]);
            info.compression = quint8(data[at + 18]);
            info.filter = quint8(data[at + 19]);
            info.interlace = quint8(data[at + 20]);
            first = false;
        }
        if (type == "tRNS")
            info.hasTransparencyChunk = true;
        at += 12 + qsizetype(length);
        if (type == "IEND") {
            info.endsWithIend = at == data.size();
            break;
        }
    }
    return first ? std::nullopt : std::optional<PngInfo>(info);
}

std::optional<BmpInfo> parseBmp(const QByteArray& data) {
    if (data.size() < 54 || !data.startsWith("BM"))
        return std::nullopt;
    BmpInfo info;
    const quint32 fileSize = le32(data, 2);
    const quint32 pixelOffset = le32(data, 10);
    info.headerSize = le32(data, 14);
    info.width = qint32(le32(data, 18));
    info.height = qint32(le32(data, 22));
    info.bitsPerPixel = int(le16(data, 28));
    info.compression = le32(data, 30);
    const qint64 stride = ((qint64(info.width) * info.bitsPerPixel + 31) / 32) * 4;
    const qint64 pixelBytes = stride * std::abs(info.height);
    info.sizeMatches = fileSize == quint32(data.size()) && pixelOffset + pixelBytes <= data.size();
    if (info.sizeMatches)
        info.pixels = data.mid(pixelOffset, pixelBytes);
    return info;
}

std::optional<std::array<int, 3>> bmpPixel(const BmpInfo& bmp, int x, int y) {
    if (bmp.bitsPerPixel != 24 || x < 0 || y < 0 || x >= bmp.width || y >= std::abs(bmp.height))
        return std::nullopt;
    const qint64 stride = ((qint64(bmp.width) * 24 + 31) / 32) * 4;
    const int row = bmp.height > 0 ? bmp.height - 1 - y : y;
    const qint64 at = row * stride + qint64(x) * 3;
    if (at + 3 > bmp.pixels.size())
        return std::nullopt;
    return std::array<int, 3>{quint8(bmp.pixels[at + 2]), quint8(bmp.pixels[at + 1]),
                              quint8(bmp.pixels[at])};
}

std::optional<std::vector<IcoImage>> parseIco(const QByteArray& data) {
    if (data.size() < 6 || le16(data, 0) != 0 || le16(data, 2) != 1)
        return std::nullopt;
    const int count = int(le16(data, 4));
    if (data.size() < 6 + 16 * count)
        return std::nullopt;
    std::vector<IcoImage> images;
    for (int i = 0; i < count; ++i) {
        const qsizetype e = 6 + 16 * i;
        IcoImage img;
        img.width = quint8(data[e]) == 0 ? 256 : quint8(data[e]);
        img.height = quint8(data[e + 1]) == 0 ? 256 : quint8(data[e + 1]);
        img.colourCount = quint8(data[e + 2]);
        img.bitCount = int(le16(data, e + 6));
        const quint32 bytes = le32(data, e + 8);
        const quint32 offset = le32(data, e + 12);
        if (qint64(offset) + bytes <= data.size() && bytes >= 40) {
            img.dibWidth = int(le32(data, offset + 4));
            img.dibHeight = int(le32(data, offset + 8));
            img.dibBitCount = int(le16(data, offset + 14));
            img.dibClrUsed = le32(data, offset + 32);
            const qint64 colourStride = ((qint64(img.dibWidth) * img.dibBitCount + 31) / 32) * 4;
            const qint64 maskStride = ((qint64(img.dibWidth) + 31) / 32) * 4;
            const qint64 palette = img.dibBitCount <= 8 ? 4 * (qint64(1) << img.dibBitCount) : 0;
            const qint64 rows = img.dibHeight / 2;
            img.dataFits = 40 + palette + (colourStride + maskStride) * rows == qint64(bytes);
        }
        images.push_back(img);
    }
    return images;
}

::testing::AssertionResult holdsEachIconSizeAndDepthOnce(const QList<QPair<int, int>>& found) {
    std::string faults;
    for (int size : {16, 32, 48, 64}) {
        for (int bits : {4, 24, 32}) {
            const qsizetype count = found.count({size, bits});
            if (count != 1)
                faults += std::to_string(size) + " px at " + std::to_string(bits) +
                          " bits: " + std::to_string(count) + " images; ";
        }
    }
    if (!faults.empty())
        return ::testing::AssertionFailure() << faults;
    return ::testing::AssertionSuccess();
}

namespace {

class BitReader {
public:
    explicit BitReader(const QByteArray& data, qsizetype start = 0) : m_data(data), m_pos(start) {}
    bool ok() const { return m_ok; }
    qsizetype bytePos() const { return m_pos; }
    quint32 ub(int bits) {
        quint32 v = 0;
        for (int i = 0; i < bits; ++i) {
            if (m_pos >= m_data.size()) {
                m_ok = false;
                return 0;
            }
            const int bit = (quint8(m_data[m_pos]) >> (7 - m_bit)) & 1;
            v = (v << 1) | quint32(bit);
            if (++m_bit == 8) {
                m_bit = 0;
                ++m_pos;
            }
        }
        return v;
    }
    qint32 sb(int bits) {
        if (bits == 0)
            return 0;
        const quint32 v = ub(bits);
        const quint32 sign = 1u << (bits - 1);
        return qint32((v ^ sign) - sign);
    }
    void align() {
        if (m_bit != 0) {
            m_bit = 0;
            ++m_pos;
        }
    }
    quint32 u8() {
        align();
        return ub(8);
    }
    quint32 u16() {
        const quint32 lo = u8();
        return lo | u8() << 8;
    }
    quint32 u32() {
        const quint32 lo = u16();
        return lo | u16() << 16;
    }
    void skip(qsizetype bytes) {
        align();
        m_pos += bytes;
        if (m_pos > m_data.size())
            m_ok = false;
    }
    void matrix() {
        align();
        if (ub(1)) {
            const int n = int(ub(5));
            sb(n);
            sb(n);
        }
        if (ub(1)) {
            const int n = int(ub(5));
            sb(n);
            sb(n);
        }
        const int n = int(ub(5));
        sb(n);
        sb(n);
        align();
    }

private:
    const QByteArray& m_data;
    qsizetype m_pos;
    int m_bit = 0;
    bool m_ok = true;
};

} // namespace

std::optional<SwfInfo> parseSwf(const QByteArray& data) {
    if (data.size() < 8)
        return std::nullopt;
    SwfInfo info;
    info.signature = data.left(3);
    info.version = quint8(data[3]);
    info.fileLength = le32(data, 4);
    QByteArray body;
    if (info.signature == "CWS") {
        // qUncompress wants the inflated size in front, big-endian.
        QByteArray framed(4, '\0');
        qToBigEndian(quint32(info.fileLength - 8), framed.data());
        body = qUncompress(framed + data.mid(8));
        if (body.isEmpty())
            return std::nullopt;
    } else {
        body = data.mid(8);
    }
    info.decompressedLength = 8 + quint32(body.size());
    BitReader r(body);
    const int n = int(r.ub(5));
    info.xMin = r.sb(n);
    info.xMax = r.sb(n);
    info.yMin = r.sb(n);
    info.yMax = r.sb(n);
    r.align();
    const quint32 rate = r.u16();
    info.frameRate = (rate >> 8) + (rate & 0xff) / 256.0;
    info.frameCount = int(r.u16());
    while (r.ok() && r.bytePos() < body.size()) {
        const quint32 header = r.u16();
        SwfTag tag;
        tag.code = int(header >> 6);
        qsizetype length = header & 0x3f;
        if (length == 0x3f)
            length = r.u32();
        if (!r.ok() || r.bytePos() + length > body.size())
            return std::nullopt;
        tag.body = body.mid(r.bytePos(), length);
        r.skip(length);
        info.tags.push_back(tag);
        if (tag.code == 0) {
            info.tagsEndExactly = r.bytePos() == body.size();
            break;
        }
    }
    return r.ok() ? std::optional<SwfInfo>(info) : std::nullopt;
}

namespace {

// The fill and line style arrays of a DefineShape3; false for a fill the movies do not use.
bool readStyleArrays(BitReader& r, quint32& fills, quint32& lines) {
    fills = r.u8();
    if (fills == 0xff)
        fills = r.u16();
    for (quint32 i = 0; i < fills && r.ok(); ++i) {
        const quint32 type = r.u8();
        if (type == 0x00) {
            r.skip(4);
        } else if (type == 0x10 || type == 0x12) {
            r.matrix();
            r.ub(4);
            const int stops = int(r.ub(4));
            r.skip(stops * 5);
        } else {
            return false; // the movies use solid and linear fills only
        }
    }
    lines = r.u8();
    if (lines == 0xff)
        lines = r.u16();
    r.skip(qsizetype(lines) * 6);
    return true;
}

// The pen while the shape's records are walked: where it is and where its outline began.
struct Pen {
    qint64 x = 0, y = 0, startX = 0, startY = 0;
    bool open = false;
    int outlines = 0;
    bool closed() const { return !open || (x == startX && y == startY); }
};

// A style-change record (its type bit already read); false at the end of the shape or for a
// record the movies never write. `ended` tells the two apart.
bool readStyleChange(BitReader& r, Pen& pen, quint32 fills, quint32 lines, int fillBits,
                     int lineBits, bool& ended) {
    const quint32 flags = r.ub(5);
    ended = flags == 0;
    if (ended || flags & 0x10)
        return false; // end of shape; new style arrays are not used
    if (flags & 0x01) {
        if (!pen.closed())
            return false;
        const int mb = int(r.ub(5));
        pen.x = pen.startX = r.sb(mb);
        pen.y = pen.startY = r.sb(mb);
        pen.open = true;
        ++pen.outlines;
    }
    for (const quint32 bit : {0x02u, 0x04u}) {
        if (flags & bit && r.ub(fillBits) > fills)
            return false;
    }
    return !(flags & 0x08 && r.ub(lineBits) > lines);
}

// An edge record (its type bit already read): a straight or a curved edge.
void readEdge(BitReader& r, Pen& pen) {
    const bool straight = r.ub(1) == 1;
    const int nb = int(r.ub(4)) + 2;
    if (!straight) {
        for (int i = 0; i < 2; ++i) {
            pen.x += r.sb(nb);
            pen.y += r.sb(nb);
        }
    } else if (r.ub(1)) {
        pen.x += r.sb(nb);
        pen.y += r.sb(nb);
    } else if (r.ub(1)) {
        pen.y += r.sb(nb);
    } else {
        pen.x += r.sb(nb);
    }
}

} // namespace

std::optional<int> checkShape3(const QByteArray& body) {
    BitReader r(body);
    r.u16(); // shape id
    const int n = int(r.ub(5));
    for (int i = 0; i < 4; ++i)
        r.sb(n);
    r.align();
    quint32 fills = 0;
    quint32 lines = 0;
    if (!readStyleArrays(r, fills, lines))
        return std::nullopt;
    const int fillBits = int(r.ub(4));
    const int lineBits = int(r.ub(4));
    Pen pen;
    while (r.ok()) {
        if (r.ub(1) == 1) {
            readEdge(r, pen);
            continue;
        }
        bool ended = false;
        if (!readStyleChange(r, pen, fills, lines, fillBits, lineBits, ended)) {
            if (ended)
                break;
            return std::nullopt;
        }
    }
    r.align();
    if (!r.ok() || r.bytePos() != body.size() || !pen.closed())
        return std::nullopt;
    return pen.outlines;
}

} // namespace nvrtest
