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
