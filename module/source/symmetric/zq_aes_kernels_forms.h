// The instruction-set forms behind the mode kernels of zq_aes_kernels.h, one
// unit per form with its own compiler flags:
//   xmm  (zq_aes_kernels_aesni.cpp): AES-NI on 128-bit registers, for the
//        modes the library's AES-NI routines do not cover whole-length (CFB),
//        and the serial chains with the round keys kept in registers;
//   zmm  (zq_aes_kernels_vaes.cpp): VAES on 512-bit registers, four blocks per
//        instruction, for the parallel modes; x86-64 only.
// Each routine takes the same arguments as the kernel of the same name and
// must only run when the processor has its instructions: the dispatch in
// zq_aes_kernels.cpp decides from the processor's features. Schedules have
// 10, 12 or 14 rounds (AES-NI layout: stored count + 1).
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/aes.h>

namespace zq {
namespace symmetric {
namespace aes {
namespace kernels {

// Each form leaves round keys and cipher states in vector registers, where a
// later register save (a signal frame, the dynamic linker's lazy binding)
// would copy them to memory; the dispatch clears them after every call.
namespace xmm {
void ClearRegisters();
void CbcEncrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]);
void Cfb128Encrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]);
void Cfb128Decrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]);
void Cfb8Encrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]);
void Cfb8Decrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]);
}  // namespace xmm

namespace zmm {
// True when this build carries the form (x86-64).
bool Built();
void ClearRegisters();
void EcbEncrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc);
void EcbDecrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* dec);
void CbcDecrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* dec, const uint8_t iv[16]);
void Cfb128Decrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]);
void XtsEncrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* key1, const AES_KEY* key2,
                const uint8_t tweak[16]);
void XtsDecrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* key1, const AES_KEY* key2,
                const uint8_t tweak[16]);
}  // namespace zmm

}  // namespace kernels
}  // namespace aes
}  // namespace symmetric
}  // namespace zq

#ifdef ZQ_TEST_HOOKS
// Test builds only: level 0 lets the dispatch choose; 1 forbids the zmm form;
// 2 forbids the xmm form as well (the library's AES-NI routines and plain
// per-block loops only).
extern "C" void ZQ_test_limit_aes_kernels(int level);
#endif
