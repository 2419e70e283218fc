#include "boot/passwords.h"

#include "boot/boot_manager.h"
#include "boot/hooks.h"
#include "boot/screen_interface.h"
#include "boot/upcalls.h"
#include "config/passwords.h"
#include "generated/foyer_strings.h"
#include "screen/draw.h"
#include "support/colors.h"
#include "support/event.h"
#include "support/hardware.h"
#include "support/hii_string.h"
#include "support/protocol.h"
#include "support/variable.h"
#include "uefi/console.h"
#include "uefi/oem/key_code.h"

constinit UINT32 PasswordLevel = PASSWORD_LEVEL_NONE;

UINT32 GetPasswordLevel() { return PasswordLevel; }

namespace {

constexpr UINT32 PASSWORD_PROMPT_PROGRESS_CODE = 0x03051006;
constexpr UINT32 PASSWORD_FAILED_ERROR_CODE = 0x03051001;
constexpr UINT32 SETUP_ENTERED_PROGRESS_CODE = 0x03050007;

constexpr UINT64 POWER_ON_TRIES = 3;
constexpr UINTN PASSWORD_BOX_HEIGHT = 5;
constexpr UINT8 PASSWORD_BOX_ATTRIBUTE = WHITE_ON_BLUE;
constexpr UINT8 PASSWORD_FIELD_ATTRIBUTE = BLUE_ON_GRAY;
constexpr UINTN CENTRED = 1;
constexpr EFI_STRING_ID NO_TITLE = 0xFFFF;

// Room for a typed password and its terminator, encoded as one block.
constexpr UINTN TYPED_PASSWORD_BYTES = (PASSWORD_CHARACTERS + 1) * sizeof(CHAR16);

bool SetupEntered = false;

ByteView UserField(const SETUP_PASSWORD_RECORD& record) { return ByteView(record.UserPassword); }
ByteView AdminField(const SETUP_PASSWORD_RECORD& record) { return ByteView(record.AdminPassword); }

// The typed text as it may be stored: upper case, as plain text or encoded, in a whole field.
struct PASSWORD_FORMS : Pinned {
  ~PASSWORD_FORMS() {
    Wipe(Plain, sizeof(Plain));
    Wipe(Encoded, sizeof(Encoded));
  }
  UINT8 Plain[PASSWORD_FIELD_BYTES] = {};
  UINT8 Encoded[TYPED_PASSWORD_BYTES] = {};
};

void FillPasswordForms(StringView typed, PASSWORD_FORMS& forms) {
  CHAR16 plain[PASSWORD_CHARACTERS] = {};
  CHAR16 encoded[PASSWORD_CHARACTERS + 1] = {};
  for (UINTN i = 0; i < std::min(typed.size(), PASSWORD_CHARACTERS); ++i) {
    plain[i] = ToUpper(typed[i]);
    encoded[i] = typed[i];
  }
  InvokeEncodePasswordHook(encoded, PASSWORD_FIELD_BYTES);
  std::memcpy(forms.Plain, plain, sizeof(plain));
  std::memcpy(forms.Encoded, encoded, sizeof(encoded));
  Wipe(plain, sizeof(plain));
  Wipe(encoded, sizeof(encoded));
}

// The fields that the typed text matches: USER_PASSWORD_INSTALLED and ADMIN_PASSWORD_INSTALLED bits.
UINT32 MatchPassword(StringView typed, const SETUP_PASSWORD_RECORD& record) {
  PASSWORD_FORMS forms;
  FillPasswordForms(typed, forms);
  const ByteView plain(forms.Plain);
  const ByteView encoded = ByteView(forms.Encoded).Clip(0, PASSWORD_FIELD_BYTES);
  UINT32 matches = 0;
  if (plain == UserField(record) || encoded == UserField(record)) matches |= USER_PASSWORD_INSTALLED;
  if (plain == AdminField(record) || encoded == AdminField(record)) matches |= ADMIN_PASSWORD_INSTALLED;
  return matches;
}

// A field that is not installed never matches; the administrator wins when both do.
UINT32 GrantedLevel(UINT32 matches, UINT32 installed) {
  matches &= installed;
  if ((matches & ADMIN_PASSWORD_INSTALLED) != 0) return PASSWORD_LEVEL_ADMIN;
  if ((matches & USER_PASSWORD_INSTALLED) != 0) return PASSWORD_LEVEL_USER;
  return PASSWORD_LEVEL_NONE;
}

std::optional<SETUP_PASSWORD_RECORD> ReadPasswordRecord() {
  const PoolBuffer stored = GetSetupPasswordRecord();
  if (stored.size() != sizeof(SETUP_PASSWORD_RECORD)) return std::nullopt;
  return ByteView(stored).Read<SETUP_PASSWORD_RECORD>();
}

void ReadAndDropKeys() {
  for (;;) {
    if (auto* in = ConIn()) {
      UINTN index = 0;
      ProgramBootServices->WaitForEvent(1, &in->WaitForKey, &index);
      EFI_INPUT_KEY key{};
      in->ReadKeyStroke(in, &key);
    }
  }
}

[[noreturn]] void LockSystem() {
  ReadAndDropKeys();
  WaitForever();
}

UINTN MessageWidth(UINTN width, EFI_STRING_ID token) {
  return std::max(width, GetTokenDisplayWidth(OWN_HII_PACKAGE, token));
}

void FlushRows(UINTN first, UINTN last) {
  MarkRowsDirty(first, last);
  FlushScreen();
}

KEY_CODE_PROTOCOL* ConsoleKeyCodes() {
  void* interface = nullptr;
  if (!ProgramSystemTable->ConsoleInHandle ||
      EFI_ERROR(ProgramBootServices->HandleProtocol(ProgramSystemTable->ConsoleInHandle,
                                                    &KEY_CODE_PROTOCOL::Guid, &interface))) {
    return nullptr;
  }
  return static_cast<KEY_CODE_PROTOCOL*>(interface);
}

EFI_STATUS ReadKey(KEY_CODE_DATA& key) {
  if (KEY_CODE_PROTOCOL* keys = ConsoleKeyCodes()) {
    UINTN index = 0;
    ProgramBootServices->WaitForEvent(1, &keys->WaitForKeyCode, &index);
    const EFI_STATUS status = keys->ReadKeyCode(keys, &key);
    return !EFI_ERROR(status) && IsPartialKey(key) ? EFI_NOT_READY : status;
  }
  auto* in = ConIn();
  if (!in) return EFI_NOT_READY;
  UINTN index = 0;
  ProgramBootServices->WaitForEvent(1, &in->WaitForKey, &index);
  EFI_INPUT_KEY plain{};
  TRY(in->ReadKeyStroke(in, &plain));
  key = KEY_CODE_DATA{.ScanCode = plain.ScanCode, .UnicodeChar = plain.UnicodeChar};
  return EFI_SUCCESS;
}

void ShowMaskedField(PASSWORD_FIELD field, UINTN length) {
  CHAR16 mask[PASSWORD_CHARACTERS + 1] = {};
  for (UINTN i = 0; i < PASSWORD_CHARACTERS; ++i) mask[i] = i < length ? u'*' : u' ';
  DrawString(field.Column, field.Row, mask, PASSWORD_FIELD_ATTRIBUTE);
  FlushRows(field.Row, field.Row);
  if (auto* out = ConOut()) {
    out->SetCursorPosition(out, field.Column + std::min(length, PASSWORD_CHARACTERS - 1), field.Row);
  }
}

}  // namespace

