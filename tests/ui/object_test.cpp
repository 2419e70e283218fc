#include "tests/ui/fixture.h"
#include "ui/controls/one_of.h"
#include "ui/controls/text_area.h"
#include "ui/page.h"

namespace {

using ObjectModelTest = UiTest;

TEST_F(ObjectModelTest, CreateChainsThroughTheParentsAndDestroyAcceptsNull) {
  UI_CONTROL* area = nullptr;
  ASSERT_EQ(CreateThrough(TextAreaClass, area), EFI_SUCCESS);
  EXPECT_EQ(area->Methods, &TextAreaClass);
  EXPECT_EQ(area->SetColors(0, 0x10), EFI_SUCCESS);
  EXPECT_EQ(area->Background, 0x10);
  EXPECT_EQ(area->SetColors(0x0F, 0), EFI_SUCCESS);
  EXPECT_EQ(area->Attribute(), 0x1F);  // each 0 keeps its colour
  EXPECT_EQ(area->Destroy(true), EFI_SUCCESS);
  EXPECT_EQ(UiObjectClass.Destroy(nullptr, true), EFI_SUCCESS);
  EXPECT_EQ(TextAreaClass.Destroy(nullptr, true), EFI_SUCCESS);
}

TEST_F(ObjectModelTest, InitializeRefusesARecordWithoutOpcodeOrValidFlag) {
  const EFI_IFR_SUBTITLE subtitle = {{EFI_IFR_SUBTITLE_OP, sizeof(EFI_IFR_SUBTITLE)}, {8, 0}, 0};
  CONTROL_RECORD invalid = Record(&subtitle, CONTROL_TYPE_SUBTITLE);
  invalid.Flags = 0;
  CONTROL_RECORD withoutOpcode = Record(nullptr, CONTROL_TYPE_SUBTITLE);

  PAGE_FRAME* frame = nullptr;
  ASSERT_EQ(CreateThrough(FrameClass, frame), EFI_SUCCESS);
  frame->Initialize(&FrameLayout100x31[2]);
  EXPECT_EQ(frame->AddControl(&invalid), EFI_UNSUPPORTED);
  EXPECT_EQ(frame->AddControl(&withoutOpcode), EFI_UNSUPPORTED);
  CONTROL_RECORD unknown = Record(&subtitle, 9);  // an inconsistent-if record has no class
  EXPECT_EQ(frame->AddControl(&unknown), EFI_UNSUPPORTED);
  EXPECT_EQ(frame->Count(), 0u);
  const CONTROL_RECORD valid = Record(&subtitle, CONTROL_TYPE_SUBTITLE);
  EXPECT_EQ(frame->AddControl(&valid), EFI_SUCCESS);
  EXPECT_EQ(frame->Count(), 1u);
  frame->Destroy(true);
}

// A replaced slot of UI_CONTROL is followed by every class whose slot forwards to it.
EFI_STATUS RecordPosition(UI_CONTROL* control, UINT16 column, UINT16 row) {
  control->Column = column + 100;
  control->Row = row;
  return EFI_SUCCESS;
}

TEST_F(ObjectModelTest, ForwardersFollowAReplacedParentSlot) {
  UI_CONTROL* oneOf = nullptr;
  ASSERT_EQ(CreateThrough(OneOfControlClass, oneOf), EFI_SUCCESS);
  const auto original = UiControlClass.SetPosition;
  UiControlClass.SetPosition = RecordPosition;
  oneOf->SetPosition(3, 4);
  UiControlClass.SetPosition = original;
  EXPECT_EQ(oneOf->Column, 103);
  EXPECT_EQ(oneOf->Row, 4);
  oneOf->Destroy(true);
}

using InputReaderTest = UiTest;

TEST_F(InputReaderTest, TicksComeFirstThenTheFirstKeyAndTypedAheadKeysAreDropped) {
  ScopedInputReader reader;
  ASSERT_EQ(reader.Status(), EFI_SUCCESS);
  reader->TickCount = 3;
  for (CHAR16 key : u"abcde") {
    if (key) Type(0, key);
  }
  ASSERT_EQ(reader->Read(), EFI_SUCCESS);
  EXPECT_EQ(reader->Pending.Kind, INPUT_TIMER);
  EXPECT_EQ(reader->Pending.Ticks, 3u);
  // A pending event is handed out again until it is cleared.
  ASSERT_EQ(reader->Read(), EFI_SUCCESS);
  EXPECT_EQ(reader->Pending.Kind, INPUT_TIMER);
  reader->Clear();
  ASSERT_EQ(reader->Read(), EFI_SUCCESS);
  ASSERT_TRUE(reader->HasKey());
  EXPECT_EQ(reader->Pending.Key.UnicodeChar, u'a');
  reader->Clear();
  reader->TickCount = 0;
  EXPECT_EQ(reader->Read(), EFI_UNSUPPORTED);  // the other four are gone
  EXPECT_EQ(host::PendingKeys(), 0u);
}

// The loop's cadence: a wait without a key lasts 50 ms, no more and no less, the reader's own timer
// ticks every 100 ms, and a key typed during a wait ends it at once.
TEST_F(InputReaderTest, AWaitEndsAtTheKeyOrAfterFiftyMillisecondsAndTicksComeEveryTenth) {
  ScopedInputReader reader;
  ASSERT_EQ(reader.Status(), EFI_SUCCESS);
  const UINT64 start = host::Now();
  UINT32 ticks = 0;
  while (host::Now() - start < host::SECOND) {
    const UINT64 before = host::Now();
    if (EFI_ERROR(reader->Read())) {
      ASSERT_EQ(host::Now() - before, 50 * host::MILLISECOND);
      continue;
    }
    ASSERT_TRUE(reader->HasTicks());
    ticks += reader->Pending.Ticks;
    reader->Clear();
  }
  EXPECT_EQ(ticks + reader->TickCount, 10u);

  reader->TickCount = 0;
  const UINT64 typedAt = host::Now() + 20 * host::MILLISECOND;
  host::At(typedAt, [] { host::TypeKey(SCAN_DOWN, 0); });
  ASSERT_EQ(reader->Read(), EFI_SUCCESS);
  ASSERT_TRUE(reader->HasKey());
  EXPECT_EQ(reader->Pending.Key.ScanCode, SCAN_DOWN);
  EXPECT_EQ(host::Now(), typedAt);
}

TEST_F(InputReaderTest, ALoneModifierIsNoKey) {
  EFI_KEY_DATA modifier{};
  modifier.KeyState.KeyToggleState = EFI_TOGGLE_STATE_VALID | EFI_KEY_STATE_EXPOSED;
  host::TypeKey(modifier);
  KEY_CODE_DATA key{};
  EXPECT_EQ(ReadKeyWithTimeout(&key, KEY_WAIT_TIMEOUT), EFI_NOT_READY);
}

}  // namespace
