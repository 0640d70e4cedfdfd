// The platform layer of the fuzz builds: the heap, nothing more.
#include <cstdlib>

#include "zq_platform.h"

void* ZQ_platform_alloc(size_t size) { return size == 0 ? nullptr : std::malloc(size); }
void* ZQ_platform_realloc(void* p, size_t size) { return std::realloc(p, size); }
void ZQ_platform_free(void* p) { std::free(p); }
