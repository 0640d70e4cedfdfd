// Fuzzes the peer point of CryptoEcDeriveSecret. The first byte picks the
// curve (1 to 3), the rest are the peer's octets. The library's own point
// decoding and ECDH are the oracle: the module accepts exactly the finite
// points the library accepts and derives the library's secret, so its own
// square-root decoding of compressed points is checked on every input.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdh.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ec/zq_ec_slots.h"
#include "zq_module_state.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

const int kNids[3] = {NID_secp192k1, NID_secp224k1, NID_secp384r1};
const uint32_t kFieldBytes[3] = {24, 28, 48};
alignas(8) uint8_t g_objects[3][16];
ZqEcKey* g_keys[3];
EC_KEY* g_oracle[3];

void PutLe(uint8_t* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A private-only key from a fixed scalar, in the module and in the oracle.
void MakeKey(int i) {
    std::vector<uint8_t> d(kFieldBytes[i] - 1);
    for (size_t k = 0; k < d.size(); ++k) d[k] = static_cast<uint8_t>(0x3D + 29 * k);
    std::vector<uint8_t> blob(64 + d.size(), 0);
    std::memcpy(blob.data(), "VRZQASCH", 8);
    const uint32_t words[12] = {36, 1, static_cast<uint32_t>(blob.size()), 1, kFieldBytes[i] * 8, 0,
                                static_cast<uint32_t>(d.size()), 0x0045434B, static_cast<uint32_t>(i + 1), 0, 0,
                                static_cast<uint32_t>(d.size())};
    for (int w = 0; w < 12; ++w) PutLe(blob.data() + 8 + 4 * w, words[w]);
    std::memcpy(blob.data() + 56, d.data(), d.size());
    std::memcpy(blob.data() + 56 + d.size(), "VRZQASCF", 8);
    uint32_t size = sizeof g_objects[i];
    Check(CryptoEcImportState(blob.data(), static_cast<uint32_t>(blob.size()), g_objects[i], &size, &g_keys[i]) ==
          ZQ_S_OK);
    g_oracle[i] = EC_KEY_new_by_curve_name(kNids[i]);
    BIGNUM* bn = BN_bin2bn(d.data(), static_cast<int>(d.size()), nullptr);
    Check(g_oracle[i] != nullptr && bn != nullptr && EC_KEY_set_private_key(g_oracle[i], bn) == 1);
    BN_free(bn);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (zq::module::CoreInitialize() != ZQ_S_OK) std::abort();
    for (int i = 0; i < 3; ++i) MakeKey(i);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 512) return 0;
    const int curve = data[0] % 3;
    std::vector<uint8_t> peer(data + 1, data + size);
    const uint32_t peerLength = static_cast<uint32_t>(peer.size());

    uint8_t secret[64];
    std::memset(secret, 0xEE, sizeof secret);
    uint32_t length = sizeof secret;
    const ZQ_RESULT r = CryptoEcDeriveSecret(g_keys[curve], peer.empty() ? nullptr : peer.data(), peerLength, secret,
                                             &length);
    Check(length == sizeof secret);
    for (size_t i = kFieldBytes[curve]; i < sizeof secret; ++i) Check(secret[i] == 0xEE);

    // The oracle: the library's decoding, finite points only, and its ECDH.
    const EC_GROUP* g = EC_KEY_get0_group(g_oracle[curve]);
    EC_POINT* q = EC_POINT_new(g);
    const bool valid = !peer.empty() && EC_POINT_oct2point(g, q, peer.data(), peer.size(), nullptr) == 1 &&
                       EC_POINT_is_at_infinity(g, q) == 0;
    uint8_t expected[64];
    const int n = valid ? ECDH_compute_key(expected, sizeof expected, q, g_oracle[curve], nullptr) : -1;
    EC_POINT_free(q);
    ERR_clear_error();
    if (n == static_cast<int>(kFieldBytes[curve])) {
        Check(r == ZQ_S_OK);
        Check(std::memcmp(secret, expected, kFieldBytes[curve]) == 0);
    } else {
        Check(r == ZQ_E_INVALID_ARG);
        for (size_t i = 0; i < sizeof secret; ++i) Check(secret[i] == 0xEE);
    }
    return 0;
}
