#pragma once

#include <QString>
#include <memory>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/ess.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

// OpenSSL objects owned by std::unique_ptr, each with its own free function.
template <typename T, void (*Free)(T*)> struct OpenSslDeleter {
    void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using OpenSslPtr = std::unique_ptr<T, OpenSslDeleter<T, Free>>;

inline void freeBio(BIO* bio) {
    BIO_free_all(bio);
}
// A stack that borrows its certificates from another object.
inline void freeBorrowedStack(STACK_OF(X509) * stack) {
    sk_X509_free(stack);
}

using BioPtr = OpenSslPtr<BIO, freeBio>;
using Pkcs7Ptr = OpenSslPtr<PKCS7, PKCS7_free>;
using SignerInfoPtr = OpenSslPtr<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>;
using X509SigPtr = OpenSslPtr<X509_SIG, X509_SIG_free>;
using StorePtr = OpenSslPtr<X509_STORE, X509_STORE_free>;
using StoreCtxPtr = OpenSslPtr<X509_STORE_CTX, X509_STORE_CTX_free>;
using BorrowedStackPtr = OpenSslPtr<STACK_OF(X509), freeBorrowedStack>;
using MdCtxPtr = OpenSslPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using TsVerifyCtxPtr = OpenSslPtr<TS_VERIFY_CTX, TS_VERIFY_CTX_free>;
using TstInfoPtr = OpenSslPtr<TS_TST_INFO, TS_TST_INFO_free>;
using AsnObjectPtr = OpenSslPtr<ASN1_OBJECT, ASN1_OBJECT_free>;
using CmsPtr = OpenSslPtr<CMS_ContentInfo, CMS_ContentInfo_free>;
using EssSigningCertPtr = OpenSslPtr<ESS_SIGNING_CERT, ESS_SIGNING_CERT_free>;
using EssSigningCertV2Ptr = OpenSslPtr<ESS_SIGNING_CERT_V2, ESS_SIGNING_CERT_V2_free>;
// A stack that owns its certificates.
inline void freeOwningStack(STACK_OF(X509) * stack) {
    sk_X509_pop_free(stack, X509_free);
}
using OwnedStackPtr = OpenSslPtr<STACK_OF(X509), freeOwningStack>;

// The most recent error in OpenSSL's error queue as text (with its detail, such as a certificate
// verification error), and an empty queue afterwards.
QString takeOpenSslError();

// The digest of `data` with `md`; empty on failure.
QByteArray opensslDigest(const EVP_MD* md, const unsigned char* data, qint64 length);

// Seconds since the epoch of an ASN.1 time; false when it cannot be read.
bool asn1TimeToEpoch(const ASN1_TIME* time, qint64& seconds);

// An object identifier in dotted form.
QString objectIdText(const ASN1_OBJECT* object);
