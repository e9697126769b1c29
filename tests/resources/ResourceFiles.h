// Readers for the file layouts of the program's resources, written from the formats' own
// definitions so the tests do not trust the code that wrote the files.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <array>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace nvrtest {

QByteArray readAll(const QString& path);
QString sourcePath(const QString& relative); // under NVR_SOURCE_DIR

quint32 le16(const QByteArray& b, qsizetype at);
quint32 le32(const QByteArray& b, qsizetype at);
quint32 be32(const QByteArray& b, qsizetype at);

struct PngInfo {
    quint32 width = 0;
    quint32 height = 0;
    int bitDepth = -1;
    int colourType = -1;
    int compression = -1;
    int filter = -1;
    int interlace = -1;
    bool hasTransparencyChunk = false;
    bool endsWithIend = false;
};
// Reads the signature and walks the chunks; nullopt when the signature or a length is wrong.
std::optional<PngInfo> parsePng(const QByteArray& data);

struct BmpInfo {
    qint32 width = 0;
    qint32 height = 0; // positive: rows stored bottom-up
    int bitsPerPixel = 0;
    quint32 compression = 0;
    quint32 headerSize = 0;
    bool sizeMatches = false; // file size field and pixel data fit the file
    QByteArray pixels;        // the stored rows, padding included
};
std::optional<BmpInfo> parseBmp(const QByteArray& data);
// Red, green, blue of a pixel of a 24-bit bitmap, y counted from the top of the picture.
std::optional<std::array<int, 3>> bmpPixel(const BmpInfo& bmp, int x, int y);

struct IcoImage {
    int width = 0; // from the directory entry (0 means 256)
    int height = 0;
    int colourCount = 0;
    int bitCount = 0; // from the directory entry
    int dibBitCount = 0;
    int dibWidth = 0;
    int dibHeight = 0; // twice the height: colour rows and mask rows
    quint32 dibClrUsed = 0;
    bool dataFits = false; // image bytes lie inside the file and hold every row
};
std::optional<std::vector<IcoImage>> parseIco(const QByteArray& data);

// Whether the (size, bits per pixel) pairs of an icon's images hold each of 16, 32, 48 and 64
// pixels at 4, 24 and 32 bits exactly once.
::testing::AssertionResult holdsEachIconSizeAndDepthOnce(const QList<QPair<int, int>>& found);

struct SwfTag {
    int code = 0;
    QByteArray body;
};

struct SwfInfo {
    QByteArray signature;
    int version = 0;
    quint32 fileLength = 0;
    quint32 decompressedLength = 0; // the header's 8 bytes plus the inflated body
    qint32 xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    double frameRate = 0;
    int frameCount = 0;
    std::vector<SwfTag> tags;
    bool tagsEndExactly = false; // the End tag is the last byte of the body
};
std::optional<SwfInfo> parseSwf(const QByteArray& data);

// Parses a DefineShape3 body completely; returns the number of closed outlines, or nullopt
// when a record overruns the tag, a fill index is out of range or an outline does not close.
std::optional<int> checkShape3(const QByteArray& body);

} // namespace nvrtest
