// The POST hot keys: the keys typed during POST are matched against the platform's table and reported
// to the hot-key request service, which calls back with the action it took. A console key filter sits in
// the key-code input meanwhile.
#pragma once

#include <array>

#include "uefi/oem/hot_key_request.h"
#include "uefi/oem/key_filter.h"

struct EFI_KEY_DATA;
struct EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL;

// Modifiers of a table row.
enum POST_HOT_KEY_MODIFIER : UINT16 {
  HOT_KEY_CTRL = 0x1,
  HOT_KEY_SHIFT = 0x2,
  HOT_KEY_ALT = 0x4,
  HOT_KEY_LETTER_P = 0x8,  // the key is the character 'p' or 'P'
};

struct POST_HOT_KEY {
  UINT16 ScanCode;
  UINT16 Modifiers;
  UINT32 Reserved;
  UINT64 Action;  // a POST_HOT_KEY_ACTION; 0 turns the row off
  UINT64 Enabled;
  UINT64* Context;
  HOT_KEY_HANDLER Handler;
};
static_assert(sizeof(POST_HOT_KEY) == 40);

inline constexpr UINTN POST_HOT_KEY_COUNT = 11;
extern constinit std::array<POST_HOT_KEY, POST_HOT_KEY_COUNT> PostHotKeys;

extern constinit UINT8 DiagnosticsRequested;
extern constinit UINT32 CurrentBootFlowMirror;

// The hook-8 handlers, in the order they run.
EFI_STATUS InstallPostKeyFilter();
EFI_STATUS PollPostHotKeys();
EFI_STATUS RemovePostKeyFilter();

bool MatchPostHotKey(const KEY_CODE_DATA& key, const POST_HOT_KEY& row);
void HandlePostHotKey(UINT64 action);
void ShowPostActionName(EFI_STRING_ID id);
UINT8 IsNetworkBootAbsent();

bool ShowPendingNetworkBootName();
bool RegisterPostKeyTimerCancel();
EFI_STATUS RegisterPostPrinter();
EFI_STATUS TrimPostHotKeyTable();
bool RegisterKeyFilterNotifies();  // false: nothing was drawn

void ControlKeyFilter(EFI_EVENT event, const KEY_FILTER_COMMAND* command);
EFI_STATUS FilterConsoleKey(KEY_CODE_PROTOCOL* self, KEY_CODE_DATA* key);
void ArmF11Injection(EFI_EVENT event, void* context);
EFI_STATUS InjectF11Key(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, EFI_KEY_DATA* key);
void CancelPostKeyTimerNotify(EFI_EVENT event, void* context);
