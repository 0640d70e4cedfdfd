/*
 * Builds an RSA private-key blob from the first vector record that has an "n": a 56-byte header of
 * little-endian words, then eight components back to back.
 */
#include "zq_rsa_key_blob.h"

#include <gtest/gtest.h>

namespace zqtest {
namespace {
void PutLe32(Bytes& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

Bytes VectorRsaKeyBlob() {
    const char* names[8] = {"e", "d", "n", "p", "q", "dmp1", "dmq1", "iqmp"};
    for (const auto& r : ReadRsp("rsa/RSA_PKCS1v15_decrypt_go_512.txt")) {
        if (!r.Has("n")) continue;
        Bytes b(56);
        PutLe32(b, 0, 16);           // preamble: its own size,
        PutLe32(b, 4, 256);          // the blob type,
        PutLe32(b, 8, 1);            // the version
        PutLe32(b, 16, 0x5253414B);  // 'RSAK'
        PutLe32(b, 20, 512);
        for (size_t i = 0; i < 8; ++i) {
            const Bytes c = r.Hex(names[i]);
            // The length words end at 24 + 4 * 7 + 4 = 56, exactly where the first component is
            // appended.
            PutLe32(b, 24 + 4 * i, static_cast<uint32_t>(c.size()));
            b.insert(b.end(), c.begin(), c.end());
        }
        // Must follow the loop, as each insert grows b.
        PutLe32(b, 12, static_cast<uint32_t>(b.size() - 16));  // what follows the preamble
        return b;
    }
    ADD_FAILURE() << "no key in the RSA vectors";
    return {};
}

}  // namespace zqtest
