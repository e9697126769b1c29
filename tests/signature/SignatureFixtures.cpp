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
    for (const char* signer : {"signer", "serverauth", "noeku", "expired"}) {
        const QString name = QString::fromLatin1(signer);
        if (!writeAll(path(m_dir, name + QStringLiteral("-chain.pem")),
                      readAll(certificate(name)) + readAll(certificate(QStringLiteral("codeca")))))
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
              QStringLiteral("signer"), {QStringLiteral("-nest")}))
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
    if (tsa.requestCount() != 6) {
        m_error =
            QStringLiteral("the timestamp server saw %1 requests, not 6").arg(tsa.requestCount());
        return false;
    }
    return true;
}
