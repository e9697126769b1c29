// Real files nobody here signed: Debian's signed EFI images (GRUB signed by Debian, shim signed
// by Microsoft), fetched and unpacked by scripts/fetch-signed-efi, each verdict compared with
// osslsigncode's on the same file and anchor. The anchor is the Debian Secure Boot CA, taken from
// the certificate shim carries for what it loads.
#include "platform/signature/SignatureVerifier.h"
#include "tests/signature/SignatureFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// The folder the packages are unpacked in; fetched first when it is not complete. Empty, with
// `why` set, when they cannot be downloaded.
QString signedEfiFolder(QString& why) {
    QString dir = qEnvironmentVariable("NVR_SIGNED_EFI_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(NVR_SOURCE_DIR "/.cache/signed-efi");
    if (QFile::exists(dir + QStringLiteral("/complete")))
        return dir;
    QProcess fetch;
    fetch.setProcessChannelMode(QProcess::MergedChannels);
    fetch.start(QStringLiteral("bash"),
                {QStringLiteral(NVR_SOURCE_DIR "/scripts/fetch-signed-efi"), dir});
    const bool done = fetch.waitForFinished(360000);
    if (done && fetch.exitStatus() == QProcess::NormalExit && fetch.exitCode() == 0 &&
        QFile::exists(dir + QStringLiteral("/complete")))
        return dir;
    why = QStringLiteral("Debian's signed EFI images cannot be fetched "
                         "(scripts/fetch-signed-efi): %1")
              .arg(QString::fromUtf8(fetch.readAll()).trimmed());
    return {};
}

// The certificate whose subject is named `commonName` among the DER certificates inside `image`.
QByteArray embeddedCertificatePem(const QByteArray& image, const QByteArray& commonName) {
    for (qsizetype at = image.indexOf("\x30\x82"); at >= 0;
         at = image.indexOf("\x30\x82", at + 1)) {
        const auto* p = reinterpret_cast<const unsigned char*>(image.constData() + at);
        std::unique_ptr<X509, decltype(&X509_free)> certificate(
            d2i_X509(nullptr, &p, long(image.size() - at)), X509_free);
        if (!certificate)
            continue;
        char name[256];
        X509_NAME_get_text_by_NID(X509_get_subject_name(certificate.get()), NID_commonName, name,
                                  int(sizeof name));
        if (commonName != name)
            continue;
        BIO* out = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(out, certificate.get());
        char* text = nullptr;
        const long length = BIO_get_mem_data(out, &text);
        const QByteArray pem(text, length);
        BIO_free(out);
        return pem;
    }
    return {};
}

// A copy of a PE32+ image whose certificate table keeps only its first entry.
QByteArray withFirstEntryOnly(QByteArray image) {
    const qint64 pe = qFromLittleEndian<quint32>(image.constData() + 0x3C);
    const qint64 entry = pe + 24 + 112 + 4 * 8;
    const quint32 table = qFromLittleEndian<quint32>(image.constData() + entry);
    const quint32 first = (qFromLittleEndian<quint32>(image.constData() + table) + 7) / 8 * 8;
    qToLittleEndian<quint32>(first, image.data() + entry + 4);
    image.truncate(table + first);
    return image;
}

// The certificate named `commonName` that `image` carries, written as PEM to `path`.
void writeEmbeddedCertificate(const QString& image, const QByteArray& commonName,
                              const QString& path) {
    const QByteArray pem = embeddedCertificatePem(readFile(image), commonName);
    ASSERT_FALSE(pem.isEmpty()) << "no " << commonName.constData() << " in " << image.toStdString();
    ASSERT_TRUE(writeFile(path, pem));
}

struct RealFileCase {
    const char* what;
    QString path;
    QString anchor;
    bool verified;
    const char* reason; // a part of the reason
    bool osslsigncodeVerifies;
};

// Our verdict with the case's anchor alone, and osslsigncode's with the same anchor.
void expectVerdicts(const RealFileCase& c) {
    SCOPED_TRACE(c.what);
    SignatureVerifierOptions options;
    options.useSystemStore = false;
    options.extraAnchorPemFiles = {c.anchor};
    AuthenticodeVerifier verifier(options);
    const SignatureVerdict verdict = verifier.verify(c.path);
    EXPECT_EQ(verdict.verified, c.verified) << verdict.reason.toStdString();
    EXPECT_TRUE(verdict.reason.contains(QLatin1String(c.reason))) << verdict.reason.toStdString();
    QString log;
    EXPECT_EQ(SignatureFixtures::osslsigncodeVerifies(c.path, c.anchor, &log),
              c.osslsigncodeVerifies)
        << log.toStdString();
}

TEST(RealSignedFiles, VerdictsMatchOsslsigncode) {
    QString why;
    const QString dir = signedEfiFolder(why);
    if (dir.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const SignatureFixtures& fixtures = SignatureFixtures::instance();
    ASSERT_TRUE(fixtures.ok()) << fixtures.error().toStdString();

    const QString shim = dir + QStringLiteral("/root/usr/lib/shim/shimx64.efi.signed");
    const QString grub =
        dir + QStringLiteral("/root/usr/lib/grub/x86_64-efi-signed/grubx64.efi.signed");
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString debianCa = work.filePath(QStringLiteral("debian-secure-boot-ca.pem"));
    ASSERT_NO_FATAL_FAILURE(writeEmbeddedCertificate(shim, "Debian Secure Boot CA", debianCa));
    // shim carries two Microsoft signatures, each as its own certificate table entry; the first
    // alone is a file with one signature and a real Microsoft timestamp token. Its chain carries
    // Microsoft's UEFI CA, an intermediate: not an anchor.
    const QString shimFirst = work.filePath(QStringLiteral("shim-first-signature.efi"));
    ASSERT_TRUE(writeFile(shimFirst, withFirstEntryOnly(readFile(shim))));
    const QString microsoftCa = work.filePath(QStringLiteral("microsoft-uefi-ca.pem"));
    ASSERT_NO_FATAL_FAILURE(
        writeEmbeddedCertificate(shim, "Microsoft Corporation UEFI CA 2011", microsoftCa));

    const RealFileCase cases[] = {
        {"GRUB, Debian's anchor", grub, debianCa, true, "the signature verifies", true},
        {"GRUB, another anchor", grub, fixtures.caFile(), false, "not trusted", false},
        {"shim, two signature entries", shim, debianCa, false, "more than one signature entry",
         false},
        // Microsoft's root is not at hand: not trusted, and neither is the TSA; its token, which
        // carries an attribute certificate, is read and checked, not called malformed.
        {"shim's first signature", shimFirst, debianCa, false,
         "timestamp does not verify: the TSA's certificate is not trusted", false},
        {"shim's first signature, Microsoft's intermediate as anchor", shimFirst, microsoftCa,
         false, "unable to get issuer certificate", false},
    };
    for (const RealFileCase& c : cases)
        expectVerdicts(c);
}

} // namespace