void EncodePassword(CHAR16* buffer, UINT64 size) {
  const std::span<CHAR16> characters(buffer, size / sizeof(CHAR16));
  for (CHAR16& c : characters) c = ToUpper(c);
  for (UINTN i = 1; i <= characters.size(); ++i)
    characters[i - 1] ^= static_cast<CHAR16>(i * PASSWORD_ENCODING_MULTIPLIER);
}

PoolString EncodePasswordCopy(StringView text, UINTN size) {
  const UINTN characters = size / sizeof(CHAR16);
  PoolString copy = PoolString::WithRoomFor(text.empty() ? 0 : characters);
  if (!copy || text.empty()) return copy;
  std::copy_n(text.begin(), std::min(text.size(), characters), copy.data());
  InvokeEncodePasswordHook(copy.data(), characters * sizeof(CHAR16));
  return copy;
}

PoolBuffer GetSetupPasswordRecord() { return GetSetupVariable(BOOT_VARIABLE_SETUP_PASSWORD); }

UINT32 GetInstalledPasswords() {
  const auto record = ReadPasswordRecord();
  if (!record) return 0;
  UINT32 installed = 0;
  if (!UserField(*record).IsAllZero()) installed |= USER_PASSWORD_INSTALLED;
  if (!AdminField(*record).IsAllZero()) installed |= ADMIN_PASSWORD_INSTALLED;
  return installed;
}

