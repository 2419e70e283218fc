// Every control type on a real page, through the real browser: a driver publishes forms and calls
// SendForm, and the test types keys as a user would, looks at the screen and at the browser's cache.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boot/post_services.h"
#include "browser/form_browser.h"
#include "browser/variable_cache.h"
#include "host/firmware.h"
#include "host/stand_ins.h"
#include "platform/setup/look.h"
#include "screen/console.h"
#include "tests/browser/send_form_fixture.h"
#include "tools/ifr/ifr_builder.h"
#include "uefi/device_path.h"
#include "uefi/oem/post_services.h"
#include "ui/application.h"
#include "ui/page.h"

namespace {

constexpr EFI_GUID FORM_SET = "5D0B7A42-93C1-4E6F-8A2D-1F4C6B8E9A03"_guid;
constexpr EFI_GUID STORE = "A71C3E95-2D4B-4F80-B6E2-7C1D9F3A5B64"_guid;
constexpr EFI_GUID LIST = "0E6F2B8A-4C73-41D9-95AE-3B7D1C6F8E20"_guid;
constexpr char16_t STORE_NAME[] = u"Matrix";
// Probe values start at offset 0 and take at most 40 bytes here, so they stay clear of the anchor
// at 60.
constexpr UINT16 STORE_SIZE = 64;
constexpr UINT16 LAST_FIRMWARE_VARIABLE = 25;

// The identifiers count up from 1 in the order of STRINGS below. A new text has to be added at the
// same place in both.
enum : EFI_STRING_ID {
  STR_ENGLISH = 1,
  STR_TITLE,
  STR_HELP,
  STR_PROBE,   // the control under test
  STR_ANCHOR,  // a plain one-of after it, which takes the focus when the probe cannot
  STR_FIRST,
  STR_SECOND,
  STR_THIRD,
  STR_OTHER_FORM,
  STR_SECOND_TEXT,
  STR_ITEM,
};
const std::initializer_list<std::u16string_view> STRINGS = {
    u"English",
    u"Matrix",
    u"Help",
    u"Probe, the control under test",
    u"Anchor, the question after the probe",
    u"First",
    u"Second",
    u"Third",
    u"Far page",
    u"Beside",
    u"Number on a long page of forty of them",
};

constexpr UINT16 PROBE_QUESTION = 0x100;
constexpr UINT16 ANCHOR_QUESTION = 0x101;
constexpr UINT16 PROBE_OFFSET = 0;
constexpr UINT16 ANCHOR_OFFSET = 60;
constexpr UINT16 FAR_FORM = 2;

// How the probe stands on its page. VETOED and ACCEPTED ask for callbacks; the driver refuses the change
// or takes it.
enum class VARIANT { NORMAL, HIDDEN, GREYED, READ_ONLY, VETOED, ACCEPTED };

// The driver behind the forms: it refuses every change while `Veto` is set, and counts its callbacks.
struct MATRIX_DRIVER {
  // Static, because the callback reads it without using its protocol pointer; SetUp resets it for
  // each test.
  static inline bool Veto = false;
  // The actions for the probe alone, in the order they arrive.
  static inline std::vector<EFI_BROWSER_ACTION> Actions;

  static EFI_STATUS Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION action,
                             EFI_QUESTION_ID question, UINT8, EFI_IFR_TYPE_VALUE*,
                             EFI_BROWSER_ACTION_REQUEST*) {
    // Other questions are answered as unsupported and are not recorded, so a change to the anchor
    // does not count.
    if (question != PROBE_QUESTION) return EFI_UNSUPPORTED;
    // Recorded before the answer is chosen, so a refused change is counted as well.
    Actions.push_back(action);
    return Veto ? EFI_ACCESS_DENIED : EFI_SUCCESS;
  }
  // Extract and Route come from NO_STORAGE: the values live in an EFI variable and the driver
  // itself only answers callbacks.
  static inline EFI_HII_CONFIG_ACCESS_PROTOCOL Access = {NO_STORAGE::Extract, NO_STORAGE::Route, Callback};
};

// Writes the probe question, with the header its variant asks for; the caller closes a scope it opened.
using WRITE_PROBE = std::function<void(IfrBuilder&, const IFR_QUESTION&)>;

