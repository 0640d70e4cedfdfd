// Slot 18, CryptoCipherGenerateKey: keySize bytes from the caller's RNG
// context (through the RNG generate slot, which validates the context), then
// the strength rule zeroes all but the last 7 bytes of every key piece, so a
// generated key always passes the check of SetKey. It lives with the
// generators, which it draws from; the cipher table only says how long a key is.
#include "zq_cipher_generate_key.h"

#include "symmetric/zq_cipher_lookup.h"
#include "symmetric/zq_cipher_traits.h"
#include "zq_guard.h"
#include "zq_key_strength.h"
#include "zq_rng_context.h"
#include "zq_rng_slots.h"

extern "C" ZQ_RESULT CryptoCipherGenerateKey(uint32_t algorithm, uint32_t mode, uint32_t keyBits, ZqRngContext* rng,
                                             void* out, uint32_t* length) noexcept {
    ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    if (length == nullptr) return ZQ_E_INVALID_ARG;
    const zq::symmetric::CipherFactoryEntry* entry = zq::symmetric::ZQ_cipher_lookup(algorithm, mode, keyBits);
    if (entry == nullptr) return ZQ_E_INVALID_ARG;
    const zq::symmetric::CipherTraits& traits = *entry->traits;
    const uint32_t keySize = traits.keySize;
    // The key length is written back whatever the outcome: never into the generator.
    if (rng != nullptr && zq::rng::ContextTouches(rng, length, sizeof *length)) return ZQ_E_INVALID_ARG;
    if (out == nullptr || *length < keySize) {
        *length = keySize;
        return ZQ_E_BUFFER_TOO_SMALL;
    }
    if (rng == nullptr) return ZQ_E_INVALID_ARG;
    r = CryptoRngGenerate(rng, nullptr, 0, keySize, out, nullptr);
    if (zq::Failed(r)) return r;
    r = zq::LimitKeyStrength(traits.mode == zq::symmetric::kModeXts ? 2 : 1, keySize, out);
    if (zq::Failed(r)) return r;
    *length = keySize;
    return ZQ_S_OK;
}