EFI_STATUS SetSystemAccess(UINT8 level) {
  return WriteVariable(SYSTEM_ACCESS_VARIABLE, VARIABLE_BS, BytesOf(level));
}

void PrepareSetupEntry() {
  if (!std::exchange(SetupEntered, true)) {
    if (ConsoleControl) {
      EFI_CONSOLE_CONTROL_SCREEN_MODE mode = EfiConsoleControlScreenText;
      if (!EFI_ERROR(ConsoleControl->GetMode(ConsoleControl, &mode, nullptr, nullptr)) &&
          mode == EfiConsoleControlScreenGraphics) {
        ConsoleControl->SetMode(ConsoleControl, EfiConsoleControlScreenText);
        InvalidateBgrt();
      }
    }
    InvokeCheckSetupPasswordHook();
    NotifyProtocolListeners(SETUP_ENTERED_SIGNAL);
    SendStatusCode(STATUS_CODE_PROGRESS, SETUP_ENTERED_PROGRESS_CODE);
    return;
  }
  NotifyProtocolListeners(SETUP_ENTERED_SIGNAL);
}

UINT32 PromptSystemPassword(UINT32 emptyAllowed, UINT64& tries) {
  NotifyProtocolListeners(PASSWORD_PROMPT_START_SIGNAL);
  SendStatusCode(STATUS_CODE_PROGRESS, PASSWORD_PROMPT_PROGRESS_CODE);
  InvokeCheckPostKeysHook(nullptr, nullptr);
  if (auto* in = ConIn()) in->Reset(in, false);
  SavedScreen saved = SaveScreen();

  const UINTN width = MessageWidth(PASSWORD_CHARACTERS, STR_INVALID_PASSWORD);
  const PASSWORD_FIELD field = DrawSystemPasswordBox(STR_ENTER_PASSWORD, width);
  const UINT32 installed = GetInstalledPasswords();
  UINT32 level = PASSWORD_LEVEL_NONE;
  while (tries != 0) {
    SecretString<PASSWORD_CHARACTERS> typed;
    if (ReadMaskedInput(typed, field) == EFI_ABORTED) continue;
    if (const auto record = ReadPasswordRecord())
      level = GrantedLevel(MatchPassword(typed.view(), *record), installed);
    if (level == PASSWORD_LEVEL_NONE && typed.view().empty()) {
      if ((emptyAllowed & EMPTY_GRANTS_USER) != 0 && (installed & USER_PASSWORD_INSTALLED) == 0) {
        level = PASSWORD_LEVEL_USER;
      }
      if ((emptyAllowed & EMPTY_GRANTS_ADMIN) != 0 && (installed & ADMIN_PASSWORD_INSTALLED) == 0) {
        level = PASSWORD_LEVEL_ADMIN;
      }
    }
    if (level != PASSWORD_LEVEL_NONE) break;
    tries -= 1;
    ShowPasswordBoxMessage(PASSWORD_CHARACTERS, STR_INVALID_PASSWORD, field, tries != 0);
  }

  if (level == PASSWORD_LEVEL_NONE) {
    NotifyProtocolListeners(PASSWORD_FAILED_SIGNAL);
    SendStatusCode(STATUS_CODE_MAJOR_ERROR, PASSWORD_FAILED_ERROR_CODE);
    ShowPasswordBoxMessage(PASSWORD_CHARACTERS, STR_INVALID_PASSWORD, field, false);
  } else {
    ClearTextScreen(GRAY_ON_BLACK);
    FlushScreen();
    if ((installed & ADMIN_PASSWORD_INSTALLED) == 0) level = PASSWORD_LEVEL_ADMIN;
    PasswordLevel = level;
    SetSystemAccess(level == PASSWORD_LEVEL_USER ? 1 : 0);
    NotifyProtocolListeners(level == PASSWORD_LEVEL_ADMIN ? PASSWORD_ADMIN_SIGNAL : PASSWORD_USER_SIGNAL);
  }
  NotifyProtocolListeners(PASSWORD_PROMPT_END_SIGNAL);
  if (saved) RestoreScreen(std::move(saved));
  return level;
}

bool CheckPostPasswordDefault() {
  if (PasswordLevel != PASSWORD_LEVEL_NONE) return false;
  ScopedApplicationTpl prompting;
  if ((GetInstalledPasswords() & USER_PASSWORD_INSTALLED) == 0) return false;
  UINT64 tries = POWER_ON_TRIES;
  if (PromptSystemPassword(0, tries) == PASSWORD_LEVEL_NONE) LockSystem();
  return true;
}