// The form set, its store and its first form, left open.
void BeginFormSet(IfrBuilder& ifr) {
  ifr.FormSet(FORM_SET, STR_TITLE, STR_HELP);
  // The variable positions up to 25 are the firmware's own, which its compiled setup data fills; these
  // stand in for them, so that the driver's store is an ordinary variable as it is on a machine.
  for (UINT16 position = 1; position <= LAST_FIRMWARE_VARIABLE; ++position) {
    ifr.VarStoreEfi(static_cast<UINT16>(0x1000 + position), STORE, VARIABLE_NV_BS_RT, 1,
                    "Firmware" + std::to_string(position));
  }
  ifr.VarStoreEfi(1, STORE, VARIABLE_NV_BS_RT, STORE_SIZE, "Matrix");
  // The caller adds the questions and then ends two scopes, the form and the form set.
  ifr.Form(1, STR_TITLE);
}

// Puts the probe first and the anchor after it on form 1, and adds a second form as the target of
// a goto. The variant becomes either a condition around the probe or flags in its question header.
std::vector<UINT8> BuildForms(VARIANT variant, const WRITE_PROBE& writeProbe) {
  std::vector<UINT8> bytes(4096);
  IfrBuilder ifr(bytes);
  BeginFormSet(ifr);
  if (variant == VARIANT::HIDDEN || variant == VARIANT::GREYED) {
    variant == VARIANT::HIDDEN ? ifr.SuppressIf() : ifr.GrayOutIf();
    // The condition is the constant TRUE, so it holds for the whole run of the page.
    ifr.Op(EFI_IFR_TRUE_OP);
  }
  UINT8 flags = 0;
  if (variant == VARIANT::READ_ONLY) flags |= EFI_IFR_FLAG_READ_ONLY;
  if (variant == VARIANT::VETOED || variant == VARIANT::ACCEPTED) flags |= EFI_IFR_FLAG_CALLBACK;
  writeProbe(ifr, {STR_PROBE, STR_HELP, PROBE_QUESTION, 1, PROBE_OFFSET, flags});
  // Closes the condition before the anchor is written, which leaves the anchor visible and
  // selectable in every variant.
  if (variant == VARIANT::HIDDEN || variant == VARIANT::GREYED) ifr.End();
  // Both options and the value stored by Publish are valid for it, so it can take the focus when
  // the probe is hidden or greyed.
  ifr.OneOf({STR_ANCHOR, STR_HELP, ANCHOR_QUESTION, 1, ANCHOR_OFFSET}, EFI_IFR_TYPE_NUM_SIZE_8);
  ifr.Option(STR_FIRST, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 1);
  ifr.Option(STR_SECOND, 0, EFI_IFR_TYPE_NUM_SIZE_8, 2);
  ifr.End();
  ifr.End();  // form
  ifr.Form(FAR_FORM, STR_OTHER_FORM);
  ifr.Text(STR_OTHER_FORM, STR_HELP);
  ifr.End();
  ifr.End();  // form set
  const auto package = ifr.Package();
  // Reports a failed build here and not later as a page that does not appear.
  EXPECT_FALSE(package.empty());
  // Returned as a copy, since the buffer given to the builder ends with this function.
  return {package.begin(), package.end()};
}

class ControlMatrixTest : public SendFormTest {
 protected:
  void SetUp() override {
    SendFormTest::SetUp();
    // The driver's state is static and would carry over from the test before.
    MATRIX_DRIVER::Veto = false;
    MATRIX_DRIVER::Actions.clear();
  }

