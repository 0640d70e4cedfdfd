// The core's only seam to the platform: heap memory. Each deliverable links
// one implementation (library/platform for the user-mode libraries, the kernel
// layer for the driver, a counting one for white-box tests).
#pragma once

#include <cstddef>

// A request for 0 bytes gives null. Release accepts null.
void* ZQ_platform_alloc(size_t size);
void* ZQ_platform_realloc(void* p, size_t size);
void ZQ_platform_free(void* p);
