// Pool and pages, counted block by block, with allocations that a test makes fail.
//
// A block lives in its own malloc() block, so that the sanitizers see every overrun and every use after a
// free. Blocks of an earlier boot are kept, not freed: the driver's globals may still point into them.
#include <cstdlib>
#include <map>

#include "host/firmware.h"
#include "host/internal.h"

namespace host {
namespace {

struct Block {
  UINTN Size;
  EFI_MEMORY_TYPE Type;
  bool Pages;
};

struct Failures {
  UINTN FailAt = 0;    // the number of the allocation that fails; 0: none
  UINTN FailFrom = 0;  // every allocation from this number on fails; 0: none
};

// Never destroyed: blocks that the driver still holds at exit are no leak of the firmware's.
std::map<const void*, Block>& blocks = *new std::map<const void*, Block>;         // this boot's
std::map<const void*, Block>& earlierBlocks = *new std::map<const void*, Block>;  // earlier boots'

UINTN allocations = 0;
UINTN mapVersion = 0;  // every allocation and every free changes the memory map
Failures failures;

bool NextAllocationFails() {
  ++allocations;
  return allocations == failures.FailAt || (failures.FailFrom != 0 && allocations >= failures.FailFrom);
}

bool IsValidType(EFI_MEMORY_TYPE type) { return type <= EfiACPIMemoryNVS || type >= 0x80000000; }

EFI_STATUS AllocatePool(EFI_MEMORY_TYPE type, UINTN size, void** buffer) {
  detail::RequireBootServices("AllocatePool");
  detail::RequireTplAtMost(TPL_NOTIFY, "AllocatePool");
  if (!buffer || !IsValidType(type) || type == EfiConventionalMemory) return EFI_INVALID_PARAMETER;
  if (NextAllocationFails() || size > (UINTN{1} << 40)) return EFI_OUT_OF_RESOURCES;
  // Pool is 8-byte aligned, and a block of 0 bytes is still a block of its own.
  void* block = std::aligned_alloc(8, (size + 7) / 8 * 8 + 8);
  if (!block) return EFI_OUT_OF_RESOURCES;
  blocks[block] = {size, type, false};
  ++mapVersion;
  *buffer = block;
  return EFI_SUCCESS;
}

EFI_STATUS FreePool(void* buffer) {
  detail::RequireBootServices("FreePool");
  detail::RequireTplAtMost(TPL_NOTIFY, "FreePool");
  auto block = blocks.find(buffer);
  if (block != blocks.end() && !block->second.Pages) {
    blocks.erase(block);
  } else if (auto earlier = earlierBlocks.find(buffer); earlier != earlierBlocks.end()) {
    earlierBlocks.erase(earlier);
  } else {
    detail::Violation("FreePool of " + detail::Describe(buffer) + ", which is no pool block");
    return EFI_INVALID_PARAMETER;
  }
  std::free(buffer);
  ++mapVersion;
  return EFI_SUCCESS;
}

EFI_STATUS AllocatePages(EFI_ALLOCATE_TYPE kind, EFI_MEMORY_TYPE type, UINTN pages,
                         EFI_PHYSICAL_ADDRESS* memory) {
  detail::RequireBootServices("AllocatePages");
  detail::RequireTplAtMost(TPL_NOTIFY, "AllocatePages");
  if (!memory || kind > AllocateAddress || !IsValidType(type) || type == EfiConventionalMemory) {
    return EFI_INVALID_PARAMETER;
  }
  // The process cannot place memory at an address of the driver's choice.
  if (kind == AllocateAddress) return EFI_NOT_FOUND;
  if (NextAllocationFails() || pages == 0 || pages > (UINTN{1} << 28)) return EFI_OUT_OF_RESOURCES;
  void* block = std::aligned_alloc(EFI_PAGE_SIZE, pages * EFI_PAGE_SIZE);
  if (!block) return EFI_OUT_OF_RESOURCES;
  if (kind == AllocateMaxAddress && reinterpret_cast<UINTN>(block) + pages * EFI_PAGE_SIZE - 1 > *memory) {
    std::free(block);
    return EFI_NOT_FOUND;
  }
  blocks[block] = {pages * EFI_PAGE_SIZE, type, true};
  ++mapVersion;
  *memory = reinterpret_cast<UINTN>(block);
  return EFI_SUCCESS;
}

EFI_STATUS FreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
  detail::RequireBootServices("FreePages");
  void* start = reinterpret_cast<void*>(memory);
  auto block = blocks.find(start);
  if (block == blocks.end() || !block->second.Pages) {
    if (earlierBlocks.erase(start) != 0) {
      std::free(start);
      return EFI_SUCCESS;
    }
    detail::Violation("FreePages of " + detail::Hex(memory) + ", which no AllocatePages returned");
    return EFI_NOT_FOUND;
  }
  if (block->second.Size != pages * EFI_PAGE_SIZE) {
    detail::Violation("FreePages of " + std::to_string(pages) + " pages at " + detail::Hex(memory) +
                      ", allocated as " + std::to_string(block->second.Size / EFI_PAGE_SIZE));
    return EFI_INVALID_PARAMETER;
  }
  blocks.erase(block);
  std::free(start);
  ++mapVersion;
  return EFI_SUCCESS;
}

// One descriptor of the memory map, as UEFI lays it out.
struct MemoryDescriptor {
  UINT32 Type;
  UINT32 Pad;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  UINT64 VirtualStart;
  UINT64 NumberOfPages;
  UINT64 Attribute;
};
static_assert(sizeof(MemoryDescriptor) == 40);

EFI_STATUS GetMemoryMap(UINTN* size, void* map, UINTN* key, UINTN* entrySize, UINT32* entryVersion) {
  detail::RequireBootServices("GetMemoryMap");
  if (!size) return EFI_INVALID_PARAMETER;
  const UINTN needed = (blocks.size() + 1) * sizeof(MemoryDescriptor);
  if (entrySize) *entrySize = sizeof(MemoryDescriptor);
  if (entryVersion) *entryVersion = 1;
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!map || !key) return EFI_INVALID_PARAMETER;
  auto* descriptor = static_cast<MemoryDescriptor*>(map);
  *descriptor++ = {EfiConventionalMemory, 0, 0x100000, 0, 0x8000, 0xF};
  for (const auto& [start, block] : blocks) {
    const UINTN address = reinterpret_cast<UINTN>(start);
    *descriptor++ = {block.Type, 0, address, 0, (block.Size + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE, 0xF};
  }
  *size = needed;
  *key = mapVersion;
  return EFI_SUCCESS;
}

}  // namespace

