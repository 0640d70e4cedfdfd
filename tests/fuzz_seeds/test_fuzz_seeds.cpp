// Writes valid blobs of this build into the seed folders the libFuzzer
// targets read in `make test` (one folder per build tree and target), so the
// fuzzers start from what the 64-bit and the 32-bit library really produce:
// cipher state blobs of every mode and key size, and the RSA key blobs and
// state blobs of every export type of one OpenSSL-made key. Each blob is
// read back through the slot that the target fuzzes before it is kept.
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "rsa_client.h"

namespace {

using zqtest::Bytes;

std::string Folder(const std::string& target) {
    const std::string root = ZQ_FUZZ_SEEDS_DIR;
    mkdir(root.substr(0, root.rfind('/')).c_str(), 0755);
    mkdir(root.c_str(), 0755);
    const std::string dir = root + "/" + target;
    mkdir(dir.c_str(), 0755);
    return dir;
}

void Write(const std::string& target, const std::string& name, const Bytes& b) {
    const std::string path = Folder(target) + "/" + name;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    EXPECT_TRUE(f.good()) << path;
}

class FuzzSeeds : public zqtest::ModuleTest {};

TEST_F(FuzzSeeds, CipherStateBlobs) {
    struct Mode {
        const char* name;
        uint32_t mode, pieces;
    };
    const Mode kModes[] = {{"ecb", ZQ_CIPHER_MODE_ECB, 1}, {"cbc", ZQ_CIPHER_MODE_CBC, 1},
                           {"cfb128", ZQ_CIPHER_MODE_CFB128, 1}, {"cfb8", ZQ_CIPHER_MODE_CFB8, 1},
                           {"xts", ZQ_CIPHER_MODE_XTS, 2}};
    for (const Mode& m : kModes)
        for (uint32_t bits : {128u, 256u}) {
            SCOPED_TRACE(std::string(m.name) + std::to_string(bits));
            const uint32_t piece = bits / 8;
            Bytes key(piece * m.pieces, 0);
            for (uint32_t p = 0; p < m.pieces; ++p)
                for (uint32_t i = piece - 7; i < piece; ++i) key[p * piece + i] = static_cast<uint8_t>(i * 3 + p + 1);
            uint32_t size = 0;
            ZqCipherContext* c = nullptr;
            T().CryptoCipherCreate(ZQ_CIPHER_AES, m.mode, bits, key.data(), static_cast<uint32_t>(key.size()),
                                   nullptr, &size, &c);
            Bytes buffer(size);
            ASSERT_ZQ(ZQ_S_OK, T().CryptoCipherCreate(ZQ_CIPHER_AES, m.mode, bits, key.data(),
                                                      static_cast<uint32_t>(key.size()), buffer.data(), &size, &c));
            uint32_t blobSize = 0;
            T().CryptoCipherExportState(c, nullptr, &blobSize);
            Bytes blob(blobSize);
            ASSERT_ZQ(ZQ_S_OK, T().CryptoCipherExportState(c, blob.data(), &blobSize));
            blob.resize(blobSize);
            uint32_t alg = 0, mode = 0, keyBits = 0, payload = 0;
            EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherGetStateInfo(blob.data(), blobSize, &alg, &mode, &keyBits, &payload));
            EXPECT_EQ(mode, m.mode);
            EXPECT_EQ(keyBits, bits);
            Write("cipher_state", std::string(m.name) + std::to_string(bits) + ".bin", blob);
            EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherDestroy(c));
        }
}

TEST_F(FuzzSeeds, RsaKeyAndStateBlobs) {
    ASSERT_ZQ(ZQ_S_OK, T().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
    const rsa_test::KeyComponents key = rsa_test::OpensslKey(512, 65537);
    rsa_test::Context ctx(T());
    ASSERT_ZQ(ZQ_S_OK, ctx.Create(rsa_test::PackBlob(key, 512)));
    const char* kTypes[] = {"", "public", "private", "pair", "full"};
    for (uint32_t type = ZQ_KEY_EXPORT_PUBLIC; type <= ZQ_KEY_EXPORT_FULL; ++type) {
        SCOPED_TRACE(kTypes[type]);
        const Bytes keyBlob = ctx.ExportKey(type);
        const Bytes stateBlob = ctx.ExportState(type);
        ASSERT_FALSE(keyBlob.empty());
        ASSERT_FALSE(stateBlob.empty());
        // Both read back before they are kept.
        rsa_test::Context fromKey(T()), fromState(T());
        EXPECT_ZQ(ZQ_S_OK, fromKey.Create(keyBlob));
        EXPECT_ZQ(ZQ_S_OK, fromState.Import(stateBlob));
        const std::string stem = std::string("key-") + kTypes[type] + ".bin";
        Write("rsa_blob", stem, keyBlob);
        Write("rsa_key", stem, keyBlob);
        Write("rsa_state", std::string("state-") + kTypes[type] + ".bin", stateBlob);
    }
}

}  // namespace
