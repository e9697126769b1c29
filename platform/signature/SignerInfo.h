#pragma once

#include <QByteArrayView>
#include <QString>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

// Checks one PKCS#7 SignerInfo over `content` with the public key of `certificate`: its one
// messageDigest attribute (with one value) must be the digest of `content`, and its signature must
// verify over the DER encoding of its authenticated attributes (which Authenticode always has). On
// failure `problem` says why.
bool verifySignerInfo(const PKCS7_SIGNER_INFO* signer, X509* certificate, QByteArrayView content,
                      QString& problem);

// Why a verified certificate path is too weak to rely on, or empty when it is not: a certificate
// signed with MD2, MD4 or MD5, or an RSA or DSA key under 1024 bits, anywhere in `chain` (the
// signer first). The self-signature of the trust anchor that ends the path is not relied on and
// is not judged; its key is.
QString weakCertificateProblem(const STACK_OF(X509) * chain);
