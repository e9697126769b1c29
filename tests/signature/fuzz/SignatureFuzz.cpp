// libFuzzer target: the PE headers, the certificate table and everything the signature check
// does with the PKCS#7 inside, on arbitrary bytes. Built and run by run.sh, not by ctest.
#include "platform/PeImage.h"
#include "platform/SignatureVerifier.h"

#include <cstddef>
#include <cstdint>
#include <openssl/evp.h>

namespace {

const AuthenticodeVerifier& verifier() {
    static const AuthenticodeVerifier instance = [] {
        SignatureVerifierOptions options;
        options.useSystemStore = false;
        options.extraAnchorsPem = qgetenv("NVR_FUZZ_ANCHORS_PEM_TEXT");
        return AuthenticodeVerifier(options);
    }();
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView file(data, qsizetype(size));
    const PeImage image = PeImage::parse(file);
    if (image.isValid()) {
        (void)image.imageHash(EVP_sha256());
        if (image.hasSignature() &&
            (image.signature().data() < file.data() ||
             image.signature().data() + image.signature().size() > file.data() + file.size()))
            __builtin_trap(); // the signature must lie inside the file
    }
    const SignatureVerdict verdict = verifier().verifyImage(file);
    static const bool withoutAnchors = qgetenv("NVR_FUZZ_ANCHORS_PEM_TEXT").isEmpty();
    if (verdict.verified && withoutAnchors)
        __builtin_trap(); // nothing verifies without a trust anchor
    return 0;
}
