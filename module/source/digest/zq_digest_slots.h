// The export-table slots of digest contexts (zq_digest_slots.cpp): 27 to 32.
// MAC contexts are zq_mac_slots.h, PBKDF2 zq_pbkdf2.h. Each returns a result
// code.
#pragma once

#include "zqmod.h"

extern "C" {

ZQ_RESULT CryptoDigestCreate(uint32_t family, uint32_t bits, void* buffer, uint32_t* size,
                             ZqDigestContext** out) noexcept;
ZQ_RESULT CryptoDigestReset(ZqDigestContext* ctx) noexcept;
ZQ_RESULT CryptoDigestDestroy(ZqDigestContext* ctx) noexcept;
ZQ_RESULT CryptoDigestUpdate(ZqDigestContext* ctx, const void* data, uint32_t length) noexcept;
ZQ_RESULT CryptoDigestFinal(ZqDigestContext* ctx, void* out, uint32_t outLength) noexcept;
ZQ_RESULT CryptoDigestGetInfo(ZqDigestContext* ctx, uint32_t selector, uint32_t* value) noexcept;

}  // extern "C"
