#include "boot/keys.h"

#include "boot/boot_manager.h"
#include "boot/launch.h"
#include "boot/post_services.h"
#include "boot/screen_interface.h"
#include "boot/upcalls.h"
#include "generated/foyer_strings.h"
#include "support/event.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "support/print.h"
#include "support/variable.h"
#include "uefi/console.h"
#include "uefi/oem/setup_variable.h"
#include "uefi/services.h"

constinit PoolArray<BOOT_HOT_KEY> BootHotKeys;
constinit UINT64 HotKeyBootOption = ~UINT64{0};

namespace {

constexpr UINT32 SHIFT_PAIR = EFI_RIGHT_SHIFT_PRESSED | EFI_LEFT_SHIFT_PRESSED;
constexpr UINT32 CONTROL_PAIR = EFI_RIGHT_CONTROL_PRESSED | EFI_LEFT_CONTROL_PRESSED;
constexpr UINT32 ALT_PAIR = EFI_RIGHT_ALT_PRESSED | EFI_LEFT_ALT_PRESSED;
constexpr UINT32 LOGO_PAIR = EFI_RIGHT_LOGO_PRESSED | EFI_LEFT_LOGO_PRESSED;

constexpr KEY_ACTION_MAP_ENTRY KeyRow(UI_COMMAND command, CHAR16 character, UINT16 scanCode,
                                      UINT32 pattern = 0) {
  return {static_cast<UINT16>(command), character, scanCode, 0, pattern};
}

constexpr KEY_ACTION_MAP_ENTRY KEY_ACTION_ROWS[] = {
    KeyRow(UI_CMD_SELECT, CHAR_CARRIAGE_RETURN, SCAN_NULL),
    KeyRow(UI_CMD_DOWN, CHAR_TAB, SCAN_NULL),
    KeyRow(UI_CMD_UP, CHAR_TAB, SCAN_NULL, EFI_SHIFT_STATE_VALID | SHIFT_PAIR),
    KeyRow(UI_CMD_BACKSPACE, CHAR_BACKSPACE, SCAN_NULL),
    KeyRow(UI_CMD_DECREASE, u'-', SCAN_NULL),
    KeyRow(UI_CMD_INCREASE, u' ', SCAN_NULL),
    KeyRow(UI_CMD_INCREASE, u'+', SCAN_NULL),
    KeyRow(UI_CMD_LEFT, CHAR_NULL, SCAN_LEFT),
    KeyRow(UI_CMD_RIGHT, CHAR_NULL, SCAN_RIGHT),
    KeyRow(UI_CMD_UP, CHAR_NULL, SCAN_UP),
    KeyRow(UI_CMD_DOWN, CHAR_NULL, SCAN_DOWN),
    KeyRow(UI_CMD_ABORT, CHAR_NULL, SCAN_ESC),
    KeyRow(UI_CMD_PAGE_UP, CHAR_NULL, SCAN_PAGE_UP),
    KeyRow(UI_CMD_PAGE_DOWN, CHAR_NULL, SCAN_PAGE_DOWN),
    KeyRow(UI_CMD_HELP_UP, u'k', SCAN_NULL),
    KeyRow(UI_CMD_HELP_DOWN, u'm', SCAN_NULL),
    KeyRow(UI_CMD_HOME, CHAR_NULL, SCAN_HOME),
    KeyRow(UI_CMD_END, CHAR_NULL, SCAN_END),
    KeyRow(UI_CMD_F10, CHAR_NULL, SCAN_F10),
    KeyRow(UI_CMD_F5, CHAR_NULL, SCAN_F5),
};
static_assert(std::size(KEY_ACTION_ROWS) == 20);

// Pointer event kinds and the commands they make.
struct POINTER_COMMAND {
  UINT32 Kind;
  UI_COMMAND Command;
};
constexpr POINTER_COMMAND POINTER_COMMANDS[] = {
    {1, UI_CMD_ABORT},      {2, UI_CMD_MOUSE_CLICK}, {4, UI_CMD_SELECT},
    {6, UI_CMD_MOUSE_DRAG}, {9, UI_CMD_MOUSE_OTHER},
};
constexpr UINTN POINTER_EVENT_KIND_OFFSET = 8;

constexpr VARIABLE_ID BOOT_OPTION_SUPPORT_VARIABLE{u"BootOptionSupport", EFI_GLOBAL_VARIABLE};
constexpr UINT32 EFI_BOOT_OPTION_SUPPORT_KEY = 0x1;
constexpr UINTN HOT_KEY_TABLE_GROWTH = 10;

// The head of an EFI_KEY_OPTION; as many EFI_INPUT_KEYs follow as KeyData bits 30-31 count.
struct [[gnu::packed]] EFI_KEY_OPTION {
  UINT32 KeyData;
  UINT32 BootOptionCrc;
  UINT16 BootOption;
};
static_assert(sizeof(EFI_KEY_OPTION) == 10);

// Modifier bits of KeyData and the shift pattern that each stands for.
struct KEY_DATA_MODIFIER {
  UINT32 KeyDataBit;
  UINT32 Pattern;
};
constexpr KEY_DATA_MODIFIER KEY_DATA_MODIFIERS[] = {
    {1U << 8, SHIFT_PAIR}, {1U << 9, CONTROL_PAIR},          {1U << 10, ALT_PAIR},
    {1U << 11, LOGO_PAIR}, {1U << 12, EFI_MENU_KEY_PRESSED}, {1U << 13, EFI_SYS_REQ_PRESSED},
};

bool HasModifiers(const KEY_CODE_DATA& key) { return !MatchShiftState(key.ShiftState, 0); }

// The first time F7 asks for the boot menu, POST says so.
constinit bool BootMenuAnnounced = false;

void HandlePostKey(const KEY_CODE_DATA& key) {
  if (key.UnicodeChar == CHAR_NULL && !HasModifiers(key)) {
    if (key.ScanCode == SCAN_DELETE || key.ScanCode == SCAN_F2) {
      SetupRequested = 1;
      return;
    }
    if (key.ScanCode == SCAN_F7) {
      if (!std::exchange(BootMenuAnnounced, true)) {
        const PoolString text = GetOwnPackageString(STR_ENTERING_BOOT_MENU);
        AddPostLine(text.c_str());
      }
      CurrentBootFlow = BOOT_FLOW_BOOT_NOW_MENU;
      return;
    }
  }
  for (const BOOT_HOT_KEY& hotKey : BootHotKeys) {
    if (hotKey.ScanCode == key.ScanCode && hotKey.UnicodeChar == key.UnicodeChar &&
        MatchShiftState(key.ShiftState, hotKey.ShiftPattern)) {
      CurrentBootFlow = BOOT_FLOW_HOT_KEY_OPTION;
      HotKeyBootOption = hotKey.BootOption;
      return;
    }
  }
  if (IsPlainKey(key, SCAN_F1)) {
    CurrentBootFlow = BOOT_FLOW_KEY_F1;
  } else if (IsPlainKey(key, SCAN_F9)) {
    CurrentBootFlow = BOOT_FLOW_KEY_F9;
  } else if (key.UnicodeChar == CHAR_TAB && key.ScanCode == SCAN_NULL && QuietBoot != 0) {
    QuietBoot = 0;
    ClearGraphicsScreen();
    InvalidateBgrt();
    InvokeLogoDismissedHook();
    ShowPostTextScreen();
  }
}

}  // namespace

