// The two kernel tables: headers and null slots, the kernel build's
// differences (parameter 1 up to 2, its own version), the status table's
// translation on the paths the family suites do not show, and one module
// state behind both tables.
#include <dlfcn.h>

#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "kernel_client.h"
#include "nt_reference.h"

namespace {

using namespace kerneltest;

// Leaves the module uninitialised, unlike the pool fixture: BeforeInitialise depends on that, and
// the tests that need the module pair initialise and uninitialise themselves.
class KernelTables : public KernelClientTest {};

TEST_F(KernelTables, HeadersAndSlots) {
    for (const CryptoExportTable* t : {rc_, nt_}) {
        // 504 bytes leave room for 62 slots of eight bytes, 496 in all, after eight bytes of
        // header.
        EXPECT_EQ(504u, t->size);
        EXPECT_EQ(2u, t->version);
        EXPECT_EQ(0u, t->reserved);
        for (unsigned k = 1; k <= 62; ++k) {
            // Slots 39 to 47, 50 and 51 come and go with the RSA build. Slots 48, 49 and 52 to 62
            // have to be null in either build, so filling one means changing this rule.
            const bool rsa = (k >= 39 && k <= 47) || k == 50 || k == 51;
            const bool present = k <= 38 || (rsa && ZQ_KERNEL_HAVE_RSA);
            EXPECT_EQ(present, SlotAddress(*t, k) != nullptr) << "slot " << k << (t == rc_ ? " result" : " status");
        }
    }
    // Every slot of the status table is a function of its own.
    for (unsigned k = 1; k <= 62; ++k) {
        // Null slots are passed over, since two nulls would compare equal and fail the check.
        if (SlotAddress(Rc(), k) != nullptr) {
            EXPECT_NE(SlotAddress(Rc(), k), SlotAddress(Nt(), k)) << k;
        }
    }
    // Asking again has to give the very same addresses, not a fresh copy of the table.
    EXPECT_EQ(rc_, FetchTable(file_->get(), kIoctlResultTable));
    EXPECT_EQ(nt_, FetchTable(file_->get(), kIoctlNtTable));
}

TEST_F(KernelTables, BeforeInitialise) {
    uint32_t v = 0, size = 0;
    ZqDigestContext* d = nullptr;
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, Rc().CryptoGetParameter(ZQ_PARAM_FLAVOUR, &v));
    EXPECT_NT(STATUS_BAD_INITIAL_PC, Nt().CryptoGetParameter(ZQ_PARAM_FLAVOUR, &v));
    EXPECT_NT(STATUS_BAD_INITIAL_PC, Nt().CryptoDigestCreate(ZQ_DIGEST_SHA2, 256, nullptr, &size, &d));
    // The size query is turned down before the needed size is written, so size keeps its 0.
    EXPECT_EQ(0u, size);
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, Rc().CryptoUninitialize());
    EXPECT_NT(STATUS_BAD_INITIAL_PC, Nt().CryptoUninitialize());
    uint16_t ver[4] = {0, 0, 0, 0};
    // The version can be had without initialising, through the status table as well.
    EXPECT_NT(STATUS_SUCCESS, Nt().CryptoGetVersion(&ver[0], &ver[1], &ver[2], &ver[3]));
}

