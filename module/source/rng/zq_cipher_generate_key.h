// Slot 18 (zq_cipher_generate_key.cpp): a fresh AES key drawn from a caller's
// RNG context and cut to the flavour's key strength. Returns a result code.
#pragma once

#include "zqmod.h"

extern "C" {

ZQ_RESULT CryptoCipherGenerateKey(uint32_t algorithm, uint32_t mode, uint32_t keyBits, ZqRngContext* rng, void* out,
                                  uint32_t* length) noexcept;

}  // extern "C"
