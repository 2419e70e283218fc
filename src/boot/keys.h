// Keys, pointer events and colours: the core's defaults of the input and look hooks, the POST key poll,
// and the Key#### boot hot keys.
#pragma once

#include "boot/hooks.h"
#include "screen/upcalls.h"  // LoadKeyOptions
#include "support/text.h"

// What the key and pointer maps make of an input.
enum UI_COMMAND : UINT32 {
  UI_CMD_NONE = 0,
  UI_CMD_LEFT = 1,
  UI_CMD_RIGHT = 2,
  UI_CMD_UP = 3,
  UI_CMD_DOWN = 4,
  UI_CMD_PAGE_UP = 5,
  UI_CMD_PAGE_DOWN = 6,
  UI_CMD_NEXT_FIELD = 7,
  UI_CMD_PREVIOUS_FIELD = 8,
  UI_CMD_SELECT = 9,
  UI_CMD_INCREASE = 10,
  UI_CMD_DECREASE = 11,
  UI_CMD_BACKSPACE = 12,
  UI_CMD_ABORT = 13,
  UI_CMD_LETTER = 14,
  UI_CMD_DIGIT = 15,
  UI_CMD_HELP_UP = 16,
  UI_CMD_HELP_DOWN = 17,
  UI_CMD_HOME = 18,
  UI_CMD_END = 19,
  UI_CMD_MOUSE_CLICK = 20,
  UI_CMD_MOUSE_DRAG = 21,
  UI_CMD_MOUSE_OTHER = 22,
  UI_CMD_F5 = 254,
  UI_CMD_F10 = 255,
};

struct KEY_ACTION_MAP_ENTRY {
  UINT16 Command;
  CHAR16 UnicodeChar;
  UINT16 ScanCode;
  UINT16 Reserved;
  UINT32 ShiftPattern;
};
static_assert(sizeof(KEY_ACTION_MAP_ENTRY) == 12);

extern const std::span<const KEY_ACTION_MAP_ENTRY> KEY_ACTION_MAP;

// The 15 default attributes of the colour scheme. Writable: a drawing step may change it for its length.
extern constinit std::array<UINT8, 15> DefaultColorScheme;

// A pattern with both bits of a modifier pair accepts either side of it; any other difference fails.
bool MatchShiftState(UINT32 keyShift, UINT32 pattern);

UINT32 MapKeyToActionDefault(const KEY_CODE_DATA* key);
UINT32 MapMouseToActionDefault(const void* pointerEvent);
UINT64 GetColorSchemeDefault(COLOR_SCHEME_REQUEST* request);

// The key is this scan code, without modifier keys.
bool IsPlainKey(const KEY_CODE_DATA& key, UINT16 scanCode);

struct BOOT_HOT_KEY {
  UINT16 ScanCode;     // of all the option's keys, ORed
  CHAR16 UnicodeChar;  // likewise
  UINT32 ShiftPattern;
  UINT16 BootOption;
  UINT32 BootOptionCrc;
};

extern constinit PoolArray<BOOT_HOT_KEY> BootHotKeys;
// The option number of the last hot key matched; all ones for none.
extern constinit UINT64 HotKeyBootOption;

// LoadKeyOptions (screen/upcalls.h) rebuilds BootHotKeys and announces Key#### support in
// "BootOptionSupport".
void AddBootHotKey(const CHAR16* keyVariableName);

EFI_STATUS CheckPostKeysDefault(EFI_EVENT event, void* context);
EFI_STATUS BootHotKeyOption(BOOT_FLOW_ENTRY* row);
UINT64 LoadStandardDefaults(VARIABLE_BUFFER* defaultSet, MESSAGE_BOX_DESCRIPTOR* prompt);
void CancelSetupTimer();
void AdjustSetupPages();

// Case-insensitive match of a variable name against "Boot####"-style patterns, through Unicode collation.
bool MatchesOptionPattern(StringView name, const CHAR16* pattern);
