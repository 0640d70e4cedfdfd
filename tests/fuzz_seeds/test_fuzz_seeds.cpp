// Writes valid blobs of this build into the seed folders the libFuzzer
// targets read in `make test` (one folder per build tree and target), so the
// fuzzers start from what the 64-bit and the 32-bit library really produce:
// cipher state blobs of every mode and key size, and the RSA key blobs and
// state blobs of every export type of one OpenSSL-made key, and for every
// curve the EC state blobs and public point of a key generated here. Each
// blob is read back through the slot that the target fuzzes before it is kept.
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "rsa_client.h"

namespace {

using zqtest::Bytes;

// Makes the parent, the root and the target folder in that order, since mkdir creates one level at
// a time. Results are ignored because a folder that exists already is fine; one that really can't
// be made shows when Write opens its file.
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
    // Truncation lets a second run replace the seeds of the first. A path that can't be opened
    // sets the stream's fail state, so the check below covers that as well as a short write.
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
    // The last number is how many keys of the given size the mode takes. XTS uses two, so its
    // 128-bit case passes 32 key bytes while the bit count stays 128.
    const Mode kModes[] = {{"ecb", ZQ_CIPHER_MODE_ECB, 1}, {"cbc", ZQ_CIPHER_MODE_CBC, 1},
                           {"cfb128", ZQ_CIPHER_MODE_CFB128, 1}, {"cfb8", ZQ_CIPHER_MODE_CFB8, 1},
                           {"xts", ZQ_CIPHER_MODE_XTS, 2}};
    for (const Mode& m : kModes)
        for (uint32_t bits : {128u, 256u}) {
            SCOPED_TRACE(std::string(m.name) + std::to_string(bits));
            const uint32_t piece = bits / 8;
            Bytes key(piece * m.pieces, 0);
            // Only the last seven bytes of each piece are filled. For a 16-byte piece, bytes 9 to
            // 15 become 28, 31 and so on up to 46 in the first piece and 29 to 47 in the second,
            // so the two XTS halves differ.
            for (uint32_t p = 0; p < m.pieces; ++p)
                for (uint32_t i = piece - 7; i < piece; ++i) key[p * piece + i] = static_cast<uint8_t>(i * 3 + p + 1);
            uint32_t size = 0;
            ZqCipherContext* c = nullptr;
            // A call with no buffer is made for the size alone and its result is not checked. The
            // second call, with a buffer of that size, is the one that has to succeed.
            T().CryptoCipherCreate(ZQ_CIPHER_AES, m.mode, bits, key.data(), static_cast<uint32_t>(key.size()),
                                   nullptr, &size, &c);
            Bytes buffer(size);
            ASSERT_ZQ(ZQ_S_OK, T().CryptoCipherCreate(ZQ_CIPHER_AES, m.mode, bits, key.data(),
                                                      static_cast<uint32_t>(key.size()), buffer.data(), &size, &c));
            uint32_t blobSize = 0;
            T().CryptoCipherExportState(c, nullptr, &blobSize);
            Bytes blob(blobSize);
            ASSERT_ZQ(ZQ_S_OK, T().CryptoCipherExportState(c, blob.data(), &blobSize));
            // The second export call may set the length again, so the blob is cut to what it
            // reported before it is read back and written.
            blob.resize(blobSize);
            uint32_t alg = 0, mode = 0, keyBits = 0, payload = 0;
            EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherGetStateInfo(blob.data(), blobSize, &alg, &mode, &keyBits, &payload));
            EXPECT_EQ(mode, m.mode);
            EXPECT_EQ(keyBits, bits);
            Write("cipher_state", std::string(m.name) + std::to_string(bits) + ".bin", blob);
            // The context was created in the local buffer, so it has to be destroyed before the
            // buffer goes out of scope at the end of the pass.
            EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherDestroy(c));
        }
}

TEST_F(FuzzSeeds, RsaKeyAndStateBlobs) {
    // The RSA switch has to be on before the first context is created.
    ASSERT_ZQ(ZQ_S_OK, T().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
    const rsa_test::KeyComponents key = rsa_test::OpensslKey(512, 65537);
    rsa_test::Context ctx(T());
    ASSERT_ZQ(ZQ_S_OK, ctx.Create(rsa_test::PackBlob(key, 512)));
    // The export type is used directly as the index, so the names must follow the order of the
    // type values; the empty first entry only fills index 0.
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
        // Two targets take the same key blob, so it is stored in both folders under one name.
        Write("rsa_blob", stem, keyBlob);
        Write("rsa_key", stem, keyBlob);
        Write("rsa_state", std::string("state-") + kTypes[type] + ".bin", stateBlob);
    }
}

