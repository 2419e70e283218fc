// The text console, keyboard and graphics output of the in-process firmware.
#include <gtest/gtest.h>

#include "host/firmware.h"

namespace host {
namespace {

using ConsolesTest = FirmwareTest;

// The steps share one screen and depend on their order: the scroll moves lines written earlier,
// and the mode change at the end must clear them.
TEST_F(ConsolesTest, TextLandsInCellsWithItsAttribute) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = SystemTable()->ConOut;
  // An attribute holds the foreground in its low four bits and the background above them, so 0x1F
  // is white on blue. Cells that no output touched keep 0x07, as the check of column 5 shows.
  out->SetAttribute(out, 0x1F);
  out->OutputString(out, u"ab\r\nc\u4E2Dd");
  EXPECT_EQ(ScreenLine(0).substr(0, 3), u"ab ");
  EXPECT_EQ(ScreenLine(1).substr(0, 4), u"c\u4E2Dd ");  // the wide one fills two cells, read once
  // c takes column 0, the wide character columns 1 and 2, and d column 3, which leaves the cursor
  // at 4.
  EXPECT_EQ(out->Mode->CursorColumn, 4);
  EXPECT_EQ(ScreenAttribute(0, 1), 0x1F);
  EXPECT_EQ(ScreenAttribute(5, 1), 0x07);

  // Filling the last cell moves the cursor past the end, and the screen scrolls.
  out->SetCursorPosition(out, 79, 24);
  // Column 79 of row 24 is the last cell of the 80 by 25 screen. The scroll lifts z to row 23 and
  // what stood in row 1 to row 0.
  out->OutputString(out, u"z");
  EXPECT_EQ(ScreenLine(23).back(), u'z');
  EXPECT_EQ(ScreenLine(0).substr(0, 3), u"c\u4E2Dd");

  UINTN columns = 0, rows = 0;
  // Mode numbers may have a gap: 1 is refused while 2 exists, so a caller has to query each number
  // and not stop at the first refusal.
  EXPECT_EQ(out->QueryMode(out, 1, &columns, &rows), EFI_UNSUPPORTED);
  ASSERT_EQ(out->SetMode(out, 2), EFI_SUCCESS);
  EXPECT_EQ(TextScreenSize().Width, 100u);
  EXPECT_EQ(TextScreenSize().Height, 31u);
  EXPECT_FALSE(ScreenShows(u"ab"));
  // Columns count from 0, so 99 is the last one in this mode.
  EXPECT_EQ(out->SetCursorPosition(out, 100, 0), EFI_UNSUPPORTED);
}

// A key notification gets no context pointer, so the count has to live outside the test, which
// resets it before registering.
int notifiedKeys = 0;
EFI_STATUS CountKey(EFI_KEY_DATA*) {
  ++notifiedKeys;
  return EFI_SUCCESS;
}

TEST_F(ConsolesTest, TypedKeysReachBothInputsAndTheirNotifyFunctions) {
  void* interface = nullptr;
  ASSERT_EQ(BootServices()->LocateProtocol(&EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL::Guid, nullptr, &interface),
            EFI_SUCCESS);
  auto* inputEx = static_cast<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL*>(interface);
  notifiedKeys = 0;
  // The key state stays zero, yet the press below with left shift held still counts: an empty
  // state does not demand that shift be up.
  EFI_KEY_DATA f2{{SCAN_F2, 0}, {}};
  void* registration = nullptr;
  ASSERT_EQ(inputEx->RegisterKeyNotify(inputEx, &f2, CountKey, &registration), EFI_SUCCESS);

  TypeText(u"a");
  PressKey(SCAN_F2, EFI_LEFT_SHIFT_PRESSED);
  EXPECT_EQ(notifiedKeys, 1);

  EFI_INPUT_KEY key{};
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = SystemTable()->ConIn;
  // Both protocols read one queue. The a is taken here and F2 through the other interface, after
  // which this one has nothing left.
  ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'a');
  EFI_KEY_DATA data{};
  ASSERT_EQ(inputEx->ReadKeyStrokeEx(inputEx, &data), EFI_SUCCESS);
  EXPECT_EQ(data.Key.ScanCode, SCAN_F2);
  EXPECT_EQ(data.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED);
  EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
}

