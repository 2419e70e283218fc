// The board's start-up: the platform's parts, the devices, and the driver from its firmware volume.
#include <algorithm>
#include <array>

#include "board/board.h"
#include "support/print.h"
#include "support/protocol.h"
#include "uefi/console.h"
#include "uefi/media.h"

// Only the start-up refers to the parts weakly, so that a missing one is null here. (Declared weak
// where they are defined, they would be weak definitions, which a PE link does not bind to these
// references.)
[[gnu::weak]] EFI_STATUS InstallVariableStandIn();
[[gnu::weak]] EFI_STATUS InstallBoardIo();
[[gnu::weak]] EFI_STATUS InstallConsoleControl();
[[gnu::weak]] EFI_STATUS InstallKeyCodeInput();
[[gnu::weak]] EFI_STATUS InstallHotKeyRequests();
[[gnu::weak]] EFI_STATUS InstallPasswordGuard();
[[gnu::weak]] EFI_STATUS InstallSetupPasswords();
[[gnu::weak]] EFI_STATUS InstallSystemInformation();
[[gnu::weak]] EFI_STATUS InstallLogo();
[[gnu::weak]] EFI_STATUS ClearFirmwareBootGraphics();
[[gnu::weak]] EFI_STATUS InstallImageVerifier();
[[gnu::weak]] EFI_STATUS InstallSmbiosAccess();
[[gnu::weak]] EFI_STATUS InstallExtraGlyphs();
[[gnu::weak]] EFI_STATUS OfferLanguages();
[[gnu::weak]] EFI_STATUS PublishSetupForms();
[[gnu::weak]] EFI_STATUS CreateBootOptions();

namespace {

struct BOARD_PART {
  const CHAR16* Name;
  EFI_STATUS (*Start)();
};

EFI_STATUS ConnectDevices();

// The protocols come first, since the forms and the boot options may use them, and boot options need
// the devices connected.
constinit const std::array<BOARD_PART, 17> BoardParts{{
    {u"variable stand-in", InstallVariableStandIn},
    {u"board I/O", InstallBoardIo},
    {u"console control", InstallConsoleControl},
    {u"key-code input", InstallKeyCodeInput},
    {u"hot-key requests", InstallHotKeyRequests},
    {u"password guard", InstallPasswordGuard},
    {u"setup passwords", InstallSetupPasswords},
    {u"system information", InstallSystemInformation},
    {u"logo", InstallLogo},
    {u"clearing the firmware's boot graphics", ClearFirmwareBootGraphics},
    {u"image verifier", InstallImageVerifier},
    {u"SMBIOS access", InstallSmbiosAccess},
    {u"extra glyphs", InstallExtraGlyphs},
    {u"languages", OfferLanguages},
    {u"setup forms", PublishSetupForms},
    {u"connecting the devices", ConnectDevices},
    {u"boot options", CreateBootOptions},
}};

void Report(const CHAR16* what, EFI_STATUS status) {
  if (!ConOut()) return;
  const PoolString line = Format(u"Board: %s failed: %r\r\n", what, status);
  if (line) ConOut()->OutputString(ConOut(), line.c_str());
}

// Every driver that can manage a device gets it, down to the partitions and file systems. A handle that
// no driver wants is no failure.
EFI_STATUS ConnectDevices() {
  const PoolArray<EFI_HANDLE> handles = EveryHandle();
  if (!handles) return EFI_OUT_OF_RESOURCES;
  for (EFI_HANDLE handle : handles) ProgramBootServices->ConnectController(handle, nullptr, nullptr, true);
  return EFI_SUCCESS;
}

// The dispatcher keeps using the volume in place, so it goes into pages that are never freed: board.efi
// itself is unloaded if the boot manager ever returns.
EFI_STATUS StartDriver() {
  auto* dxe = static_cast<EFI_DXE_SERVICES*>(FindConfigurationTable(EFI_DXE_SERVICES::Guid));
  if (!dxe) return EFI_NOT_FOUND;
  const std::span<const UINT8> image = DriverVolume();
  EFI_PHYSICAL_ADDRESS pages = 0;
  TRY(ProgramBootServices->AllocatePages(AllocateAnyPages, EfiBootServicesData,
                                         (image.size() + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE, &pages));
  auto* volume = reinterpret_cast<UINT8*>(static_cast<UINTN>(pages));
  std::copy(image.begin(), image.end(), volume);
  EFI_HANDLE volumeHandle = nullptr;
  TRY(dxe->ProcessFirmwareVolume(volume, image.size(), &volumeHandle));
  return dxe->Dispatch();
}

}  // namespace

EFI_STATUS StartPlatform() {
  for (const BOARD_PART& part : BoardParts) {
    if (!part.Start) continue;
    if (const EFI_STATUS status = part.Start(); EFI_ERROR(status)) Report(part.Name, status);
  }
  const EFI_STATUS status = StartDriver();
  if (EFI_ERROR(status)) Report(u"starting the driver", status);
  return status;
}
