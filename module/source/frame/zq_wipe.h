// ZQ_wipe: the zero-fill the compiler may not remove or shorten. Every wipe of
// contexts, key material and temporaries in the module goes through it.
#pragma once

#include <cstddef>

void ZQ_wipe(void* p, size_t length);
