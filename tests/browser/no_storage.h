// The configuration access of a test driver whose forms keep nothing that the browser may read or write.
#pragma once

#include "uefi/hii.h"

struct NO_STORAGE {
  static EFI_STATUS Extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const CHAR16*, EFI_STRING* progress,
                            EFI_STRING*) {
    if (progress) *progress = nullptr;
    return EFI_NOT_FOUND;
  }
  static EFI_STATUS Route(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const CHAR16*, EFI_STRING* progress) {
    if (progress) *progress = nullptr;
    return EFI_NOT_FOUND;
  }
};