  // Publishes the forms with the stored bytes in their variable, as the driver would.
  EFI_HII_HANDLE Publish(const std::vector<UINT8>& forms, std::vector<UINT8> stored) {
    // Short values are padded with zeros to the size the form set declares for the store.
    stored.resize(STORE_SIZE);
    // Selects the anchor's option with the value 1. Callers that store a value of their own at
    // this offset lose it.
    stored[ANCHOR_OFFSET] = 1;
    host::PutVariable(STORE_NAME, STORE, VARIABLE_NV_BS_RT, stored);
    static HII_PACKAGE_BYTES<2048> strings;
    strings = BuildStringPackage<2048>("en-US", STRINGS);
    // The first call has no destination and only yields the size, from which the vector is made;
    // the second call fills it.
    std::vector<UINT8> list(WritePackageList(LIST, {forms, strings.Span()}, {}));
    WritePackageList(LIST, {forms, strings.Span()}, list);
    static UINT8 serial = 0;
    // A vendor node is 20 bytes long: 4 of header and a 16-byte GUID. The serial is the first GUID
    // byte, so successive calls install different paths.
    const UINT8 node[] = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0, ++serial, 0x4D, 0x58};
    std::vector<UINT8> path(node, node + sizeof(node));
    // Fills the rest of the GUID with zeros, to the length the node's header gives.
    path.resize(20);
    const EFI_HANDLE driver = host::InstallDevicePath(path);
    // The protocol goes on the handle that is also given to AddPackageList, which ties the forms
    // to this driver's callback.
    host::Install(EFI_HII_CONFIG_ACCESS_PROTOCOL::Guid, &MATRIX_DRIVER::Access, driver);
    return host::AddPackageList(list, driver);
  }

  // Shows the forms through SendForm, as their driver would, and takes them away after.
  void ShowForms(EFI_HII_HANDLE forms, std::vector<std::function<void()>> steps) {
    SendFormTest::ShowForms(forms, std::move(steps));
    // Tests publish the same form set again and again; a list left behind would still be there
    // when the next case is shown.
    HiiDatabaseProtocol->RemovePackageList(HiiDatabaseProtocol, forms);
  }

  // The bytes of the question in the browser's cache, while setup runs.
  static std::vector<UINT8> CachedBytes(UINT16 offset, UINT16 size) {
    for (UINT32 index = 0; index < VariableCount(); ++index) {
      const VARIABLE_RECORD* record = GetVariableRecord(index);
      if (!record || record->Guid != STORE || StringView(record->Name) != StringView(STORE_NAME)) continue;
      const VARIABLE_BUFFER* entry = VariableCache.At(index);
      // An entry too short for the question gives an empty result, which then differs from the
      // expected bytes and does not read past the data.
      if (!entry || entry->Data.size() < UINTN{offset} + size) return {};
      return {entry->Data.begin() + offset, entry->Data.begin() + offset + size};
    }
    return {};
  }
};

// One key press. A key has either a scan code or a character, and the helpers below set the other
// to 0.
struct KEY {
  UINT16 ScanCode;
  CHAR16 Character;
};
constexpr KEY Enter{0, CHAR_CARRIAGE_RETURN};
constexpr KEY Typed(CHAR16 character) { return {0, character}; }
constexpr KEY Pressed(UINT16 scanCode) { return {scanCode, 0}; }

const std::vector<VARIANT> EVERY_VARIANT = {VARIANT::NORMAL,    VARIANT::HIDDEN, VARIANT::GREYED,
                                            VARIANT::READ_ONLY, VARIANT::VETOED, VARIANT::ACCEPTED};
// Date and time questions never call their driver.
const std::vector<VARIANT> WITHOUT_DRIVER = {VARIANT::NORMAL, VARIANT::HIDDEN, VARIANT::GREYED,
                                             VARIANT::READ_ONLY};
// The platform's string and password editors neither honour read-only nor call the driver yet.
const std::vector<VARIANT> CONDITIONS_ONLY = {VARIANT::NORMAL, VARIANT::HIDDEN, VARIANT::GREYED};

// A control type's row of the matrix: the question, the bytes it stores, keys that change it, and the
// bytes and the text on the screen after them.
struct CONTROL_CASE {
  const char* Name;
  WRITE_PROBE Write;
  // Its length is also the number of bytes that are read back from the cache before and after the
  // keys.
  std::vector<UINT8> Stored;
  std::vector<KEY> Keys;
  std::vector<UINT8> Edited;
  std::u16string_view ShownEdited;
  std::vector<VARIANT> Variants = EVERY_VARIANT;
  std::u16string_view Shown = u"Probe";  // what is on the screen while the probe is drawn
};

// The text as little-endian 16-bit characters, padded with zeros to the given number of bytes.
// Text that does not fit is cut at a whole character: ab in 16 bytes is 61 00 62 00 and twelve
// zeros.
std::vector<UINT8> Text16(std::u16string_view text, UINTN bytes) {
  std::vector<UINT8> out(bytes, 0);
  for (UINTN i = 0; i < text.size() && 2 * i + 1 < bytes; ++i) {
    out[2 * i] = static_cast<UINT8>(text[i]);
    out[2 * i + 1] = static_cast<UINT8>(text[i] >> 8);
  }
  return out;
}

