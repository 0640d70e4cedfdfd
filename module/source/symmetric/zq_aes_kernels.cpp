// The whole-length AES mode kernels (NIST SP 800-38A ECB, CBC, CFB8, CFB128;
// IEEE 1619 XTS) on AES-NI key schedules, over the library's AES-NI routines.
#include "zq_aes_kernels.h"

#include <atomic>

#include <cstring>

#include "zq_ossl_aesni.h"
#include "zq_wipe.h"
#include "zq_aes_kernels_forms.h"

#ifdef ZQ_TEST_HOOKS
namespace {
std::atomic<int> g_limit{0};
}  // namespace
extern "C" void ZQ_test_limit_aes_kernels(int level) { g_limit.store(level, std::memory_order_relaxed); }
#endif

namespace zq {
namespace symmetric {
namespace aes {
namespace kernels {

void EcbEncrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc) {
    if (length != 0) aesni_ecb_encrypt(in, out, length, enc, 1);
}

void EcbDecrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* dec) {
    if (length != 0) aesni_ecb_encrypt(in, out, length, dec, 0);
}

// aesni_cbc_encrypt writes the chaining value back; it works on a copy.
void CbcEncrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
    uint8_t chain[16];
    std::memcpy(chain, iv, 16);
    if (length != 0) aesni_cbc_encrypt(in, out, length, enc, chain, 1);
}

void CbcDecrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* dec, const uint8_t iv[16]) {
    uint8_t chain[16];
    std::memcpy(chain, iv, 16);
    if (length != 0) aesni_cbc_encrypt(in, out, length, dec, chain, 0);
}

// CFB128: keystream block = E(previous ciphertext block), starting from the IV.
void Cfb128Encrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
    uint8_t feedback[16];
    std::memcpy(feedback, iv, 16);
    while (length != 0) {
        const size_t n = length < 16 ? length : 16;
        aesni_encrypt(feedback, feedback, enc);
        for (size_t i = 0; i < n; ++i) {
            feedback[i] ^= in[i];
            out[i] = feedback[i];
        }
        in += n;
        out += n;
        length -= n;
    }
    ZQ_wipe(feedback, sizeof(feedback));
}

void Cfb128Decrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
    uint8_t feedback[16];
    uint8_t stream[16];
    std::memcpy(feedback, iv, 16);
    while (length != 0) {
        const size_t n = length < 16 ? length : 16;
        aesni_encrypt(feedback, stream, enc);
        std::memcpy(feedback, in, n);  // before out is written: in and out may be one buffer
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(stream[i] ^ feedback[i]);
        in += n;
        out += n;
        length -= n;
    }
    ZQ_wipe(stream, sizeof(stream));
}

// CFB8: each byte's keystream is the first byte of E(last 16 bytes of the
// shift register), the register taking in one ciphertext byte per step.
void Cfb8Encrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
    uint8_t reg[16];
    uint8_t stream[16];
    std::memcpy(reg, iv, 16);
    for (size_t i = 0; i < length; ++i) {
        aesni_encrypt(reg, stream, enc);
        const uint8_t c = static_cast<uint8_t>(in[i] ^ stream[0]);
        std::memmove(reg, reg + 1, 15);
        reg[15] = c;
        out[i] = c;
    }
    ZQ_wipe(stream, sizeof(stream));
}

void Cfb8Decrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
    uint8_t reg[16];
    uint8_t stream[16];
    std::memcpy(reg, iv, 16);
    for (size_t i = 0; i < length; ++i) {
        aesni_encrypt(reg, stream, enc);
        const uint8_t c = in[i];
        std::memmove(reg, reg + 1, 15);
        reg[15] = c;
        out[i] = static_cast<uint8_t>(c ^ stream[0]);
    }
    ZQ_wipe(stream, sizeof(stream));
}

void XtsEncrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* key1, const AES_KEY* key2,
                const uint8_t tweak[16]) {
    aesni_xts_encrypt(in, out, length, key1, key2, tweak);
}

void XtsDecrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* key1, const AES_KEY* key2,
                const uint8_t tweak[16]) {
    aesni_xts_decrypt(in, out, length, key1, key2, tweak);
}

}  // namespace kernels
}  // namespace aes
}  // namespace symmetric
}  // namespace zq
