// Slot 20: PBKDF2 (RFC 8018, 5.2) with HMAC on the caller's MAC context as the PRF,
// then the key-strength limit on the output. The context ends exactly as a
// derivation driven step by step through the MAC slots leaves it: keyed with
// the password, its working state finished, the context finished. The first
// U of each block runs through the MAC record; the further iterations run on
// the compression function from the keyed inner and outer states.
#include "zq_pbkdf2.h"

#include <cstring>

#include "zq_context.h"
#include "zq_guard.h"
#include "zq_hmac_iterate.h"
#include "zq_key_strength.h"
#include "zq_mac_context.h"
#include "zq_mac_slots.h"
#include "zq_record_access.h"
#include "zq_wipe.h"

namespace {

constexpr uint32_t kMaxCount = 0x7FFFFFFFu;
// The largest algorithm state area of a MAC's digest (SHA-384, SHA-512).
constexpr uint32_t kMaxArea = 224;

// U_j = PRF(P, U_{j-1}) through the record, for methods without a direct form.
int IterateThroughRecord(ZQ_HMAC_CTX* h, unsigned char* u, unsigned char* t, uint32_t n, uint32_t rounds) {
    const uint32_t hLen = h->md->md_size;
    for (uint32_t j = 0; j < rounds; ++j) {
        if (!ZQ_hmac_restart(h) || !ZQ_hmac_update(h, u, hLen) || !ZQ_hmac_final(h, u, nullptr)) return 0;
        for (uint32_t k = 0; k < n; ++k) t[k] ^= u[k];
    }
    return 1;
}

// ZQ_pbkdf2_hmac: T_1 || T_2 || ... into out, hLen bytes per block, the last one cut.
ZQ_RESULT ZQ_pbkdf2_hmac(ZqMacContext* mac, const void* password, uint32_t passwordLength, const void* salt,
                         uint32_t saltLength, uint32_t iterations, unsigned char* out, uint32_t outLength) {
    void* where = nullptr;
    if (zq::Failed(zq::digest::mac::Open(mac, &where))) return ZQ_E_INVALID_ARG;
    zq::RecordAccess<ZQ_HMAC_CTX> record(where);
    ZQ_HMAC_CTX* h = record.get();
    const uint32_t hLen = h->md->md_size;
    // Keyed with the password once; a null password keeps the context's key.
    const int keyed = password == nullptr ? ZQ_hmac_restart(h)
                                          : ZQ_hmac_init(h, password, static_cast<int>(passwordLength));
    if (!keyed) return ZQ_E_CRYPTO_FAILED;
    zq::digest::mac::SetState(mac, zq::kCtxFresh);
    // The salt is absorbed once, before any output is written: the working
    // state after it is kept and each block starts from a copy. So an output
    // that overlaps the salt (or the password, read only by the keying above)
    // still gets the derivation of the caller's inputs.
    const uint32_t areaSize = h->md->ctx_size;
    unsigned char salted[kMaxArea];
    if (areaSize > sizeof salted || h->md_ctx.md_data == nullptr) return ZQ_E_CRYPTO_FAILED;
    if (saltLength != 0 && !ZQ_hmac_update(h, salt, saltLength)) return ZQ_E_CRYPTO_FAILED;
    std::memcpy(salted, h->md_ctx.md_data, areaSize);
    unsigned char u[ZQ_MD_MAX_SIZE];
    ZQ_RESULT result = ZQ_S_OK;
    uint32_t done = 0;
    for (uint32_t i = 1; done < outLength; ++i) {
        const uint32_t n = outLength - done < hLen ? outLength - done : hLen;
        const unsigned char index[4] = {static_cast<unsigned char>(i >> 24), static_cast<unsigned char>(i >> 16),
                                        static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
        // U_1 = PRF(P, S || INT(i)); every block after the first restarts from the salted state.
        if (i > 1) std::memcpy(h->md_ctx.md_data, salted, areaSize);
        if (!ZQ_hmac_update(h, index, 4) || !ZQ_hmac_final(h, u, nullptr)) {
            result = ZQ_E_CRYPTO_FAILED;
            break;
        }
        zq::digest::mac::SetState(mac, zq::kCtxFinished);
        std::memcpy(out + done, u, n);
        if (iterations > 1 && !ZQ_hmac_iterate(h, u, out + done, n, iterations - 1) &&
            !IterateThroughRecord(h, u, out + done, n, iterations - 1)) {
            result = ZQ_E_CRYPTO_FAILED;
            break;
        }
        done += n;
    }
    ZQ_wipe(u, sizeof u);
    ZQ_wipe(salted, sizeof salted);
    return result;
}

}  // namespace

extern "C" ZQ_RESULT CryptoPbkdf2Derive(ZqMacContext* mac, const void* password, uint32_t passwordLength,
                                        const void* salt, uint32_t saltLength, uint32_t iterations, void* out,
                                        uint32_t outLength) noexcept {
    ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    if (mac == nullptr || out == nullptr || (password == nullptr && passwordLength != 0) ||
        (salt == nullptr && saltLength != 0) || iterations == 0 || outLength == 0) {
        return ZQ_E_INVALID_ARG;
    }
    uint32_t family = 0, bits = 0;
    r = CryptoMacGetInfo(mac, ZQ_MAC_INFO_FAMILY, &family);
    if (zq::Failed(r)) return r;
    if (family != ZQ_DIGEST_SHA1 && family != ZQ_DIGEST_SHA2) return ZQ_E_INVALID_ARG;
    r = CryptoMacGetInfo(mac, ZQ_MAC_INFO_BITS, &bits);
    if (zq::Failed(r)) return r;
    // The MAC context is rewritten throughout: no input or the output may lie in it.
    if (zq::digest::mac::Touches(mac, password, passwordLength) || zq::digest::mac::Touches(mac, salt, saltLength) ||
        zq::digest::mac::Touches(mac, out, outLength)) {
        return ZQ_E_INVALID_ARG;
    }
    if (passwordLength > kMaxCount || saltLength > kMaxCount || iterations > kMaxCount || outLength > kMaxCount) {
        return ZQ_E_INVALID_ARG;
    }
    r = ZQ_pbkdf2_hmac(mac, password, passwordLength, salt, saltLength, iterations, static_cast<unsigned char*>(out),
                       outLength);
    if (zq::Failed(r)) return r;
    return zq::LimitKeyStrength(1, outLength, out);
}
