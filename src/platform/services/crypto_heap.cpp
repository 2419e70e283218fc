#include "platform/services/crypto_heap.h"

#include <algorithm>
#include <cstring>

#include "platform/services/bigint_heap.h"
#include "support/system.h"

constinit UINT8* CryptoHeapPointer = nullptr;

namespace {

// One allocation; the descriptors grow down from the top of the heap, one every 16 bytes.
struct CRYPTO_HEAP_DESCRIPTOR {
  UINT64 Address;
  UINT8 Units;
  UINT8 InUse;
  UINT8 Reserved[6];
};
static_assert(sizeof(CRYPTO_HEAP_DESCRIPTOR) == 16);

constinit UINT8* HeapBase = nullptr;
constinit UINTN HeapSize = 0;
constinit CRYPTO_HEAP_DESCRIPTOR* TopDescriptor = nullptr;
constinit CRYPTO_HEAP_DESCRIPTOR* LowestDescriptor = nullptr;

UINT8* BlockOf(const CRYPTO_HEAP_DESCRIPTOR& descriptor) {
  return reinterpret_cast<UINT8*>(descriptor.Address);
}

UINT8* EndOf(const CRYPTO_HEAP_DESCRIPTOR& descriptor) {
  return BlockOf(descriptor) + descriptor.Units * CRYPTO_HEAP_UNIT;
}

CRYPTO_HEAP_DESCRIPTOR* FindInUse(const void* block) {
  if (!TopDescriptor || !block) return nullptr;
  for (CRYPTO_HEAP_DESCRIPTOR* d = LowestDescriptor; d <= TopDescriptor; ++d)
    if (d->InUse && BlockOf(*d) == block) return d;
  return nullptr;
}

}  // namespace

void InitCryptoHeap() {
  if (!CryptoHeapPointer) return;
  HeapBase = CryptoHeapPointer;
  HeapSize = CRYPTO_HEAP_SIZE;
  TopDescriptor =
      reinterpret_cast<CRYPTO_HEAP_DESCRIPTOR*>(HeapBase + HeapSize - sizeof(CRYPTO_HEAP_DESCRIPTOR));
  ResetCryptoHeap();
}

void ResetCryptoHeap() {
  if (!HeapBase) return;
  std::memset(HeapBase, 0, HeapSize);
  *TopDescriptor = {reinterpret_cast<UINT64>(HeapBase), 0, 0, {}};
  LowestDescriptor = TopDescriptor;
}

void* CryptoHeapAllocate(UINT32 size) {
  if (!LowestDescriptor) return nullptr;
  const UINTN units = (size + CRYPTO_HEAP_UNIT - 1) / CRYPTO_HEAP_UNIT;
  if (units > CRYPTO_HEAP_MAX_UNITS) return nullptr;
  // First fit among the freed blocks, from the most recent on.
  for (CRYPTO_HEAP_DESCRIPTOR* d = LowestDescriptor; d <= TopDescriptor; ++d) {
    if (!d->InUse && d->Units >= units && d->Units != 0) {
      d->InUse = 1;
      return BlockOf(*d);
    }
  }
  UINT8* start = EndOf(*LowestDescriptor);
  UINT8* end = start + units * CRYPTO_HEAP_UNIT;
  CRYPTO_HEAP_DESCRIPTOR* descriptor = LowestDescriptor;
  if (descriptor->Units != 0) {
    descriptor = LowestDescriptor - 1;
    if (end > reinterpret_cast<UINT8*>(descriptor)) return nullptr;
    LowestDescriptor = descriptor;
  } else if (end > reinterpret_cast<UINT8*>(descriptor)) {
    return nullptr;
  }
  *descriptor = {reinterpret_cast<UINT64>(start), static_cast<UINT8>(units), 1, {}};
  return start;
}

void CryptoHeapFree(void* block) {
  CRYPTO_HEAP_DESCRIPTOR* descriptor = FindInUse(block);
  if (!descriptor) return;
  descriptor->InUse = 0;
  std::memset(BlockOf(*descriptor), 0, descriptor->Units * CRYPTO_HEAP_UNIT);
}

void ConvertCryptoHeapPointer() {
  if (ProgramRuntimeServices)
    ProgramRuntimeServices->ConvertPointer(0, reinterpret_cast<void**>(&CryptoHeapPointer));
}

// LibTomMath's memory.
extern "C" {

void* BigIntAllocate(std::size_t size) {
  return size <= CRYPTO_HEAP_MAX_UNITS * CRYPTO_HEAP_UNIT ? CryptoHeapAllocate(static_cast<UINT32>(size))
                                                          : nullptr;
}

void* BigIntAllocateZeroed(std::size_t count, std::size_t size) {
  if (size != 0 && count > CRYPTO_HEAP_MAX_UNITS * CRYPTO_HEAP_UNIT / size) return nullptr;
  return BigIntAllocate(count * size);  // the heap hands out zeroed blocks
}

void* BigIntReallocate(void* block, std::size_t oldSize, std::size_t newSize) {
  void* moved = BigIntAllocate(newSize);
  if (!moved) return nullptr;
  if (block) {
    std::memcpy(moved, block, std::min(oldSize, newSize));
    CryptoHeapFree(block);
  }
  return moved;
}

void BigIntFree(void* block, std::size_t) { CryptoHeapFree(block); }
}
