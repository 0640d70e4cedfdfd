// The export-table slots of cipher contexts (zq_cipher_slots.cpp): 7 to 12,
// 16, 17 and 19. The cipher state blobs (13 to 15) are zq_cipher_state.h;
// key generation (18) draws from an RNG context and is rng/zq_cipher_generate_key.h.
#pragma once

#include "zqmod.h"

extern "C" {

ZQ_RESULT CryptoCipherCreate(uint32_t algorithm, uint32_t mode, uint32_t keyBits, const void* key, uint32_t keyLength,
                             void* buffer, uint32_t* size, ZqCipherContext** out) noexcept;
ZQ_RESULT CryptoCipherDestroy(ZqCipherContext* ctx) noexcept;
ZQ_RESULT CryptoCipherClearKey(ZqCipherContext* ctx) noexcept;
ZQ_RESULT CryptoCipherEncrypt(ZqCipherContext* ctx, const void* in, uint32_t inLength, const void* iv,
                              uint32_t ivLength, void* out, uint32_t* outLength) noexcept;
ZQ_RESULT CryptoCipherDecrypt(ZqCipherContext* ctx, const void* in, uint32_t inLength, const void* iv,
                              uint32_t ivLength, void* out, uint32_t* outLength) noexcept;
ZQ_RESULT CryptoCipherSetKey(ZqCipherContext* ctx, const void* key, uint32_t keyLength) noexcept;
ZQ_RESULT CryptoCipherGetKey(ZqCipherContext* ctx, void* out, uint32_t* length) noexcept;
ZQ_RESULT CryptoCipherCompare(ZqCipherContext* a, ZqCipherContext* b) noexcept;
ZQ_RESULT CryptoCipherGetInfo(ZqCipherContext* ctx, uint32_t selector, uint32_t* value) noexcept;

}  // extern "C"
