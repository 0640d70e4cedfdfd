// Bare AES block encryption over OpenSSL's AES-NI routines or its portable
// table-based code (which is not constant-time: its table lookups depend on
// key and data), chosen by the module's AES-NI flag.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "zq_aes_block.h"

#include <atomic>

#include "zq_cpu_features.h"
#include "zq_ossl_aesni.h"

namespace zq {
namespace symmetric {
namespace aes {

#ifdef ZQ_TEST_HOOKS
namespace {
std::atomic<int> g_forcePortable{0};
}  // namespace
bool UseAesNi() { return cpu::AesNi() && g_forcePortable.load(std::memory_order_relaxed) == 0; }
#else
bool UseAesNi() { return cpu::AesNi(); }
#endif

int SetEncryptKey(const uint8_t* key, uint32_t keyLength, AES_KEY* schedule) {
    if (key == nullptr || (keyLength != 16 && keyLength != 24 && keyLength != 32)) return 0;
    const int bits = static_cast<int>(keyLength * 8);
    const int r = UseAesNi() ? aesni_set_encrypt_key(key, bits, schedule) : AES_set_encrypt_key(key, bits, schedule);
    return r == 0 ? 1 : 0;
}

int ScheduleRounds(uint32_t keyLength) { return static_cast<int>(keyLength / 4) + (UseAesNi() ? 5 : 6); }

void EncryptBlock(const uint8_t in[16], uint8_t out[16], const AES_KEY* schedule) {
    if (UseAesNi())
        aesni_encrypt(in, out, schedule);
    else
        AES_encrypt(in, out, schedule);
}

void EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks, const AES_KEY* schedule) {
    if (UseAesNi()) {
        aesni_ecb_encrypt(in, out, blocks * 16, schedule, 1);
        return;
    }
    for (size_t i = 0; i < blocks; ++i) AES_encrypt(in + 16 * i, out + 16 * i, schedule);
}

}  // namespace aes
}  // namespace symmetric
}  // namespace zq

#ifdef ZQ_TEST_HOOKS
extern "C" void ZQ_test_force_portable_aes(int force) {
    zq::symmetric::aes::g_forcePortable.store(force, std::memory_order_relaxed);
}
#endif