TEST_F(KernelTables, OwnVersionAndFlavour) {
    uint16_t k[4], n[4], u[4];
    ASSERT_EQ(ZQ_S_OK, Rc().CryptoGetVersion(&k[0], &k[1], &k[2], &k[3]));
    ASSERT_NT(STATUS_SUCCESS, Nt().CryptoGetVersion(&n[0], &n[1], &n[2], &n[3]));
    EXPECT_EQ(0, std::memcmp(k, n, sizeof k));
    void* lib = dlopen(UserLibraryPath(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, lib);
    auto get = reinterpret_cast<PFN_CryptoGetExportTable>(dlsym(lib, "CryptoGetExportTable"));
    ASSERT_NE(nullptr, get);
    // Called on a library that this test has not initialised, which the version call allows. The
    // numbers land in u, so they outlive the dlclose below.
    ASSERT_EQ(ZQ_S_OK, get()->CryptoGetVersion(&u[0], &u[1], &u[2], &u[3]));
    dlclose(lib);
    EXPECT_NE(0, std::memcmp(k, u, sizeof k)) << "the driver reports the library's version";
    EXPECT_EQ(1001, k[3]);
    CryptoModuleInfo info;
    // The filler makes a field the call leaves unwritten show up as 0xEE bytes. The size has to be
    // set after it, or the filler would overwrite it.
    std::memset(&info, 0xEE, sizeof info);
    info.size = sizeof info;
    ASSERT_NT(STATUS_SUCCESS, Nt().CryptoGetModuleInfo(&info));
    EXPECT_EQ(3u, info.flavour);
    EXPECT_STREQ("Weak", info.name);
    // Compares eight bytes from major onwards, which relies on the four 16-bit version fields
    // lying next to each other in the order CryptoGetVersion gives them.
    EXPECT_EQ(0, std::memcmp(&info.major, k, sizeof k));
    info.size = 21;
    EXPECT_NT(STATUS_BUFFER_TOO_SMALL, Nt().CryptoGetModuleInfo(&info));
}

TEST_F(KernelTables, RsaParameterTakesZeroOneAndTwo) {
    ASSERT_EQ(ZQ_S_OK, Rc().CryptoInitialize());
    // Starts at a value the parameter cannot have, so the 0 read below must have been written by
    // the call.
    uint32_t v = 9;
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoGetParameter(ZQ_PARAM_RSA_ENABLE, &v));
    EXPECT_EQ(0u, v);
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 2));
    // Set through one table and read through the other: both work on the same parameter.
    EXPECT_NT(STATUS_SUCCESS, Nt().CryptoGetParameter(ZQ_PARAM_RSA_ENABLE, &v));
    EXPECT_EQ(2u, v);
    // 3 is the first value past the kernel build's limit. The refusals leave nothing to undo
    // before the parameter is set to 1 below.
    EXPECT_EQ(ZQ_E_INVALID_ARG, Rc().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 3));
    EXPECT_NT(STATUS_INVALID_PARAMETER, Nt().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 3));
    EXPECT_NT(STATUS_INVALID_PARAMETER, Nt().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 0xFFFFFFFFu));
    EXPECT_NT(STATUS_SUCCESS, Nt().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoGetParameter(ZQ_PARAM_RSA_ENABLE, &v));
    EXPECT_EQ(1u, v);
    EXPECT_NT(STATUS_SUCCESS, Nt().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 0));
    // The other parameters as in the libraries, translated.
    EXPECT_NT(STATUS_ACCESS_DENIED, Nt().CryptoSetParameter(ZQ_PARAM_RNG_MODE, 3));
    EXPECT_NT(STATUS_NOT_SUPPORTED, Nt().CryptoSetParameter(ZQ_PARAM_FLAVOUR, 3));
    EXPECT_NT(STATUS_NOT_IMPLEMENTED, Nt().CryptoGetParameter(7, &v));
    // The same unknown parameter as above, but the null pointer now decides the answer, so the
    // pointer is checked before the number.
    EXPECT_NT(STATUS_INVALID_PARAMETER, Nt().CryptoGetParameter(7, nullptr));
#if ZQ_KERNEL_HAVE_RSA
    uint8_t blob[16] = {0};
    uint32_t size = 0;
    ZqAsymContext* a = nullptr;
    // The parameter is back at 0 by now, so the answer is that RSA is disabled, even for a size
    // query with a blob of zeros. The status table gives STATUS_INSUFFICIENT_RESOURCES for it.
    EXPECT_EQ(ZQ_E_DISABLED, Rc().CryptoAsymCreate(ZQ_ALG_RSA, ZQ_RSA_PAD_PKCS1, blob, sizeof blob, nullptr, &size, &a));
    EXPECT_NT(STATUS_INSUFFICIENT_RESOURCES,
              Nt().CryptoAsymCreate(ZQ_ALG_RSA, ZQ_RSA_PAD_PKCS1, blob, sizeof blob, nullptr, &size, &a));
#endif
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoUninitialize());
}

// One-shot digest straight from OpenSSL, the reference for the digest that the test below builds
// up in pieces.
std::vector<uint8_t> Sha256(const std::vector<uint8_t>& m) {
    std::vector<uint8_t> out(32);
    unsigned n = 0;
    EVP_Digest(m.data(), m.size(), out.data(), &n, EVP_sha256(), nullptr);
    return out;
}

