// The whole-length AES mode kernels (NIST SP 800-38A ECB, CBC, CFB8, CFB128;
// IEEE 1619 XTS) on AES-NI key schedules: the dispatch between the zmm and
// xmm forms of zq_aes_kernels_forms.h and, for processors with AES-NI but
// neither, the library's AES-NI routines and plain block loops.
#include "zq_aes_kernels.h"

#include <atomic>
#include <cstring>

#include "zq_aes_kernels_forms.h"
#include "zq_cpu_features.h"
#include "zq_ossl_aesni.h"
#include "zq_wipe.h"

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

namespace {

// The dispatch levels: the library's routines and plain loops, the xmm
// forms, the zmm forms.
enum Level { kLibrary = 0, kXmm = 1, kZmm = 2 };

// The widest form the processor offers.
Level Widest() {
    if (!cpu::AesNi() || !cpu::Sse41()) return kLibrary;
    if (zmm::Built() && cpu::Vaes512()) return kZmm;
    return kXmm;
}

// The processor's features do not change under a running process, so the
// choice is made at the first kernel call (which comes after the probe: the
// cipher objects call the kernels only once the AES-NI answer is yes) and
// kept, so a call costs one load. 0 means not yet chosen; two threads
// choosing at once store the same value.
std::atomic<uint8_t> g_widest{0};

Level Select() {
    int widest = g_widest.load(std::memory_order_relaxed) - 1;
    if (widest < 0) {
        widest = Widest();
        g_widest.store(static_cast<uint8_t>(widest + 1), std::memory_order_relaxed);
    }
#ifdef ZQ_TEST_HOOKS
    const int limit = g_limit.load(std::memory_order_relaxed);
    if (limit > 0 && widest > kZmm - limit) widest = kZmm - limit;
#endif
    return static_cast<Level>(widest);
}

// The forms keep round keys and cipher states in registers and reload keys
// rather than spill them; CFB8 decryption on sixteen xmm registers is the
// one form whose compiled code still spills round keys and cipher states
// into its frame (and the red zone below it). That frame lies where the next
// call from here places its own, so a wiped array there erases it.
template <size_t N>
__attribute__((noinline)) void WipeFormFrame() {
    alignas(64) uint8_t area[N];
    ZQ_wipe(area, sizeof area);
}
constexpr size_t kCfb8Frame = 512;

void LibraryEcbEncrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc) {
    if (length != 0) aesni_ecb_encrypt(in, out, length, enc, 1);
}

void LibraryEcbDecrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* dec) {
    if (length != 0) aesni_ecb_encrypt(in, out, length, dec, 0);
}

// aesni_cbc_encrypt writes the chaining value back; it works on a copy.
void LibraryCbcEncrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
    uint8_t chain[16];
    std::memcpy(chain, iv, 16);
    if (length != 0) aesni_cbc_encrypt(in, out, length, enc, chain, 1);
}

void LibraryCbcDecrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* dec, const uint8_t iv[16]) {
    uint8_t chain[16];
    std::memcpy(chain, iv, 16);
    if (length != 0) aesni_cbc_encrypt(in, out, length, dec, chain, 0);
}

// CFB128: keystream block = E(previous ciphertext block), starting from the IV.
void LibraryCfb128Encrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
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

void LibraryCfb128Decrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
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
void LibraryCfb8Encrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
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

void LibraryCfb8Decrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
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

void LibraryXtsEncrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* key1, const AES_KEY* key2,
                const uint8_t tweak[16]) {
    aesni_xts_encrypt(in, out, length, key1, key2, tweak);
}

void LibraryXtsDecrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* key1, const AES_KEY* key2,
                const uint8_t tweak[16]) {
    aesni_xts_decrypt(in, out, length, key1, key2, tweak);
}

}  // namespace

void EcbEncrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc) {
    const Level level = Select();
    if (level == kZmm) {
        zmm::EcbEncrypt(in, out, length, enc);
        zmm::ClearRegisters();
        return;
    }
    LibraryEcbEncrypt(in, out, length, enc);
}

void EcbDecrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* dec) {
    const Level level = Select();
    if (level == kZmm) {
        zmm::EcbDecrypt(in, out, length, dec);
        zmm::ClearRegisters();
        return;
    }
    LibraryEcbDecrypt(in, out, length, dec);
}

void CbcEncrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
    const Level level = Select();
    if (level >= kXmm) {
        xmm::CbcEncrypt(in, out, length, enc, iv);
        xmm::ClearRegisters();
        return;
    }
    LibraryCbcEncrypt(in, out, length, enc, iv);
}

void CbcDecrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* dec, const uint8_t iv[16]) {
    const Level level = Select();
    if (level == kZmm) {
        zmm::CbcDecrypt(in, out, length, dec, iv);
        zmm::ClearRegisters();
        return;
    }
    LibraryCbcDecrypt(in, out, length, dec, iv);
}

void Cfb128Encrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
    const Level level = Select();
    if (level >= kXmm) {
        xmm::Cfb128Encrypt(in, out, length, enc, iv);
        xmm::ClearRegisters();
        return;
    }
    LibraryCfb128Encrypt(in, out, length, enc, iv);
}

void Cfb128Decrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
    const Level level = Select();
    if (level == kZmm) {
        zmm::Cfb128Decrypt(in, out, length, enc, iv);
        zmm::ClearRegisters();
        return;
    }
    if (level >= kXmm) {
        xmm::Cfb128Decrypt(in, out, length, enc, iv);
        xmm::ClearRegisters();
        return;
    }
    LibraryCfb128Decrypt(in, out, length, enc, iv);
}

void Cfb8Encrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
    const Level level = Select();
    if (level >= kXmm) {
        xmm::Cfb8Encrypt(in, out, length, enc, iv);
        xmm::ClearRegisters();
        return;
    }
    LibraryCfb8Encrypt(in, out, length, enc, iv);
}

void Cfb8Decrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
    const Level level = Select();
    if (level >= kXmm) {
        xmm::Cfb8Decrypt(in, out, length, enc, iv);
        xmm::ClearRegisters();
        WipeFormFrame<kCfb8Frame>();
        return;
    }
    LibraryCfb8Decrypt(in, out, length, enc, iv);
}

void XtsEncrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* key1, const AES_KEY* key2,
                const uint8_t tweak[16]) {
    const Level level = Select();
    if (level == kZmm) {
        zmm::XtsEncrypt(in, out, length, key1, key2, tweak);
        zmm::ClearRegisters();
        return;
    }
    LibraryXtsEncrypt(in, out, length, key1, key2, tweak);
}

void XtsDecrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* key1, const AES_KEY* key2,
                const uint8_t tweak[16]) {
    const Level level = Select();
    if (level == kZmm) {
        zmm::XtsDecrypt(in, out, length, key1, key2, tweak);
        zmm::ClearRegisters();
        return;
    }
    LibraryXtsDecrypt(in, out, length, key1, key2, tweak);
}

}  // namespace kernels
}  // namespace aes
}  // namespace symmetric
}  // namespace zq
