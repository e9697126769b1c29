// Damaged and doctored copies of a signed program: each is "not verified" with a reason that
// names the fault, and none reads outside the file (the tests run under AddressSanitizer).
#include "platform/signature/SignatureVerifier.h"
#include "tests/signature/SignatureFixtures.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Where things lie in the signed PE32 program, read here without the code under test.
struct Layout {
    qint64 pe = 0;       // "PE\0\0"
    qint64 optional = 0; // optional header
    qint64 entry = 0;    // the certificate table's data directory entry
    qint64 table = 0;    // the certificate table (its WIN_CERTIFICATE)
    qint64 tableSize = 0;
    qint64 signatureEnd = 0; // end of the PKCS#7 DER inside the table
};

quint32 get32(const QByteArray& d, qint64 at) {
    return qFromLittleEndian<quint32>(d.constData() + at);
}
void put32(QByteArray& d, qint64 at, quint32 v) {
    qToLittleEndian<quint32>(v, d.data() + at);
}
void put16(QByteArray& d, qint64 at, quint16 v) {
    qToLittleEndian<quint16>(v, d.data() + at);
}

Layout layoutOf(const QByteArray& d) {
    Layout l;
    l.pe = get32(d, 0x3C);
    l.optional = l.pe + 24;
    l.entry = l.optional + 96 + 4 * 8;
    l.table = get32(d, l.entry);
    l.tableSize = get32(d, l.entry + 4);
    // 30 82 hi lo: the PKCS#7 SEQUENCE with a two-byte length
    const auto* der = reinterpret_cast<const quint8*>(d.constData() + l.table + 8);
    l.signatureEnd = l.table + 8 + 4 + ((der[2] << 8) | der[3]);
    return l;
}

// Grows the certificate table by `bytes` appended to the file.
void growTable(QByteArray& d, const Layout& l, const QByteArray& bytes) {
    d += bytes;
    put32(d, l.entry + 4, quint32(l.tableSize + bytes.size()));
    put32(d, l.table, get32(d, l.table) + quint32(bytes.size()));
}

// The Authenticode image hash, computed here independently: all bytes before the certificate
// table except the checksum and the certificate table's directory entry.
QByteArray imageHash(const QByteArray& d, const Layout& l) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const qint64 checksum = l.optional + 64;
    hash.addData(QByteArrayView(d).sliced(0, checksum));
    hash.addData(QByteArrayView(d).sliced(checksum + 4, l.entry - checksum - 4));
    hash.addData(QByteArrayView(d).sliced(l.entry + 8, l.table - l.entry - 8));
    return hash.result();
}

class MalformedPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        const SignatureFixtures& fixtures = SignatureFixtures::instance();
        ASSERT_TRUE(fixtures.ok()) << fixtures.error().toStdString();
        QFile file(fixtures.file(QStringLiteral("valid")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        m_valid = file.readAll();
        m_layout = layoutOf(m_valid);
        ASSERT_EQ(quint8(m_valid[m_layout.table + 8]), 0x30);
        ASSERT_EQ(quint8(m_valid[m_layout.table + 9]), 0x82);
        ASSERT_LE(m_layout.signatureEnd, m_valid.size());
        SignatureVerifierOptions options;
        options.useSystemStore = false;
        options.extraAnchorPemFiles = {fixtures.caFile()};
        m_verifier = std::make_unique<AuthenticodeVerifier>(options);
        ASSERT_TRUE(m_verifier->verifyImage(m_valid).verified);
    }

    QByteArray m_valid;
    Layout m_layout;
    std::unique_ptr<AuthenticodeVerifier> m_verifier;
};

