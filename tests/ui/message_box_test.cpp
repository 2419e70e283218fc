#include "tests/ui/fixture.h"
#include "ui/popup_services.h"

namespace {

class MessageBoxTest : public UiTest {
 protected:
  // A box of the descriptor and type, initialised as RunMessageBox makes it.
  MESSAGE_BOX* MakeBox(MESSAGE_BOX_DESCRIPTOR* descriptor, UINT8 type) {
    MESSAGE_BOX* box = nullptr;
    EXPECT_EQ(CreateThrough(MessageBoxClass, box), EFI_SUCCESS);
    const CONTROL_RECORD record = MessageBoxRecord(descriptor);
    EXPECT_EQ(box->Initialize(&record), EFI_SUCCESS);
    box->SetBoxType(type);
    box->SetNotify(nullptr, StoreChoice, &SelectionNotifyData);
    return box;
  }

  static void StoreChoice(void*, UI_OBJECT*, void* data) {
    Choice = static_cast<NOTIFY_SELECTION_DATA*>(data)->Selection;
  }
  static inline int Choice = -1;
};

MESSAGE_BOX_DESCRIPTOR OwnBox(EFI_STRING_ID title, EFI_STRING_ID message) {
  return {0, 0, title, 0, OWN_PACKAGE_HANDLE, message};
}

TEST_F(MessageBoxTest, AOneLineOkBoxIsSevenRowsHighAndCentred) {
  MESSAGE_BOX_DESCRIPTOR descriptor = OwnBox(73, 74);  // "Warning" / "Not Found"
  MESSAGE_BOX* box = MakeBox(&descriptor, MESSAGE_BOX_OK);
  box->Draw();
  EXPECT_EQ(box->Height, 7);
  EXPECT_EQ(box->Width, 9 + 4);  // the message is wider than its title
  EXPECT_EQ(box->Row, (31 - 7) / 2);
  EXPECT_EQ(box->Column, (100 - box->Width) / 2);
  EXPECT_NE(Shown(box->Row + 2).find(u"Not Found"), std::u16string::npos);
  EXPECT_NE(Shown(box->Row + box->Height - 2).find(u"OK"), std::u16string::npos);
  box->Destroy(true);
}

TEST_F(MessageBoxTest, YesNoButtonsMoveWithTheArrowsAndEscAnswersNo) {
  MESSAGE_BOX* box = MakeBox(&MessageBoxTable[5], MESSAGE_BOX_YES_NO);
  for (auto [scan, expected] : {std::pair{SCAN_LEFT, 0}, {SCAN_RIGHT, 1}, {SCAN_RIGHT, 1}, {SCAN_LEFT, 0}}) {
    INPUT_READER reader = KeyReader(scan);
    EXPECT_EQ(box->HandleInput(&reader), EFI_SUCCESS);
    EXPECT_EQ(box->Selected, expected);
  }
  Choice = -1;
  INPUT_READER enter = KeyReader(0, CHAR_CARRIAGE_RETURN);
  box->HandleInput(&enter);
  EXPECT_EQ(Choice, 0);
  EXPECT_TRUE(enter.HasKey());  // Enter stays pending for the loop
  INPUT_READER esc = KeyReader(SCAN_ESC);
  box->HandleInput(&esc);
  EXPECT_EQ(Choice, 1);
  EXPECT_FALSE(esc.HasKey());
  box->Destroy(true);
}

TEST_F(MessageBoxTest, AProgressBarFiftyColumnsWideShowsACellForEveryThirdPercent) {
  MESSAGE_BOX_DESCRIPTOR descriptor = OwnBox(73, 74);
  MESSAGE_BOX* box = MakeBox(&descriptor, MESSAGE_BOX_PROGRESS);
  box->Width = 50;
  const auto barCells = [&](UINT32 percent) {
    box->Percent = percent;
    box->Draw();
    const std::u16string row = Shown(box->Row + box->Height - 2);
    return std::count(row.begin(), row.end(), u'\u2588');
  };
  EXPECT_EQ(barCells(40), 14);
  EXPECT_EQ(barCells(100), 48);
  EXPECT_NE(Shown(box->Row + box->Height - 3).find(u"100%"), std::u16string::npos);
  box->Destroy(true);
}

TEST_F(MessageBoxTest, AMessageTallerThanTheScreenIsCutToIt) {
  std::u16string message;
  for (int line = 0; line < 40; ++line) message += u"line\r\n";
  MESSAGE_BOX_DESCRIPTOR descriptor = OwnBox(0, AddOwnString(message.c_str()));
  MESSAGE_BOX* box = MakeBox(&descriptor, MESSAGE_BOX_OK);
  box->Draw();
  EXPECT_LE(box->Row + box->Height, 31);
  EXPECT_LT(box->Row, 31);
  box->Destroy(true);
}

TEST_F(MessageBoxTest, AnEmptyTitleLeavesTheTopBorderWhole) {
  MESSAGE_BOX_DESCRIPTOR descriptor = OwnBox(0xFFF0, 74);  // a title id without a string: ""
  MESSAGE_BOX* box = MakeBox(&descriptor, MESSAGE_BOX_OK);
  box->Draw();
  const std::u16string top = Shown(box->Row).substr(box->Column + 1, box->Width - 2u);
  EXPECT_EQ(top.find(u' '), std::u16string::npos) << "no blanks in the border";
  box->Destroy(true);
}

TEST_F(MessageBoxTest, TheTextBoxRunsOnKeysAndPutsTheScreenBack) {
  DrawString(0, 15, u"under the box", WHITE_ON_BLUE);
  MarkRowsDirty(15, 15);
  FlushScreen();
  TypeLater(SCAN_RIGHT);
  TypeLater(0, CHAR_CARRIAGE_RETURN);
  UINT8 selection = 255;
  ASSERT_EQ(RunTextMessageBox(u"Question", u"Go on?", MESSAGE_BOX_YES_NO, &selection), EFI_SUCCESS);
  EXPECT_EQ(selection, 1);
  EXPECT_EQ(ActiveInputReader, nullptr);
  EXPECT_TRUE(Shown(15).starts_with(u"under the box"));
}

TEST_F(MessageBoxTest, TheExtendedBoxChecksItsArgumentsAndEndsOnItsHotKeys) {
  const UINT16 options[5] = {6, 7, 57, 58, 59};
  UINT8 selection = 77;
  EXPECT_EQ(RunMessageBoxEx(u"T", nullptr, nullptr, 0, 0, nullptr, 0, nullptr, 0, &selection, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(RunMessageBoxEx(u"T", u"M", nullptr, 0, MESSAGE_BOX_OPTIONS, options, 5, nullptr, 0, &selection,
                            nullptr),
            EFI_UNSUPPORTED);

  // Without hot keys a box without buttons ends at any key and leaves the selection alone.
  TypeLater(0, u'x');
  EXPECT_EQ(RunMessageBoxEx(u"T", u"M", u"legend", 2, 0, nullptr, 0, nullptr, 0, &selection, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(selection, 77);

  // With hot keys only they, or Esc, end it.
  const MESSAGE_BOX_HOT_KEY hotKeys[] = {{SCAN_F2, 0, 0}};
  MESSAGE_BOX_HOT_KEY pressed{};
  TypeLater(0, u'x');
  TypeLater(SCAN_F2);
  EXPECT_EQ(RunMessageBoxEx(u"T", u"M", nullptr, 2, 0, nullptr, 0, hotKeys, 1, &selection, &pressed),
            EFI_SUCCESS);
  EXPECT_EQ(pressed.ScanCode, SCAN_F2);
  EXPECT_EQ(selection, 77);
  EXPECT_EQ(host::PendingKeys(), 0u);

  TypeLater(SCAN_RIGHT);
  TypeLater(SCAN_RIGHT);
  TypeLater(0, CHAR_CARRIAGE_RETURN);
  EXPECT_EQ(RunMessageBoxEx(u"T", u"M", nullptr, 0, MESSAGE_BOX_OPTIONS, options, 4, nullptr, 0, &selection,
                            nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(selection, 2);
}

TEST_F(MessageBoxTest, AProgressBoxReportsAKeyAndGoesAwayOnClose) {
  void* box = nullptr;
  ASSERT_EQ(RunProgressBox(PROGRESS_BOX_CREATE, u"Flash", u"Writing", u"Wait", 0, &box, nullptr),
            EFI_SUCCESS);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(Shows(u"Writing"));
  Type(SCAN_ESC);
  MESSAGE_BOX_HOT_KEY pressed{};
  EXPECT_EQ(RunProgressBox(PROGRESS_BOX_UPDATE, nullptr, u"Verifying", nullptr, 100, &box, &pressed),
            EFI_SUCCESS);
  EXPECT_EQ(pressed.ScanCode, SCAN_ESC);
  EXPECT_TRUE(Shows(u"Verifying"));
  EXPECT_TRUE(Shows(u"100%"));
  EXPECT_EQ(RunProgressBox(PROGRESS_BOX_CLOSE, nullptr, nullptr, nullptr, 0, &box, nullptr), EFI_SUCCESS);
  EXPECT_EQ(box, nullptr);
  EXPECT_FALSE(Shows(u"Verifying"));
}

TEST_F(MessageBoxTest, AnInfoBoxGoesAwayByItselfAfterItsSeconds) {
  EFI_EVENT event = nullptr;
  ASSERT_EQ(OpenInfoBox(u"Info", u"Three seconds", 3, &event), EFI_SUCCESS);
  EXPECT_TRUE(Shows(u"Three seconds"));
  host::AdvanceTime(Seconds(2));
  EXPECT_NE(InfoBox, nullptr);
  host::AdvanceTime(Seconds(2));
  EXPECT_EQ(InfoBox, nullptr);
  EXPECT_FALSE(Shows(u"Three seconds"));
}

}  // namespace