void TwoOptions(IfrBuilder& ifr) {
  ifr.Option(STR_FIRST, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1);
  ifr.Option(STR_SECOND, 0, EFI_IFR_TYPE_NUM_SIZE_8, 2);
}

void OneOfProbe(IfrBuilder& ifr, const IFR_QUESTION& question) {
  ifr.OneOf(question, EFI_IFR_TYPE_NUM_SIZE_8);
  TwoOptions(ifr);
  ifr.End();
}

const char* NameOf(VARIANT variant) {
  // Indexed by the value of VARIANT, so the order must follow that enumeration.
  constexpr const char* NAMES[] = {"normal", "hidden", "greyed", "read-only", "vetoed", "accepted"};
  return NAMES[static_cast<int>(variant)];
}

TEST_F(ControlMatrixTest, EveryValueControlEditsItsQuestionAndObeysItsConditionsAndTheDriver) {
  // The multi-byte values are little-endian: the typed 420 is 0x01A4, stored as A4 01, and the
  // year 2024 is 0x07E8, stored as E8 07. For a date the plus key raises the month, for a time the
  // hour. In the ordered list Enter picks the first entry up, minus moves it down one place and
  // Enter drops it.
  const std::vector<CONTROL_CASE> cases = {
      {"one-of", OneOfProbe, {1}, {Pressed(SCAN_RIGHT)}, {2}, u"Second"},
      {"checkbox",
       [](IfrBuilder& ifr, const IFR_QUESTION& q) { ifr.CheckBox(q); },
       {0},
       {Typed(u'+')},
       {1},
       u"Enabled"},
      {"numeric",
       [](IfrBuilder& ifr, const IFR_QUESTION& q) { ifr.Numeric(q, EFI_IFR_TYPE_NUM_SIZE_16, 0, 1000, 1); },
       {5, 0},
       {Typed(u'4'), Typed(u'2'), Typed(u'0'), Enter},
       {0xA4, 0x01},
       u"[420 "},
      {"string",
       [](IfrBuilder& ifr, const IFR_QUESTION& q) { ifr.String(q, 0, 8); },
       Text16(u"ab", 16),
       {Typed(u'x'), Typed(u'y'), Enter},
       Text16(u"xy", 16),
       u"[xy ",
       CONDITIONS_ONLY},
      {"password",
       [](IfrBuilder& ifr, const IFR_QUESTION& q) { ifr.Password(q, 0, 8); },
       Text16(u"", 16),
       {Typed(u'p'), Typed(u'w'), Enter},
       Text16(u"pw", 16),
       u"[** ",
       CONDITIONS_ONLY,
       u"["},  // the platform's password editor labels its field with texts of its own
      {"date",
       [](IfrBuilder& ifr, const IFR_QUESTION& q) { ifr.Date(q); },
       {0xE8, 0x07, 5, 6},
       {Typed(u'+')},
       {0xE8, 0x07, 6, 6},
       u"06/06/2024",
       WITHOUT_DRIVER},
      {"time",
       [](IfrBuilder& ifr, const IFR_QUESTION& q) { ifr.Time(q); },
       {10, 20, 30},
       {Typed(u'+')},
       {11, 20, 30},
       u"11:20",
       WITHOUT_DRIVER},
      {"ordered list",
       [](IfrBuilder& ifr, const IFR_QUESTION& q) {
         ifr.OrderedList(q, 3);
         ifr.Option(STR_FIRST, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1);
         ifr.Option(STR_SECOND, 0, EFI_IFR_TYPE_NUM_SIZE_8, 2);
         ifr.Option(STR_THIRD, 0, EFI_IFR_TYPE_NUM_SIZE_8, 3);
         ifr.End();
       },
       {1, 2, 3},
       {Enter, Typed(u'-'), Enter},
       {2, 1, 3},
       u"[Second]"},
  };
  for (const CONTROL_CASE& test : cases) {
    for (const VARIANT variant : test.Variants) {
      SCOPED_TRACE(std::string(test.Name) + ", " + NameOf(variant));
      // Set before the page opens, as the callback reads it while the keys are handled.
      MATRIX_DRIVER::Veto = variant == VARIANT::VETOED;
      MATRIX_DRIVER::Actions.clear();
      const EFI_HII_HANDLE handle = Publish(BuildForms(variant, test.Write), test.Stored);
      const UINT16 width = static_cast<UINT16>(test.Stored.size());

      // The steps below fill these by reference. They run inside ShowForms, so the values are
      // ready once it returns.
      std::vector<UINT8> before, after;
      UINT16 focused = 0;
      bool drawn = false, shownEdited = false;
      std::string screen;
      std::vector<std::function<void()>> steps = {[&] {
        before = CachedBytes(PROBE_OFFSET, width);
        focused = FocusedQuestion();
        drawn = host::ScreenShows(test.Shown);
        // The screen text is kept only for the failure messages; the second look is appended to
        // it.
        screen = host::ScreenText();
      }};
      // Each key is a step of its own, between the look before and the look after.
      for (const KEY key : test.Keys) steps.push_back([key] { host::TypeKey(key.ScanCode, key.Character); });
      steps.push_back([&] {
        after = CachedBytes(PROBE_OFFSET, width);
        shownEdited = host::ScreenShows(test.ShownEdited);
        screen += host::ScreenText();
      });
      ShowForms(handle, std::move(steps));

      // The cache holds the stored value in every variant, also when the probe is hidden.
      EXPECT_EQ(before, test.Stored);
      // A read-only probe still takes the focus; only hidden and greyed ones pass it on to the
      // anchor.
      const bool selectable = variant != VARIANT::HIDDEN && variant != VARIANT::GREYED;
      EXPECT_EQ(focused, selectable ? PROBE_QUESTION : ANCHOR_QUESTION);
      EXPECT_EQ(drawn, variant != VARIANT::HIDDEN) << screen;

      const bool edits = variant == VARIANT::NORMAL || variant == VARIANT::ACCEPTED;
      // In the variants that must not edit, the same keys have to leave the stored bytes as they
      // were. For a vetoed change that means the old value is back.
      EXPECT_EQ(after, edits ? test.Edited : test.Stored) << screen;
      // Required only where the edit succeeds. Otherwise the text may be there for another reason:
      // with a greyed one-of the keys reach the anchor, which has an option named Second as well.
      EXPECT_TRUE(shownEdited || !edits) << screen;
      if (variant == VARIANT::VETOED || variant == VARIANT::ACCEPTED) {
        // Looks for one CHANGING among the recorded actions, since the browser may call the driver
        // for other actions too.
        EXPECT_THAT(MATRIX_DRIVER::Actions, ::testing::Contains(EFI_BROWSER_ACTION_CHANGING));
      }
    }
  }
}

