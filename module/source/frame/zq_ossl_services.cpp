// OpenSSL is given the deliverable's heap (a zero-byte request gives null)
// and is initialised without an exit handler and without configuration: the
// library can be unloaded while the process runs on, and it reads no files.
#include "zq_ossl_services.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "zq_platform.h"

namespace {

void* OsslMalloc(size_t n, const char*, int) { return n == 0 ? nullptr : ZQ_platform_alloc(n); }

void* OsslRealloc(void* p, size_t n, const char*, int) {
    if (n == 0) {
        ZQ_platform_free(p);
        return nullptr;
    }
    return ZQ_platform_realloc(p, n);
}

void OsslFree(void* p, const char*, int) { ZQ_platform_free(p); }

}  // namespace

namespace zq {
namespace ossl {

void InstallServices() {
    CRYPTO_set_mem_functions(OsslMalloc, OsslRealloc, OsslFree);
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
}

void SetUpFirstUseParts() {
    // The library's OAEP code fetches SHA-1 from its default provider on
    // first use, and that one-time set-up, if an allocation fails inside it,
    // stays failed for the life of the process: OAEP decryption would then
    // be lost for good to one refused allocation in a client's call.
    EVP_MD_free(EVP_MD_fetch(nullptr, "SHA1", nullptr));
    // Likewise the library's private generator, which its EC point
    // multiplication draws from to randomise the ladder: created on first
    // use, a refused allocation there would fail every later EC key
    // generation and derivation of the process.
    RAND_get0_private(nullptr);
    ERR_clear_error();
}

void DiscardErrors() { ERR_clear_error(); }

void ReleaseServices() { OPENSSL_cleanup(); }

}  // namespace ossl
}  // namespace zq
