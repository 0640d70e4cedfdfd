// The SHA-3 sponge (FIPS 202, sections 4 and 6.1): absorb whole bytes at the
// rate, pad with the delimited suffix 0x06 and the final 0x80, squeeze the
// output from the first lanes. The state area carries no alignment promise,
// so every call moves the state into an aligned local and back.
#include "zq_sha3.h"

#include <cstring>

#include "zq_keccak.h"
#include "zq_wipe.h"

namespace zq {
namespace digest {
namespace sha3 {
namespace {

constexpr uint8_t kSuffix = 0x06;

int InitWith(void* area, uint32_t outputBits) {
    State s;
    std::memset(&s, 0, sizeof s);
    s.rateBits = 1600 - 2 * outputBits;
    s.outputBits = outputBits;
    s.suffix = kSuffix;
    std::memcpy(area, &s, sizeof s);
    return 1;
}

}  // namespace

int Init224(void* state) { return InitWith(state, 224); }
int Init256(void* state) { return InitWith(state, 256); }
int Init384(void* state) { return InitWith(state, 384); }
int Init512(void* state) { return InitWith(state, 512); }

int Update(void* area, const void* data, size_t length) {
    if (length == 0) return 1;
    if (static_cast<uint64_t>(length) > UINT64_MAX / 8) return 0;  // the bit count must fit in 64 bits
    if (data == nullptr) return 0;
    State s;
    std::memcpy(&s, area, sizeof s);
    const uint32_t rate = s.rateBits / 8;
    if (s.squeezing != 0 || rate == 0 || rate > 168 || rate % 8 != 0 || s.position >= rate) {
        ZQ_wipe(&s, sizeof s);
        return 0;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(s.lanes);
    // Finish a started block byte by byte.
    if (s.position != 0) {
        while (length != 0 && s.position < rate) {
            bytes[s.position++] ^= *p++;
            --length;
        }
        if (s.position == rate) {
            keccak::Permute(s.lanes);
            s.position = 0;
        }
    }
    // Whole blocks straight from the input.
    const size_t taken = keccak::AbsorbBlocks(s.lanes, p, length, rate);
    p += taken;
    length -= taken;
    while (length != 0) {
        bytes[s.position++] ^= *p++;
        --length;
    }
    std::memcpy(area, &s, sizeof s);
    ZQ_wipe(&s, sizeof s);
    return 1;
}

int Final(void* area, unsigned char* out) {
    State s;
    std::memcpy(&s, area, sizeof s);
    const uint32_t rate = s.rateBits / 8;
    if (s.squeezing != 0 || rate == 0 || rate > 168 || s.position >= rate || s.outputBits / 8 > rate) {
        ZQ_wipe(&s, sizeof s);
        return 0;
    }
    uint8_t* bytes = reinterpret_cast<uint8_t*>(s.lanes);
    bytes[s.position] ^= s.suffix;
    bytes[rate - 1] ^= 0x80;
    keccak::Permute(s.lanes);
    s.squeezing = 1;
    s.position = 0;
    std::memcpy(out, bytes, s.outputBits / 8);
    std::memcpy(area, &s, sizeof s);
    ZQ_wipe(&s, sizeof s);
    return 1;
}

}  // namespace sha3
}  // namespace digest
}  // namespace zq