const std::span<const KEY_ACTION_MAP_ENTRY> KEY_ACTION_MAP = KEY_ACTION_ROWS;

constinit std::array<UINT8, 15> DefaultColorScheme{0x10, 0x07, 0x10, 0x00, 0x10, 0x0F, 0x10, 0x00,
                                                   0x10, 0x0F, 0x00, 0x10, 0x0F, 0x0F, 0x50};

bool MatchShiftState(UINT32 keyShift, UINT32 pattern) {
  UINT32 k = keyShift & ~EFI_SHIFT_STATE_VALID;
  UINT32 p = pattern & ~EFI_SHIFT_STATE_VALID;
  if (k == p) return true;
  for (const UINT32 pair : {SHIFT_PAIR, CONTROL_PAIR, ALT_PAIR}) {
    if ((p & pair) != pair) continue;
    if ((k & pair) == 0) return false;
    k &= ~pair;
    p &= ~pair;
  }
  if ((p & LOGO_PAIR) == LOGO_PAIR) {
    if ((k & LOGO_PAIR) == 0) return false;
    return (k & ~LOGO_PAIR) == (p & ~LOGO_PAIR);
  }
  return k == p;
}

UINT32 MapKeyToActionDefault(const KEY_CODE_DATA* key) {
  if (!key) return UI_CMD_NONE;
  for (const KEY_ACTION_MAP_ENTRY& row : KEY_ACTION_MAP) {
    if (row.ScanCode == key->ScanCode && row.UnicodeChar == key->UnicodeChar &&
        MatchShiftState(key->ShiftState, row.ShiftPattern)) {
      return row.Command;
    }
  }
  const CHAR16 c = key->UnicodeChar;
  if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return UI_CMD_LETTER;
  if (IsDigit(c)) return UI_CMD_DIGIT;
  return UI_CMD_NONE;
}

