// ZQ_wipe: the zero-fill the compiler may not remove or shorten. Every wipe of
// contexts, key material and temporaries in the module goes through it.
#pragma once

#include <cstddef>

void ZQ_wipe(void* p, size_t length);

// Constant-time equality of two byte ranges of one length (1 when equal).
int ZQ_ct_equal(const void* a, const void* b, size_t length);
