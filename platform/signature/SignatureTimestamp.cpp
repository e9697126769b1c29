#include "platform/signature/SignatureTimestamp.h"

#include "platform/signature/OpenSslHandles.h"
#include "platform/signature/SignerInfo.h"

#include <openssl/objects.h>

namespace {

// Unsigned attribute of an Authenticode signer that holds an RFC 3161 timestamp token.
constexpr const char* kRfc3161TimestampOid = "1.3.6.1.4.1.311.3.3.1";

// The DER value of the first unsigned attribute of `signer` with the type `oid`, when that
// value is a SEQUENCE.
const ASN1_STRING* unsignedAttribute(const PKCS7_SIGNER_INFO* signer, const ASN1_OBJECT* type) {
    const STACK_OF(X509_ATTRIBUTE)* attributes = signer->unauth_attr;
    for (int i = 0; i < X509at_get_attr_count(attributes); ++i) {
        X509_ATTRIBUTE* attribute = X509at_get_attr(attributes, i);
        if (OBJ_cmp(X509_ATTRIBUTE_get0_object(attribute), type) != 0)
            continue;
        const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
        if (value && value->type == V_ASN1_SEQUENCE)
            return value->value.sequence;
        return nullptr;
    }
    return nullptr;
}

SignatureTimestamp failed(const QString& problem) {
    SignatureTimestamp result;
    result.present = true;
    result.problem = problem;
    return result;
}

// The chain of a time-stamping authority's certificate at the time it vouches for, built in
// `chain`: empty when it is trusted for time stamping and strong enough; "out of memory";
// otherwise `untrusted` is set and the text says why.
QString tsaChainProblem(StoreCtxPtr& chain, X509_STORE* store, X509* tsa, STACK_OF(X509) * others,
                        qint64 time, bool& untrusted) {
    untrusted = false;
    chain.reset(X509_STORE_CTX_new());
    if (!chain || X509_STORE_CTX_init(chain.get(), store, tsa, others) != 1)
        return QStringLiteral("out of memory");
    X509_STORE_CTX_set_purpose(chain.get(), X509_PURPOSE_TIMESTAMP_SIGN);
    X509_STORE_CTX_set_time(chain.get(), 0, time_t(time));
    untrusted = true;
    if (X509_verify_cert(chain.get()) != 1) {
        const int error = X509_STORE_CTX_get_error(chain.get());
        takeOpenSslError();
        return QString::fromUtf8(X509_verify_cert_error_string(error));
    }
    untrusted = false;
    return {};
}

SignatureTimestamp verifiedAt(qint64 time) {
    SignatureTimestamp result;
    result.present = true;
    result.verified = true;
    result.time = time;
    return result;
}

// The token's TSTInfo, decoded whole from its encapsulated content.
TstInfoPtr tokenInfo(CMS_ContentInfo* token) {
    ASN1_OCTET_STRING** content = CMS_get0_content(token);
    if (!content || !*content)
        return {};
    const unsigned char* p = (*content)->data;
    TstInfoPtr info(d2i_TS_TST_INFO(nullptr, &p, (*content)->length));
    if (p != (*content)->data + (*content)->length)
        return {};
    return info;
}

// Whether the token vouches for the primary signer's signature value: its message imprint is
// that value's digest, with a digest that is not broken.
bool imprintMatches(TS_TST_INFO* info, const PKCS7_SIGNER_INFO* signer) {
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info);
    const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
    const EVP_MD* md = EVP_get_digestbyobj(algorithm->algorithm);
    if (!md || EVP_MD_get_type(md) == NID_md5 || EVP_MD_get_type(md) == NID_md4)
        return false;
    const ASN1_OCTET_STRING* stated = TS_MSG_IMPRINT_get_msg(imprint);
    const QByteArray digest =
        opensslDigest(md, signer->enc_digest->data, signer->enc_digest->length);
    return !digest.isEmpty() &&
           QByteArrayView(stated->data, stated->length) == QByteArrayView(digest);
}