// The foreground of the first cell of the text on the console, or 0xFF when it is not there.
UINT8 ForegroundOf(std::u16string_view text) {
  for (UINTN row = 0; row < host::TextScreenSize().Height; ++row) {
    // Rows are searched from the top, so the first occurrence on the screen decides.
    const UINTN column = host::ScreenLine(row).find(text);
    if (column != std::u16string::npos) return host::ScreenAttribute(column, row) & FOREGROUND_MASK;
  }
  return 0xFF;
}

// Shows each control under a condition that greys it and reads the colours of its prompt and its
// value from the console. The flag in the row tells whether the value is expected in dark grey
// too.
TEST_F(ControlMatrixTest, AGreyedControlDrawsItsPromptAndMostValuesInDarkGrey) {
  struct CASE {
    const char* Name;
    WRITE_PROBE Write;
    std::vector<UINT8> Stored;
    // The text by which the value is found on the screen; it has to be what the stored bytes are
    // drawn as.
    std::u16string_view Value;
    bool ValueGreys;
  };
  const std::vector<CASE> cases = {
      {"one-of", OneOfProbe, {1}, u"First", true},
      {"numeric",
       [](IfrBuilder& ifr, const IFR_QUESTION& q) { ifr.Numeric(q, EFI_IFR_TYPE_NUM_SIZE_16, 0, 1000, 1); },
       {5, 0},
       u"[5",
       true},
      {"time", [](IfrBuilder& ifr, const IFR_QUESTION& q) { ifr.Time(q); }, {10, 20, 30}, u"10:20", true},
      // A date keeps the colours of its value.
      {"date",
       [](IfrBuilder& ifr, const IFR_QUESTION& q) { ifr.Date(q); },
       {0xE8, 0x07, 5, 6},
       u"05/06/2024",
       false},
      {"text",
       [](IfrBuilder& ifr, const IFR_QUESTION& q) { ifr.Text(q.Prompt, q.Help, STR_SECOND_TEXT); },
       {},
       u"Beside",
       true},
  };
  for (const CASE& test : cases) {
    SCOPED_TRACE(test.Name);
    const EFI_HII_HANDLE handle = Publish(BuildForms(VARIANT::GREYED, test.Write), test.Stored);
    UINT8 prompt = 0, value = 0;
    ShowForms(handle, {[&] {
                // Taken while the page is open, since ShowForms removes the forms before it
                // returns.
                prompt = ForegroundOf(u"Probe");
                value = ForegroundOf(test.Value);
              }});
    EXPECT_EQ(prompt, EFI_DARKGRAY);
    // Compared both ways: a value that should keep its colours fails when it turns grey.
    EXPECT_EQ(value == EFI_DARKGRAY, test.ValueGreys) << int(value);
  }
}

