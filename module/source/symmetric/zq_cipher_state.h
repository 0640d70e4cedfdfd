// The export-table slots of cipher state blobs (zq_cipher_state.cpp): 13 to
// 15. Each returns a result code.
#pragma once

#include "zqmod.h"

extern "C" {

ZQ_RESULT CryptoCipherGetStateInfo(const void* blob, uint32_t blobLength, uint32_t* algorithm, uint32_t* mode,
                                   uint32_t* keyBits, uint32_t* payloadLength) noexcept;
ZQ_RESULT CryptoCipherImportState(const void* blob, uint32_t blobLength, void* buffer, uint32_t* size,
                                  ZqCipherContext** out) noexcept;
ZQ_RESULT CryptoCipherExportState(ZqCipherContext* ctx, void* blob, uint32_t* size) noexcept;

}  // extern "C"
