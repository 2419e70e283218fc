#include "platform/post/message_mode.h"

#include "fixture.h"
#include "screen/draw.h"

namespace {

class MessageModeTest : public PostTest {
 protected:
  void TearDown() override {
    SetPostMessageMode(nullptr, nullptr);
    PostTest::TearDown();
  }
};

TEST_F(MessageModeTest, TheSlotIsRedirectedOnceAndPutBackByARestore) {
  const auto original = PostServices.AppendPostText;
  const UINT8 direct = POST_MESSAGE_DIRECT;
  const UINT8 bottomLine = POST_MESSAGE_BOTTOM_LINE;
  // An unknown mode marks the slot taken without changing it; the next request waits for a restore.
  SetPostMessageMode(nullptr, &direct);
  EXPECT_EQ(PostServices.AppendPostText, original);
  SetPostMessageMode(nullptr, &bottomLine);
  EXPECT_EQ(PostServices.AppendPostText, original);
  SetPostMessageMode(nullptr, nullptr);
  SetPostMessageMode(nullptr, &bottomLine);
  EXPECT_EQ(PostServices.AppendPostText, PrintPostMessageBottom);
  SetPostMessageMode(nullptr, nullptr);
  EXPECT_EQ(PostServices.AppendPostText, original);
}

TEST_F(MessageModeTest, TheBottomLineIsBlankedAndWritten) {
  DrawString(0, 23, std::u16string(80, u'#'), 0x07);
  EXPECT_EQ(PrintPostMessageBottom(nullptr, 1), EFI_SUCCESS);
  FlushScreen();
  EXPECT_EQ(host::ScreenLine(23), std::u16string(70, u' ') + std::u16string(10, u'#'));
  EXPECT_EQ(PrintPostMessageBottom(u"Booting", 0), EFI_SUCCESS);
  FlushScreen();
  EXPECT_EQ(host::ScreenLine(24).substr(0, 7), u"Booting");
}

TEST_F(MessageModeTest, TheScrollingRegionMovesUpWhenFull) {
  PostRegionTop = 5;
  PostRegionRow = 5;
  PostRegionBottom = 7;
  PostAreaRight = 80;
  for (const CHAR16* line : {u"one", u"two", u"three", u"four"}) PrintPostMessageScrolling(line, 0);
  FlushScreen();
  EXPECT_EQ(host::ScreenLine(5).substr(0, 3), u"two");
  EXPECT_EQ(host::ScreenLine(6).substr(0, 5), u"three");
  EXPECT_EQ(host::ScreenLine(7).substr(0, 4), u"four");
}

}  // namespace