PoolUsage OutstandingPool() {
  PoolUsage usage;
  for (const auto& [start, block] : blocks) {
    if (block.Pages) {
      usage.Pages += block.Size / EFI_PAGE_SIZE;
    } else {
      ++usage.Blocks;
      usage.Bytes += block.Size;
    }
  }
  return usage;
}

UINTN AllocationsSoFar() { return allocations; }
void FailAllocation(UINTN nth) { failures.FailAt = nth == 0 ? 0 : allocations + nth; }
void FailAllocationsAfter(UINTN count) { failures.FailFrom = allocations + count + 1; }
void StopFailingAllocations() { failures = {}; }

namespace detail {

void ResetPool(bool) {
  earlierBlocks.merge(blocks);
  blocks.clear();
  allocations = 0;
  failures = {};
}

void* AllocateForDriver(UINTN size) {
  void* block = nullptr;
  return EFI_ERROR(AllocatePool(EfiBootServicesData, size, &block)) ? nullptr : block;
}

bool MemoryMapKeyIsCurrent(UINTN key) { return key == mapVersion; }

void FillPoolServices(EFI_BOOT_SERVICES& services) {
  services.AllocatePages = AllocatePages;
  services.FreePages = FreePages;
  services.GetMemoryMap = GetMemoryMap;
  services.AllocatePool = AllocatePool;
  services.FreePool = FreePool;
}

}  // namespace detail
}  // namespace host