// The form on the screen, while setup runs.
UINT16 ShownForm() {
  const UI_PAGE* page = SetupApplication ? SetupApplication->Current() : nullptr;
  // Form identifiers start at 1 here, so 0 can stand for no page.
  return page ? page->Info.FormId : 0;
}

// Leaves the other recorded actions out, so the counts in the table are those of attempted
// changes.
UINTN ChangesHeard() {
  return std::count(MATRIX_DRIVER::Actions.begin(), MATRIX_DRIVER::Actions.end(),
                    EFI_BROWSER_ACTION_CHANGING);
}

// Covers the statements that store nothing. Each case looks at the page, presses Enter and then
// checks which form is shown and how many changes the driver heard of.
TEST_F(ControlMatrixTest, GotosActionsAndTextsObeyTheirConditionsAndTheDriver) {
  const WRITE_PROBE ref = [](IfrBuilder& ifr, IFR_QUESTION q) {
    // The question is taken by value so that it can lose its store: a goto has no stored data.
    q.VarStoreId = 0;
    ifr.Ref(q, FAR_FORM);
  };
  // An action button is heard only by a driver that asked for callbacks.
  const WRITE_PROBE action = [](IfrBuilder& ifr, IFR_QUESTION q) {
    q.VarStoreId = 0;
    // Set in each variant, which is why the normal action is heard once while the normal goto is
    // not heard at all.
    q.Flags |= EFI_IFR_FLAG_CALLBACK;
    ifr.Action(q);
  };
  const WRITE_PROBE text = [](IfrBuilder& ifr, const IFR_QUESTION& q) {
    ifr.Text(q.Prompt, q.Help, STR_SECOND_TEXT);
  };
  const WRITE_PROBE subtitle = [](IfrBuilder& ifr, const IFR_QUESTION& q) { ifr.Subtitle(q.Prompt); };
  struct CASE {
    const char* Name;
    // Refers to one of the named functions above, which must live as long as the table.
    const WRITE_PROBE& Write;
    VARIANT Variant;
    bool Shown;
    bool Focused;
    // The goto changes it to the far form, unless the probe is out of reach or the driver refuses.
    // With the anchor focused, Enter leaves form 1 on the screen.
    UINT16 FormAfterEnter;
    UINTN ChangesHeard;
  };
  const CASE cases[] = {
      {"goto", ref, VARIANT::NORMAL, true, true, FAR_FORM, 0},
      {"goto", ref, VARIANT::HIDDEN, false, false, 1, 0},
      {"goto", ref, VARIANT::GREYED, true, false, 1, 0},
      {"goto", ref, VARIANT::VETOED, true, true, 1, 1},  // the driver refused: back on the page
      {"goto", ref, VARIANT::ACCEPTED, true, true, FAR_FORM, 1},
      {"action", action, VARIANT::NORMAL, true, true, 1, 1},
      {"action", action, VARIANT::HIDDEN, false, false, 1, 0},
      {"action", action, VARIANT::GREYED, true, false, 1, 0},
      {"text", text, VARIANT::NORMAL, true, false, 1, 0},
      {"text", text, VARIANT::HIDDEN, false, false, 1, 0},
      {"text", text, VARIANT::GREYED, true, false, 1, 0},
      {"subtitle", subtitle, VARIANT::NORMAL, true, false, 1, 0},
      {"subtitle", subtitle, VARIANT::HIDDEN, false, false, 1, 0},
      {"subtitle", subtitle, VARIANT::GREYED, false, false, 1, 0},  // a greyed subtitle leaves its row blank
  };
  for (const CASE& test : cases) {
    SCOPED_TRACE(std::string(test.Name) + ", " + NameOf(test.Variant));
    MATRIX_DRIVER::Veto = test.Variant == VARIANT::VETOED;
    MATRIX_DRIVER::Actions.clear();
    // No bytes of its own to store: Publish fills the variable with zeros and sets the anchor.
    const EFI_HII_HANDLE handle = Publish(BuildForms(test.Variant, test.Write), {});
    bool drawn = false;
    UINT16 focused = 0, form = 0;
    std::string screen;
    ShowForms(handle, {[&] {
                         drawn = host::ScreenShows(u"Probe");
                         focused = FocusedQuestion();
                         screen = host::ScreenText();
                         // Typed last in this step, after the page has been looked at; its effect
                         // is visible in the next step.
                         host::TypeKey(0, CHAR_CARRIAGE_RETURN);
                       },
                       [&] { form = ShownForm(); }});
    EXPECT_EQ(drawn, test.Shown) << screen;
    // Texts and subtitles cannot take the focus, so it goes to the anchor even when they are
    // drawn.
    EXPECT_EQ(focused, test.Focused ? PROBE_QUESTION : ANCHOR_QUESTION);
    EXPECT_EQ(form, test.FormAfterEnter);
    EXPECT_EQ(ChangesHeard(), test.ChangesHeard);
  }
}

