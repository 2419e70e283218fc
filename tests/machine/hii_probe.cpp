// A board that starts the platform and the driver, then shows one of the driver's strings as the
// firmware's HII database gives it back, and waits for a key instead of booting.
#include "board/board.h"
#include "generated/foyer_strings.h"
#include "support/hii_string.h"
#include "support/print.h"
#include "support/protocol.h"
#include "uefi/console.h"
#include "uefi/hii.h"

namespace {

constexpr EFI_GUID DriverStrings = operator""_guid(FOYER_STRINGS_GUID, 36);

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

void Show(const CHAR16* text) {
  if (ConOut()) ConOut()->OutputString(ConOut(), text);
}

}  // namespace

extern "C" EFI_STATUS ProbeEntryPoint(EFI_HANDLE image, EFI_SYSTEM_TABLE* system) {
  InitializeSupportLibrary(image, system);
  TRY(StartPlatform());
  auto* database = Locate<EFI_HII_DATABASE_PROTOCOL>();
  EFI_HII_HANDLE strings = database ? FindDriverStrings(*database) : nullptr;
  if (!strings) {
    Show(u"Probe: the driver's strings are not in the HII database.\r\n");
    return EFI_NOT_FOUND;
  }
  const PoolString title = GetHiiString(strings, STR_SETUP_TITLE, "en-US");
  const PoolString line = Format(u"Probe: string %d of the driver reads \"%s\".\r\n", STR_SETUP_TITLE, title);
  Show(line ? line.c_str() : u"Probe: out of memory.\r\n");
  UINTN index = 0;
  return ProgramBootServices->WaitForEvent(1, &ConIn()->WaitForKey, &index);
}