void CheckSetupPasswordDefault() {
  if (PasswordLevel != PASSWORD_LEVEL_NONE) return;
  if ((GetInstalledPasswords() & ADMIN_PASSWORD_INSTALLED) == 0) {
    PasswordLevel = PASSWORD_LEVEL_ADMIN;
    SetSystemAccess(0);
    return;
  }
  ScopedApplicationTpl prompting;
  UINT64 tries = POWER_ON_TRIES;
  if (PromptSystemPassword(EMPTY_GRANTS_USER, tries) == PASSWORD_LEVEL_NONE) LockSystem();
}

PASSWORD_FIELD DrawSystemPasswordBox(EFI_STRING_ID titleToken, UINTN width) {
  if (ConsoleControl) ConsoleControl->SetMode(ConsoleControl, EfiConsoleControlScreenText);
  auto* out = ConOut();
  UINTN columns = 0;
  UINTN rows = 0;
  if (!out || EFI_ERROR(out->QueryMode(out, out->Mode->Mode, &columns, &rows))) {
    ScreenColumns = 80;
    ScreenRows = 24;
  } else if (columns > ScreenColumns && rows > ScreenRows) {
    SelectTextMode();
  }
  ClearGraphicsScreen();
  FlushScreen();

  const PoolString title = titleToken == NO_TITLE ? PoolString() : GetOwnPackageString(titleToken);
  const UINTN boxWidth = std::max(width + 4, DisplayCells(title) + 6);
  const UINTN boxRow = (ScreenRows - PASSWORD_BOX_HEIGHT) / 2;
  const UINTN boxColumn = (ScreenColumns - boxWidth) / 2;
  FillRectangle(boxColumn, boxRow, boxWidth, PASSWORD_BOX_HEIGHT, PASSWORD_BOX_ATTRIBUTE);
  DrawBorder(boxColumn, boxRow, boxWidth, PASSWORD_BOX_HEIGHT);
  if (title) DrawAlignedString(0, ScreenColumns - 1, boxRow, CENTRED, title.c_str(), PASSWORD_BOX_ATTRIBUTE);
  FlushRows(boxRow, boxRow + PASSWORD_BOX_HEIGHT - 1);
  return {.Column = (ScreenColumns - width) / 2, .Row = boxRow + 2};
}

void ShowPasswordBoxMessage(UINTN width, EFI_STRING_ID token, PASSWORD_FIELD field, bool waitForEnter) {
  FillRectangle(field.Column, field.Row, width, 1, PASSWORD_BOX_ATTRIBUTE);
  const PoolString message = GetOwnPackageString(token);
  DrawString(field.Column, field.Row, message.c_str(), PASSWORD_BOX_ATTRIBUTE);
  FlushRows(field.Row - 2, field.Row + 2);
  if (!waitForEnter) return;
  if (auto* in = ConIn()) {
    for (EFI_INPUT_KEY key{}; key.UnicodeChar != CHAR_CARRIAGE_RETURN;) {
      if (EFI_ERROR(in->ReadKeyStroke(in, &key))) key = {};
    }
  }
  FillRectangle(field.Column, field.Row, DisplayCells(message), 1, PASSWORD_BOX_ATTRIBUTE);
  FlushRows(field.Row, field.Row);
}

EFI_STATUS ReadMaskedInput(SecretString<PASSWORD_CHARACTERS>& buffer, PASSWORD_FIELD field) {
  buffer.Clear();
  UINTN length = 0;
  if (auto* out = ConOut()) out->EnableCursor(out, true);
  ShowMaskedField(field, 0);
  for (;;) {
    KEY_CODE_DATA key{};
    if (EFI_ERROR(ReadKey(key))) continue;
    if (key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      if (auto* in = ConIn()) in->Reset(in, false);
      return EFI_SUCCESS;
    }
    if (key.ScanCode == SCAN_ESC && key.UnicodeChar == CHAR_NULL) {
      if (auto* in = ConIn()) in->Reset(in, false);
      buffer.Clear();
      return EFI_ABORTED;
    }
    if (key.UnicodeChar == CHAR_BACKSPACE) {
      if (length != 0) buffer.Text[--length] = 0;
    } else if (key.UnicodeChar >= 32 && key.UnicodeChar <= 126) {
      if (length < PASSWORD_CHARACTERS) buffer.Text[length++] = key.UnicodeChar;
    } else if (key.ScanCode == SCAN_NULL && key.UnicodeChar == CHAR_NULL) {
      InvokeKeyNotHandledHook();
    }
    ShowMaskedField(field, length);
  }
}
