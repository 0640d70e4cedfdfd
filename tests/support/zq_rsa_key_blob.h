// The 512-bit key of the PKCS#1 v1.5 decryption vectors as an RsaKeyBlob,
// packed here from the vector file's components (independently of the
// module's blob writer), for suites that need one RSA key and no oracle.
#pragma once

#include "zq_vectors.h"

namespace zqtest {

Bytes VectorRsaKeyBlob();

}  // namespace zqtest
