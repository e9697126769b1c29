#pragma once

#include <QString>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

// The timestamp countersignature of an Authenticode signer: an RFC 3161 token, or the older
// PKCS#9 countersignature. Its time is only reported once the countersignature and its signer's
// chain have verified.
struct SignatureTimestamp {
    bool present = false;  // the signer carries a countersignature of either form
    bool verified = false; // it verified; `time` holds the moment it vouches for
    qint64 time = 0;       // seconds since the epoch
    QString problem;       // why a present countersignature did not verify
};

// Checks the countersignature of `signer` (the primary signer of `signature`) against `store`.
// A time later than `now` is not accepted.
SignatureTimestamp checkSignatureTimestamp(PKCS7* signature, PKCS7_SIGNER_INFO* signer,
                                           X509_STORE* store, qint64 now);

// Whether the DER `value` of an unsigned attribute decodes, whole, as what the attribute's type
// says it holds: an RFC 3161 timestamp token (a CMS SignedData over a TSTInfo), or a PKCS #9
// countersignature (a SignerInfo). Nothing is verified here.
bool isTimestampToken(const ASN1_STRING* value);
bool isCountersignature(const ASN1_STRING* value);
