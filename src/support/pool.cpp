#include "support/pool.h"

#include <cstring>

#include "support/system.h"

// Every block is boot-services data, whatever its user does with it.
void* AllocateBootPool(UINTN size) {
  void* block = nullptr;
  if (!ProgramBootServices) return nullptr;
  if (EFI_ERROR(ProgramBootServices->AllocatePool(EfiBootServicesData, size, &block))) return nullptr;
  return block;
}

void* AllocateClearedPool(UINTN size) {
  void* block = AllocateBootPool(size);
  if (block && size != 0) std::memset(block, 0, size);
  return block;
}

void FreeBootPool(const void* block) {
  // After ExitBootServices the pool belongs to the operating system, and nothing is freed.
  if (block && ProgramBootServices) ProgramBootServices->FreePool(const_cast<void*>(block));
}
