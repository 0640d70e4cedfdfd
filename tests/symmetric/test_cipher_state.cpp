// Cipher state blobs through the export table: the exact bytes of an export,
// import into a fresh context, size negotiation, the frame checks on damaged
// blobs, and the description slot.
#include <functional>
#include <string>

#include "cipher_client.h"

namespace {

using namespace cipher_test;
using zqtest::FromHex;
using zqtest::ToHex;

// Takes keyed contexts out to blobs and back through the export table, then feeds in blobs altered
// at known offsets. Export in the fixture produces blobs from live contexts, while Blob supplies a
// fixed one that the damage tables change row by row through Put32. Together the tests pin the
// order of the import checks: the frame first, then the size of the context buffer, then the
// contents. Outputs are preset to known values, so a refused call that still writes something is
// noticed.
class CipherState : public zqtest::ModuleTest {
protected:
    // Asks for the size with a null buffer first, then exports into a buffer eight bytes longer
    // than needed. The call is told only the exact size, so the spare canary bytes show a write
    // past it; they are cut off before the blob is returned.
    Bytes Export(ZqCipherContext* ctx) {
        uint32_t size = 0;
        EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoCipherExportState(ctx, nullptr, &size));
        Bytes blob(size + 8, kCanary);
        EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherExportState(ctx, blob.data(), &size));
        for (size_t i = size; i < blob.size(); ++i) EXPECT_EQ(kCanary, blob[i]);
        blob.resize(size);
        return blob;
    }
};

// The key has nine zero bytes and then seven set ones. The blob is 36 bytes of header, 16 of key
// and 8 of foot magic, 60 in all.
TEST_F(CipherState, Aes128CbcBlobBytes) {
    const Bytes key = FromHex("000000000000000000f1e2d3c4b5a697");
    Context c(T());
    ASSERT_ZQ(ZQ_S_OK, c.Create(2, 2, 128, key.data(), 16));
    uint32_t size = 0;
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoCipherExportState(c.get(), nullptr, &size));
    EXPECT_EQ(60u, size);
    // One byte too few must still report the full 60 and leave the buffer as it was, with no
    // partial export.
    size = 59;
    Bytes small(59, kCanary);
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoCipherExportState(c.get(), small.data(), &size));
    EXPECT_EQ(60u, size);
    EXPECT_EQ(Bytes(59, kCanary), small);
    const Bytes blob = Export(c.get());
    // head magic, header size 36, version 2, total 60, AES, CBC, 128 bits, payload 16, key, foot magic
    EXPECT_EQ("56525a51534d4348"
              "00000024" "00000002" "0000003c" "00000002" "00000002" "00000080" "00000010"
              "000000000000000000f1e2d3c4b5a697"
              "56525a51534d4346",
              ToHex(blob));

    // Import: size negotiation, then a context equal to the exported one.
    uint32_t need = 0;
    ZqCipherContext* out = nullptr;
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoCipherImportState(blob.data(), 60, nullptr, &need, &out));
    EXPECT_EQ(kWord64 ? 548u : 524u, need);
    Context d(T());
    // The context helper's size must equal the one just negotiated with a null buffer, so asking
    // and importing agree.
    ASSERT_ZQ(ZQ_S_OK, d.Import(blob));
    EXPECT_EQ(need, d.size());
    EXPECT_TRUE(d.CanaryIntact());
    EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherCompare(c.get(), d.get()));
}

TEST_F(CipherState, RoundTripEveryDescriptor) {
    // A fixed seed gives the same keys on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (const Descriptor& d : kAll) {
        const Bytes key = WeakKey(d, rng);
        Context c(T());
        ASSERT_ZQ(ZQ_S_OK, c.Create(d, key.data(), d.keySize));
        const Bytes blob = Export(c.get());
        // The frame adds 44 bytes to the key, 36 before it and 8 behind: a 16-byte key gives 60
        // and a 64-byte key gives 108.
        ASSERT_EQ(d.keySize + 44, blob.size()) << d.name;
        EXPECT_EQ(ToHex(key), ToHex(blob.data() + 36, d.keySize)) << d.name;  // XTS: key 1 then key 2
        uint32_t alg = 0, mode = 0, bits = 0, payload = 0;
        EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherGetStateInfo(blob.data(), static_cast<uint32_t>(blob.size()), &alg, &mode,
                                                        &bits, &payload));
        EXPECT_EQ(2u, alg);
        EXPECT_EQ(d.mode, mode);
        EXPECT_EQ(d.bits, bits);
        EXPECT_EQ(d.keySize, payload);
        Context e(T());
        ASSERT_ZQ(ZQ_S_OK, e.Import(blob)) << d.name;
        EXPECT_EQ(ContextSize(d), e.size());
        EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherCompare(c.get(), e.get())) << d.name;
    }
}