TEST_F(MalformedPrograms, AreNotVerifiedAndSayWhy) {
    using Patch = std::function<void(QByteArray&, const Layout&)>;
    const struct {
        const char* what;
        Patch patch;
        const char* reason;
    } cases[] = {
        {"empty file", [](QByteArray& d, const Layout&) { d.clear(); }, "not a PE file"},
        {"only MZ", [](QByteArray& d, const Layout&) { d = "MZ"; }, "not a PE file"},
        {"DOS header only", [](QByteArray& d, const Layout&) { d.truncate(64); },
         "PE header offset outside the file"},
        {"PE header offset beyond the file",
         [](QByteArray& d, const Layout&) { put32(d, 0x3C, 0xFFFFFFF0); },
         "PE header offset outside the file"},
        {"PE header at the very end",
         [](QByteArray& d, const Layout&) { put32(d, 0x3C, quint32(d.size() - 4)); },
         "PE header offset outside the file"},
        {"PE signature damaged", [](QByteArray& d, const Layout& l) { d[l.pe + 1] = 'X'; },
         "no PE signature"},
        {"optional header larger than the file",
         [](QByteArray& d, const Layout& l) { put16(d, l.pe + 20, 0xFFFF); }, "truncated PE file"},
        {"unknown optional header",
         [](QByteArray& d, const Layout& l) { put16(d, l.optional, 0x0999); },
         "unknown PE optional header"},
        {"too few data directories",
         [](QByteArray& d, const Layout& l) { put32(d, l.optional + 92, 4); }, "not signed"},
        {"certificate table beyond the file",
         [](QByteArray& d, const Layout& l) { put32(d, l.entry, 0xFFFFFFF0); }, "outside the file"},
        {"absurd certificate table size",
         [](QByteArray& d, const Layout& l) { put32(d, l.entry + 4, 0xFFFFFFFF); },
         "outside the file"},
        {"certificate table inside the headers",
         [](QByteArray& d, const Layout& l) { put32(d, l.entry, 0x40); }, "overlaps"},
        {"certificate table smaller than its header",
         [](QByteArray& d, const Layout& l) { put32(d, l.entry + 4, 4); },
         "malformed certificate table"},
        {"entry length below its header",
         [](QByteArray& d, const Layout& l) { put32(d, l.table, 4); },
         "malformed certificate entry length"},
        {"entry length beyond the table",
         [](QByteArray& d, const Layout& l) { put32(d, l.table, quint32(l.tableSize + 8)); },
         "malformed certificate entry length"},
        {"unknown entry revision",
         [](QByteArray& d, const Layout& l) { put16(d, l.table + 4, 0x0100); }, "revision"},
        {"X.509 entry instead of PKCS#7",
         [](QByteArray& d, const Layout& l) { put16(d, l.table + 6, 0x0001); },
         "not a PKCS#7 signature"},
        {"indefinite length (not DER)",
         [](QByteArray& d, const Layout& l) { d[l.table + 9] = char(0x80); }, "not a DER"},
        {"PKCS#7 length beyond the entry",
         [](QByteArray& d, const Layout& l) { d[l.table + 10] = char(0x7F); }, "not a DER"},
        {"garbage inside the PKCS#7",
         [](QByteArray& d, const Layout& l) {
             for (qint64 i = l.table + 12; i < l.signatureEnd; ++i)
                 d[i] = char(0xA5 ^ i);
         },
         "malformed signature"},
        {"body changed and the stated image hash with it",
         [](QByteArray& d, const Layout& l) {
             const QByteArray before = imageHash(d, l);
             d[0x401] = char(d[0x401] ^ 0x01);
             const qint64 at = d.indexOf(before, l.table);
             ASSERT_GT(at, 0);
             d.replace(at, before.size(), imageHash(d, l));
         },
         "the signature does not verify: message digest mismatch"},
        {"signed description changed",
         [](QByteArray& d, const Layout& l) {
             qint64 at = d.indexOf("Norvane Test Installer", l.table);
             if (at < 0) // stored as UTF-16BE (BMPString)
                 at = d.indexOf(QByteArray::fromHex("004e006f007200760061006e0065"), l.table) + 1;
             ASSERT_GT(at, l.table);
             d[at] = 'M';
         },
         "the signature does not verify: bad signature"},
        {"a further alignment unit of zeros",
         [](QByteArray& d, const Layout& l) { growTable(d, l, QByteArray(8, '\0')); },
         "extra data after the signature"},
        {"padding that is not zeros",
         [](QByteArray& d, const Layout& l) {
             const qint64 padding = d.size() - l.signatureEnd;
             growTable(d, l, QByteArray(7 - padding, '\0'));
             d[d.size() - 1] = 1;
         },
         "extra data after the signature"},
        {"a second certificate entry",
         [](QByteArray& d, const Layout& l) {
             QByteArray second = d.sliced(l.table, l.tableSize);
             growTable(d, l, second);
             put32(d, l.table, get32(d, l.table) - quint32(second.size()));
         },
         "more than one signature entry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray doctored = m_valid;
        c.patch(doctored, m_layout);
        const SignatureVerdict verdict = m_verifier->verifyImage(doctored);
        EXPECT_FALSE(verdict.verified);
        EXPECT_TRUE(verdict.reason.contains(QLatin1String(c.reason)))
            << verdict.reason.toStdString();
    }
}

// Cut anywhere, the program never verifies and the check never reads past the end.
TEST_F(MalformedPrograms, TruncatedAnywhere) {
    for (qint64 size = 0; size < m_valid.size(); size += 37) {
        SCOPED_TRACE(size);
        // A copy of exactly `size` bytes, so that a read past its end is caught.
        const QByteArray cut(m_valid.constData(), size);
        EXPECT_FALSE(m_verifier->verifyImage(cut).verified);
    }
}

} // namespace
