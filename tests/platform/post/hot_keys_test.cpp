#include "platform/post/hot_keys.h"

#include "boot/load_options.h"
#include "fixture.h"
#include "platform/post/outside_calls.h"
#include "uefi/console.h"
#include "uefi/oem/setup_variable.h"

namespace {

using ::testing::ElementsAre;

class HotKeyTest : public PostTest {
 protected:
  // The actions that the keys typed so far ask for, after one run of the POST-key hook.
  static std::vector<UINT64> RequestsAfterPoll() {
    InstallPostKeyFilter();
    PollPostHotKeys();
    RemovePostKeyFilter();
    std::vector<UINT64> requests;
    for (UINT64 action = 1; action < 32; ++action) {
      if (IsPostRequestPending(action)) requests.push_back(action);
    }
    return requests;
  }
};

struct KEY_CASE {
  const char* Name;
  UINT16 ScanCode;
  CHAR16 Character;
  UINT32 ShiftState;
  std::vector<UINT64> Requests;
};

class HotKeyMatchTest : public HotKeyTest, public ::testing::WithParamInterface<KEY_CASE> {};

TEST_P(HotKeyMatchTest, RegistersTheActionOfTheOneRowThatMatches) {
  const KEY_CASE& key = GetParam();
  host::TypeKey(key.ScanCode, key.Character, key.ShiftState);
  EXPECT_EQ(RequestsAfterPoll(), key.Requests);
}

constexpr UINT32 VALID = EFI_SHIFT_STATE_VALID;

INSTANTIATE_TEST_SUITE_P(
    Keys, HotKeyMatchTest,
    ::testing::Values(
        KEY_CASE{"Esc", SCAN_ESC, 0, 0, {POST_ACTION_STARTUP_MENU}},
        KEY_CASE{"F2", SCAN_F2, 0, 0, {POST_ACTION_DIAGNOSTICS}},
        KEY_CASE{"CtrlF2", SCAN_F2, 0, VALID | EFI_RIGHT_CONTROL_PRESSED, {POST_ACTION_DIAGNOSTICS_CTRL}},
        KEY_CASE{"ShiftF2", SCAN_F2, 0, VALID | EFI_LEFT_SHIFT_PRESSED, {POST_ACTION_DIAGNOSTICS_SHIFT}},
        KEY_CASE{"CtrlShiftF2", SCAN_F2, 0, VALID | EFI_LEFT_CONTROL_PRESSED | EFI_LEFT_SHIFT_PRESSED, {}},
        KEY_CASE{"F10", SCAN_F10, 0, 0, {POST_ACTION_SETUP}},
        KEY_CASE{"LogoF10", SCAN_F10, 0, VALID | EFI_LEFT_LOGO_PRESSED, {POST_ACTION_SETUP}},
        KEY_CASE{"CtrlP", 0, u'p', VALID | EFI_LEFT_CONTROL_PRESSED, {POST_ACTION_SMBIOS_DIAGNOSTICS}},
        KEY_CASE{"PlainP", 0, u'p', 0, {}}, KEY_CASE{"UnknownF5", 0x0F, 0, 0, {}}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST_F(HotKeyTest, ShowsTheActionNameInTheCornerAndEndsThePostWait) {
  host::PressKey(SCAN_F10);
  RequestsAfterPoll();
  EXPECT_EQ(CurrentBootFlow, 0xFFFFu);
  FlushScreen();
  const std::u16string bottom = host::ScreenLine(24);
  EXPECT_EQ(bottom.substr(80 - 1 - 5, 5), u"Setup");
}

TEST_F(HotKeyTest, CtrlPShowsNothing) {
  host::TypeKey(0, u'P', VALID | EFI_LEFT_CONTROL_PRESSED);
  RequestsAfterPoll();
  EXPECT_EQ(CurrentBootFlow, 0u);
}

TEST_F(HotKeyTest, TheFirstHotKeyStaysTheOneThatCounts) {
  host::PressKey(SCAN_ESC);
  EXPECT_THAT(RequestsAfterPoll(), ElementsAre(POST_ACTION_STARTUP_MENU));
  // The flow is set: from now on every key typed is swallowed and the Esc is handed out again.
  host::PressKey(SCAN_F10);
  EXPECT_THAT(RequestsAfterPoll(), ElementsAre(POST_ACTION_STARTUP_MENU));
  EXPECT_FALSE(Shows(u"Setup"));
  EXPECT_EQ(host::PendingKeys(), 0u);
}

TEST_F(HotKeyTest, TheFilterIsInPlaceOnlyDuringThePoll) {
  auto* keys = ProtocolOn<KEY_CODE_PROTOCOL>(ProgramSystemTable->ConsoleInHandle);
  const KEY_CODE_READ original = keys->ReadKeyCode;
  InstallPostKeyFilter();
  EXPECT_EQ(keys->ReadKeyCode, FilterConsoleKey);
  // A second install while installed, as a timer poll inside a running one makes, keeps the original.
  InstallPostKeyFilter();
  RemovePostKeyFilter();
  EXPECT_EQ(keys->ReadKeyCode, original);
  RemovePostKeyFilter();
  EXPECT_EQ(keys->ReadKeyCode, original);
}

TEST_F(HotKeyTest, ATrimmedRowStillRegistersButTakesNothing) {
  host::PutVariable(u"Setup", SETUP_GUID, VARIABLE_NV_BS_RT, [] {
    std::vector<UINT8> setup(440);
    setup[430] = 1;  // network boot off
    return setup;
  }());
  TrimPostHotKeyTable();
  host::PressKey(SCAN_F12);
  EXPECT_TRUE(RequestsAfterPoll().empty());
  EXPECT_EQ(CurrentBootFlow, 0u);
}

}  // namespace

namespace {

TEST_F(HotKeyTest, KeysBeyondTheBufferAreDroppedUntilThereIsAGraphicsOutput) {
  const PoolArray<EFI_HANDLE> handles = HandlesWith<EFI_GRAPHICS_OUTPUT_PROTOCOL>();
  ASSERT_FALSE(handles.empty());
  auto* graphics = ProtocolOn<EFI_GRAPHICS_OUTPUT_PROTOCOL>(handles[0]);
  host::Uninstall(handles[0], EFI_GRAPHICS_OUTPUT_PROTOCOL::Guid, graphics);

  for (int key = 0; key < 9; ++key) host::TypeKey(0, u'a');
  host::PressKey(SCAN_ESC);  // the tenth, which still fits
  host::PressKey(SCAN_F10);  // the eleventh, which does not
  for (int poll = 0; poll < 11; ++poll) EXPECT_TRUE(RequestsAfterPoll().empty());

  host::Install(EFI_GRAPHICS_OUTPUT_PROTOCOL::Guid, graphics, handles[0]);
  host::TypeKey(0, u'z');
  EXPECT_THAT(RequestsAfterPoll(), ElementsAre(POST_ACTION_STARTUP_MENU));
}

TEST_F(HotKeyTest, TheF11InjectionNeverBecomesItsOwnPredecessor) {
  auto* input = ProtocolOn<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL>(ProgramSystemTable->ConsoleInHandle);
  const auto original = input->ReadKeyStrokeEx;
  RecoveryFound = 1;
  Locate<HOT_KEY_REQUEST_PROTOCOL>()->SetRequest(POST_ACTION_SYSTEM_RECOVERY, true);
  // ReadyToBoot comes before every launch; the guard lets the recovery key through twice.
  ArmF11Injection(nullptr, nullptr);
  ArmF11Injection(nullptr, nullptr);
  RecoveryFound = 0;
  ASSERT_EQ(input->ReadKeyStrokeEx, InjectF11Key);

  EFI_KEY_DATA key{{0x55, u'?'}, {0x1234, 0x56}};
  EXPECT_EQ(input->ReadKeyStrokeEx(input, &key), EFI_SUCCESS);
  EXPECT_EQ(key.Key.ScanCode, SCAN_F11);
  EXPECT_EQ(key.Key.UnicodeChar, 0);
  EXPECT_EQ(input->ReadKeyStrokeEx, original);
}

}  // namespace

namespace {

// A Boot#### value: attributes, the path list's length, a description, the path.
std::vector<UINT8> LoadOption(UINT32 attributes, std::vector<UINT8> path, UINT16 claimedPathLength = 0) {
  std::vector<UINT8> option(4);
  std::memcpy(option.data(), &attributes, 4);
  const UINT16 length = claimedPathLength ? claimedPathLength : static_cast<UINT16>(path.size());
  option.push_back(static_cast<UINT8>(length));
  option.push_back(static_cast<UINT8>(length >> 8));
  for (const char16_t c : std::u16string(u"Net")) option.insert(option.end(), {static_cast<UINT8>(c), 0});
  option.insert(option.end(), {0, 0});
  option.insert(option.end(), path.begin(), path.end());
  return option;
}

std::vector<UINT8> Ipv4Path() {
  std::vector<UINT8> path{MESSAGING_DEVICE_PATH, MSG_IPV4_DP, 27, 0};
  path.resize(27);
  path.insert(path.end(), {0x7F, 0xFF, 4, 0});
  return path;
}

TEST_F(HotKeyTest, OnlyAnActiveWellFormedNetworkOptionOffersNetworkBoot) {
  const auto store = [](std::vector<UINT8> option) {
    host::PutVariable(u"Boot0001", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, std::move(option));
    host::PutVariable(u"BootOrder", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, std::vector<UINT8>{1, 0});
  };
  store(LoadOption(LOAD_OPTION_ACTIVE, Ipv4Path(), 200));  // the path list claims more than there is
  EXPECT_EQ(IsNetworkBootAbsent(), 1);
  store(LoadOption(0, Ipv4Path()));
  EXPECT_EQ(IsNetworkBootAbsent(), 1);
  store(LoadOption(LOAD_OPTION_ACTIVE, Ipv4Path()));
  EXPECT_EQ(IsNetworkBootAbsent(), 0);
}

}  // namespace
