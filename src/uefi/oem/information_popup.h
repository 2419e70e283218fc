// A modal popup of label and value pairs, for any firmware component, and the System Information popup.
#pragma once

#include "uefi/base.h"

struct INFORMATION_POPUP_PROTOCOL {
  static constexpr EFI_GUID Guid = "31B1E69C-C534-4892-893E-624200B5BE5B"_guid;
  // Ids are (label, value) pairs of the package's strings; a null handle names the program's own.
  EFI_STATUS (*ShowInformationPopup)(EFI_HII_HANDLE handle, UINT16 titleId, UINT16* ids, UINT64 idCount);
};

struct SYSTEM_INFORMATION_POPUP_PROTOCOL {
  static constexpr EFI_GUID Guid = "ABADAEAF-BCAC-4238-8778-57EFDC93F24E"_guid;
  void (*ShowSystemInformationPopup)();
};
