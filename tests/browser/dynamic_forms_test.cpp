// A driver whose form is empty until the user reaches it: like a file chooser, it fills the form between
// two labels from the callback of the goto that leads there, and fills it again when an entry is chosen.
// The user walks it through the real browser, and the screen shows what the driver put there.
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "forms/setup_data.h"
#include "send_form_fixture.h"
#include "tools/ifr/ifr_builder.h"
#include "uefi/device_path.h"

namespace {

constexpr EFI_GUID FORM_SET = "3F7A2C91-6B4D-4E58-A0C3-8D1E5F7B9A24"_guid;
constexpr EFI_GUID LIST = "C2E84B1D-7F35-4A96-8B0E-4D6A1C3F5E87"_guid;
constexpr EFI_GUID LABEL = "0F0B1735-87A0-4193-B266-538C38AF48CE"_guid;  // the form-update labels

enum : EFI_STRING_ID {
  STR_ENGLISH = 1,
  STR_TITLE,
  STR_HELP,
  STR_OPEN,
  STR_LISTING,
  STR_VOLUME_ONE,
  STR_VOLUME_TWO,
  STR_FILE_A,
  STR_FILE_B,
};

constexpr UINT16 MAIN_FORM = 1;
constexpr UINT16 LISTING_FORM = 2;
constexpr UINT16 OPEN_QUESTION = 0x10;
constexpr UINT16 VOLUME_QUESTION = 0x80;  // the volumes follow one another
constexpr UINT16 LABEL_START = 0x1000, LABEL_END = 0xFFFF;

// What the driver has put between the labels of its listing.
enum class LISTING { EMPTY, VOLUMES, FILES };

void Label(IfrBuilder& ifr, UINT16 number) {
  std::array<UINT8, 19> body{};
  std::memcpy(body.data(), &LABEL, sizeof(LABEL));
  body[16] = 0;  // a label
  body[17] = static_cast<UINT8>(number);
  body[18] = static_cast<UINT8>(number >> 8);
  ifr.Raw(EFI_IFR_GUID_OP, body);
}

std::vector<UINT8> PackageListOf(LISTING listing) {
  std::vector<UINT8> forms(2048);
  IfrBuilder ifr(forms);
  ifr.FormSet(FORM_SET, STR_TITLE, STR_HELP);
  ifr.Form(MAIN_FORM, STR_TITLE);
  ifr.Ref({STR_OPEN, STR_HELP, OPEN_QUESTION, 0, 0, EFI_IFR_FLAG_CALLBACK}, LISTING_FORM);
  ifr.End();
  ifr.Form(LISTING_FORM, STR_LISTING);
  Label(ifr, LABEL_START);
  if (listing == LISTING::VOLUMES) {
    // Choosing a volume lists its files on the same form.
    ifr.Ref({STR_VOLUME_ONE, STR_HELP, VOLUME_QUESTION, 0, 0, EFI_IFR_FLAG_CALLBACK}, LISTING_FORM);
    ifr.Ref({STR_VOLUME_TWO, STR_HELP, VOLUME_QUESTION + 1, 0, 0, EFI_IFR_FLAG_CALLBACK}, LISTING_FORM);
  } else if (listing == LISTING::FILES) {
    ifr.Text(STR_FILE_A, STR_HELP);
    ifr.Text(STR_FILE_B, STR_HELP);
  }
  Label(ifr, LABEL_END);
  ifr.End();
  ifr.End();
  const auto package = ifr.Package();
  EXPECT_FALSE(package.empty());
  static HII_PACKAGE_BYTES<2048> strings;
  strings = BuildStringPackage<2048>("en-US", {u"English", u"Explorer", u"Help", u"Open the list", u"Listing",
                                               u"Volume One", u"Volume Two", u"File A", u"File B"});
  std::vector<UINT8> list(WritePackageList(LIST, {package, strings.Span()}, {}));
  WritePackageList(LIST, {package, strings.Span()}, list);
  return list;
}

// The driver: it answers the goto and the volumes by replacing its own package, as the form-update
// helpers of a driver do, and records what it was asked.
struct EXPLORER_DRIVER {
  static inline EFI_HII_HANDLE Hii = nullptr;
  static inline std::vector<std::pair<EFI_BROWSER_ACTION, UINT16>> Calls;