TEST_F(FuzzSeeds, EcStateBlobsAndPeerPoints) {
    const struct {
        uint32_t id;
        const char* name;
    } kCurves[] = {{ZQ_EC_CURVE_SECP192K1, "secp192k1"}, {ZQ_EC_CURVE_SECP224K1, "secp224k1"},
                   {ZQ_EC_CURVE_SECP384R1, "secp384r1"}};
    // Fixed patterns, cut to one byte each: entropy runs 3, 10, 17 and so on up to 255 at index
    // 36, then goes on with 6, while the nonce is 0x40 to 0x4F. Nothing here comes from a random
    // source.
    Bytes entropy(64), nonce(16);
    for (size_t i = 0; i < entropy.size(); ++i) entropy[i] = static_cast<uint8_t>(7 * i + 3);
    for (size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<uint8_t>(i + 0x40);
    uint32_t rngSize = 0;
    ZqRngContext* rng = nullptr;
    T().CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy.data(), 64, nonce.data(), 16, nullptr, 0, nullptr, &rngSize,
                        &rng);
    Bytes rngBuffer(rngSize);
    ASSERT_ZQ(ZQ_S_OK, T().CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy.data(), 64, nonce.data(), 16, nullptr, 0,
                                           rngBuffer.data(), &rngSize, &rng));
    const char* kTypes[] = {"", "public", "private", "pair", "full"};
    // One generator serves all curves, so each key is drawn after those of the curves before it.
    // Reordering the list or adding a curve in front changes the keys that follow.
    for (const auto& c : kCurves) {
        SCOPED_TRACE(c.name);
        uint32_t paramsSize = 0;
        ZqEcParams* params = nullptr;
        T().CryptoEcParamsCreate(ZQ_ALG_EC, c.id, nullptr, &paramsSize, &params);
        Bytes paramsBuffer(paramsSize);
        ASSERT_ZQ(ZQ_S_OK, T().CryptoEcParamsCreate(ZQ_ALG_EC, c.id, paramsBuffer.data(), &paramsSize, &params));
        alignas(8) uint8_t keyBuffer[64];
        // The size goes in as the room available in the buffer, so it is set anew for each curve.
        uint32_t size = sizeof keyBuffer;
        ZqEcKey* key = nullptr;
        ASSERT_ZQ(ZQ_S_OK, T().CryptoEcGenerateKey(params, rng, keyBuffer, &size, &key));
        for (uint32_t type = ZQ_KEY_EXPORT_PUBLIC; type <= ZQ_KEY_EXPORT_FULL; ++type) {
            uint32_t blobSize = 0;
            // The size query doubles as a test of the type: "buffer too small" means there is a
            // blob to fetch, and any other answer skips the type without failing the test.
            if (T().CryptoEcExportState(key, type, nullptr, &blobSize) != ZQ_E_BUFFER_TOO_SMALL) continue;
            Bytes blob(blobSize);
            ASSERT_ZQ(ZQ_S_OK, T().CryptoEcExportState(key, type, blob.data(), &blobSize));
            blob.resize(blobSize);
            alignas(8) uint8_t back[64];
            uint32_t backSize = sizeof back;
            ZqEcKey* imported = nullptr;
            // The import gets its own buffer because the original key is still in use for the
            // remaining types and for the public point.
            ASSERT_ZQ(ZQ_S_OK, T().CryptoEcImportState(blob.data(), blobSize, back, &backSize, &imported));
            EXPECT_ZQ(ZQ_S_OK, T().CryptoEcKeyDestroy(imported));
            Write("ec_state", std::string(c.name) + "-" + kTypes[type] + ".blob", blob);
        }
        uint32_t pubLength = 0;
        T().CryptoEcGetPublicKey(key, nullptr, &pubLength);
        // The peer seed is one byte of curve id followed by the point. With a 48-byte point the
        // file has 49 bytes, and the slot writes from the second byte on.
        Bytes peer(1 + pubLength, static_cast<uint8_t>(c.id));
        ASSERT_ZQ(ZQ_S_OK, T().CryptoEcGetPublicKey(key, peer.data() + 1, &pubLength));
        peer.resize(1 + pubLength);
        Write("ec_peer", std::string(c.name) + "-public.bin", peer);
        EXPECT_ZQ(ZQ_S_OK, T().CryptoEcKeyDestroy(key));
        EXPECT_ZQ(ZQ_S_OK, T().CryptoEcParamsDestroy(params));
    }
    // The generator lives in rngBuffer and is used by every pass of the loop, so it is destroyed
    // only here.
    EXPECT_ZQ(ZQ_S_OK, T().CryptoRngDestroy(rng));
}

}  // namespace
