// board.efi: the platform starts, then the driver runs POST and boots.
#include "board/board.h"
#include "support/protocol.h"
#include "uefi/console.h"
#include "uefi/oem/post_services.h"

extern "C" EFI_STATUS BoardEntryPoint(EFI_HANDLE image, EFI_SYSTEM_TABLE* system) {
  InitializeSupportLibrary(image, system);
  TRY(StartPlatform());
  auto* post = Locate<POST_SERVICES_PROTOCOL>();
  if (!post) {
    if (ConOut()) ConOut()->OutputString(ConOut(), u"Board: the driver installed no POST services.\r\n");
    return EFI_NOT_FOUND;
  }
  return post->RunBootManager();
}