UINT32 MapMouseToActionDefault(const void* pointerEvent) {
  if (!pointerEvent) return UI_CMD_NONE;
  const auto kind = ByteView(pointerEvent, POINTER_EVENT_KIND_OFFSET + sizeof(UINT32))
                        .Read<UINT32>(POINTER_EVENT_KIND_OFFSET);
  for (const POINTER_COMMAND& row : POINTER_COMMANDS)
    if (kind == row.Kind) return row.Command;
  return UI_CMD_NONE;
}

UINT64 GetColorSchemeDefault(COLOR_SCHEME_REQUEST* request) {
  if (!request) return 0;
  for (UINTN i = 0; i < request->Outputs.size(); ++i)
    if (request->Outputs[i]) *request->Outputs[i] = DefaultColorScheme[i];
  return 0;
}

bool IsPlainKey(const KEY_CODE_DATA& key, UINT16 scanCode) {
  return key.ScanCode == scanCode && (key.ShiftState & EFI_SHIFT_STATE_VALID) != 0 &&
         MatchShiftState(key.ShiftState, 0);
}

bool MatchesOptionPattern(StringView name, const CHAR16* pattern) {
  EFI_UNICODE_COLLATION_PROTOCOL* collation = LocateUnicodeCollation();
  return collation && collation->MetaiMatch(collation, name.data(), pattern) != 0;
}

void LoadKeyOptions() {
  BootHotKeys.Reset();
  UINT32 attributes = VARIABLE_BS_RT;
  UINT32 support = 0;
  if (EFI_ERROR(ReadFixedVariable(BOOT_OPTION_SUPPORT_VARIABLE, MutableBytesOf(support), &attributes))) {
    attributes = VARIABLE_BS_RT;
    support = 0;
  }
  support |= EFI_BOOT_OPTION_SUPPORT_KEY;
  WriteVariable(BOOT_OPTION_SUPPORT_VARIABLE, attributes, BytesOf(support));

  if (!LocateUnicodeCollation()) return;
  VariableWalker names;
  while (names.Next()) {
    const StringView name = names.Id().Name;
    if (name.size() == 7 && MatchesOptionPattern(name, u"Key[0-9a-f][0-9a-f][0-9a-f][0-9a-f]")) {
      AddBootHotKey(name.data());
    }
  }
}

