// The export-table slots of the EC family (52 to 61): curve parameters,
// EC keys with their state blob, key output and ECDH. Each returns a result
// code. The objects live in caller memory at any address.
#pragma once

#include "zqmod.h"

extern "C" {

ZQ_RESULT CryptoEcParamsCreate(uint32_t algorithm, uint32_t curveId, void* buffer, uint32_t* size,
                               ZqEcParams** out) noexcept;
ZQ_RESULT CryptoEcGenerateKey(const ZqEcParams* params, ZqRngContext* rng, void* buffer, uint32_t* size,
                              ZqEcKey** out) noexcept;
ZQ_RESULT CryptoEcGetInfo(const ZqEcKey* key, uint32_t selector, uint32_t* value) noexcept;
ZQ_RESULT CryptoEcExportState(const ZqEcKey* key, uint32_t exportType, void* out, uint32_t* size) noexcept;
ZQ_RESULT CryptoEcImportState(const void* blob, uint32_t blobLength, void* buffer, uint32_t* size,
                              ZqEcKey** out) noexcept;
ZQ_RESULT CryptoEcGetPublicKey(const ZqEcKey* key, void* out, uint32_t* length) noexcept;
ZQ_RESULT CryptoEcGetPrivateKey(const ZqEcKey* key, void* out, uint32_t* length) noexcept;
ZQ_RESULT CryptoEcDeriveSecret(const ZqEcKey* key, const void* peer, uint32_t peerLength, void* out,
                               uint32_t* length) noexcept;
ZQ_RESULT CryptoEcKeyDestroy(ZqEcKey* key) noexcept;
ZQ_RESULT CryptoEcParamsDestroy(ZqEcParams* params) noexcept;

}  // extern "C"