TEST_F(ConsolesTest, AWaitForAKeyRunsTheTestsStepsAndActions) {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = SystemTable()->ConIn;
  At(3 * SECOND, [] { TypeText(u"x"); });
  UINTN index = 0;
  EFI_EVENT timer = nullptr;
  BootServices()->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer);
  BootServices()->SetTimer(timer, TimerPeriodic, SECOND);
  const EFI_EVENT events[] = {in->WaitForKey, timer};
  // Index 1 is the timer, so the loop rides over its ticks until the key, index 0, ends it. The
  // key falls due together with the third tick, and the clock must not pass that moment.
  while (BootServices()->WaitForEvent(2, events, &index) == EFI_SUCCESS && index == 1) {
  }
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(Now(), 3 * SECOND);

  // A step that is not done yet is offered again at each look for a key.
  int looks = 0;
  WhenIdleUntil([&] { return ++looks == 3; });
  WhenIdle([] { TypeText(u"y"); });
  EFI_INPUT_KEY key{};
  // A read that finds a key waiting offers no step, so the count of looks starts with the next
  // read.
  in->ReadKeyStroke(in, &key);  // takes the x
  EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
  EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
  EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);  // the first step is done now
  // The second step types y during this read, and the same read already returns it.
  ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'y');
  EXPECT_EQ(PendingSteps(), 0u);

  // A driver that polls gets the step's key at its first look.
  WhenIdle([] { TypeText(u"z"); });
  EXPECT_EQ(BootServices()->CheckEvent(in->WaitForKey), EFI_SUCCESS);
  in->ReadKeyStroke(in, &key);
  EXPECT_EQ(key.UnicodeChar, u'z');

  SetIdleLimit(30 * SECOND);
  EXPECT_THROW(BootServices()->WaitForEvent(1, &in->WaitForKey, &index), EndlessWait);
}

TEST_F(ConsolesTest, BltCopiesBetweenBufferAndScreen) {
  void* interface = nullptr;
  ASSERT_EQ(BootServices()->LocateProtocol(&EFI_GRAPHICS_OUTPUT_PROTOCOL::Guid, nullptr, &interface),
            EFI_SUCCESS);
  auto* gop = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(interface);
  ASSERT_EQ(gop->SetMode(gop, 1), EFI_SUCCESS);
  EXPECT_EQ(GraphicsResolution().Width, 800u);

  // The fields run blue, green, red, reserved, so red has its 0xFF third.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL red{0, 0, 0xFF, 0}, blue{0xFF, 0, 0, 0};
  gop->Blt(gop, &red, EfiBltVideoFill, 0, 0, 10, 10, 4, 4, 0);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL block[2 * 3] = {blue, blue, blue, blue, blue, blue};
  // The last argument is the buffer's row length in bytes, here two pixels. The blue block covers
  // x 12 to 13 and y 12 to 14, one row below the red square, which ends at 13.
  gop->Blt(gop, block, EfiBltBufferToVideo, 0, 0, 12, 12, 2, 3, 2 * sizeof(block[0]));
  EXPECT_EQ(FramePixel(10, 10), red);
  EXPECT_EQ(FramePixel(13, 14), blue);
  EXPECT_EQ(FramePixel(14, 14), EFI_GRAPHICS_OUTPUT_BLT_PIXEL{});

  gop->Blt(gop, nullptr, EfiBltVideoToVideo, 10, 10, 11, 10, 4, 1, 0);  // overlapping, to the right
  EXPECT_EQ(FramePixel(14, 10), red);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL read[4] = {};
  ASSERT_EQ(gop->Blt(gop, read, EfiBltVideoToBltBuffer, 12, 12, 0, 0, 2, 2, 0), EFI_SUCCESS);
  // Element 3 of the 2 by 2 read is the pixel at 13, 13, where blue was drawn over red.
  EXPECT_EQ(read[3], blue);
  // Two pixels from x 799 would end at 801, beyond the width of 800.
  EXPECT_EQ(gop->Blt(gop, read, EfiBltVideoToBltBuffer, 799, 0, 0, 0, 2, 1, 0), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace host
