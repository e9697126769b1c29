// libFuzzer target: the PE headers, the certificate table and everything the signature check
// does with the PKCS#7 inside, on arbitrary bytes. Built and run by run.sh, not by ctest.
#include "platform/signature/PeImage.h"
#include "platform/signature/SignatureVerifier.h"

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
    const MemoryPeSource source(file);
    const PeImage image = PeImage::parse(source);
    if (image.readFailed())
        __builtin_trap(); // every read stays inside the file
    if (image.isValid()) {
        if (image.imageHash(EVP_sha256()).isEmpty() || image.readFailed())
            __builtin_trap();
        if (image.hasSignature() &&
            (image.certificateTableOffset() + image.certificateTableSize() != file.size() ||
             image.signature().size() > image.certificateTableSize()))
            __builtin_trap(); // the signature lies inside the table at the file's end
    }
    const SignatureVerdict verdict = verifier().verifyImage(file);
    static const bool withoutAnchors = qgetenv("NVR_FUZZ_ANCHORS_PEM_TEXT").isEmpty();
    if (verdict.verified && withoutAnchors)
        __builtin_trap(); // nothing verifies without a trust anchor
    return 0;
}
