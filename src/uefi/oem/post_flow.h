// The driver's POST-flow interface for the platform's other drivers: the state of the POST hot keys, and
// two things to do before a hand-over.
#pragma once

#include "uefi/base.h"

struct POST_FLOW_PROTOCOL {
  static constexpr EFI_GUID Guid = "0FBA43B8-ACDB-4EE2-AB31-0FA4D5B6C3C5"_guid;

  // Takes the keys typed so far; EFI_NOT_READY when neither setup nor a boot flow was asked for.
  EFI_STATUS (*GetPostHotKeyState)(UINT8* setupRequest, UINT32* bootFlow);
  EFI_STATUS (*StopPostKeyTimer)();
  // Forgets the drive passwords that were typed.
  EFI_STATUS (*ReleaseDriveSecurity)();
};