TEST_F(CipherState, ExportChecks) {
    Context c(T());
    // Created with no key. The context is valid, but there is nothing to export, and the refusal
    // must leave both the size and the buffer alone.
    ASSERT_ZQ(ZQ_S_OK, c.Create(2, 6, 256, nullptr, 0));
    uint32_t size = 200;
    Bytes blob(200, kCanary);
    EXPECT_ZQ(ZQ_E_INVALID_STATE, T().CryptoCipherExportState(c.get(), blob.data(), &size));
    EXPECT_EQ(200u, size);
    EXPECT_EQ(Bytes(200, kCanary), blob);
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherExportState(c.get(), blob.data(), nullptr));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherExportState(nullptr, blob.data(), &size));
    size = 0;
    // The size question is answered even without a key, because the length follows from the
    // descriptor: 64 bytes of key and 44 of frame make 108.
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoCipherExportState(c.get(), nullptr, &size));
    EXPECT_EQ(108u, size);
}

// A valid AES-128 CBC blob with one change applied.
Bytes Blob() {
    // Offsets used by the damage tables: head magic 0, header size 8, version 12, total 16,
    // algorithm 20, mode 24, bits 28, payload length 32, key 36 to 51, foot magic 52 to 59.
    return FromHex("56525a51534d4348" "00000024" "00000002" "0000003c" "00000002" "00000002" "00000080" "00000010"
                   "00000000000000000011223344556677" "56525a51534d4346");
}

// Writes v big-endian, the byte order of the frame's words: 61 at offset 16 becomes 00 00 00 3d.
// The four bytes must lie inside b, since the index is not checked.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

TEST_F(CipherState, DamagedBlobs) {
    struct Row {
        const char* what;
        std::function<void(Bytes&)> damage;
        ZQ_RESULT expected;
    };
    // Some rows keep the lengths consistent so that a single check has to catch them. With the
    // foot missing, 36 + 8 + 8 is 52 as claimed, and key bytes stand where the magic belongs. The
    // two huge payloads wrap in 32 bits: 0xFFFFFFF0 + 44 is 28 and 0xFFFFFFD4 + 44 is 0, just the
    // totals written. An added byte is accepted because the total of 60 still fits the length.
    const Row rows[] = {
        {"intact", [](Bytes&) {}, ZQ_S_OK},
        {"one byte added", [](Bytes& b) { b.push_back(0); }, ZQ_S_OK},
        {"one byte short", [](Bytes& b) { b.pop_back(); }, ZQ_E_INVALID_ARG},
        {"shorter than a frame", [](Bytes& b) { b.resize(43); }, ZQ_E_INVALID_ARG},
        {"empty", [](Bytes& b) { b.clear(); }, ZQ_E_INVALID_ARG},
        {"head magic", [](Bytes& b) { b[0] = 'W'; }, ZQ_E_INVALID_ARG},
        {"asymmetric kind", [](Bytes& b) { b[4] = 'A', b[5] = 'S', b[58] = 'A', b[59] = 'S'; }, ZQ_E_INVALID_ARG},
        {"foot magic", [](Bytes& b) { b[59] = 'X'; }, ZQ_E_INVALID_ARG},
        {"foot missing", [](Bytes& b) { b.resize(52); Put32(b, 16, 52); Put32(b, 32, 8); }, ZQ_E_INVALID_ARG},
        {"header size 35", [](Bytes& b) { Put32(b, 8, 35); }, ZQ_E_INVALID_ARG},
        {"version 1", [](Bytes& b) { Put32(b, 12, 1); }, ZQ_E_INVALID_ARG},
        {"version 3", [](Bytes& b) { Put32(b, 12, 3); }, ZQ_E_INVALID_ARG},
        {"total above length", [](Bytes& b) { Put32(b, 16, 61); }, ZQ_E_INVALID_ARG},
        {"total below payload", [](Bytes& b) { Put32(b, 16, 59); }, ZQ_E_INVALID_ARG},
        {"payload longer", [](Bytes& b) { Put32(b, 32, 17); }, ZQ_E_INVALID_ARG},
        {"payload near 2^32", [](Bytes& b) { Put32(b, 32, 0xFFFFFFF0u); Put32(b, 16, 28); }, ZQ_E_INVALID_ARG},
        {"payload 2^32 - 44", [](Bytes& b) { Put32(b, 32, 0xFFFFFFD4u); Put32(b, 16, 0); }, ZQ_E_INVALID_ARG},
        {"little-endian words", [](Bytes& b) { for (size_t i = 8; i < 36; i += 4) std::swap(b[i], b[i + 3]), std::swap(b[i + 1], b[i + 2]); }, ZQ_E_INVALID_ARG},
    };
    for (const Row& r : rows) {
        // Each row starts from an intact blob, so damage does not add up from row to row.
        Bytes blob = Blob();
        r.damage(blob);
        const uint32_t n = static_cast<uint32_t>(blob.size());
        // A marker no valid blob here would report; it must survive a refused call.
        uint32_t payload = 0xAAAA;
        EXPECT_ZQ(r.expected, T().CryptoCipherGetStateInfo(blob.empty() ? nullptr : blob.data(), n, nullptr, nullptr,
                                                           nullptr, &payload))
            << r.what;
        if (r.expected != ZQ_S_OK) {
            EXPECT_EQ(0xAAAAu, payload) << r.what;
        }
        Context c(T());
        EXPECT_ZQ(r.expected, c.Import(blob)) << r.what;
        if (r.expected != ZQ_S_OK) {
            // A refused import leaves the size at 1024 instead of the 548 or 524 that a successful
            // one reports.
            EXPECT_EQ(1024u, c.size()) << r.what;
            c.Forget();
        }
        EXPECT_TRUE(c.CanaryIntact()) << r.what;
    }
}

