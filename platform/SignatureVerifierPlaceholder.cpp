// Placeholder so the tree builds; the signature work replaces this file.
#include "platform/SignatureVerifier.h"

AuthenticodeVerifier::AuthenticodeVerifier(SignatureVerifierOptions options)
    : m_options(std::move(options)) {}
SignatureVerdict AuthenticodeVerifier::verify(const QString&) {
    return {false, QStringLiteral("signature check not built yet"), {}};
}
SignatureVerifierOptions AuthenticodeVerifier::buildDefaults() { return {}; }
