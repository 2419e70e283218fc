// Copies of the firmware's own SMBIOS structures, found through its configuration table: the 3.0 entry
// point where there is one, else the 2.x one. Every length comes from the table and is kept inside it.
#include <algorithm>
#include <optional>

#include "board/board.h"
#include "support/pool.h"
#include "support/protocol.h"
#include "uefi/oem/smbios_access.h"
#include "uefi/services.h"

namespace {

constexpr UINT8 SMBIOS_TYPE_END = 127;

std::span<const UINT8> AtPhysical(UINT64 address, UINT64 size) {
  if (address == 0 || size == 0 || address > static_cast<UINTN>(-1) - size) return {};
  return {reinterpret_cast<const UINT8*>(static_cast<UINTN>(address)), static_cast<UINTN>(size)};
}

// The structure table, as far as its entry point gives its size.
std::span<const UINT8> StructureTable() {
  if (const auto* entry =
          static_cast<const SMBIOS_TABLE_3_0_ENTRY_POINT*>(FindConfigurationTable(SMBIOS3_TABLE_GUID)))
    return AtPhysical(entry->TableAddress, entry->TableMaximumSize);
  if (const auto* entry =
          static_cast<const SMBIOS_TABLE_ENTRY_POINT*>(FindConfigurationTable(SMBIOS_TABLE_GUID)))
    return AtPhysical(entry->TableAddress, entry->TableLength);
  return {};
}

// The size of the structure at the front of the table, strings and closing zeros included.
std::optional<UINTN> StructureSize(std::span<const UINT8> table) {
  if (table.size() < sizeof(SMBIOS_STRUCTURE)) return std::nullopt;
  const UINTN formatted = table[1];
  if (formatted < sizeof(SMBIOS_STRUCTURE) || formatted > table.size()) return std::nullopt;
  for (UINTN i = formatted; i + 1 < table.size(); ++i)
    if (table[i] == 0 && table[i + 1] == 0) return i + 2;
  return std::nullopt;
}

EFI_STATUS GetStructure(UINT8 type, UINT8 instance, void** copy, UINT64* size) {
  if (!copy || !size || instance == 0) return EFI_INVALID_PARAMETER;
  std::span<const UINT8> table = StructureTable();
  if (table.empty()) return EFI_NOT_FOUND;
  UINT8 seen = 0;
  while (const std::optional<UINTN> length = StructureSize(table)) {
    const UINT8 found = table[0];
    if (found == type && ++seen == instance) {
      PoolBuffer buffer = PoolBuffer::CopyOf(table.first(*length));
      if (!buffer) return EFI_OUT_OF_RESOURCES;
      *size = buffer.size();
      *copy = buffer.Release();
      return EFI_SUCCESS;
    }
    if (found == SMBIOS_TYPE_END) break;
    table = table.subspan(*length);
  }
  return EFI_NOT_FOUND;
}

constinit SMBIOS_ACCESS_PROTOCOL SmbiosAccess{.Reserved = {}, .GetStructure = GetStructure};

}  // namespace

EFI_STATUS InstallSmbiosAccess() { return InstallProtocol(SmbiosAccess); }
