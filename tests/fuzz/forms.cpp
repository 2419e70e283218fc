// The forms package of another driver, which the browser parses and builds into pages, draws, and runs
// with the user's keys.
//
// The input is pieces: first the keys, a byte each, then the package's opcodes, which get the header and a
// package of strings put around them.
#include <array>
#include <cstring>
#include <vector>

#include "boot/hooks.h"
#include "boot/passwords.h"
#include "boot/post_services.h"
#include "boot/upcalls.h"
#include "browser/load_save.h"
#include "browser/upcalls.h"
#include "browser/variable_cache.h"
#include "forms/engine.h"
#include "host/stand_ins.h"
#include "platform/setup/boot_order.h"
#include "screen/text_screen.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "support/variable.h"
#include "tests/forms/forms_fixture.h"
#include "tests/fuzz/machine.h"
#include "uefi/oem/post_services.h"

namespace {

constexpr EFI_GUID LIST = "7B3C5E21-94D6-4F0A-8E2B-61C9D4A7F035"_guid;

// What a key byte of the input stands for: the keys that setup's pages, controls and pop-ups take.
constexpr std::array<EFI_INPUT_KEY, 24> KEYS{{
    {SCAN_UP, 0},     {SCAN_DOWN, 0},      {SCAN_LEFT, 0},
    {SCAN_RIGHT, 0},  {SCAN_PAGE_UP, 0},   {SCAN_PAGE_DOWN, 0},
    {SCAN_HOME, 0},   {SCAN_END, 0},       {0, CHAR_CARRIAGE_RETURN},
    {SCAN_ESC, 0},    {SCAN_F1, 0},        {SCAN_F5, 0},
    {SCAN_F6, 0},     {SCAN_F9, 0},        {SCAN_F10, 0},
    {SCAN_DELETE, 0}, {0, u'+'},           {0, u'-'},
    {0, u' '},        {0, u'7'},           {0, u'a'},
    {0, CHAR_TAB},    {0, CHAR_BACKSPACE}, {SCAN_F8, 0},
}};
// Once the keys are used up, setup is asked to end, and what is open closed, in this many looks at most.
constexpr UINTN MOST_LOOKS_TO_LEAVE = 64;

std::vector<UINT8> FormsPackage(const UINT8* opcodes, size_t size) {
  const UINT32 length = static_cast<UINT32>(sizeof(EFI_HII_PACKAGE_HEADER) + size);
  std::vector<UINT8> package(length);
  const UINT32 header = (length & 0xFFFFFF) | (UINT32{EFI_HII_PACKAGE_FORMS} << 24);
  std::memcpy(package.data(), &header, sizeof(header));
  if (size != 0) std::memcpy(package.data() + sizeof(header), opcodes, size);
  return package;
}

void StartEngine() {
  constexpr char LANGUAGE[] = "en-US";
  WriteVariable(PLATFORM_LANG_VARIABLE, VARIABLE_NV_BS_RT, ByteView(LANGUAGE, sizeof(LANGUAGE)));
  RefreshCurrentLanguage();
  LocateHiiProtocols();
  ProgramHiiHandle = host::AddPackageList(host::DriverStrings());
  BuildLanguageList();
  FreeSetupData();
  Compiled = COMPILED_SETUP_DATA{};
  PointAtCompiledTables();
  PasswordLevel = 0;
}

void StopEngine() {
  // The boot-order editor keeps its groups from one setup run to the next until a save.
  BootGroups.Reset();
  BootGroupsBuilt = false;
  FreeVariableCache();
  FreeSetupData();
  FreeDefaultBuffers();
  Compiled = COMPILED_SETUP_DATA{};
}

// The setup screen, with the POST services and key-code input that setup uses.
void StartScreen() {
  host::SetTextMode(2);
  ScreenRows = 31;
  ScreenColumns = 100;
  AllocateScreenBuffers();
  host::Install(POST_SERVICES_PROTOCOL::Guid, &PostServices);
  host::InstallKeyCodeInput();
  // The platform's drawing and keys, as the driver's start installs them.
  InvokeInitializeHook();
}

// Types the input's keys, then leaves setup. A key goes in at every other look for a key: the reader drops
// what is typed ahead, and reads on until it finds no key.
void TypeKeysThenLeave(std::span<const UINT8> keys) {
  UINTN looks = 0;
  host::WhenIdleUntil([keys, looks]() mutable {
    const UINTN look = looks++;
    if (look % 2 != 0) return false;
    const UINTN next = look / 2;
    if (next < keys.size()) {
      const EFI_INPUT_KEY key = KEYS[keys[next] % KEYS.size()];
      host::TypeKey(key.ScanCode, key.UnicodeChar);
      return false;
    }
    if (next - keys.size() > MOST_LOOKS_TO_LEAVE)
      fuzz::InputCheck::Fail("setup cannot be left:\n%s\n", host::ScreenText().c_str());
    // Setup ends at its next pass; Esc closes a pop-up, and Enter says Yes to a question on leaving.
    SetSetupExitFlag(true);
    if (next % 3 == 1) host::PressKey(SCAN_ESC);
    if (next % 3 == 2) host::TypeKey(SCAN_NULL, CHAR_CARRIAGE_RETURN);
    return false;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const UINT8* data, size_t size) {
  if (size > 0xFFFF) return 0;
  fuzz::PowerOnMachine();
  StartEngine();
  StartScreen();
  fuzz::InputPieces pieces({data, size});
  const auto keys = pieces.Next();
  const auto opcodes = pieces.Rest();
  const std::vector<UINT8> package = FormsPackage(opcodes.data(), opcodes.size());
  forms_test::PublishForms(forms_test::PackageList(LIST, package, {u"English", u"Title", u"Help", u"Item"}));
  {
    fuzz::InputCheck check;
    if (!EFI_ERROR(BuildSetupData()) && !EFI_ERROR(LoadDefaultSets())) LoadVariableCache();
    StopEngine();
  }
  {
    fuzz::InputCheck check;
    TypeKeysThenLeave(keys);
    host::CatchReset([] { RunSetup(); });
    StopEngine();
  }
  return 0;
}
