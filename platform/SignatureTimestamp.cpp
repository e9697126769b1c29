#include "platform/SignatureTimestamp.h"

#include "platform/OpenSslHandles.h"
#include "platform/SignerInfo.h"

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

SignatureTimestamp verifiedAt(qint64 time) {
    SignatureTimestamp result;
    result.present = true;
    result.verified = true;
    result.time = time;
    return result;
}

SignatureTimestamp checkRfc3161(const ASN1_STRING* value, PKCS7* signature,
                                const PKCS7_SIGNER_INFO* signer, X509_STORE* store, qint64 now) {
    const unsigned char* p = value->data;
    Pkcs7Ptr token(d2i_PKCS7(nullptr, &p, value->length));
    if (!token || !PKCS7_type_is_signed(token.get()))
        return failed(QStringLiteral("malformed RFC 3161 timestamp"));
    // The time is read first so that the TSA's chain can be checked as of then; it is used only
    // once the token has verified.
    TstInfoPtr info(PKCS7_to_TS_TST_INFO(token.get()));
    qint64 time = 0;
    if (!info || !asn1TimeToEpoch(TS_TST_INFO_get_time(info.get()), time))
        return failed(QStringLiteral("malformed RFC 3161 timestamp"));
    if (time > now)
        return failed(QStringLiteral("timestamp lies in the future"));

    X509_VERIFY_PARAM* param = X509_STORE_get0_param(store);
    X509_VERIFY_PARAM_set_time(param, time_t(time));
    TsVerifyCtxPtr ctx(TS_VERIFY_CTX_new());
    BIO* data = BIO_new_mem_buf(signer->enc_digest->data, signer->enc_digest->length);
    if (!ctx || !data || X509_STORE_up_ref(store) != 1) {
        BIO_free(data);
        X509_VERIFY_PARAM_clear_flags(param, X509_V_FLAG_USE_CHECK_TIME);
        return failed(QStringLiteral("out of memory"));
    }
    // The context owns what is handed to it.
    TS_VERIFY_CTX_set_store(ctx.get(), store);
    TS_VERIFY_CTX_set_data(ctx.get(), data);
    if (signature->d.sign->cert)
        TS_VERIFY_CTX_set_certs(ctx.get(), X509_chain_up_ref(signature->d.sign->cert));
    TS_VERIFY_CTX_set_flags(ctx.get(),
                            TS_VFY_VERSION | TS_VFY_SIGNER | TS_VFY_SIGNATURE | TS_VFY_DATA);
    const bool ok = TS_RESP_verify_token(ctx.get(), token.get()) == 1;
    X509_VERIFY_PARAM_clear_flags(param, X509_V_FLAG_USE_CHECK_TIME);
    if (!ok)
        return failed(QStringLiteral("timestamp does not verify: %1").arg(takeOpenSslError()));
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

    StoreCtxPtr chain(X509_STORE_CTX_new());
    if (!chain || X509_STORE_CTX_init(chain.get(), store, tsa, signature->d.sign->cert) != 1)
        return failed(QStringLiteral("out of memory"));
    X509_STORE_CTX_set_purpose(chain.get(), X509_PURPOSE_TIMESTAMP_SIGN);
    X509_STORE_CTX_set_time(chain.get(), 0, time_t(time));
    if (X509_verify_cert(chain.get()) != 1) {
        const int error = X509_STORE_CTX_get_error(chain.get());
        takeOpenSslError();
        return failed(QStringLiteral("the countersignature's certificate is not trusted: %1")
                          .arg(QString::fromUtf8(X509_verify_cert_error_string(error))));
    }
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
