// The platform's two setup passwords, by index. What it compares and how it stores them is its own
// business; each operation says whether it succeeded.
#pragma once

#include "uefi/base.h"

enum SETUP_PASSWORD_INDEX : UINT64 {
  SETUP_PASSWORD_ADMIN = 0,     // asked before setup
  SETUP_PASSWORD_POWER_ON = 1,  // asked at every start
};

struct SETUP_PASSWORD_PROTOCOL {
  static constexpr EFI_GUID Guid = "26716414-FDDE-4ADD-B3E3-8A8C526356BD"_guid;

  BOOLEAN (*IsInstalled)(UINT64 index);
  BOOLEAN (*Set)(UINT64 index, const CHAR16* password);
  BOOLEAN (*Change)(UINT64 index, const CHAR16* old, const CHAR16* password);
  BOOLEAN (*Clear)(UINT64 index, const CHAR16* old);
  BOOLEAN (*Verify)(UINT64 index, const CHAR16* password);
};
