// The export-table slot of PBKDF2 (zq_pbkdf2.cpp): 20. Returns a result code.
#pragma once

#include "zqmod.h"

extern "C" {

ZQ_RESULT CryptoPbkdf2Derive(ZqMacContext* mac, const void* password, uint32_t passwordLength, const void* salt,
                             uint32_t saltLength, uint32_t iterations, void* out, uint32_t outLength) noexcept;

}  // extern "C"
