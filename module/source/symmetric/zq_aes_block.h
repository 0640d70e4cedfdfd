// AES block encryption for the module's own users of the bare cipher (the
// CTR generator), and the one switch between the AES-NI and the portable
// routines. Key set-up and block encryption branch on the same value, so a
// schedule is always used by the implementation that made it.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/aes.h>

namespace zq {
namespace symmetric {
namespace aes {

// The AES-NI flag of the module state, unless a test build forced the portable path.
bool UseAesNi();

// 1 on success, 0 for a key length other than 16, 24 or 32 bytes.
int SetEncryptKey(const uint8_t* key, uint32_t keyLength, AES_KEY* schedule);
// The rounds field SetEncryptKey writes for a key of that length (the
// AES-NI schedule stores one less than it runs).
int ScheduleRounds(uint32_t keyLength);
void EncryptBlock(const uint8_t in[16], uint8_t out[16], const AES_KEY* schedule);
// Encrypts `blocks` independent 16-byte blocks (ECB), several at a time where the processor allows.
void EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks, const AES_KEY* schedule);

}  // namespace aes
}  // namespace symmetric
}  // namespace zq

#ifdef ZQ_TEST_HOOKS
// Test builds only: force the portable AES code before any key is installed.
extern "C" void ZQ_test_force_portable_aes(int force);
#endif
