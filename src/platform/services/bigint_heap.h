// Where LibTomMath takes its memory from: the build maps its MP_MALLOC, MP_CALLOC, MP_REALLOC and
// MP_FREE to these, which the crypto heap defines.
#pragma once

#include <cstddef>

extern "C" {
void* BigIntAllocate(std::size_t size);
void* BigIntAllocateZeroed(std::size_t count, std::size_t size);
void* BigIntReallocate(void* block, std::size_t oldSize, std::size_t newSize);
void BigIntFree(void* block, std::size_t size);
}