// The ESS signing-certificate attribute (either version) of the token's signer must name the
// certificate that signed it.
bool signingCertificateMatches(CMS_SignerInfo* tokenSigner, const STACK_OF(X509) * chain) {
    const auto* v1 = static_cast<const ASN1_STRING*>(CMS_signed_get0_data_by_OBJ(
        tokenSigner, OBJ_nid2obj(NID_id_smime_aa_signingCertificate), -3, V_ASN1_SEQUENCE));
    const auto* v2 = static_cast<const ASN1_STRING*>(CMS_signed_get0_data_by_OBJ(
        tokenSigner, OBJ_nid2obj(NID_id_smime_aa_signingCertificateV2), -3, V_ASN1_SEQUENCE));
    EssSigningCertPtr first;
    EssSigningCertV2Ptr second;
    if (v1) {
        const unsigned char* p = v1->data;
        first.reset(d2i_ESS_SIGNING_CERT(nullptr, &p, v1->length));
    }
    if (v2) {
        const unsigned char* p = v2->data;
        second.reset(d2i_ESS_SIGNING_CERT_V2(nullptr, &p, v2->length));
    }
    if ((v1 && !first) || (v2 && !second))
        return false;
    return OSSL_ESS_check_signing_certs(first.get(), second.get(), chain, 1) > 0;
}

// Decodes an RFC 3161 token as CMS, which reads every kind of certificate its certificate set
// may hold (time-stamping services put attribute certificates there).
CmsPtr decodeToken(const ASN1_STRING* value) {
    const unsigned char* p = value->data;
    CmsPtr token(d2i_CMS_ContentInfo(nullptr, &p, value->length));
    if (!token || p != value->data + value->length ||
        OBJ_obj2nid(CMS_get0_type(token.get())) != NID_pkcs7_signed ||
        OBJ_obj2nid(CMS_get0_eContentType(token.get())) != NID_id_smime_ct_TSTInfo)
        return {};
    return token;
}

// The token's signature over its TSTInfo, and the certificate that made it (found among the
// token's certificates and the signature's); null when it does not verify.
X509* tokenSignerCertificate(CMS_ContentInfo* token, STACK_OF(X509) * extraCertificates) {
    if (sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(token)) != 1 ||
        CMS_verify(token, extraCertificates, nullptr, nullptr, nullptr,
                   CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1)
        return nullptr;
    X509* certificate = nullptr;
    CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(token), 0), nullptr,
                             &certificate, nullptr, nullptr);
    return certificate;
}

SignatureTimestamp checkRfc3161(const ASN1_STRING* value, PKCS7* signature,
                                const PKCS7_SIGNER_INFO* signer, X509_STORE* store, qint64 now) {
    CmsPtr token = decodeToken(value);
    const TstInfoPtr info = token ? tokenInfo(token.get()) : TstInfoPtr();
    // The time is read first so that the TSA's chain can be checked as of then; it is used only
    // once the token has verified.
    qint64 time = 0;
    if (!info || !asn1TimeToEpoch(TS_TST_INFO_get_time(info.get()), time))
        return failed(QStringLiteral("malformed RFC 3161 timestamp"));
    if (TS_TST_INFO_get_version(info.get()) != 1)
        return failed(QStringLiteral("timestamp does not verify: unsupported TSTInfo version"));
    if (time > now)
        return failed(QStringLiteral("timestamp lies in the future"));
    if (!imprintMatches(info.get(), signer))
        return failed(QStringLiteral("timestamp does not verify: it is for another signature"));

    // The certificates to build the TSA's path from: the token's own and the signature's.
    OwnedStackPtr untrusted(CMS_get1_certs(token.get()));
    if (!untrusted)
        untrusted.reset(sk_X509_new_null());
    for (int i = 0; untrusted && i < sk_X509_num(signature->d.sign->cert); ++i) {
        X509* certificate = sk_X509_value(signature->d.sign->cert, i);
        if (X509_up_ref(certificate) != 1 || sk_X509_push(untrusted.get(), certificate) <= 0) {
            X509_free(certificate);
            return failed(QStringLiteral("out of memory"));
        }
    }
    if (!untrusted)
        return failed(QStringLiteral("out of memory"));
    X509* tsa = tokenSignerCertificate(token.get(), untrusted.get());
    if (!tsa)
        return failed(QStringLiteral("timestamp does not verify: %1").arg(takeOpenSslError()));

    StoreCtxPtr chain;
    bool notTrusted = false;
    if (const QString problem =
            tsaChainProblem(chain, store, tsa, untrusted.get(), time, notTrusted);
        !problem.isEmpty())
        return failed(notTrusted ? QStringLiteral("timestamp does not verify: the TSA's "
                                                  "certificate is not trusted: %1")
                                       .arg(problem)
                                 : problem);
    const STACK_OF(X509)* path = X509_STORE_CTX_get0_chain(chain.get());
    const QString weak = weakCertificateProblem(path);
    if (!weak.isEmpty())
        return failed(QStringLiteral("timestamp does not verify: %1").arg(weak));
    if (!signingCertificateMatches(sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(token.get()), 0),
                                   path)) {
        takeOpenSslError();
        return failed(QStringLiteral("timestamp does not verify: its signing-certificate "
                                     "attribute does not name its signer"));
    }
    return verifiedAt(time);
}