TEST_F(KernelTables, OneContextThroughBothTables) {
    // Initialised through the status table and uninitialised through the result table at the end,
    // which works only if both share one module state.
    ASSERT_NT(STATUS_SUCCESS, Nt().CryptoInitialize());
    uint32_t size = 0;
    ZqDigestContext* d = nullptr;
    // A null buffer asks for the size: the call reports too small and still writes the 212 bytes
    // needed.
    EXPECT_NT(STATUS_BUFFER_TOO_SMALL, Nt().CryptoDigestCreate(ZQ_DIGEST_SHA2, 256, nullptr, &size, &d));
    EXPECT_EQ(212u, size);
    // On input size is the room offered. 100 is short of 212, so the call fails and overwrites
    // size with 212, which then sizes the real buffer exactly.
    size = 100;
    std::vector<uint8_t> small(100);
    EXPECT_NT(STATUS_BUFFER_TOO_SMALL, Nt().CryptoDigestCreate(ZQ_DIGEST_SHA2, 256, small.data(), &size, &d));
    EXPECT_EQ(212u, size);
    std::vector<uint8_t> buffer(size);
    ASSERT_EQ(ZQ_S_OK, Rc().CryptoDigestCreate(ZQ_DIGEST_SHA2, 256, buffer.data(), &size, &d));
    EXPECT_EQ(ZQ_S_FALSE, Rc().CryptoDigestReset(d));  // fresh
    // 500 is how the status table passes on ZQ_S_FALSE: result 1 becomes 0x1F4, which is not
    // negative and so still counts as success.
    EXPECT_NT(500, Nt().CryptoDigestReset(d));
    const std::vector<uint8_t> msg = {'a', 'b', 'c', 'd', 'e'};
    EXPECT_NT(STATUS_SUCCESS, Nt().CryptoDigestUpdate(d, msg.data(), 2));
    // An empty update answers 500 and adds nothing, as the digest compared below shows.
    EXPECT_NT(500, Nt().CryptoDigestUpdate(d, msg.data(), 0));
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoDigestUpdate(d, msg.data() + 2, 3));
    std::vector<uint8_t> md(32);
    // The wrong length must not use the context up: the same call with 32 bytes has to succeed
    // right after it.
    EXPECT_NT(STATUS_INVALID_PARAMETER, Nt().CryptoDigestFinal(d, md.data(), 31));
    EXPECT_NT(STATUS_SUCCESS, Nt().CryptoDigestFinal(d, md.data(), 32));
    EXPECT_EQ(Sha256(msg), md);
    EXPECT_NT(STATUS_INVALID_DEVICE_STATE, Nt().CryptoDigestFinal(d, md.data(), 32));
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoDigestDestroy(d));
    // The context's memory is the test's own buffer and still exists here, so using the destroyed
    // context gives a refusal and not a stray read.
    EXPECT_NT(STATUS_INVALID_PARAMETER, Nt().CryptoDigestUpdate(d, msg.data(), 1));
    ASSERT_EQ(ZQ_S_OK, Rc().CryptoUninitialize());
}

TEST_F(KernelTables, CipherCompareGives500ForDifferentKeys) {
    ASSERT_EQ(ZQ_S_OK, Rc().CryptoInitialize());
    uint8_t k1[16] = {0}, k2[16] = {0};
    // Both keys are zero but for the last byte, which keeps them inside the 56-bit rule that the
    // strong key below breaks by setting byte 0.
    k1[15] = 1;
    k2[15] = 2;
    std::vector<uint8_t> b1(600), b2(600), b3(600);
    uint32_t s1 = 600, s2 = 600, s3 = 600;
    ZqCipherContext *c1 = nullptr, *c2 = nullptr, *c3 = nullptr;
    ASSERT_NT(STATUS_SUCCESS, Nt().CryptoCipherCreate(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_CBC, 128, k1, 16, b1.data(), &s1, &c1));
    ASSERT_NT(STATUS_SUCCESS, Nt().CryptoCipherCreate(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_CBC, 128, k2, 16, b2.data(), &s2, &c2));
    ASSERT_EQ(ZQ_S_OK, Rc().CryptoCipherCreate(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_CBC, 128, k1, 16, b3.data(), &s3, &c3));
    // 600 bytes were offered; on success the size is set to the 548 actually needed.
    EXPECT_EQ(548u, s1);
    EXPECT_NT(500, Nt().CryptoCipherCompare(c1, c2));
    // c1 and c3 hold the same key but were created through different tables, and still compare as
    // equal.
    EXPECT_NT(STATUS_SUCCESS, Nt().CryptoCipherCompare(c1, c3));
    EXPECT_EQ(ZQ_S_FALSE, Rc().CryptoCipherCompare(c1, c2));
    // A key outside the 56-bit rule.
    uint8_t strong[16] = {0};
    strong[0] = 1;
    uint32_t s4 = 600;
    ZqCipherContext* c4 = nullptr;
    std::vector<uint8_t> b4(600);
    EXPECT_NT(STATUS_NO_MATCH,
              Nt().CryptoCipherCreate(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_CBC, 128, strong, 16, b4.data(), &s4, &c4));
    // c4 is left out, since its creation was refused.
    for (ZqCipherContext* c : {c1, c2}) EXPECT_NT(STATUS_SUCCESS, Nt().CryptoCipherDestroy(c));
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoCipherDestroy(c3));
    ASSERT_EQ(ZQ_S_OK, Rc().CryptoUninitialize());
}

}  // namespace
