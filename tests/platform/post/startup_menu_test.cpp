#include "platform/post/startup_menu.h"

#include "fixture.h"
#include "screen/draw.h"
#include "uefi/console.h"
#include "uefi/oem/setup_variable.h"

namespace {

class StartupMenuTest : public PostTest {
 protected:
  // Network boot is switched off in Setup, so neither F11 nor F12 is on offer.
  void SetUp() override {
    PostTest::SetUp();
    std::vector<UINT8> setup(440);
    setup[430] = 1;
    host::PutVariable(u"Setup", SETUP_GUID, VARIABLE_NV_BS_RT, setup);
  }

  static std::vector<UINT64> Requests() {
    std::vector<UINT64> requests;
    for (UINT64 action = 1; action < 32; ++action) {
      if (IsPostRequestPending(action)) requests.push_back(action);
    }
    return requests;
  }
};

struct MENU_CASE {
  const char* Name;
  std::vector<EFI_KEY_DATA> Keys;
  std::vector<UINT64> Requests;
};

class StartupMenuKeyTest : public StartupMenuTest, public ::testing::WithParamInterface<MENU_CASE> {};

constexpr EFI_KEY_DATA Key(UINT16 scanCode, CHAR16 character = 0, UINT32 shift = 0) {
  return {{scanCode, character}, {shift, 0}};
}

constexpr UINT32 VALID = EFI_SHIFT_STATE_VALID;

TEST_P(StartupMenuKeyTest, TheFirstFunctionKeyBecomesTheRequest) {
  // A hot key pressed at POST before the menu opened no longer counts.
  Locate<HOT_KEY_REQUEST_PROTOCOL>()->SetRequest(POST_ACTION_SETUP, true);
  for (const EFI_KEY_DATA& key : GetParam().Keys) host::TypeKey(key);
  RunStartupMenu(GUARD_GO_ON_ADMIN);
  EXPECT_EQ(Requests(), GetParam().Requests);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, StartupMenuKeyTest,
    ::testing::Values(
        MENU_CASE{"F9", {Key(SCAN_F9)}, {POST_ACTION_BOOT_MENU}},
        MENU_CASE{"F10", {Key(SCAN_F10)}, {POST_ACTION_SETUP}},
        MENU_CASE{"AltF2", {Key(SCAN_F2, 0, VALID | EFI_LEFT_ALT_PRESSED)}, {POST_ACTION_DIAGNOSTICS_ALT}},
        MENU_CASE{"CtrlShiftF2",
                  {Key(SCAN_F2, 0, VALID | EFI_LEFT_CONTROL_PRESSED | EFI_LEFT_SHIFT_PRESSED)},
                  {POST_ACTION_DIAGNOSTICS}},
        // Neither System Recovery nor Network Boot is on offer here: their keys do nothing.
        MENU_CASE{
            "UnavailableKeysThenEnter", {Key(SCAN_F11), Key(SCAN_F12), Key(0, u'x'), Key(0, u'\r')}, {}},
        MENU_CASE{"EnterFirst", {Key(0, u'\r'), Key(SCAN_F10)}, {}}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST_F(StartupMenuTest, ShowsTheKeysOnOfferAndPutsTheScreenBack) {
  DrawString(0, 3, u"POST line", 0x07);
  MarkRowsDirty(0, ScreenRows - 1);
  FlushScreen();
  // The menu is drawn before the first key is read; what it shows is checked at that read.
  bool sawMenu = false;
  bool sawNetwork = true;
  host::WhenIdle([&] {
    sawMenu = Shows(u"F10  BIOS Setup") && Shows(u"ENTER");
    sawNetwork = Shows(u"F12  Network Boot") || Shows(u"F11  System Recovery");
    host::TypeKey(0, u'\r');
  });
  RunStartupMenu(GUARD_GO_ON_ADMIN);
  EXPECT_TRUE(sawMenu);
  EXPECT_FALSE(sawNetwork);
  EXPECT_TRUE(Shows(u"POST line"));
  EXPECT_FALSE(Shows(u"BIOS Setup"));
}

}  // namespace
