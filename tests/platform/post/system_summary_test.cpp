#include "platform/post/system_summary.h"

#include "boot/boot_manager.h"
#include "fixture.h"
#include "uefi/oem/cpu_info.h"

namespace {

class SystemSummaryTest : public PostTest {
 protected:
  void SetUp() override {
    PostTest::SetUp();
    PostAreaLeft = 0;
    PostAreaTop = 0;
    PostAreaBottom = 20;  // the prompts stand below the POST message area
    PostAreaRight = 80;
    PostAreaActive = 1;
  }

  static EFI_STATUS GetInfo(CPU_INFO_PROTOCOL*, UINTN, CPU_INFO** info) {
    static CPU_INFO processor{.BrandString = "Example CPU 9000", .ThreadCount = 2, .SpeedMhz = 2400};
    *info = &processor;
    return EFI_SUCCESS;
  }
  static inline CPU_INFO_PROTOCOL Cpu{GetInfo};

  static void StoreFigures(const SYSTEM_INFO_RECORD& figures) {
    const auto* bytes = reinterpret_cast<const UINT8*>(&figures);
    host::PutVariable(u"SystemInfo", SYSTEM_INFO_GUID, VARIABLE_BS,
                      std::vector<UINT8>(bytes, bytes + sizeof(figures)));
  }
};

TEST_F(SystemSummaryTest, NamesTheProcessorTheMemoryAndTheOneFirmwareRevision) {
  host::Install(CPU_INFO_PROTOCOL::Guid, &Cpu);
  SYSTEM_INFO_RECORD figures{};
  figures.Level1CacheKb = 64;
  figures.ThreadCount = 2;
  figures.Level2CacheKb = 512;
  figures.CoreCount = 1;
  figures.MemorySizeMb = 512;
  figures.MemoryType = 24;
  figures.MemorySpeedMhz = 1600;
  figures.ChannelA = {1, 512, NO_MEMORY_SLOT, 0};
  figures.ChannelB = {NO_MEMORY_SLOT, 0, NO_MEMORY_SLOT, 0};
  StoreFigures(figures);

  EXPECT_FALSE(ShowPostSystemSummary());
  FlushScreen();
  EXPECT_EQ(host::ScreenLine(0).substr(0, 32), u"Processor Type: Example CPU 9000");
  EXPECT_EQ(host::ScreenLine(1).substr(0, 24), u"Processor Speed: 2400MHz");
  EXPECT_EQ(host::ScreenLine(2).substr(0, 35), u"L1/L2 Cache Size: 64KBx2 / 512KBx1 ");
  EXPECT_EQ(host::ScreenLine(3).substr(0, 48), u"Memory Size: 0512 MB DDR3 / 1600 MHz / Single Ch");
  EXPECT_EQ(host::ScreenLine(4).substr(0, 22), u"Channel A: XMM1 512 MB");
  EXPECT_EQ(host::ScreenLine(5).substr(0, 37), u"BIOS Revision/Date: v37.02 04/25/2014");
  EXPECT_NE(host::ScreenLine(23).find(u"Press the ESC key for Startup Menu"), std::u16string::npos);
  EXPECT_FALSE(Shows(u"Channel B"));
}

TEST_F(SystemSummaryTest, WithoutTheProcessorServiceTheCacheLineMovesUp) {
  StoreFigures(
      SYSTEM_INFO_RECORD{.MemoryType = 21, .ChannelA = {NO_MEMORY_SLOT}, .ChannelB = {NO_MEMORY_SLOT}});
  ShowPostSystemSummary();
  FlushScreen();
  EXPECT_EQ(host::ScreenLine(0).find_first_not_of(u' '), std::u16string::npos);
  EXPECT_EQ(host::ScreenLine(1).substr(0, 17), u"L1/L2 Cache Size:");
  EXPECT_NE(host::ScreenLine(2).find(u"MB Other /"), std::u16string::npos);
}

TEST_F(SystemSummaryTest, NothingIsWrittenOverTheLogo) {
  host::Install(CPU_INFO_PROTOCOL::Guid, &Cpu);
  const POST_STATE state = PostState;
  PostState = POST_STATE_LOGO;
  ShowPostSystemSummary();
  PostState = state;
  FlushScreen();
  EXPECT_FALSE(Shows(u"Processor Type"));
  EXPECT_FALSE(Shows(u"Press the ESC key"));
}

}  // namespace
