#!/usr/bin/env bash
# Builds the signature fuzz target with clang-14 (libFuzzer, AddressSanitizer, UBSan) and runs it
# for a while, seeded with the signed programs of the signature tests.
#   tests/signature/fuzz/run.sh [SECONDS] [SEED_FOLDER]
# SEED_FOLDER defaults to the newest fixture set of a build folder (run the signature tests first).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
seconds="${1:-120}"
seeds="${2:-$(ls -d "$root"/build-*/tests/signature/fixtures/set-* 2>/dev/null | sort | tail -n 1 || true)}"
out="${NVR_FUZZ_DIR:-/tmp/nvr-signature-fuzz}"
mkdir -p "$out/corpus" "$out/gen/platform"

sed -e 's/@NVR_CONFIG_HOST@//' -e 's/@NVR_EXTRA_ANCHORS_PEM@//' -e 's/@NVR_EXPECTED_PUBLISHER@//' \
    "$root/cmake/BuildSettings.h.in" >"$out/gen/BuildSettings.h"
cat >"$out/gen/CompiledAnchors.cpp" <<'CPP'
#include "platform/signature/CompiledAnchors.h"
QByteArray compiledTrustAnchorsPem() { return {}; }
CPP

clang++-14 -std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined \
    -I"$root" -I"$out/gen" $(pkg-config --cflags Qt6Core) \
    "$here/SignatureFuzz.cpp" "$root"/platform/{PeImage,OpenSslHandles,SignerInfo,SignatureTimestamp,SignatureVerifier,ReadOnlyFile}.cpp \
    "$out/gen/CompiledAnchors.cpp" \
    $(pkg-config --libs Qt6Core) -lcrypto -o "$out/signature_fuzz"

if [ -n "$seeds" ] && [ -d "$seeds" ]; then
    cp "$seeds"/*.exe "$out/corpus/" 2>/dev/null || true
    # The test root as anchor lets the fuzzer reach the chain and timestamp checks.
    export NVR_FUZZ_ANCHORS_PEM_TEXT="$(cat "$seeds/root.pem")"
fi
cd "$out"
./signature_fuzz -max_total_time="$seconds" -max_len=32768 -print_final_stats=1 \
    -artifact_prefix="$out/" corpus
