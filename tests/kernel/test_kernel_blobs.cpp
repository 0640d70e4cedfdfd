// State blobs cross between the deliverables: a cipher context saved through
// either kernel table is restored by the user-mode library, and the other
// way round, and both ends then encrypt alike.
#include <random>
#include <vector>

#include "kernel_client.h"
#include "zq_test_library.h"

namespace {

using namespace kerneltest;
using Bytes = std::vector<uint8_t>;

// Checks that a cipher context's saved state means the same to the kernel tables and the user-mode
// library. For each mode and each kernel table, one side creates a context and exports it, the
// other imports the blob, and both must encrypt the same data alike; the roles are then swapped.
// Cipher wraps one context together with the table that made it, so the same steps run against any
// table. The fixture initialises both modules first and releases them in reverse order.
struct Mode {
    const char* name;
    uint32_t mode, bits, keySize, ivSize, dataSize;
};
// An XTS key is two AES keys, so XTS-256 takes 64 bytes. The CFB rows use 37 and 19 bytes of data,
// which are not whole 16-byte blocks, while the other rows use multiples of 16.
const Mode kModes[] = {
    {"ECB-128", ZQ_CIPHER_MODE_ECB, 128, 16, 0, 64},     {"CBC-256", ZQ_CIPHER_MODE_CBC, 256, 32, 16, 64},
    {"CFB128-128", ZQ_CIPHER_MODE_CFB128, 128, 16, 16, 37}, {"CFB8-256", ZQ_CIPHER_MODE_CFB8, 256, 32, 16, 19},
    {"XTS-128", ZQ_CIPHER_MODE_XTS, 128, 32, 16, 48},    {"XTS-256", ZQ_CIPHER_MODE_XTS, 256, 64, 16, 80},
};

// Random bytes in the last seven places of each key piece only.
Bytes WeakKey(const Mode& m, std::mt19937& rng) {
    // Starts as all zeros. For XTS-256 the pieces are 32 bytes long, so the random bytes land at
    // 25 to 31 and 57 to 63.
    Bytes k(m.keySize, 0);
    const uint32_t pieces = m.mode == ZQ_CIPHER_MODE_XTS ? 2 : 1;
    const uint32_t piece = m.keySize / pieces;
    for (uint32_t p = 0; p < pieces; ++p)
        for (uint32_t i = piece - 7; i < piece; ++i) k[p * piece + i] = static_cast<uint8_t>(rng());
    return k;
}

// Holds the table by reference, so the table must outlive it. The destructor's body runs before
// the members go, so the buffer handed over at creation still exists when the context is
// destroyed.
struct Cipher {
    const CryptoExportTable& t;
    Bytes buffer = Bytes(1024);
    ZqCipherContext* ctx = nullptr;
    explicit Cipher(const CryptoExportTable& table) : t(table) {}
    ~Cipher() {
        if (ctx != nullptr) t.CryptoCipherDestroy(ctx);
    }
    ZQ_RESULT Create(const Mode& m, const Bytes& key) {
        uint32_t size = 1024;
        return t.CryptoCipherCreate(ZQ_CIPHER_AES, m.mode, m.bits, key.data(), m.keySize, buffer.data(), &size, &ctx);
    }
    ZQ_RESULT Import(const Bytes& blob) {
        uint32_t size = 1024;
        return t.CryptoCipherImportState(blob.data(), static_cast<uint32_t>(blob.size()), buffer.data(), &size, &ctx);
    }
    Bytes Export() {
        // The first call, with no output buffer, supplies the size and the second writes the blob.
        // Failure is a negative value in both kinds of table, so one test serves for both, and it
        // is reported as an empty blob.
        uint32_t size = 0;
        t.CryptoCipherExportState(ctx, nullptr, &size);
        Bytes blob(size);
        if (t.CryptoCipherExportState(ctx, blob.data(), &size) < 0) blob.clear();
        return blob;
    }
    Bytes Encrypt(const Mode& m, const Bytes& data, const Bytes& iv) {
        Bytes out(data.size());
        // A failed call yields an empty result. The test checks the length of the first result, so
        // two failures cannot pass as equal output. ECB has an IV size of 0 and passes a null IV.
        uint32_t n = static_cast<uint32_t>(out.size());
        if (t.CryptoCipherEncrypt(ctx, data.data(), static_cast<uint32_t>(data.size()), m.ivSize ? iv.data() : nullptr,
                                  m.ivSize, out.data(), &n) < 0)
            out.clear();
        return out;
    }
};

class KernelBlobs : public KernelClientTest {
protected:
    void SetUp() override {
        KernelClientTest::SetUp();
        ASSERT_EQ(ZQ_S_OK, Rc().CryptoInitialize());
        lib_.reset(new zqtest::LoadedLibrary);
        ASSERT_NE(nullptr, lib_->table());
        ASSERT_EQ(ZQ_S_OK, User().CryptoInitialize());
    }
    void TearDown() override {
        // The table belongs to the library, so this call has to come before the library is
        // dropped.
        User().CryptoUninitialize();
        lib_.reset();
        Rc().CryptoUninitialize();
        KernelClientTest::TearDown();
    }
    const CryptoExportTable& User() { return *lib_->table(); }
    std::unique_ptr<zqtest::LoadedLibrary> lib_;
};

TEST_F(KernelBlobs, CipherStateCrossesBothWays) {
    // A fixed seed gives the same keys and data on each run.
    std::mt19937 rng(12);
    for (const Mode& m : kModes) {
        const Bytes key = WeakKey(m, rng);
        Bytes data(m.dataSize), iv(16);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        for (auto& b : iv) b = static_cast<uint8_t>(rng());
        for (const CryptoExportTable* kernel : {rc_, nt_}) {
            const char* which = kernel == rc_ ? "result table" : "status table";
            // Kernel to user mode.
            Cipher k(*kernel), u(User());
            // Compared with plain 0 because that is success in both the result table and the
            // status table.
            ASSERT_EQ(0, k.Create(m, key)) << m.name << " " << which;
            // Exported before anything is encrypted, so both contexts start from the same state.
            const Bytes blob = k.Export();
            ASSERT_FALSE(blob.empty()) << m.name;
            ASSERT_EQ(ZQ_S_OK, u.Import(blob)) << m.name << " " << which;
            const Bytes expected = k.Encrypt(m, data, iv);
            ASSERT_EQ(data.size(), expected.size()) << m.name;
            EXPECT_EQ(expected, u.Encrypt(m, data, iv)) << m.name << " " << which;
            // The importing side has encrypted by now, yet its export must still equal the
            // original blob: encrypting with an IV passed in leaves the saved state unchanged.
            EXPECT_EQ(blob, u.Export()) << m.name;
            // User mode to kernel.
            Cipher u2(User()), k2(*kernel);
            ASSERT_EQ(ZQ_S_OK, u2.Create(m, key)) << m.name;
            ASSERT_EQ(0, k2.Import(u2.Export())) << m.name << " " << which;
            // Compared with the output of the first direction, which ties all four contexts to one
            // result.
            EXPECT_EQ(expected, k2.Encrypt(m, data, iv)) << m.name << " " << which;
            // The kernel also has to judge its own context equal to the one restored from user
            // mode.
            EXPECT_EQ(0, kernel->CryptoCipherCompare(k.ctx, k2.ctx)) << m.name;
        }
    }
}

}  // namespace
