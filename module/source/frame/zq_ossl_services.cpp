// OpenSSL is given the deliverable's heap (a zero-byte request gives null)
// and is initialised without an exit handler and without configuration: the
// library can be unloaded while the process runs on, and it reads no files.
//
// Every block OpenSSL takes carries its size in a header in front of it and
// is wiped before it goes back: the library clears the numbers it knows to
// be secret, but not everything it derives from them (a Montgomery context
// of an RSA prime keeps -p^-1 mod 2^64 beside its cleared numbers). For the
// same reason a block that grows is moved, the old one wiped.
#include "zq_ossl_services.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zq_platform.h"
#include "zq_wipe.h"

namespace {

// The header keeps the heap's alignment for the block after it.
constexpr size_t kHeader = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t) : sizeof(size_t);

size_t BlockSize(const void* p) {
    size_t n;
    std::memcpy(&n, static_cast<const uint8_t*>(p) - kHeader, sizeof n);
    return n;
}

void* OsslMalloc(size_t n, const char*, int) {
    if (n == 0 || n > SIZE_MAX - kHeader) return nullptr;
    auto* b = static_cast<uint8_t*>(ZQ_platform_alloc(n + kHeader));
    if (b == nullptr) return nullptr;
    std::memcpy(b, &n, sizeof n);
    return b + kHeader;
}

void OsslFree(void* p, const char*, int) {
    if (p == nullptr) return;
    uint8_t* b = static_cast<uint8_t*>(p) - kHeader;
    ZQ_wipe(b, BlockSize(p) + kHeader);
    ZQ_platform_free(b);
}

void* OsslRealloc(void* p, size_t n, const char* file, int line) {
    if (p == nullptr) return OsslMalloc(n, file, line);
    if (n == 0) {
        OsslFree(p, file, line);
        return nullptr;
    }
    void* q = OsslMalloc(n, file, line);
    if (q == nullptr) return nullptr;
    const size_t old = BlockSize(p);
    std::memcpy(q, p, old < n ? old : n);
    OsslFree(p, file, line);
    return q;
}

}  // namespace

namespace zq {
namespace ossl {

void InstallServices() {
    CRYPTO_set_mem_functions(OsslMalloc, OsslRealloc, OsslFree);
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
}

bool SetUpFirstUseParts() {
    // The library's default context is made on first use too, and when an
    // allocation fails there the library goes on with the unmade context
    // (and crashes on its missing lock at the next fetch); asked for it
    // directly, it says so instead.
    if (OSSL_LIB_CTX_get0_global_default() == nullptr) {
        ERR_clear_error();
        return false;
    }
    // The library's OAEP code fetches SHA-1 from its default provider on
    // first use, and that one-time set-up, if an allocation fails inside it,
    // stays failed for the life of the process: OAEP decryption would then
    // be lost for good to one refused allocation in a client's call.
    EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    bool ready = sha1 != nullptr;
    EVP_MD_free(sha1);
#if !defined(ZQ_KERNEL_BUILD)
    // Likewise the library's private generator, which its EC point
    // multiplication draws from to randomise the ladder: created on first
    // use, a refused allocation there would fail every later EC key
    // generation and derivation of the process. (The kernel build has no EC
    // family.)
    ready = RAND_get0_private(nullptr) != nullptr && ready;
#endif
    ERR_clear_error();
    return ready;
}

void DiscardErrors() { ERR_clear_error(); }

void ReleaseServices() { OPENSSL_cleanup(); }

}  // namespace ossl
}  // namespace zq
