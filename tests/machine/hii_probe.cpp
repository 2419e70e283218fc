// A board that starts the platform and the driver, then shows what the firmware gives back of the
// driver: one of its strings from the HII database, and the freeform sections of its firmware file
// with their CRC-32. It waits for a key instead of booting.
#include "board/board.h"
#include "generated/foyer_strings.h"
#include "support/hii_string.h"
#include "support/print.h"
#include "support/protocol.h"
#include "uefi/console.h"
#include "uefi/hii.h"
#include "uefi/media.h"
#include "uefi/oem/setup_password.h"

namespace {

constexpr EFI_GUID DriverStrings = operator""_guid(FOYER_STRINGS_GUID, 36);
constexpr EFI_GUID DriverFile = operator""_guid(FOYER_DRIVER_FILE_GUID, 36);

void Show(const CHAR16* text) {
  if (ConOut()) ConOut()->OutputString(ConOut(), text);
}

template <class... Arguments>
void ShowLine(const CHAR16* format, const Arguments&... arguments) {
  const PoolString line = Format(format, arguments...);
  Show(line ? line.c_str() : u"Probe: out of memory.\r\n");
}

template <class Protocol>
const CHAR8* Presence() {
  return Locate<Protocol>() ? "installed" : "missing";
}

EFI_HII_HANDLE FindDriverStrings(EFI_HII_DATABASE_PROTOCOL& database) {
  UINTN size = 0;
  database.ListPackageLists(&database, EFI_HII_PACKAGE_STRINGS, nullptr, &size, nullptr);
  auto handles = PoolArray<EFI_HII_HANDLE>::Zeroed(size / sizeof(EFI_HII_HANDLE));
  if (!handles || EFI_ERROR(database.ListPackageLists(&database, EFI_HII_PACKAGE_STRINGS, nullptr, &size,
                                                      handles.data()))) {
    return nullptr;
  }
  for (EFI_HII_HANDLE handle : handles) {
    UINTN length = 0;
    database.ExportPackageLists(&database, handle, &length, nullptr);
    if (length < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) continue;
    auto list = PoolArray<UINT8>::Zeroed(length);
    if (!list ||
        EFI_ERROR(database.ExportPackageLists(&database, handle, &length,
                                              reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.data())))) {
      continue;
    }
    if (reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data())->PackageListGuid == DriverStrings) {
      return handle;
    }
  }
  return nullptr;
}

void ShowDriverString() {
  auto* database = Locate<EFI_HII_DATABASE_PROTOCOL>();
  EFI_HII_HANDLE strings = database ? FindDriverStrings(*database) : nullptr;
  if (!strings) return Show(u"Probe: the driver's strings are not in the HII database.\r\n");
  const PoolString title = GetHiiString(strings, STR_SETUP_TITLE, "en-US");
  ShowLine(u"Probe: string %d of the driver reads \"%s\".\r\n", STR_SETUP_TITLE, title);
}

// Each freeform section: its sub-type GUID, its size and its CRC-32, all of the data that ReadSection gives.
void ShowFreeformSections() {
  for (EFI_HANDLE handle : HandlesWith<EFI_FIRMWARE_VOLUME2_PROTOCOL>()) {
    auto* volume = ProtocolOn<EFI_FIRMWARE_VOLUME2_PROTOCOL>(handle);
    for (UINTN instance = 0;; ++instance) {
      void* buffer = nullptr;
      UINTN size = 0;
      UINT32 authentication = 0;
      if (EFI_ERROR(volume->ReadSection(volume, &DriverFile, EFI_SECTION_FREEFORM_SUBTYPE_GUID, instance,
                                        &buffer, &size, &authentication))) {
        break;
      }
      const auto section = PoolArray<UINT8>::Adopt(static_cast<UINT8*>(buffer), size);
      if (size < sizeof(EFI_GUID)) continue;
      const auto* kind = reinterpret_cast<const EFI_GUID*>(section.data());
      UINT32 crc = 0;
      ProgramBootServices->CalculateCrc32(section.data(), size, &crc);
      ShowLine(u"Probe: freeform %d: %g, %d bytes, CRC-32 %08x.\r\n", instance, *kind, size, crc);
    }
  }
}

}  // namespace

extern "C" EFI_STATUS ProbeEntryPoint(EFI_HANDLE image, EFI_SYSTEM_TABLE* system) {
  InitializeSupportLibrary(image, system);
  TRY(StartPlatform());
  // The firmware has neither, so they come from the board's parts, on both sides of the start-up in the
  // order of the link.
  ShowLine(u"Probe: console control %a, setup passwords %a.\r\n", Presence<EFI_CONSOLE_CONTROL_PROTOCOL>(),
           Presence<SETUP_PASSWORD_PROTOCOL>());
  ShowDriverString();
  ShowFreeformSections();
  Show(u"Probe: done.\r\n");
  UINTN index = 0;
  return ProgramBootServices->WaitForEvent(1, &ConIn()->WaitForKey, &index);
}
