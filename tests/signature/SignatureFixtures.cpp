#include "tests/signature/SignatureFixtures.h"

#include "tests/signature/TimestampServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSaveFile>
#include <QtEndian>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

namespace {

constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 24 * kHour;

QString opensslDate(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
        .toString(QStringLiteral("yyyyMMddHHmmss'Z'"));
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString path(const QString& dir, const QString& name) {
    return dir + QLatin1Char('/') + name;
}

bool writeAll(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Offset of the certificate table's data directory entry of a PE32 file.
qint64 certificateEntry(const QByteArray& pe) {
    const qint64 header = qFromLittleEndian<quint32>(pe.constData() + 0x3C);
    return header + 24 + 96 + 4 * 8;
}

qint64 peHeader(const QByteArray& pe) {
    return qFromLittleEndian<quint32>(pe.constData() + 0x3C);
}

// The PE checksum as the linker writes it: 16-bit sums with carries folded, plus the length.
void updateChecksum(QByteArray& pe) {
    const qint64 field = peHeader(pe) + 24 + 64;
    quint64 sum = 0;
    for (qint64 i = 0; i < pe.size(); i += 2) {
        if (i == field || i == field + 2)
            continue;
        const quint8 low = quint8(pe[i]);
        const quint8 high = i + 1 < pe.size() ? quint8(pe[i + 1]) : 0;
        sum += quint32(low | (high << 8));
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    qToLittleEndian<quint32>(quint32(sum + quint64(pe.size())), pe.data() + field);
}

// A copy of an unsigned PE32 program whose layout a signature must not accept: its headers
// claimed to reach past the file's end, or its last section's data stretched past it.
QByteArray withStretchedLayout(const QByteArray& pe, bool headers) {
    QByteArray out = pe;
    const qint64 header = peHeader(pe);
    const qint64 optional = header + 24;
    if (headers) {
        qToLittleEndian<quint32>(0x10000, out.data() + optional + 60); // SizeOfHeaders
        return out;
    }
    const int sections = qFromLittleEndian<quint16>(pe.constData() + header + 6);
    const qint64 table = optional + qFromLittleEndian<quint16>(pe.constData() + header + 20);
    qint64 last = -1;
    quint32 lastEnd = 0;
    for (int i = 0; i < sections; ++i) {
        const qint64 entry = table + 40 * i;
        const quint32 end = qFromLittleEndian<quint32>(pe.constData() + entry + 16) +
                            qFromLittleEndian<quint32>(pe.constData() + entry + 20);
        if (end >= lastEnd) {
            last = entry;
            lastEnd = end;
        }
    }
    if (last >= 0)
        qToLittleEndian<quint32>(qFromLittleEndian<quint32>(pe.constData() + last + 16) + 0x10000,
                                 out.data() + last + 16); // SizeOfRawData
    return out;
}

template <typename T, void (*Free)(T*)> struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Pkcs7Owner = std::unique_ptr<PKCS7, Freer<PKCS7, PKCS7_free>>;
using KeyOwner = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using MdCtxOwner = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;

void dropAttribute(PKCS7_SIGNER_INFO* signer, int nid) {
    for (int i; (i = X509at_get_attr_by_NID(signer->auth_attr, nid, -1)) >= 0;)
        X509_ATTRIBUTE_free(X509at_delete_attr(signer->auth_attr, i));
}

// Re-signs the authenticated attributes of the signed program `pe` with `keyFile` after
// changing them as `edit` says, and puts the new signature in place of the old one.
QByteArray withEditedAttributes(const QByteArray& pe, const QString& keyFile,
                                SignatureFixtures::AttributeEdit edit) {
    using Edit = SignatureFixtures::AttributeEdit;
    const qint64 entry = certificateEntry(pe);
    const quint32 tableOffset = qFromLittleEndian<quint32>(pe.constData() + entry);
    const quint32 entryLength = qFromLittleEndian<quint32>(pe.constData() + tableOffset);
    const auto* p = reinterpret_cast<const unsigned char*>(pe.constData() + tableOffset + 8);
    Pkcs7Owner signature(d2i_PKCS7(nullptr, &p, long(entryLength) - 8));
    if (!signature || !PKCS7_type_is_signed(signature.get()))
        return {};
    PKCS7_SIGNER_INFO* signer =
        sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(signature.get()), 0);
    const ASN1_STRING* content = signature->d.sign->contents->d.other->value.sequence;
    // The signed bytes: the content's value without its SEQUENCE header.
    const int lengthBytes = content->data[1] < 0x80 ? 0 : content->data[1] & 0x7F;
    const auto* signedBytes = content->data + 2 + lengthBytes;
    const size_t signedLength = size_t(content->length - 2 - lengthBytes);
    const EVP_MD* md = EVP_get_digestbyobj(signer->digest_alg->algorithm);

    ASN1_OCTET_STRING* digest = nullptr;
    switch (edit) {
    case Edit::None:
        break;
    case Edit::NoContentType:
        dropAttribute(signer, NID_pkcs9_contentType);
        break;
    case Edit::DataContentType:
        PKCS7_add_signed_attribute(signer, NID_pkcs9_contentType, V_ASN1_OBJECT,
                                   OBJ_nid2obj(NID_pkcs7_data));
        break;
    case Edit::TwoMessageDigests:
    case Edit::TwoMessageDigestValues: {
        X509_ATTRIBUTE* attribute =
            X509at_get_attr(signer->auth_attr,
                            X509at_get_attr_by_NID(signer->auth_attr, NID_pkcs9_messageDigest, -1));
        const auto* stated = static_cast<const ASN1_OCTET_STRING*>(
            X509_ATTRIBUTE_get0_data(attribute, 0, V_ASN1_OCTET_STRING, nullptr));
        digest = stated ? ASN1_STRING_dup(stated) : nullptr;
        if (!digest)
            return {};
        if (edit == Edit::TwoMessageDigestValues) {
            X509_ATTRIBUTE_set1_data(attribute, V_ASN1_OCTET_STRING, digest->data, digest->length);
            ASN1_STRING_free(digest);
        } else {
            sk_X509_ATTRIBUTE_push(
                signer->auth_attr,
                X509_ATTRIBUTE_create(NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, digest));
        }
        break;
    }
    case Edit::OtherSignerDigest: {
        md = EVP_sha384();
        X509_ALGOR_set0(signer->digest_alg, OBJ_nid2obj(NID_sha384), V_ASN1_NULL, nullptr);
        X509_ALGOR* listed = X509_ALGOR_new();
        X509_ALGOR_set0(listed, OBJ_nid2obj(NID_sha384), V_ASN1_NULL, nullptr);
        sk_X509_ALGOR_push(signature->d.sign->md_algs, listed);
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int valueLength = 0;
        EVP_Digest(signedBytes, signedLength, value, &valueLength, md, nullptr);
        digest = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(digest, value, int(valueLength));
        PKCS7_add_signed_attribute(signer, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, digest);
        break;
    }
    }

    // The signature over the attributes, DER encoded as a SET.
    unsigned char* attributes = nullptr;
    const int attributesLength = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(signer->auth_attr),
                                               &attributes, ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
    QFile keyIn(keyFile);
    const QByteArray keyPem = keyIn.open(QIODevice::ReadOnly) ? keyIn.readAll() : QByteArray();
    BIO* keyBio = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    KeyOwner key(PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr));
    BIO_free(keyBio);
    MdCtxOwner ctx(EVP_MD_CTX_new());
    size_t signatureLength = 0;
    QByteArray value;
    bool ok = attributesLength > 0 && key && ctx &&
              EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key.get()) == 1 &&
              EVP_DigestSign(ctx.get(), nullptr, &signatureLength, attributes,
                             size_t(attributesLength)) == 1;
    if (ok) {
        value.resize(qsizetype(signatureLength));
        ok = EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(value.data()),
                            &signatureLength, attributes, size_t(attributesLength)) == 1;
    }
    OPENSSL_free(attributes);
    if (!ok || ASN1_STRING_set(signer->enc_digest, value.constData(), int(signatureLength)) != 1)
        return {};