// The frame is sound but the contents are for CryptoCipherCreate to judge.
TEST_F(CipherState, ImportContents) {
    struct Row {
        const char* what;
        std::function<void(Bytes&)> change;
        ZQ_RESULT expected;
    };
    // Each row keeps magics and lengths intact. Setting byte 36 makes the first key byte nonzero,
    // outside the last seven, and 256 bits no longer go with a payload of 16 bytes.
    const Row rows[] = {
        {"full-strength key", [](Bytes& b) { b[36] = 1; }, ZQ_E_NO_MATCH},
        {"unknown mode", [](Bytes& b) { Put32(b, 24, 4); }, ZQ_E_INVALID_ARG},
        {"unknown algorithm", [](Bytes& b) { Put32(b, 20, 1); }, ZQ_E_INVALID_ARG},
        {"payload not the key size", [](Bytes& b) { Put32(b, 28, 256); }, ZQ_E_INVALID_ARG},
    };
    for (const Row& r : rows) {
        Bytes blob = Blob();
        r.change(blob);
        Context c(T());
        EXPECT_ZQ(r.expected, c.Import(blob)) << r.what;
        c.Forget();
        EXPECT_TRUE(c.CanaryIntact()) << r.what;
        // Still described: nothing is looked up there.
        uint32_t mode = 0;
        EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherGetStateInfo(blob.data(), 60, nullptr, &mode, nullptr, nullptr)) << r.what;
    }
    const Bytes blob = Blob();
    uint32_t size = 1024;
    ZqCipherContext* out = nullptr;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherImportState(nullptr, 60, nullptr, &size, &out));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherImportState(blob.data(), 0, nullptr, &size, &out));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherImportState(blob.data(), 60, nullptr, nullptr, &out));
    // The frame is checked before the size is negotiated, the key after it.
    Bytes damaged = blob;
    damaged[59] = 'X';
    size = 0;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherImportState(damaged.data(), 60, nullptr, &size, &out));
    // Still 0 and not the needed size, which shows that the frame check came first.
    EXPECT_EQ(0u, size);
    Bytes strong = blob;
    strong[36] = 1;
    // The size is still 0 here, so the too-strong key is not reported yet; it would give
    // ZQ_E_NO_MATCH once the buffer is large enough.
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoCipherImportState(strong.data(), 60, nullptr, &size, &out));
    EXPECT_EQ(kWord64 ? 548u : 524u, size);
}

TEST_F(CipherState, GetStateInfoArguments) {
    const Bytes blob = Blob();
    uint32_t v = 0;
    // At least one output has to be asked for; a single one is enough, as the last call shows.
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherGetStateInfo(blob.data(), 60, nullptr, nullptr, nullptr, nullptr));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherGetStateInfo(nullptr, 60, &v, nullptr, nullptr, nullptr));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherGetStateInfo(blob.data(), 0, &v, nullptr, nullptr, nullptr));
    EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherGetStateInfo(blob.data(), 60, nullptr, nullptr, &v, nullptr));
    EXPECT_EQ(128u, v);
}

}  // namespace
