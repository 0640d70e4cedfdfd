// Export-table slot 39: a new RSA key pair drawn from the caller's RNG
// context, written as an RsaKeyBlob with all eight components.
#pragma once

#include "zqmod.h"

extern "C" {

ZQ_RESULT CryptoAsymGenerateKey(uint32_t algorithm, uint32_t bits, uint32_t publicExponent, ZqRngContext* rng,
                                void* out, uint32_t* size) noexcept;

}  // extern "C"