TEST_F(ControlMatrixTest, ALongPageScrollsWithTheSelection) {
  // Forty numbers, each showing its own value.
  constexpr UINT16 COUNT = 40;
  std::vector<UINT8> bytes(4096);
  IfrBuilder ifr(bytes);
  BeginFormSet(ifr);
  for (UINT16 item = 0; item < COUNT; ++item) {
    // Question and offset both rise by one per item, from 0x100 to 0x127 and from 0 to 39. The
    // range includes the anchor's identifier, so this page has no anchor.
    ifr.Numeric({STR_ITEM, STR_HELP, static_cast<UINT16>(PROBE_QUESTION + item), 1, item},
                EFI_IFR_TYPE_NUM_SIZE_8, 0, 100, 1);
  }
  // Ends the form, and the next line the form set.
  ifr.End();
  ifr.End();
  const auto package = ifr.Package();
  ASSERT_FALSE(package.empty());
  std::vector<UINT8> stored(COUNT);
  // Item 0 holds 1 and item 39 holds 40, so a number on the screen tells which row is visible.
  for (UINT8 item = 0; item < COUNT; ++item) stored[item] = item + 1;
  const EFI_HII_HANDLE handle = Publish({package.begin(), package.end()}, stored);

  struct SEEN {
    UINT16 Focused = 0;
    bool First = false, Last = false;
  };
  SEEN top, bottom, back;
  // Makes a step that records the focus and both ends of the list in the given object, which has
  // to outlive ShowForms.
  const auto look = [](SEEN& seen) {
    return [&seen] {
      seen.Focused = FocusedQuestion();
      // The blank after the digit keeps 10 to 19 from being taken for 1.
      seen.First = host::ScreenShows(u"[1 ");
      seen.Last = host::ScreenShows(u"[40 ");
    };
  };
  std::vector<std::function<void()>> steps = {look(top)};
  // The selection starts on the first item, so 39 presses bring it to the fortieth.
  for (UINT16 step = 0; step < COUNT - 1; ++step) steps.push_back([] { host::PressKey(SCAN_DOWN); });
  steps.push_back(look(bottom));
  steps.push_back([] { host::PressKey(SCAN_HOME); });
  steps.push_back(look(back));
  ShowForms(handle, std::move(steps));

  EXPECT_EQ(top.Focused, PROBE_QUESTION);
  EXPECT_TRUE(top.First);
  EXPECT_FALSE(top.Last);
  // 0x100 + 39 = 0x127, the last question of the page.
  EXPECT_EQ(bottom.Focused, PROBE_QUESTION + COUNT - 1);
  // The first row has scrolled away, so the page moved and did not just change its focus.
  EXPECT_FALSE(bottom.First);
  EXPECT_TRUE(bottom.Last);
  EXPECT_EQ(back.Focused, PROBE_QUESTION);
  // Home brings back both the selection and the top of the page.
  EXPECT_TRUE(back.First);
  EXPECT_FALSE(back.Last);
}

