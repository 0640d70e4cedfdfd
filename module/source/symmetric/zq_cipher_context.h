// The cipher context frame: a head record, the cipher object directly
// behind it, and the foot tag. Shared by the context slots and the state
// blob slots, which create contexts too; defined with the context slots in
// zq_cipher_slots.cpp.
#pragma once

#include <cstdint>

#include "zq_cipher.h"
#include "zqmod.h"

namespace zq {
namespace symmetric {

// The frame checks of a cipher context; on success the object.
ZQ_RESULT ValidateCipherContext(const void* ctx, ICipher** cipher);

// CryptoCipherCreate after the module checks.
ZQ_RESULT CreateCipherContext(uint32_t algorithm, uint32_t mode, uint32_t keyBits, const void* key,
                              uint32_t keyLength, void* buffer, uint32_t* size, ZqCipherContext** out);

}  // namespace symmetric
}  // namespace zq