void AddBootHotKey(const CHAR16* keyVariableName) {
  if (BootHotKeys.size() % HOT_KEY_TABLE_GROWTH == 0 &&
      EFI_ERROR(BootHotKeys.Reserve(BootHotKeys.size() + HOT_KEY_TABLE_GROWTH))) {
    return;
  }
  const PoolBuffer keyOption = ReadVariable({keyVariableName, EFI_GLOBAL_VARIABLE});
  const ByteView option = keyOption;
  const auto* head = option.As<EFI_KEY_OPTION>();
  if (!head) return;

  const PoolBuffer boot =
      ReadVariable({FixedString<9>(u"Boot%04X", head->BootOption).c_str(), EFI_GLOBAL_VARIABLE});
  UINT32 crc = 0;
  if (!boot || EFI_ERROR(ProgramBootServices->CalculateCrc32(boot.data(), boot.size(), &crc)) || crc == 0 ||
      crc != head->BootOptionCrc) {
    return;
  }
  BOOT_HOT_KEY row{
      .ShiftPattern = EFI_SHIFT_STATE_VALID, .BootOption = head->BootOption, .BootOptionCrc = crc};
  for (const KEY_DATA_MODIFIER& modifier : KEY_DATA_MODIFIERS)
    if ((head->KeyData & modifier.KeyDataBit) != 0) row.ShiftPattern |= modifier.Pattern;
  const UINT32 keyCount = head->KeyData >> 30;
  for (UINT32 i = 0; i < keyCount; ++i) {
    const auto key = option.Read<EFI_INPUT_KEY>(sizeof(EFI_KEY_OPTION) + i * sizeof(EFI_INPUT_KEY));
    if (!key) return;  // the keys pass the variable's end
    row.ScanCode |= key->ScanCode;
    row.UnicodeChar |= key->UnicodeChar;
  }
  BootHotKeys.Append(row);
}

EFI_STATUS CheckPostKeysDefault(EFI_EVENT, void*) {
  if (!ConIn()) return EFI_SUCCESS;
  void* interface = nullptr;
  TRY(ProgramBootServices->HandleProtocol(ProgramSystemTable->ConsoleInHandle, &KEY_CODE_PROTOCOL::Guid,
                                          &interface));
  auto* keys = static_cast<KEY_CODE_PROTOCOL*>(interface);
  if (SetupRequested != 0 || CurrentBootFlow != 0) return EFI_SUCCESS;
  for (;;) {
    KEY_CODE_DATA key{};
    TRY(keys->ReadKeyCode(keys, &key));
    if (IsPartialKey(key)) return EFI_NOT_READY;
    // Keys typed behind this one are dropped.
    for (KEY_CODE_DATA rest{}; !EFI_ERROR(keys->ReadKeyCode(keys, &rest)) && !IsPartialKey(rest);) rest = {};
    HandlePostKey(key);
  }
}

EFI_STATUS BootHotKeyOption(BOOT_FLOW_ENTRY*) {
  if (HotKeyBootOption == ~UINT64{0}) return EFI_NOT_FOUND;
  return BootOptionByNumber(static_cast<UINT16>(HotKeyBootOption), nullptr, 0);
}

UINT64 LoadStandardDefaults(VARIABLE_BUFFER* defaultSet, MESSAGE_BOX_DESCRIPTOR* prompt) {
  return LoadDefaults(defaultSet, prompt);
}

// The setup timer; nothing in this system arms it.
constinit Event SetupTimer;

void CancelSetupTimer() {
  if (!SetupTimer) return;
  ProgramBootServices->SetTimer(SetupTimer.get(), TimerCancel, 0);
  SetupTimer.Close();
}

void AdjustSetupPages() {
  // The firmware's own top-level pages, and its main page.
  constexpr UINT16 TOP_LEVEL_FORMS[] = {0x401, 0x402, 0x403, 0x404, 0x405};
  constexpr UINT16 MAIN_FORM = 0x400;
  for (const UINT16 form : TOP_LEVEL_FORMS) MakeSetupPageTopLevel(SETUP_FORM_SET_GUID, form, nullptr);
  MakeSetupPageMain(SETUP_FORM_SET_GUID, MAIN_FORM, nullptr);
}