TEST_F(ControlMatrixTest, AFrameIsSizedToItsLabelsAndValuesAndDrawnInItsColours) {
  // Short prompts and short values: the frame is narrow, and every value must still lie inside it.
  std::vector<UINT8> bytes(4096);
  IfrBuilder ifr(bytes);
  BeginFormSet(ifr);
  // Publish stores 1 at this offset, so the one-of shows the text Second.
  ifr.OneOf({STR_FIRST, STR_HELP, ANCHOR_QUESTION, 1, ANCHOR_OFFSET}, EFI_IFR_TYPE_NUM_SIZE_8);
  ifr.Option(STR_SECOND, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 1);
  ifr.Option(STR_THIRD, 0, EFI_IFR_TYPE_NUM_SIZE_8, 2);
  ifr.End();
  // Its largest value has five digits, the widest value the frame has to hold on this page.
  ifr.Numeric({STR_SECOND, STR_HELP, PROBE_QUESTION, 1, PROBE_OFFSET}, EFI_IFR_TYPE_NUM_SIZE_16, 0, 30000, 1);
  ifr.Text(STR_ITEM, STR_HELP);
  ifr.End();
  ifr.End();
  const auto package = ifr.Package();
  ASSERT_FALSE(package.empty());
  std::vector<UINT8> stored(STORE_SIZE);
  // 30000 is 0x7530, stored low byte first.
  stored[PROBE_OFFSET] = 0x30;  // 30000
  stored[PROBE_OFFSET + 1] = 0x75;
  const EFI_HII_HANDLE handle = Publish({package.begin(), package.end()}, stored);

  // Shows that the step ran: without it the test would pass when the page was never opened, as the
  // checks are inside the step.
  bool looked = false;
  ShowForms(handle, {[&looked] {
              looked = true;
              const PAGE_FRAME* frame = SetupApplication->Current()->MainFrame();
              // Leaves only this step when it fails, which is enough to keep the lines below from
              // using a null frame.
              ASSERT_NE(frame, nullptr);
              const UINTN left = frame->Layout.Left;
              const UINTN right = left + frame->Layout.Width - 1;  // the box's right border
              // The three rows hold the one-of, the number and the text, in the order they were
              // built.
              for (UINTN row = frame->Layout.Top; row < frame->Layout.Top + 3u; ++row) {
                std::u16string line;
                for (UINTN column = 0; column < ScreenColumns; ++column) {
                  // The screen is stored row by row, with a character and an attribute for each
                  // cell.
                  const UINTN cell = row * ScreenColumns + column;
                  line += WorkingScreen->Char[cell];
                  // Strictly between the borders; the border cells themselves are not checked.
                  if (column > left && column < right) {
                    // The upper four bits are the background, and 1 there is blue.
                    EXPECT_NE(WorkingScreen->Attribute[cell] & 0xF0, 0x10)
                        << "blue in the frame, column " << column;
                  } else if (column > right) {
                    // To the right of the border there may be only blanks, so a value that runs
                    // out of a narrow frame is caught.
                    EXPECT_EQ(WorkingScreen->Char[cell], u' ') << "drawn past the frame, column " << column;
                  }
                }
                // The row must also contain its text, as a frame that was too narrow could pass
                // the checks above with the value cut off.
                EXPECT_NE(line.find(row == frame->Layout.Top        ? u"Second"
                                    : row == frame->Layout.Top + 1u ? u"[30000"
                                                                    : u"forty of them"),
                          std::u16string::npos)
                    << std::string(line.begin(), line.end());
              }
            }});
  EXPECT_TRUE(looked);
}

}  // namespace
