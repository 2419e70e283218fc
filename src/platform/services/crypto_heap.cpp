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

// Blocks grow up from the base, their descriptors down from the top.
struct CRYPTO_HEAP {
  UINT8* Base;
  UINTN Size;
  CRYPTO_HEAP_DESCRIPTOR* Top;
  CRYPTO_HEAP_DESCRIPTOR* Lowest;  // the most recent
};
constinit CRYPTO_HEAP Heap{};

UINT8* BlockOf(const CRYPTO_HEAP_DESCRIPTOR& descriptor) {
  return reinterpret_cast<UINT8*>(descriptor.Address);
}

UINT8* EndOf(const CRYPTO_HEAP_DESCRIPTOR& descriptor) {
  return BlockOf(descriptor) + descriptor.Units * CRYPTO_HEAP_UNIT;
}

CRYPTO_HEAP_DESCRIPTOR* FindInUse(const void* block) {
  if (!Heap.Top || !block) return nullptr;
  for (CRYPTO_HEAP_DESCRIPTOR* d = Heap.Lowest; d <= Heap.Top; ++d)
    if (d->InUse && BlockOf(*d) == block) return d;
  return nullptr;
}

}  // namespace

void InitCryptoHeap() {
  if (!CryptoHeapPointer) return;
  Heap.Base = CryptoHeapPointer;
  Heap.Size = CRYPTO_HEAP_SIZE;
  Heap.Top =
      reinterpret_cast<CRYPTO_HEAP_DESCRIPTOR*>(Heap.Base + Heap.Size - sizeof(CRYPTO_HEAP_DESCRIPTOR));
  ResetCryptoHeap();
}

void ResetCryptoHeap() {
  if (!Heap.Base) return;
  std::memset(Heap.Base, 0, Heap.Size);
  *Heap.Top = {reinterpret_cast<UINT64>(Heap.Base), 0, 0, {}};
  Heap.Lowest = Heap.Top;
}

void* CryptoHeapAllocate(UINT32 size) {
  if (!Heap.Lowest) return nullptr;
  const UINTN units = (size + CRYPTO_HEAP_UNIT - 1) / CRYPTO_HEAP_UNIT;
  if (units > CRYPTO_HEAP_MAX_UNITS) return nullptr;
  // First fit among the freed blocks, from the most recent on.
  for (CRYPTO_HEAP_DESCRIPTOR* d = Heap.Lowest; d <= Heap.Top; ++d) {
    if (!d->InUse && d->Units >= units && d->Units != 0) {
      d->InUse = 1;
      return BlockOf(*d);
    }
  }
  UINT8* start = EndOf(*Heap.Lowest);
  UINT8* end = start + units * CRYPTO_HEAP_UNIT;
  CRYPTO_HEAP_DESCRIPTOR* descriptor = Heap.Lowest;
  if (descriptor->Units != 0) {
    descriptor = Heap.Lowest - 1;
    if (end > reinterpret_cast<UINT8*>(descriptor)) return nullptr;
    Heap.Lowest = descriptor;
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
