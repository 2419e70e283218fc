// The board's smallest update application: it names the request it was started for, and returns
// without touching the flash.
#include <iterator>

#include "support/system.h"
#include "uefi/console.h"
#include "uefi/media.h"
#include "uefi/system_table.h"

extern "C" EFI_STATUS ApplicationEntryPoint(EFI_HANDLE image, EFI_SYSTEM_TABLE* system) {
  InitializeSupportLibrary(image, system);
  if (!ConOut()) return EFI_SUCCESS;
  ConOut()->OutputString(ConOut(), u"Board update: started");
  EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
  if (!EFI_ERROR(ProgramBootServices->HandleProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL::Guid,
                                                     reinterpret_cast<void**>(&loaded))) &&
      loaded && loaded->LoadOptions && loaded->LoadOptionsSize >= sizeof(CHAR16)) {
    // The options are the request's switch, which need not be terminated within their size.
    const auto* options = static_cast<const CHAR16*>(loaded->LoadOptions);
    const UINTN count = loaded->LoadOptionsSize / sizeof(CHAR16);
    CHAR16 line[16] = {u' '};
    UINTN used = 1;
    for (UINTN i = 0; i < count && options[i] && used + 1 < std::size(line); ++i) line[used++] = options[i];
    line[used] = 0;
    ConOut()->OutputString(ConOut(), line);
  }
  ConOut()->OutputString(ConOut(), u".\r\n");
  return EFI_SUCCESS;
}
