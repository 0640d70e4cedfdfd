// The export-table slots of the symmetric cipher family: cipher contexts
// (7 to 12, 16, 17, 19) and cipher state blobs (13 to 15). Slot 18, key
// generation, draws from an RNG context and lives with the generators.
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
ZQ_RESULT CryptoCipherGetStateInfo(const void* blob, uint32_t blobLength, uint32_t* algorithm, uint32_t* mode,
                                   uint32_t* keyBits, uint32_t* payloadLength) noexcept;
ZQ_RESULT CryptoCipherImportState(const void* blob, uint32_t blobLength, void* buffer, uint32_t* size,
                                  ZqCipherContext** out) noexcept;
ZQ_RESULT CryptoCipherExportState(ZqCipherContext* ctx, void* blob, uint32_t* size) noexcept;
ZQ_RESULT CryptoCipherGetKey(ZqCipherContext* ctx, void* out, uint32_t* length) noexcept;
ZQ_RESULT CryptoCipherCompare(ZqCipherContext* a, ZqCipherContext* b) noexcept;
ZQ_RESULT CryptoCipherGetInfo(ZqCipherContext* ctx, uint32_t selector, uint32_t* value) noexcept;

}  // extern "C"
