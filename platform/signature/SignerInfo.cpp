#include "platform/signature/SignerInfo.h"

#include "platform/signature/OpenSslHandles.h"

#include <openssl/objects.h>

bool verifySignerInfo(const PKCS7_SIGNER_INFO* signer, X509* certificate, QByteArrayView content,
                      QString& problem) {
    if (!signer->digest_alg || !signer->enc_digest ||
        sk_X509_ATTRIBUTE_num(signer->auth_attr) <= 0) {
        problem = QStringLiteral("no authenticated attributes");
        return false;
    }
    const EVP_MD* md = EVP_get_digestbyobj(signer->digest_alg->algorithm);
    if (!md || EVP_MD_get_type(md) == NID_md5) {
        problem = QStringLiteral("unsupported digest algorithm");
        return false;
    }
    // One message digest with one value: a second one would leave open which is meant.
    const int digestAttribute =
        X509at_get_attr_by_NID(signer->auth_attr, NID_pkcs9_messageDigest, -1);
    if (digestAttribute < 0 ||
        X509at_get_attr_by_NID(signer->auth_attr, NID_pkcs9_messageDigest, digestAttribute) >= 0 ||
        X509_ATTRIBUTE_count(X509at_get_attr(signer->auth_attr, digestAttribute)) != 1) {
        problem = QStringLiteral("the message digest attribute must appear once with one value");
        return false;
    }
    const ASN1_TYPE* stated = PKCS7_get_signed_attribute(signer, NID_pkcs9_messageDigest);
    const QByteArray digest =
        opensslDigest(md, reinterpret_cast<const unsigned char*>(content.data()), content.size());
    if (!stated || stated->type != V_ASN1_OCTET_STRING || digest.isEmpty() ||
        QByteArrayView(stated->value.octet_string->data, stated->value.octet_string->length) !=
            QByteArrayView(digest)) {
        problem = QStringLiteral("message digest mismatch");
        return false;
    }

    // The signature covers the authenticated attributes encoded as a SET.
    unsigned char* attributes = nullptr;
    const int length = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(signer->auth_attr), &attributes,
                                     ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
    MdCtxPtr ctx(EVP_MD_CTX_new());
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    const bool ok =
        length > 0 && ctx && key &&
        EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) == 1 &&
        EVP_DigestVerify(ctx.get(), signer->enc_digest->data, size_t(signer->enc_digest->length),
                         attributes, size_t(length)) == 1;
    OPENSSL_free(attributes);
    takeOpenSslError();
    if (!ok)
        problem = QStringLiteral("bad signature");
    return ok;
}

namespace {

constexpr int kMinimumRsaDsaBits = 1024;

QString certificateName(const X509* certificate) {
    char buffer[256];
    X509_NAME_oneline(X509_get_subject_name(certificate), buffer, int(sizeof buffer));
    return QString::fromUtf8(buffer);
}

bool isSelfIssuedAnchor(const STACK_OF(X509) * chain, int index) {
    X509* certificate = sk_X509_value(chain, index);
    return index == sk_X509_num(chain) - 1 &&
           X509_check_issued(certificate, certificate) == X509_V_OK;
}

} // namespace

QString weakCertificateProblem(const STACK_OF(X509) * chain) {
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        X509* certificate = sk_X509_value(chain, i);
        // The digest the signature uses, RSA-PSS parameters included.
        int digest = NID_undef;
        if (!isSelfIssuedAnchor(chain, i) &&
            X509_get_signature_info(certificate, &digest, nullptr, nullptr, nullptr) == 1 &&
            (digest == NID_md5 || digest == NID_md4 || digest == NID_md2))
            return QStringLiteral("a certificate is signed with the broken %1 digest: %2")
                .arg(QString::fromLatin1(OBJ_nid2sn(digest)), certificateName(certificate));
        EVP_PKEY* key = X509_get0_pubkey(certificate);
        const int type = key ? EVP_PKEY_get_base_id(key) : NID_undef;
        if ((type == EVP_PKEY_RSA || type == EVP_PKEY_RSA_PSS || type == EVP_PKEY_DSA) &&
            EVP_PKEY_get_bits(key) < kMinimumRsaDsaBits)
            return QStringLiteral("a certificate has a key of only %1 bits: %2")
                .arg(EVP_PKEY_get_bits(key))
                .arg(certificateName(certificate));
    }
    return {};
}
