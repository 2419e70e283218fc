#include "platform/services/secure_boot.h"

#include <array>

#include "boot/passwords.h"
#include "boot/post_services.h"
#include "forms/upcalls.h"
#include "generated/foyer_strings.h"
#include "platform/services/identity.h"
#include "platform/services/platform_channels.h"
#include "screen/text_screen.h"
#include "support/colors.h"
#include "support/config_string.h"
#include "support/hardware.h"
#include "support/hii_string.h"
#include "support/print.h"
#include "support/stored_setup.h"
#include "uefi/console.h"
#include "uefi/oem/key_code.h"
#include "ui/input.h"
#include "ui/popup_services.h"

namespace {

constexpr EFI_GUID IMAGE_SECURITY_DATABASE_GUID = "D719B2CB-3D3A-4596-A3BC-DAD00E67656F"_guid;
constexpr VARIABLE_ID ENABLE_REQUEST{u"SecBootEn", EFI_GLOBAL_VARIABLE};
constexpr VARIABLE_ID CLEAR_REQUEST{u"NotClearSecBootKeys", EFI_GLOBAL_VARIABLE};
constexpr VARIABLE_ID CLEAN_UP_REQUEST{u"BVKeyExisted", EFI_GLOBAL_VARIABLE};
constexpr VARIABLE_ID PK_VARIABLE{u"PK", EFI_GLOBAL_VARIABLE};
constexpr VARIABLE_ID KEK_VARIABLE{u"KEK", EFI_GLOBAL_VARIABLE};
constexpr VARIABLE_ID DB_VARIABLE{u"db", IMAGE_SECURITY_DATABASE_GUID};
constexpr VARIABLE_ID DBX_VARIABLE{u"dbx", IMAGE_SECURITY_DATABASE_GUID};
constexpr VARIABLE_ID DBT_VARIABLE{u"dbt", IMAGE_SECURITY_DATABASE_GUID};
constexpr VARIABLE_ID SECURE_VAR_PRESENT_VARIABLE{u"SecureVarPresent", SECURE_BOOT_SETUP_GUID};
constexpr VARIABLE_ID SECURE_BOOT_VARIABLE{u"SecureBoot", EFI_GLOBAL_VARIABLE};
constexpr VARIABLE_ID SETUP_MODE_VARIABLE{u"SetupMode", EFI_GLOBAL_VARIABLE};

// Which of the key variables exist, one byte each, in this order.
using SECURE_VAR_PRESENT = std::array<UINT8, 5>;
constexpr VARIABLE_ID SECURE_VAR_PRESENT_ORDER[] = {DBX_VARIABLE, DBT_VARIABLE, DB_VARIABLE, KEK_VARIABLE,
                                                    PK_VARIABLE};
static_assert(std::size(SECURE_VAR_PRESENT_ORDER) == std::tuple_size_v<SECURE_VAR_PRESENT>);
// The order in which the keys are deleted.
constexpr VARIABLE_ID KEYS_TO_DELETE[] = {DBX_VARIABLE, DB_VARIABLE, KEK_VARIABLE, PK_VARIABLE};

constexpr UINT64 REQUEST_CREATED = 1;
constexpr UINTN PASS_CODE_DIGITS = 4;
constexpr UINTN PASS_CODE_ENTRY_SIZE = 15;

// Bytes of "Setup".
constexpr UINTN SETUP_REQUESTS_PROCESSED = 65;
constexpr UINTN SETUP_KEYS_DELETABLE = 66;
constexpr UINTN SETUP_LEGACY_SUPPORT = 406;

bool CanRead(const VARIABLE_ID& id, UINTN size) {
  auto value = PoolBuffer::Zeroed(size);
  return value && !EFI_ERROR(ReadFixedVariable(id, value));
}

// A size probe: the variable exists when the firmware asks for room.
EFI_STATUS ProbeVariable(const VARIABLE_ID& id) {
  UINTN size = 0;
  return ProgramRuntimeServices->GetVariable(id.Name, &id.Guid, nullptr, &size, nullptr);
}

void CreateRequest(const VARIABLE_ID& id) { WriteVariable(id, VARIABLE_NV_BS_RT, BytesOf(REQUEST_CREATED)); }

UINT8 PassCodeDigit() { return static_cast<UINT8>(((ReadTimeStampCounter() >> 3) & 0xFF) % 10); }

[[noreturn]] void ResetAfterChange() {
  ProgramBootServices->Stall(1'000'000);
  ProgramRuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  WaitForever();
}

KEY_CODE_DATA ReadKey() {
  KEY_CODE_PROTOCOL* keys = nullptr;
  for (;;) {
    UINT32 scanAndChar = 0;
    KEY_CODE_DATA key{};
    if (!EFI_ERROR(ReadKeyCode(&scanAndChar, &key, &keys))) return key;
    ProgramBootServices->Stall(10'000);
  }
}

void ResetConsoleInput() {
  if (ConIn()) ConIn()->Reset(ConIn(), false);
}

}  // namespace

void DeleteSecureBootKeys() {
  // Administrator rights for the deletion only.
  const UINT32 level = PasswordLevel;
  const std::optional<UINT8> access = ReadVariableAs<UINT8>(SYSTEM_ACCESS_VARIABLE);
  PasswordLevel = PASSWORD_LEVEL_ADMIN;
  SetSystemAccess(0);
  for (const VARIABLE_ID& key : KEYS_TO_DELETE) DeleteVariable(key);
  PasswordLevel = level;
  if (access)
    SetSystemAccess(*access);
  else
    DeleteVariable(SYSTEM_ACCESS_VARIABLE);
}

EFI_STATUS PromptSecureBootPassCode(UINT8*) {
  std::array<CHAR16, PASS_CODE_DIGITS> code{};
  for (CHAR16& digit : code) digit = static_cast<CHAR16>(u'0' + PassCodeDigit());
  const PoolString enterText = GetOwnPackageString(STR_BOOT_MODE_CHANGE_ENTER);
  const PoolString codeLine = Format(u"%c%c%c%c %s", code[0], code[1], code[2], code[3], enterText.c_str());
  const PoolString explanation = GetOwnPackageString(STR_BOOT_MODE_CHANGE_TEXT);
  const PoolString escText = GetOwnPackageString(STR_BOOT_MODE_CHANGE_ESC);
  const PoolString message =
      Format(u"%s\n \n%s\n \n%s", explanation.c_str(), codeLine.c_str(), escText.c_str());
  const PoolString title = GetOwnPackageString(STR_BOOT_MODE_CHANGE_TITLE);

  LeaveLogoScreen();
  RaisePromptStateSmi(PROMPT_WAITING);
  SavedScreen saved = SaveScreen();
  ClearTextScreen(GRAY_ON_BLACK);
  if (ConOut()) OpenInfoBox(title.c_str(), message.c_str(), 0, nullptr);

  const auto finish = [&](EFI_STATUS status) {
    CloseInfoBox(nullptr, nullptr);
    ClearTextScreen(GRAY_ON_BLACK);
    RestoreScreen(std::move(saved));
    RaisePromptStateSmi(PROMPT_DONE);
    return status;
  };

  std::array<CHAR16, PASS_CODE_ENTRY_SIZE> entry{};
  UINTN length = 0;
  for (;;) {
    const KEY_CODE_DATA key = ReadKey();
    if (key.ScanCode == SCAN_ESC) {
      ResetConsoleInput();
      return finish(EFI_ABORTED);
    }
    if (key.ScanCode != SCAN_NULL) continue;
    if (key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      ResetConsoleInput();
      if (length == PASS_CODE_DIGITS && std::equal(code.begin(), code.end(), entry.begin())) break;
      length = 0;
      continue;
    }
    // A correction counts as a wrong character: the code must be typed straight.
    const CHAR16 typed = key.UnicodeChar == CHAR_BACKSPACE ? u'X' : key.UnicodeChar;
    if (typed >= 0x20 && typed <= 0x7E && length < entry.size()) entry[length++] = typed;
  }
  return finish(EFI_SUCCESS);
}

EFI_STATUS ProcessSecureBootRequests() {
  PoolBuffer setup = ReadVariable(SETUP_VARIABLE_ID);
  UINT32 secureBootAttributes = 0;
  PoolBuffer secureBoot = ReadVariable(SECURE_BOOT_SETUP_VARIABLE, &secureBootAttributes);
  // Without both records no request can be judged, and none is processed.
  if (!setup || setup.size() < sizeof(SETUP_VARIABLE) || !secureBoot || secureBoot.empty())
    return EFI_NOT_FOUND;

  bool enable = false;
  if (secureBoot[0] == 0)
    enable = CanRead(ENABLE_REQUEST, sizeof(UINT64));
  else if (secureBoot[0] == 1 && !VariableExists(ENABLE_REQUEST))
    CreateRequest(ENABLE_REQUEST);

  const bool pkExists = ProbeVariable(PK_VARIABLE) != EFI_NOT_FOUND;
  bool clear = false;
  if (setup[SETUP_REQUESTS_PROCESSED] == 0)
    clear = CanRead(CLEAR_REQUEST, sizeof(UINT64)) && pkExists;
  else if (!VariableExists(CLEAR_REQUEST) && pkExists)
    CreateRequest(CLEAR_REQUEST);

  if (setup[SETUP_KEYS_DELETABLE] == 1 && CanRead(CLEAN_UP_REQUEST, 1)) {
    DeleteSecureBootKeys();
    enable = clear = false;
    DeleteVariable(ENABLE_REQUEST);
    DeleteVariable(CLEAR_REQUEST);
    DeleteVariable(CLEAN_UP_REQUEST);
  }

  const auto writeBack = [&] {
    setup[SETUP_REQUESTS_PROCESSED] = 1;
    WriteVariable(SETUP_VARIABLE_ID, VARIABLE_NV_BS_RT, setup);
    WriteVariable(SECURE_BOOT_SETUP_VARIABLE, secureBootAttributes, secureBoot);
  };

  if (!enable && !clear) {
    if (setup[SETUP_REQUESTS_PROCESSED] == 0) writeBack();
    return EFI_SUCCESS;
  }

  bool reset = false;
  const bool prompt = ReadManufacturingMode() == 1;
  const bool confirmed = !prompt || PromptSecureBootPassCode(setup.data()) == EFI_SUCCESS;
  if (confirmed) {
    if (enable && prompt) {
      secureBoot[0] = 1;
      setup[SETUP_LEGACY_SUPPORT] = 0;
      reset = true;
    }
    if (clear) {
      if (setup[SETUP_KEYS_DELETABLE] != 0) DeleteSecureBootKeys();
      if (secureBoot[0] == 1 && !(enable && prompt)) {
        secureBoot[0] = 0;
        reset = true;
      }
    }
  }
  DeleteVariable(ENABLE_REQUEST);
  DeleteVariable(CLEAR_REQUEST);
  writeBack();
  if (reset) ResetAfterChange();
  return EFI_SUCCESS;
}

EFI_STATUS PublishSecureBootState() {
  SECURE_VAR_PRESENT present{};
  for (UINTN i = 0; i < present.size(); ++i)
    present[i] = ProbeVariable(SECURE_VAR_PRESENT_ORDER[i]) == EFI_BUFFER_TOO_SMALL ? 1 : 0;
  WriteVariable(SECURE_VAR_PRESENT_VARIABLE, VARIABLE_BS, BytesOf(present));

  const bool previous = BrowserDataActive;
  BrowserDataActive = true;
  PushBrowserStorage(SECURE_VAR_PRESENT_VARIABLE, BytesOf(present));
  for (const VARIABLE_ID& id : {SECURE_BOOT_VARIABLE, SETUP_MODE_VARIABLE}) {
    const UINT8 value = ReadVariableAs<UINT8>(id).value_or(0);
    PushBrowserStorage(id, BytesOf(value));
  }
  BrowserDataActive = previous;
  return EFI_SUCCESS;
}