SignatureTimestamp checkCountersignature(const ASN1_STRING* value, PKCS7* signature,
                                         const PKCS7_SIGNER_INFO* signer, X509_STORE* store,
                                         qint64 now) {
    const unsigned char* p = value->data;
    SignerInfoPtr counter(d2i_PKCS7_SIGNER_INFO(nullptr, &p, value->length));
    if (!counter || !counter->issuer_and_serial || !counter->digest_alg || !counter->enc_digest)
        return failed(QStringLiteral("malformed countersignature"));
    X509* tsa =
        X509_find_by_issuer_and_serial(signature->d.sign->cert, counter->issuer_and_serial->issuer,
                                       counter->issuer_and_serial->serial);
    if (!tsa)
        return failed(QStringLiteral("the countersignature's certificate is missing"));

    const ASN1_TYPE* signingTime = PKCS7_get_signed_attribute(counter.get(), NID_pkcs9_signingTime);
    qint64 time = 0;
    if (!signingTime ||
        (signingTime->type != V_ASN1_UTCTIME && signingTime->type != V_ASN1_GENERALIZEDTIME) ||
        !asn1TimeToEpoch(signingTime->value.utctime, time))
        return failed(QStringLiteral("countersignature without a valid time"));
    if (time > now)
        return failed(QStringLiteral("timestamp lies in the future"));
    // The countersignature signs the primary signer's signature value.
    QString problem;
    if (!verifySignerInfo(counter.get(), tsa,
                          QByteArrayView(signer->enc_digest->data, signer->enc_digest->length),
                          problem))
        return failed(QStringLiteral("the countersignature does not verify: %1").arg(problem));

    StoreCtxPtr chain;
    bool notTrusted = false;
    if (const QString chainProblem =
            tsaChainProblem(chain, store, tsa, signature->d.sign->cert, time, notTrusted);
        !chainProblem.isEmpty())
        return failed(notTrusted
                          ? QStringLiteral("the countersignature's certificate is not trusted: %1")
                                .arg(chainProblem)
                          : chainProblem);
    const QString weak = weakCertificateProblem(X509_STORE_CTX_get0_chain(chain.get()));
    if (!weak.isEmpty())
        return failed(
            QStringLiteral("the countersignature's certificate is not trusted: %1").arg(weak));
    return verifiedAt(time);
}

} // namespace

SignatureTimestamp checkSignatureTimestamp(PKCS7* signature, PKCS7_SIGNER_INFO* signer,
                                           X509_STORE* store, qint64 now) {
    AsnObjectPtr rfc3161(OBJ_txt2obj(kRfc3161TimestampOid, 1));
    if (const ASN1_STRING* token = unsignedAttribute(signer, rfc3161.get()))
        return checkRfc3161(token, signature, signer, store, now);
    if (const ASN1_STRING* counter =
            unsignedAttribute(signer, OBJ_nid2obj(NID_pkcs9_countersignature)))
        return checkCountersignature(counter, signature, signer, store, now);
    return {};
}

bool isTimestampToken(const ASN1_STRING* value) {
    CmsPtr token = decodeToken(value);
    const bool ok = token && tokenInfo(token.get());
    takeOpenSslError();
    return ok;
}

bool isCountersignature(const ASN1_STRING* value) {
    const unsigned char* p = value->data;
    SignerInfoPtr counter(d2i_PKCS7_SIGNER_INFO(nullptr, &p, value->length));
    takeOpenSslError();
    return counter && p == value->data + value->length;
}
