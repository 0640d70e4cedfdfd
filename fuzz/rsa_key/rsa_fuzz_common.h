// What the RSA fuzz targets do with a context that was created: use every
// slot on it, export it, import the export and compare, destroy it and check
// the buffer is zero. Aborts on anything that must not happen.
#pragma once

#include "zqmod.h"

void ExerciseContext(ZqAsymContext* ctx, void* buffer, uint32_t size);