    unsigned char* encoded = nullptr;
    const int encodedLength = i2d_PKCS7(signature.get(), &encoded);
    if (encodedLength <= 0)
        return {};
    QByteArray table(8, '\0');
    table += QByteArray(reinterpret_cast<const char*>(encoded), encodedLength);
    OPENSSL_free(encoded);
    table += QByteArray((8 - table.size() % 8) % 8, '\0');
    qToLittleEndian<quint32>(quint32(table.size()), table.data());
    qToLittleEndian<quint16>(0x0200, table.data() + 4);
    qToLittleEndian<quint16>(0x0002, table.data() + 6);
    QByteArray out = pe.left(tableOffset) + table;
    qToLittleEndian<quint32>(quint32(table.size()), out.data() + entry + 4);
    updateChecksum(out);
    return out;
}

} // namespace

const SignatureFixtures& SignatureFixtures::instance() {
    static const SignatureFixtures fixtures;
    return fixtures;
}

SignatureFixtures::SignatureFixtures() {
    const QString root = QStringLiteral(NVR_SIGNATURE_FIXTURE_CACHE);
    if (!QDir().mkpath(root)) {
        m_error = QStringLiteral("cannot make %1").arg(root);
        return;
    }
    // One process makes the set, the others wait and use it; the lock is only taken over from a
    // process that has died.
    QLockFile lock(path(root, QStringLiteral("lock")));
    lock.setStaleLockTime(0);
    if (!lock.lock()) {
        m_error = QStringLiteral("cannot lock %1").arg(root);
        return;
    }
    if (reuse(root))
        return;

    m_now = QDateTime::currentSecsSinceEpoch();
    m_dir =
        path(root, QStringLiteral("set-%1-%2").arg(m_now).arg(QCoreApplication::applicationPid()));
    if (!QDir().mkpath(m_dir)) {
        m_error = QStringLiteral("cannot make %1").arg(m_dir);
        return;
    }
    if (!build())
        return;
    QSaveFile current(path(root, QStringLiteral("current")));
    if (!current.open(QIODevice::WriteOnly) ||
        current.write(QStringLiteral("%1\n%2\n%3\n")
                          .arg(QFileInfo(m_dir).fileName())
                          .arg(m_now)
                          .arg(osslsigncode())
                          .toUtf8()) < 0 ||
        !current.commit())
        return; // the set is still good for this process
    // Sets that no test process can still be reading.
    for (const QFileInfo& old :
         QDir(root).entryInfoList({QStringLiteral("set-*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (old.absoluteFilePath() != QFileInfo(m_dir).absoluteFilePath() &&
            old.lastModified().secsTo(QDateTime::currentDateTime()) > 2 * kHour)
            QDir(old.absoluteFilePath()).removeRecursively();
    }
}

// The set made by an earlier process of this run: younger than an hour, made by the same tool
// and after this test program and the fixture sources were built.
bool SignatureFixtures::reuse(const QString& root) {
    const QStringList current =
        QString::fromUtf8(readAll(path(root, QStringLiteral("current")))).split(QLatin1Char('\n'));
    if (current.size() < 3)
        return false;
    const QString dir = path(root, current.at(0));
    const qint64 madeAt = current.at(1).toLongLong();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString source = QStringLiteral(NVR_SIGNATURE_FIXTURE_DIR);
    for (const QString& input :
         {QCoreApplication::applicationFilePath(), path(source, QStringLiteral("installer.s")),
          path(source, QStringLiteral("test-ca.cnf"))}) {
        if (QFileInfo(input).lastModified().toSecsSinceEpoch() > madeAt)
            return false;
    }
    if (current.at(0).isEmpty() || now < madeAt || now - madeAt > kHour ||
        current.at(2) != osslsigncode() ||
        !QFileInfo::exists(path(dir, QStringLiteral("text.exe"))))
        return false;
    m_dir = dir;
    m_now = madeAt;
    return true;
}

QString SignatureFixtures::file(const QString& name) const {
    return path(m_dir, name + QStringLiteral(".exe"));
}

QString SignatureFixtures::caFile() const {
    return certificate(QStringLiteral("root"));
}

QString SignatureFixtures::certificate(const QString& name) const {
    return path(m_dir, name + QStringLiteral(".pem"));
}

QString SignatureFixtures::osslsigncode() {
    const QString configured = qEnvironmentVariable("NVR_OSSLSIGNCODE");
    return configured.isEmpty() ? QStringLiteral("osslsigncode") : configured;
}

bool SignatureFixtures::osslsigncodeVerifies(const QString& path, QString* log) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(osslsigncode(),
                  {QStringLiteral("verify"), QStringLiteral("-CAfile"), caFile(),
                   QStringLiteral("-TSA-CAfile"), caFile(), QStringLiteral("-in"), path});
    const bool finished = process.waitForFinished(60000);
    if (log)
        *log = QString::fromUtf8(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool SignatureFixtures::run(const QString& program, const QStringList& args, QByteArray* output) {
    QProcess process;
    process.setWorkingDirectory(m_dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    const bool finished = process.waitForFinished(60000);
    const QByteArray text = process.readAll();
    if (output)
        *output = text;
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    m_error = QStringLiteral("%1 %2 failed: %3\n%4")
                  .arg(program, args.join(QLatin1Char(' ')), process.errorString(),
                       QString::fromUtf8(text));
    return false;
}

bool SignatureFixtures::makeKeyAndRequest(const QString& name, const QString& subject, bool rsa) {
    const QStringList key = rsa ? QStringList{QStringLiteral("-newkey"), QStringLiteral("rsa:2048")}
                                : QStringList{QStringLiteral("-newkey"), QStringLiteral("ec"),
                                              QStringLiteral("-pkeyopt"),
                                              QStringLiteral("ec_paramgen_curve:prime256v1")};
    return run(QStringLiteral("openssl"),
               QStringList{QStringLiteral("req"), QStringLiteral("-new")} + key +
                   QStringList{QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                               name + QStringLiteral(".key"), QStringLiteral("-out"),
                               name + QStringLiteral(".csr"), QStringLiteral("-subj"), subject,
                               QStringLiteral("-config"), QStringLiteral("test-ca.cnf")});
}

bool SignatureFixtures::issue(const QString& name, const QString& issuer, const QString& extensions,
                              qint64 from, qint64 until) {
    QStringList args = {QStringLiteral("ca"),          QStringLiteral("-batch"),
                        QStringLiteral("-config"),     QStringLiteral("test-ca.cnf"),
                        QStringLiteral("-extensions"), extensions,
                        QStringLiteral("-startdate"),  opensslDate(from),
                        QStringLiteral("-enddate"),    opensslDate(until),
                        QStringLiteral("-keyfile"),    issuer + QStringLiteral(".key"),
                        QStringLiteral("-in"),         name + QStringLiteral(".csr"),
                        QStringLiteral("-out"),        name + QStringLiteral(".pem"),
                        QStringLiteral("-notext")};
    if (issuer == name)
        args << QStringLiteral("-selfsign");
    else
        args << QStringLiteral("-cert") << issuer + QStringLiteral(".pem");
    return run(QStringLiteral("openssl"), args);
}

bool SignatureFixtures::sign(const QString& out, const QString& in, const QString& signer,
                             const QStringList& extra) {
    return run(osslsigncode(),
               QStringList{QStringLiteral("sign"), QStringLiteral("-certs"),
                           signer + QStringLiteral("-chain.pem"), QStringLiteral("-key"),
                           signer + QStringLiteral(".key"), QStringLiteral("-n"),
                           QStringLiteral("Norvane Test Installer")} +
                   extra +
                   QStringList{QStringLiteral("-in"), in + QStringLiteral(".exe"),
                               QStringLiteral("-out"), out + QStringLiteral(".exe")});
}

bool SignatureFixtures::build() {
    const QString source = QStringLiteral(NVR_SIGNATURE_FIXTURE_DIR);
    for (const QString& name : {QStringLiteral("installer.s"), QStringLiteral("test-ca.cnf")}) {
        if (!QFile::copy(path(source, name), path(m_dir, name))) {
            m_error = QStringLiteral("cannot copy %1 from %2").arg(name, source);
            return false;
        }
    }
    if (!writeAll(path(m_dir, QStringLiteral("index.txt")), {}) ||
        !run(
            QStringLiteral("i686-w64-mingw32-as"),
            {QStringLiteral("-o"), QStringLiteral("installer.o"), QStringLiteral("installer.s")}) ||
        !run(QStringLiteral("i686-w64-mingw32-ld"),
             {QStringLiteral("-m"), QStringLiteral("i386pe"), QStringLiteral("--subsystem"),
              QStringLiteral("windows"), QStringLiteral("-e"), QStringLiteral("_start"),
              QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("unsigned.exe"),
              QStringLiteral("installer.o")}) ||
        // The same program as PE32+; an image base below 4 GiB keeps its 32-bit addresses.
        !run(QStringLiteral("x86_64-w64-mingw32-as"),
             {QStringLiteral("-o"), QStringLiteral("installer64.o"),
              QStringLiteral("installer.s")}) ||
        !run(QStringLiteral("x86_64-w64-mingw32-ld"),
             {QStringLiteral("-m"), QStringLiteral("i386pep"), QStringLiteral("--image-base"),
              QStringLiteral("0x400000"), QStringLiteral("--subsystem"), QStringLiteral("windows"),
              QStringLiteral("-e"), QStringLiteral("_start"), QStringLiteral("-s"),
              QStringLiteral("-o"), QStringLiteral("unsigned-64.exe"),
              QStringLiteral("installer64.o")}))
        return false;

    // The test PKI. The trusted chain and the main signer use RSA keys, the others P-256 keys
    // (quicker to make, and the check meets both kinds).
    struct Certificate {
        const char* name;
        const char* subject;
        const char* issuer;
        const char* extensions;
        qint64 from;
        qint64 until;
        bool rsa;
    };
    const Certificate pki[] = {
        {"root", "/O=Norvane Test/CN=Norvane Test Root", "root", "root_ca", -30 * kDay, 3650 * kDay,
         true},
        {"codeca", "/O=Norvane Test/CN=Norvane Test Code Signing CA", "root", "intermediate_ca",
         -30 * kDay, 3650 * kDay, true},
        {"tsa", "/O=Norvane Test/CN=Norvane Test TSA", "root", "time_stamping", -30 * kDay,
         365 * kDay, false},
        {"signer", "/O=Norvane Test Publisher/CN=Norvane Test Signer", "codeca", "code_signing",
         -kHour, 30 * kDay, true},
        {"serverauth", "/O=Norvane Test Publisher/CN=Norvane Web Server", "codeca", "server_auth",
         -kHour, 30 * kDay, false},
        {"noeku", "/O=Norvane Test Publisher/CN=Norvane Plain Signer", "codeca",
         "no_extended_usage", -kHour, 30 * kDay, false},
        {"expired", "/O=Norvane Test Publisher/CN=Norvane Expired Signer", "codeca", "code_signing",
         -10 * kDay, -5 * kDay, false},
        {"webca", "/O=Norvane Test/CN=Norvane Test Web CA", "root", "web_only_ca", -30 * kDay,
         3650 * kDay, false},
        {"webcasigner", "/O=Norvane Test Publisher/CN=Norvane Signer Under Web CA", "webca",
         "code_signing", -kHour, 30 * kDay, false},
        {"keyagreement", "/O=Norvane Test Publisher/CN=Norvane Key Agreement Signer", "codeca",
         "code_signing_key_agreement", -kHour, 30 * kDay, false},
        {"anyeku", "/O=Norvane Test Publisher/CN=Norvane Any Usage Signer", "codeca",
         "any_extended_usage", -kHour, 30 * kDay, false},
        {"rogueroot", "/O=Rogue Test/CN=Rogue Test Root", "rogueroot", "root_ca", -30 * kDay,
         3650 * kDay, false},
        {"rogue", "/O=Rogue Publisher/CN=Rogue Signer", "rogueroot", "code_signing", -kHour,
         30 * kDay, false},
        {"roguetsa", "/O=Rogue Test/CN=Rogue TSA", "rogueroot", "time_stamping", -30 * kDay,
         365 * kDay, false},
    };
    for (const Certificate& c : pki) {
        const QString name = QString::fromLatin1(c.name);
        if (!makeKeyAndRequest(name, QString::fromUtf8(c.subject), c.rsa) ||
            !issue(name, QString::fromLatin1(c.issuer), QString::fromLatin1(c.extensions),
                   m_now + c.from, m_now + c.until))
            return false;
    }
    // What each signer puts into its signature: its certificate and the issuing CA's.
    for (const char* signer :
         {"signer", "serverauth", "noeku", "expired", "keyagreement", "anyeku", "webcasigner"}) {
        const QString name = QString::fromLatin1(signer);
        const QString issuer = name == QLatin1String("webcasigner") ? QStringLiteral("webca")
                                                                    : QStringLiteral("codeca");
        if (!writeAll(path(m_dir, name + QStringLiteral("-chain.pem")),
                      readAll(certificate(name)) + readAll(certificate(issuer))))
            return false;
    }
    if (!writeAll(path(m_dir, QStringLiteral("rogue-chain.pem")),
                  readAll(certificate(QStringLiteral("rogue")))))
        return false;

    TimestampServer tsa;
    if (!tsa.addAuthority(QStringLiteral("good"), certificate(QStringLiteral("tsa")),
                          path(m_dir, QStringLiteral("tsa.key"))) ||
        !tsa.addAuthority(QStringLiteral("rogue"), certificate(QStringLiteral("roguetsa")),
                          path(m_dir, QStringLiteral("roguetsa.key"))) ||
        !tsa.start()) {
        m_error = QStringLiteral("cannot start the timestamp server");
        return false;
    }
    const QString rfc3161 = QStringLiteral("rfc3161");
    const QString legacy = QStringLiteral("legacy");
    const QString good = QStringLiteral("good");
    const QString rogue = QStringLiteral("rogue");
    const qint64 weekAgo = m_now - 7 * kDay;
    const QString ts = QStringLiteral("-ts");
    const QString t = QStringLiteral("-t");
    const QString in = QStringLiteral("unsigned");
    if (!sign(QStringLiteral("valid"), in, QStringLiteral("signer")) ||
        !sign(QStringLiteral("valid-64"), QStringLiteral("unsigned-64"),
              QStringLiteral("signer")) ||
        !sign(QStringLiteral("valid-timestamp"), in, QStringLiteral("signer"),
              {ts, tsa.url(rfc3161, good, m_now)}) ||
        !sign(QStringLiteral("valid-legacy-timestamp"), in, QStringLiteral("signer"),
              {t, tsa.url(legacy, good, m_now)}) ||
        !sign(QStringLiteral("valid-untrusted-timestamp"), in, QStringLiteral("signer"),
              {ts, tsa.url(rfc3161, rogue, m_now)}) ||
        !sign(QStringLiteral("untrusted-ca"), in, QStringLiteral("rogue")) ||
        !sign(QStringLiteral("server-auth-only"), in, QStringLiteral("serverauth")) ||
        !sign(QStringLiteral("no-eku"), in, QStringLiteral("noeku")) ||
        !sign(QStringLiteral("expired"), in, QStringLiteral("expired")) ||
        !sign(QStringLiteral("expired-timestamp"), in, QStringLiteral("expired"),
              {ts, tsa.url(rfc3161, good, weekAgo)}) ||
        !sign(QStringLiteral("expired-legacy-timestamp"), in, QStringLiteral("expired"),
              {t, tsa.url(legacy, good, weekAgo)}) ||
        !sign(QStringLiteral("expired-untrusted-timestamp"), in, QStringLiteral("expired"),
              {ts, tsa.url(rfc3161, rogue, weekAgo)}) ||
        !sign(QStringLiteral("nested"), QStringLiteral("valid"), QStringLiteral("noeku"),
              {QStringLiteral("-nest"), QStringLiteral("-h"), QStringLiteral("sha1")}) ||
        !sign(QStringLiteral("nested-untrusted-primary"), QStringLiteral("untrusted-ca"),
              QStringLiteral("signer"), {QStringLiteral("-nest")}) ||
        !sign(QStringLiteral("web-only-intermediate"), in, QStringLiteral("webcasigner")) ||
        !sign(QStringLiteral("no-digital-signature"), in, QStringLiteral("keyagreement")) ||
        !sign(QStringLiteral("any-eku"), in, QStringLiteral("anyeku")) ||
        !run(osslsigncode(), {QStringLiteral("add"), QStringLiteral("-addUnauthenticatedBlob"),
                              QStringLiteral("-in"), QStringLiteral("valid.exe"),
                              QStringLiteral("-out"), QStringLiteral("unsigned-blob.exe")}))
        return false;

    // Layouts that hide signature bytes in what the loader reads: unsigned programs edited, then
    // signed as they are.
    const QByteArray plain = readAll(file(in));
    if (!writeAll(file(QStringLiteral("unsigned-big-headers")), withStretchedLayout(plain, true)) ||
        !writeAll(file(QStringLiteral("unsigned-long-section")),
                  withStretchedLayout(plain, false)) ||
        !sign(QStringLiteral("table-in-headers"), QStringLiteral("unsigned-big-headers"),
              QStringLiteral("signer")) ||
        !sign(QStringLiteral("section-over-table"), QStringLiteral("unsigned-long-section"),
              QStringLiteral("signer")))
        return false;

    // Damaged and doctored copies of the valid program.
    const QByteArray valid = readAll(file(QStringLiteral("valid")));
    const qint64 entry = certificateEntry(valid);
    const quint32 tableOffset = qFromLittleEndian<quint32>(valid.constData() + entry);
    const quint32 tableSize = qFromLittleEndian<quint32>(valid.constData() + entry + 4);
    if (valid.size() < 0x500 || qint64(tableOffset) + tableSize != valid.size()) {
        m_error = QStringLiteral("unexpected layout of the signed program");
        return false;
    }
    QByteArray bodyChanged = valid;
    bodyChanged[0x401] = char(bodyChanged[0x401] ^ 0x01); // inside the code section
    // Extra bytes inside the certificate table, its directory entry and entry length grown.
    QByteArray stuffed = valid + QByteArray("SMUGGLED PAYLOAD");
    qToLittleEndian<quint32>(tableSize + 16, stuffed.data() + entry + 4);
    qToLittleEndian<quint32>(qFromLittleEndian<quint32>(valid.constData() + tableOffset) + 16,
                             stuffed.data() + tableOffset);
    if (!writeAll(file(QStringLiteral("body-changed")), bodyChanged) ||
        !writeAll(file(QStringLiteral("stuffed")), stuffed) ||
        !writeAll(file(QStringLiteral("not-last")), valid + QByteArray("APPENDED PAYLOAD")) ||
        !writeAll(file(QStringLiteral("truncated")), valid.first(valid.size() - 100)) ||
        !writeAll(file(QStringLiteral("text")), "This is a text file, not a program.\n")) {
        m_error = QStringLiteral("cannot write the doctored programs");
        return false;
    }
    // Authenticated attributes changed and signed again with the signer's key.
    const QString signerKey = path(m_dir, QStringLiteral("signer.key"));
    const struct {
        const char* name;
        AttributeEdit edit;
    } edited[] = {
        {"resigned", AttributeEdit::None},
        {"no-content-type", AttributeEdit::NoContentType},
        {"data-content-type", AttributeEdit::DataContentType},
        {"two-message-digests", AttributeEdit::TwoMessageDigests},
        {"two-message-digest-values", AttributeEdit::TwoMessageDigestValues},
        {"other-signer-digest", AttributeEdit::OtherSignerDigest},
    };
    for (const auto& e : edited) {
        const QByteArray program = withEditedAttributes(valid, signerKey, e.edit);
        if (program.isEmpty() || !writeAll(file(QString::fromLatin1(e.name)), program)) {
            m_error = QStringLiteral("cannot make %1").arg(QString::fromLatin1(e.name));
            return false;
        }
    }
    if (tsa.requestCount() != 6) {
        m_error =
            QStringLiteral("the timestamp server saw %1 requests, not 6").arg(tsa.requestCount());
        return false;
    }
    return true;
}