  static void Publish(LISTING listing) {
    const std::vector<UINT8> list = PackageListOf(listing);
    EXPECT_EQ(
        HiiDatabaseProtocol->UpdatePackageList(
            HiiDatabaseProtocol, Hii, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data())),
        EFI_SUCCESS);
  }

  static EFI_STATUS Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION action,
                             EFI_QUESTION_ID question, UINT8, EFI_IFR_TYPE_VALUE*,
                             EFI_BROWSER_ACTION_REQUEST*) {
    Calls.emplace_back(action, question);
    if (action != EFI_BROWSER_ACTION_CHANGING) return EFI_UNSUPPORTED;
    if (question == OPEN_QUESTION) {
      // A box of its own first, straight on the console, as drivers do while they look for volumes.
      EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = host::SystemTable()->ConOut;
      out->SetCursorPosition(out, 40, 20);
      out->OutputString(out, u"Searching...");
      Publish(LISTING::VOLUMES);
    }
    if (question == VOLUME_QUESTION + 1) Publish(LISTING::FILES);
    return EFI_SUCCESS;
  }
  static inline EFI_HII_CONFIG_ACCESS_PROTOCOL Access = {NO_STORAGE::Extract, NO_STORAGE::Route, Callback};
};

class DynamicFormsTest : public SendFormTest {
 protected:
  void SetUp() override {
    SendFormTest::SetUp();
    EXPLORER_DRIVER::Calls.clear();
    const UINT8 node[] = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0, 0x45, 0x58};
    std::vector<UINT8> path(node, node + sizeof(node));
    path.resize(20);
    const EFI_HANDLE driver = host::InstallDevicePath(path);
    host::Install(EFI_HII_CONFIG_ACCESS_PROTOCOL::Guid, &EXPLORER_DRIVER::Access, driver);
    EXPLORER_DRIVER::Hii = host::AddPackageList(PackageListOf(LISTING::EMPTY), driver);
    ASSERT_NE(EXPLORER_DRIVER::Hii, nullptr);
  }
  void TearDown() override {
    HiiDatabaseProtocol->RemovePackageList(HiiDatabaseProtocol, EXPLORER_DRIVER::Hii);
    SendFormTest::TearDown();
  }
};

TEST_F(DynamicFormsTest, AFormThatItsDriverFillsFromACallbackIsShownWalkedAndLeft) {
  std::vector<std::u16string> seen;
  const auto look = [&](const char16_t* name) {
    return [&seen, name] {
      FlushScreen();
      std::u16string shown = name;
      for (const char16_t* text :
           {u"Open the list", u"Volume One", u"Volume Two", u"File A", u"File B", u"Searching..."}) {
        if (host::ScreenShows(text)) shown += std::u16string(u" ") + text;
      }
      seen.push_back(shown);
    };
  };
  UINT16 formWithFiles = 0, focusOnVolume = 0, formAfterEsc = 0;
  ShowForms(
      EXPLORER_DRIVER::Hii,
      {
          look(u"start:"),
          [] { host::TypeKey(0, CHAR_CARRIAGE_RETURN); },  // the goto: its driver lists the volumes
          look(u"volumes:"),
          [] { host::PressKey(SCAN_DOWN); },
          [&] { focusOnVolume = FocusedQuestion(); },
          [] { host::TypeKey(0, CHAR_CARRIAGE_RETURN); },  // the second volume: its files, on the same form
          look(u"files:"),
          [&] { formWithFiles = CurrentForm(); },
          [] { host::PressKey(SCAN_DOWN); },
          look(u"walked:"),
          [] { host::PressKey(SCAN_ESC); },
          [&] { formAfterEsc = CurrentForm(); },
      });

  // The listing is a pop-up over the page with the goto, and the driver's own box is gone.
  EXPECT_THAT(seen, ::testing::ElementsAre(
                        u"start: Open the list", u"volumes: Open the list Volume One Volume Two",
                        u"files: Open the list File A File B", u"walked: Open the list File A File B"));
  EXPECT_EQ(focusOnVolume, VOLUME_QUESTION + 1);
  EXPECT_EQ(formWithFiles, LISTING_FORM) << "the user stays on the form that the driver filled again";
  EXPECT_EQ(formAfterEsc, MAIN_FORM);
  EXPECT_THAT(EXPLORER_DRIVER::Calls,
              ::testing::Contains(std::pair{EFI_BROWSER_ACTION_CHANGING, UINT16{VOLUME_QUESTION + 1}}));
}

}  // namespace
