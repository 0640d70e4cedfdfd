// The export-table slots of the RSA family: asymmetric key contexts (40 to
// 47) and the stateless key blob conversions (50, 51). Slot 39, key
// generation, draws from an RNG context and lives with the key generator.
#pragma once

#include "zqmod.h"

extern "C" {

ZQ_RESULT CryptoAsymCreate(uint32_t algorithm, uint32_t defaultPadding, const void* keyBlob, uint32_t keyBlobLength,
                           void* buffer, uint32_t* size, ZqAsymContext** out) noexcept;
ZQ_RESULT CryptoAsymDestroy(ZqAsymContext* ctx) noexcept;
ZQ_RESULT CryptoAsymExportKey(ZqAsymContext* ctx, uint32_t exportType, void* out, uint32_t* size) noexcept;
ZQ_RESULT CryptoAsymEncrypt(ZqAsymContext* ctx, uint32_t padding, const void* in, uint32_t inLength,
                            const void* random, uint32_t* randomLength, void* out, uint32_t* outLength) noexcept;
ZQ_RESULT CryptoAsymDecrypt(ZqAsymContext* ctx, uint32_t padding, const void* in, uint32_t inLength, void* out,
                            uint32_t* outLength) noexcept;
ZQ_RESULT CryptoAsymExportState(ZqAsymContext* ctx, uint32_t exportType, void* out, uint32_t* size) noexcept;
ZQ_RESULT CryptoAsymImportState(const void* blob, uint32_t blobLength, void* buffer, uint32_t* size,
                                ZqAsymContext** out) noexcept;
ZQ_RESULT CryptoAsymGetInfo(ZqAsymContext* ctx, uint32_t padding, uint32_t kind, uint32_t* value) noexcept;

ZQ_RESULT CryptoRsaBlobBuild(const RsaKeyComponents* components, CryptoBuffer out, uint32_t* requiredSize) noexcept;
ZQ_RESULT CryptoRsaBlobParse(CryptoBuffer blob, RsaKeyComponents* components) noexcept;

}  // extern "C"
