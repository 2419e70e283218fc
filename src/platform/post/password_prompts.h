// The POST password prompts on behalf of the password guard: the guard decides, the prompts draw, read
// what is typed and hand it over. Also the lock that follows a refusal and the setup-password services.
#pragma once

#include <optional>
#include <span>

#include "uefi/oem/password_guard.h"

// The guard's decision for one request, after any prompt it asked for; a lock does not return. Nothing
// when there is no guard.
std::optional<GUARD_DECISION> RunGuardStep(GUARD_CODE code);

// Returns a decision that asks for no further prompt.
GUARD_DECISION RunPasswordPrompt(GUARD_DECISION decision, GUARD_CODE code, PASSWORD_GUARD_INFO* info);
GUARD_DECISION PromptPasswordText(GUARD_CODE code, PASSWORD_GUARD_INFO* info);
GUARD_DECISION PromptPasswordAlternate(GUARD_CODE code, PASSWORD_GUARD_INFO* info);

// Where the box stands and where its entry rows are.
struct PASSWORD_BOX {
  UINT64 Left;
  UINT64 Top;
  UINT64 Width;
  UINT64 Column;    // of the entry
  UINT64 FirstRow;  // the first entry row
  UINT64 LastRow;   // the last row that an entry or a message may use
};
PASSWORD_BOX DrawPasswordBox(EFI_STRING_ID titleId, UINT64 width);

// EFI_SUCCESS on Enter, EFI_ABORTED on Esc, which leaves the buffer empty.
EFI_STATUS ReadMaskedPassword(std::span<CHAR16> buffer, UINT64 maxChars, UINT64 column, UINT64 row);
void DrawPasswordMessage(EFI_STRING_ID id, UINT64 column, UINT64 row);

// Only a power cycle ends it.
[[noreturn]] void LockSystem();

bool CheckPowerOnPassword();
EFI_STATUS LockConsoleBeforeBoot();
EFI_STATUS WritePasswordStatus();
EFI_STATUS ChangeSetupPassword(UINT64 index, const CHAR16* old, const CHAR16* newPassword);
void ShowPasswordMismatchError();
