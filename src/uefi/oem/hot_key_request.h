// The platform's record of the POST requests: what the hot keys and the startup menu asked for. The
// password guard answers from it.
#pragma once

#include "uefi/base.h"

enum POST_HOT_KEY_ACTION : UINT64 {
  POST_ACTION_NONE = 0,
  POST_ACTION_FIRST_BOOT_ONBOARD_LEGACY = 1,
  POST_ACTION_STARTUP_MENU = 4,
  POST_ACTION_BOOT_MENU = 5,
  POST_ACTION_SETUP = 6,
  POST_ACTION_SYSTEM_RECOVERY = 7,
  POST_ACTION_NETWORK_BOOT = 8,
  POST_ACTION_SMBIOS_DIAGNOSTICS = 11,
  POST_ACTION_DIAGNOSTICS = 18,
  POST_ACTION_SYSTEM_INFORMATION = 20,
  POST_ACTION_DIAGNOSTICS_CTRL = 21,
  POST_ACTION_DIAGNOSTICS_ALT = 22,
  POST_ACTION_DIAGNOSTICS_SHIFT = 23,
  POST_ACTION_CONTINUE = 24,
};

// Called by the service with the action it took.
using HOT_KEY_HANDLER = void (*)(UINT64 action);

struct HOT_KEY_REQUEST_PROTOCOL {
  static constexpr EFI_GUID Guid = "E645E342-A8E6-4FEC-A12E-AE6AB05223EE"_guid;

  // Makes or withdraws a request. For action 1 the flag is the fact itself.
  EFI_STATUS (*SetRequest)(UINT64 action, BOOLEAN on);
  // A hot key was pressed: the service may take its action, and then calls the handler.
  EFI_STATUS (*RegisterKey)(UINT64 action, UINT8 enabled, void* context, HOT_KEY_HANDLER handler);
};
