// The platform's password guard: for each POST request it knows whether the request is pending, whether
// a password must be asked first, and under which rights the request may go on.
#pragma once

#include "uefi/base.h"

// What an action asks the guard about.
enum GUARD_CODE : UINT64 {
  GUARD_POWER_ON = 0,
  GUARD_SETUP = 1,
  GUARD_BOOT_MENU = 2,
  GUARD_SYSTEM_RECOVERY = 3,
  GUARD_NETWORK_BOOT = 4,
  GUARD_CONSOLE_LOCK = 6,
  GUARD_STARTUP_MENU = 8,
  GUARD_PASSWORD_ONLY = 9,
  GUARD_SYSTEM_INFORMATION = 10,
  GUARD_SMBIOS_DIAGNOSTICS = 11,
};

// The guard's answer. Any other value: the asking action has nothing to do.
enum GUARD_DECISION : UINT64 {
  GUARD_PROMPT_TEXT = 0,       // ask for the password in the text box
  GUARD_LOCK = 1,              // lock the machine
  GUARD_GO_ON_ADMIN = 2,       // go on with administrator rights, or no password is set
  GUARD_GO_ON_USER = 3,        // go on with user rights
  GUARD_SETUP_REFUSED = 4,     // setup only
  GUARD_TRY_AGAIN = 5,         // from Verify only: wrong input
  GUARD_PROMPT_ALTERNATE = 6,  // hand the guard the keys one by one
};

// Which title the prompt shows.
enum GUARD_PROMPT_KIND : UINT64 {
  GUARD_PROMPT_SETUP = 0,
  GUARD_PROMPT_POWER_ON = 1,
  GUARD_PROMPT_DRIVE = 2,
};

// Filled by Check and handed unchanged to the prompt and to Verify. It lives on the caller's stack.
struct PASSWORD_GUARD_INFO {
  UINT64 GuardPrivate;
  UINT64 PromptKind;  // a GUARD_PROMPT_KIND, or another value for the generic title
};
static_assert(sizeof(PASSWORD_GUARD_INFO) == 16);

// The message line of the text prompt after a Verify.
enum GUARD_MESSAGE : UINT64 {
  GUARD_MESSAGE_OK = 0,
  GUARD_MESSAGE_WRONG = 1,
  GUARD_MESSAGE_CHANGED = 2,
  GUARD_MESSAGE_NOTICE = 3,
  GUARD_MESSAGE_WRONG_WITH_NOTICE = 4,
  GUARD_MESSAGE_MISMATCH = 5,
};

struct PASSWORD_GUARD_PROTOCOL {
  static constexpr EFI_GUID Guid = "AE6555AB-40A9-4310-9BBD-612308301EC5"_guid;

  GUARD_DECISION (*Check)(GUARD_CODE code, UINT64 reserved, PASSWORD_GUARD_INFO* info);
  // The input is a terminated password of at most 32 characters from the text prompt (empty after Esc),
  // or one KEY_CODE_DATA record from the alternate prompt.
  GUARD_DECISION (*Verify)(GUARD_CODE code, void* input, PASSWORD_GUARD_INFO* info, UINT64* message);
};
