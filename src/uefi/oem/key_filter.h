// Requests of the platform's drivers to the driver's POST key handling.
#pragma once

#include "uefi/oem/key_code.h"

enum KEY_FILTER_OPERATION : UINT8 {
  KEY_FILTER_INSTALL = 1,
  KEY_FILTER_POLL = 2,
  KEY_FILTER_RESERVED = 3,
};

// The interface of a KEY_FILTER_COMMAND_PROTOCOL instance: what to do with the console key filter.
struct [[gnu::packed]] KEY_FILTER_COMMAND {
  UINT8 Command;  // a KEY_FILTER_OPERATION
  UINT8 PassThrough;
  UINT8 ReplayMode;
  UINT8 Reserved;
  UINT64 StoredKey;  // address of a KEY_CODE_DATA to hand out, or 0
};
static_assert(sizeof(KEY_FILTER_COMMAND) == 12);

struct KEY_FILTER_COMMAND_PROTOCOL {
  static constexpr EFI_GUID Guid = "4DFE3DC5-E0AA-43DC-A2EE-BB54BB866EBC"_guid;
};

// Its interface is one byte: 0 stops the driver's POST key timer.
struct KEY_TIMER_CONTROL_PROTOCOL {
  static constexpr EFI_GUID Guid = "4EFF4DC6-E0BB-43DE-A3EF-BC55BC876FBD"_guid;
  UINT8 KeepRunning;
};
