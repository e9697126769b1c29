#include "tests/signature/TimestampServer.h"

#include <QFile>
#include <QRegularExpression>
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

namespace {

// The first primitive OCTET STRING inside a DER structure (depth first).
bool findOctetString(const unsigned char* p, long length, std::string& out) {
    const unsigned char* end = p + length;
    while (p < end) {
        long contentLength = 0;
        int tag = 0;
        int cls = 0;
        const unsigned char* start = p;
        const int flags = ASN1_get_object(&p, &contentLength, &tag, &cls, end - p);
        if (flags & 0x80)
            return false;
        if (flags & V_ASN1_CONSTRUCTED) {
            if (findOctetString(p, contentLength, out))
                return true;
        } else if (cls == V_ASN1_UNIVERSAL && tag == V_ASN1_OCTET_STRING) {
            out.assign(reinterpret_cast<const char*>(p), size_t(contentLength));
            return true;
        }
        p += contentLength;
        if (p <= start)
            return false;
    }
    return false;
}

int fixedTime(TS_RESP_CTX*, void* data, long* seconds, long* microseconds) {
    *seconds = long(*static_cast<const qint64*>(data));
    *microseconds = 0;
    return 1;
}

std::string der(PKCS7* p7) {
    unsigned char* buffer = nullptr;
    const int length = i2d_PKCS7(p7, &buffer);
    std::string out =
        length > 0 ? std::string(reinterpret_cast<char*>(buffer), size_t(length)) : std::string();
    OPENSSL_free(buffer);
    return out;
}

} // namespace

struct TimestampServer::Authority {
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;
    ~Authority() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

TimestampServer::TimestampServer() = default;

TimestampServer::~TimestampServer() {
    m_server.stop();
}

bool TimestampServer::addAuthority(const QString& name, const QString& certificatePem,
                                   const QString& keyPem) {
    QFile certFile(certificatePem);
    QFile keyFile(keyPem);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return false;
    const QByteArray certText = certFile.readAll();
    const QByteArray keyText = keyFile.readAll();
    auto authority = std::make_shared<Authority>();
    BIO* certBio = BIO_new_mem_buf(certText.constData(), int(certText.size()));
    BIO* keyBio = BIO_new_mem_buf(keyText.constData(), int(keyText.size()));
    authority->certificate = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    authority->key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO_free(keyBio);
    if (!authority->certificate || !authority->key)
        return false;
    m_authorities[name.toStdString()] = authority;
    return true;
}

bool TimestampServer::start() {
    m_server.route("*", [this](const HttpRequest& request, ServerConnection& connection) {
        static const QRegularExpression address(
            QStringLiteral("^/(rfc3161|legacy)/(\\w+)/(\\d+)$"));
        const QRegularExpressionMatch match = address.match(QString::fromStdString(request.path()));
        Reply reply;
        if (request.method != "POST" || !match.hasMatch()) {
            reply.status = 404;
            sendReply(request, connection, reply);
            return;
        }
        ++m_requests;
        reply.body = answer(match.captured(1).toStdString(), match.captured(2).toStdString(),
                            match.captured(3).toLongLong(), request.body, reply.contentType);
        if (reply.body.empty()) {
            reply.status = 400;
            reply.contentType.clear();
        }
        sendReply(request, connection, reply);
    });
    return true;
}

QString TimestampServer::url(const QString& protocol, const QString& tsa, qint64 time) const {
    return m_server.url(QStringLiteral("/%1/%2/%3").arg(protocol, tsa).arg(time));
}

std::string TimestampServer::answer(const std::string& protocol, const std::string& tsa,
                                    qint64 time, const std::string& body,
                                    std::string& contentType) {
    const auto found = m_authorities.find(tsa);
    if (found == m_authorities.end())
        return {};
    const Authority& authority = *found->second;

    if (protocol == "rfc3161") {
        TS_RESP_CTX* ctx = TS_RESP_CTX_new();
        ASN1_OBJECT* policy = OBJ_txt2obj("1.3.6.1.4.1.99999.1.1", 1);
        TS_RESP_CTX_set_signer_cert(ctx, authority.certificate);
        TS_RESP_CTX_set_signer_key(ctx, authority.key);
        TS_RESP_CTX_set_def_policy(ctx, policy);
        for (const EVP_MD* md : {EVP_sha1(), EVP_sha256(), EVP_sha384(), EVP_sha512()})
            TS_RESP_CTX_add_md(ctx, md);
        TS_RESP_CTX_set_time_cb(ctx, fixedTime, &time);
        BIO* query = BIO_new_mem_buf(body.data(), int(body.size()));
        TS_RESP* reply = TS_RESP_create_response(ctx, query);
        std::string out;
        unsigned char* buffer = nullptr;
        const int length = reply ? i2d_TS_RESP(reply, &buffer) : 0;
        if (length > 0)
            out.assign(reinterpret_cast<char*>(buffer), size_t(length));
        OPENSSL_free(buffer);
        TS_RESP_free(reply);
        BIO_free(query);
        ASN1_OBJECT_free(policy);
        TS_RESP_CTX_free(ctx);
        contentType = "application/timestamp-reply";
        return out;
    }

    // The older protocol: a base64 request whose content is the signature to countersign; the
    // answer is a base64 PKCS#7 SignedData over it whose signer becomes the countersignature.
    const QByteArray request = QByteArray::fromBase64(QByteArray::fromStdString(body));
    std::string digest;
    if (!findOctetString(reinterpret_cast<const unsigned char*>(request.constData()),
                         long(request.size()), digest))
        return {};
    PKCS7* p7 = PKCS7_sign(nullptr, nullptr, nullptr, nullptr, PKCS7_PARTIAL | PKCS7_BINARY);
    PKCS7_SIGNER_INFO* signer = p7 ? PKCS7_sign_add_signer(p7, authority.certificate, authority.key,
                                                           EVP_sha256(), PKCS7_NOSMIMECAP)
                                   : nullptr;
    std::string out;
    if (signer) {
        PKCS7_add0_attrib_signing_time(signer, ASN1_TIME_set(nullptr, time_t(time)));
        BIO* content = BIO_new_mem_buf(digest.data(), int(digest.size()));
        if (PKCS7_final(p7, content, PKCS7_BINARY) == 1) {
            const QByteArray encoded = QByteArray::fromStdString(der(p7)).toBase64();
            out = encoded.toStdString();
        }
        BIO_free(content);
    }
    PKCS7_free(p7);
    contentType = "application/octet-stream";
    return out;
}
