// The whole-length AES mode kernels (NIST SP 800-38A ECB, CBC, CFB8, CFB128;
// IEEE 1619 XTS) on AES-NI key schedules: the dispatch between the zmm, ymm
// and xmm forms of zq_aes_kernels_forms.h and, for processors with AES-NI but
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

// The dispatch levels: the library's routines and plain loops, the xmm,
// ymm and zmm forms.
enum Level { kLibrary = 0, kXmm = 1, kYmm = 2, kZmm = 3 };

// The widest form the processor offers.
Level Widest() {
    if (!cpu::AesNi() || !cpu::Sse41()) return kLibrary;
    if (cpu::Vaes512()) return kZmm;
    if (cpu::Vaes256()) return kYmm;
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
// The counter form keeps counter words and blocks in its frame where
// registers run short (the eight of the 32-bit build); the x86-64 form keeps
// them in registers.
#if !defined(__x86_64__)
constexpr size_t kCounterFrame = 512;
#endif

// After a zmm or ymm form: its registers cleared and, in the 32-bit build,
// the frame of a form that spills there wiped. The 32-bit zmm forms are
// taken to spill anywhere; of the ymm ones XTS spills copies of its tweaks
// and the counter run its counter words and blocks, while ECB, CBC and CFB128
// hold their groups and the round key in the eight registers and spill
// nothing. The wipe is kept off the calls that do not need it: a 2 KiB wipe
// costs as much as the rest of a one-block call.
#if !defined(__x86_64__)
constexpr size_t kWideFrame = 2048;
constexpr size_t kYmmXtsFrame = 1024;
#endif
inline void ZmmDone() {
    zmm::ClearRegisters();
#if !defined(__x86_64__)
    WipeFormFrame<kWideFrame>();
#endif
}
inline void YmmDone() { ymm::ClearRegisters(); }

// The library's routines leave round keys in xmm registers (its 32-bit
// ones do), so every path of the dispatch clears them after the call; the
// zeroing idiom needs nothing beyond SSE2.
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

// CTR_DRBG's counters laid out in the output, encrypted there in one call,
// then each block compared with the one before it.
bool LibraryCounterBlocks(uint8_t* out, size_t blocks, const AES_KEY* enc, uint8_t v[16], const uint8_t previous[16]) {
    uint8_t counter[16];
    std::memcpy(counter, v, 16);
    for (size_t i = 0; i < blocks; ++i) {
        for (size_t j = 16; j > 0 && ++counter[j - 1] == 0; --j) continue;
        std::memcpy(out + 16 * i, counter, 16);
    }
    std::memcpy(v, counter, 16);
    ZQ_wipe(counter, sizeof counter);
    if (blocks != 0) aesni_ecb_encrypt(out, out, 16 * blocks, enc, 1);
    uint64_t p0, p1;
    std::memcpy(&p0, previous, 8);
    std::memcpy(&p1, previous + 8, 8);
    uint64_t equal = 0;
    for (size_t i = 0; i < blocks; ++i) {
        uint64_t x0, x1;
        std::memcpy(&x0, out + 16 * i, 8);
        std::memcpy(&x1, out + 16 * i + 8, 8);
        equal |= ((x0 ^ p0) | (x1 ^ p1)) == 0;
        p0 = x0;
        p1 = x1;
    }
    return equal != 0;
}

}  // namespace

bool CounterBlocks(uint8_t* out, size_t blocks, const AES_KEY* enc, uint8_t v[16], const uint8_t previous[16]) {
    const Level level = Select();
    if (level >= kYmm) {
        const bool equal = ymm::CounterBlocks(out, blocks, enc, v, previous);
        YmmDone();
#if !defined(__x86_64__)
        WipeFormFrame<kCounterFrame>();
#endif
        return equal;
    }
    if (level >= kXmm) {
        const bool equal = xmm::CounterBlocks(out, blocks, enc, v, previous);
        xmm::ClearRegisters();
#if !defined(__x86_64__)
        WipeFormFrame<kCounterFrame>();
#endif
        return equal;
    }
    const bool equal = LibraryCounterBlocks(out, blocks, enc, v, previous);
    xmm::ClearRegisters();
    return equal;
}

void EcbEncrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc) {
    const Level level = Select();
    if (level == kZmm) {
        zmm::EcbEncrypt(in, out, length, enc);
        ZmmDone();
        return;
    }
    if (level == kYmm) {
        ymm::EcbEncrypt(in, out, length, enc);
        YmmDone();
        return;
    }
    LibraryEcbEncrypt(in, out, length, enc);
    xmm::ClearRegisters();
}

void EcbDecrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* dec) {
    const Level level = Select();
    if (level == kZmm) {
        zmm::EcbDecrypt(in, out, length, dec);
        ZmmDone();
        return;
    }
    if (level == kYmm) {
        ymm::EcbDecrypt(in, out, length, dec);
        YmmDone();
        return;
    }
    LibraryEcbDecrypt(in, out, length, dec);
    xmm::ClearRegisters();
}

void CbcEncrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
    const Level level = Select();
    if (level >= kXmm) {
        xmm::CbcEncrypt(in, out, length, enc, iv);
        xmm::ClearRegisters();
        return;
    }
    LibraryCbcEncrypt(in, out, length, enc, iv);
    xmm::ClearRegisters();
}

void CbcDecrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* dec, const uint8_t iv[16]) {
    const Level level = Select();
    if (level == kZmm) {
        zmm::CbcDecrypt(in, out, length, dec, iv);
        ZmmDone();
        return;
    }
    if (level == kYmm) {
        ymm::CbcDecrypt(in, out, length, dec, iv);
        YmmDone();
        return;
    }
    LibraryCbcDecrypt(in, out, length, dec, iv);
    xmm::ClearRegisters();
}

void Cfb128Encrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
    const Level level = Select();
    if (level >= kXmm) {
        xmm::Cfb128Encrypt(in, out, length, enc, iv);
        xmm::ClearRegisters();
        return;
    }
    LibraryCfb128Encrypt(in, out, length, enc, iv);
    xmm::ClearRegisters();
}

void Cfb128Decrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
    const Level level = Select();
    if (level == kZmm) {
        zmm::Cfb128Decrypt(in, out, length, enc, iv);
        ZmmDone();
        return;
    }
    if (level == kYmm) {
        ymm::Cfb128Decrypt(in, out, length, enc, iv);
        YmmDone();
        return;
    }
    if (level >= kXmm) {
        xmm::Cfb128Decrypt(in, out, length, enc, iv);
        xmm::ClearRegisters();
        return;
    }
    LibraryCfb128Decrypt(in, out, length, enc, iv);
    xmm::ClearRegisters();
}

void Cfb8Encrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
    const Level level = Select();
    if (level >= kXmm) {
        xmm::Cfb8Encrypt(in, out, length, enc, iv);
        xmm::ClearRegisters();
        return;
    }
    LibraryCfb8Encrypt(in, out, length, enc, iv);
    xmm::ClearRegisters();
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
    xmm::ClearRegisters();
}

void XtsEncrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* key1, const AES_KEY* key2,
                const uint8_t tweak[16]) {
    const Level level = Select();
    if (level == kZmm) {
        zmm::XtsEncrypt(in, out, length, key1, key2, tweak);
        ZmmDone();
        return;
    }
    if (level == kYmm) {
        ymm::XtsEncrypt(in, out, length, key1, key2, tweak);
        YmmDone();
#if !defined(__x86_64__)
        WipeFormFrame<kYmmXtsFrame>();
#endif
        return;
    }
    LibraryXtsEncrypt(in, out, length, key1, key2, tweak);
    xmm::ClearRegisters();
}

void XtsDecrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* key1, const AES_KEY* key2,
                const uint8_t tweak[16]) {
    const Level level = Select();
    if (level == kZmm) {
        zmm::XtsDecrypt(in, out, length, key1, key2, tweak);
        ZmmDone();
        return;
    }
    if (level == kYmm) {
        ymm::XtsDecrypt(in, out, length, key1, key2, tweak);
        YmmDone();
#if !defined(__x86_64__)
        WipeFormFrame<kYmmXtsFrame>();
#endif
        return;
    }
    LibraryXtsDecrypt(in, out, length, key1, key2, tweak);
    xmm::ClearRegisters();
}

}  // namespace kernels
}  // namespace aes
}  // namespace symmetric
}  // namespace zq
