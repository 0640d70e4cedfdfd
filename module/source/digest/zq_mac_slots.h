// The export-table slots of MAC contexts (zq_mac_slots.cpp): 21 to 26. Each
// returns a result code.
#pragma once

#include "zqmod.h"

extern "C" {

ZQ_RESULT CryptoMacCreate(uint32_t family, uint32_t variant, uint32_t bits, const void* key, uint32_t keyLength,
                          void* buffer, uint32_t* size, ZqMacContext** out) noexcept;
ZQ_RESULT CryptoMacInit(ZqMacContext* ctx, const void* key, uint32_t keyLength) noexcept;
ZQ_RESULT CryptoMacDestroy(ZqMacContext* ctx) noexcept;
ZQ_RESULT CryptoMacUpdate(ZqMacContext* ctx, const void* data, uint32_t length) noexcept;
ZQ_RESULT CryptoMacFinal(ZqMacContext* ctx, void* out, uint32_t outLength) noexcept;
ZQ_RESULT CryptoMacGetInfo(ZqMacContext* ctx, uint32_t selector, uint32_t* value) noexcept;

}  // extern "C"
