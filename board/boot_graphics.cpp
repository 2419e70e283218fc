// The firmware publishes a boot-graphics table for the logo that it showed before the board started.
// The POST screen covers that logo, so the table goes: the operating system should find only the one
// that the driver publishes for its own logo in quiet boot.
#include "board/board.h"
#include "support/pool.h"
#include "support/protocol.h"
#include "uefi/services.h"

namespace {

constexpr UINT32 BGRT_SIGNATURE = Signature32("BGRT");

}  // namespace

EFI_STATUS ClearFirmwareBootGraphics() {
  auto* installed = Locate<EFI_ACPI_SDT_PROTOCOL>();
  auto* acpi = Locate<EFI_ACPI_TABLE_PROTOCOL>();
  if (!installed || !acpi) return EFI_SUCCESS;  // no tables that could be taken back
  // The keys are gathered first: removing a table renumbers the ones behind it.
  PoolArray<UINTN> keys;
  EFI_ACPI_DESCRIPTION_HEADER* table = nullptr;
  EFI_ACPI_TABLE_VERSION version = 0;
  UINTN key = 0;
  for (UINTN index = 0; !EFI_ERROR(installed->GetAcpiTable(index, &table, &version, &key)); ++index)
    if (table && table->Signature == BGRT_SIGNATURE) TRY(keys.Append(key));
  for (UINTN bgrt : keys) TRY(acpi->UninstallAcpiTable(acpi, bgrt));
  return EFI_SUCCESS;
}
