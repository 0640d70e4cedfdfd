// The export-table slots of the digest family: digest contexts (27 to 32),
// MAC contexts (21 to 26) and PBKDF2 (20). Each returns a result code.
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

ZQ_RESULT CryptoMacCreate(uint32_t family, uint32_t variant, uint32_t bits, const void* key, uint32_t keyLength,
                          void* buffer, uint32_t* size, ZqMacContext** out) noexcept;
ZQ_RESULT CryptoMacInit(ZqMacContext* ctx, const void* key, uint32_t keyLength) noexcept;
ZQ_RESULT CryptoMacDestroy(ZqMacContext* ctx) noexcept;
ZQ_RESULT CryptoMacUpdate(ZqMacContext* ctx, const void* data, uint32_t length) noexcept;
ZQ_RESULT CryptoMacFinal(ZqMacContext* ctx, void* out, uint32_t outLength) noexcept;
ZQ_RESULT CryptoMacGetInfo(ZqMacContext* ctx, uint32_t selector, uint32_t* value) noexcept;

ZQ_RESULT CryptoPbkdf2Derive(ZqMacContext* mac, const void* password, uint32_t passwordLength, const void* salt,
                             uint32_t saltLength, uint32_t iterations, void* out, uint32_t outLength) noexcept;

}  // extern "C"
