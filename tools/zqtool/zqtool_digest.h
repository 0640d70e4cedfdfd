// What the digest, HMAC and PBKDF2 subcommands share: algorithm names and
// hashing a byte string through a digest or MAC context.
#pragma once

#include <string>

#include "zqtool.h"

namespace zqtool {

struct DigestAlgo {
    const char* name;  // as users type it: sha256, sha3-256
    uint32_t family;
    uint32_t bits;
};

// Case-insensitive; "sha-256" and "SHA256" both name sha256. Null when unknown.
const DigestAlgo* FindDigest(const std::string& name);
std::string DigestNames();

// Picks the algorithm from -a/--algorithm (default sha256) and prints why not.
const DigestAlgo* TakeDigestOption(Args& args, const char* command);

// Feeds data to an update slot in pieces a u32 length can carry.
template <class Ctx>
ZQ_RESULT UpdateAll(ZQ_RESULT (*update)(Ctx*, const void*, uint32_t), Ctx* ctx, const Bytes& data) {
    size_t at = 0;
    do {
        const size_t piece = std::min<size_t>(data.size() - at, 1u << 20);
        const ZQ_RESULT r = update(ctx, data.data() + at, static_cast<uint32_t>(piece));
        if (ZQ_FAILED(r)) return r;
        at += piece;
    } while (at < data.size());
    return ZQ_S_OK;
}

}  // namespace zqtool
