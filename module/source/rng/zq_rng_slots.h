// The export-table slots of RNG contexts (zq_rng_slots.cpp): 33 to 38, each
// holding one generator in a caller buffer. Key generation (18) is
// zq_cipher_generate_key.h. Each returns a result code.
#pragma once

#include "zqmod.h"

extern "C" {

ZQ_RESULT CryptoRngCreate(uint32_t rngType, uint32_t bits, const void* entropy, uint32_t entropyLength,
                          const void* nonce, uint32_t nonceLength, const void* personalization,
                          uint32_t personalizationLength, void* buffer, uint32_t* size, ZqRngContext** out) noexcept;
ZQ_RESULT CryptoRngGetLimits(uint32_t rngType, uint32_t bits, RngLimits* limits) noexcept;
ZQ_RESULT CryptoRngReseed(ZqRngContext* ctx, const void* entropy, uint32_t entropyLength,
                          const void* additionalInput, uint32_t additionalInputLength) noexcept;
ZQ_RESULT CryptoRngDestroy(ZqRngContext* ctx) noexcept;
ZQ_RESULT CryptoRngGenerate(ZqRngContext* ctx, const void* additionalInput, uint32_t additionalInputLength,
                            uint32_t outLength, void* out, uint32_t* remaining) noexcept;
ZQ_RESULT CryptoRngGetInfo(ZqRngContext* ctx, uint32_t selector, uint32_t* value) noexcept;

}  // extern "C"
