#include "screen/bmp.h"

#include "host/firmware.h"
#include "support/pool.h"
#include "support/system.h"
#include "tests/screen/image_files.h"

namespace {

using namespace screen_test;

struct Decoded {
  EFI_STATUS Status = EFI_SUCCESS;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* Blt = nullptr;
  UINT64 BltSize = 0;
  UINT64 Width = 0;
  UINT64 Height = 0;

  ~Decoded() { FreePoolAndClear(Blt); }
};

class BmpTest : public host::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    InitializeSupportLibrary(nullptr, host::SystemTable());
  }

  static void Decode(const std::vector<UINT8>& file, Decoded& result) {
    result.Status =
        DecodeBmpToBlt(ByteView(file), &result.Blt, &result.BltSize, &result.Height, &result.Width);
  }
};

struct DepthCase {
  UINT16 Bits;
  const char* Options;  // for ImageMagick
};

// Files of every depth written by ImageMagick decode to exactly the pixels it reads back from them.
TEST_F(BmpTest, DecodesEveryDepthExactly) {
  const std::string convert = ImageMagick();
  if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  const DepthCase depths[] = {
      {1, "-monochrome"},
      {4, "-colors 16 -type Palette -define bmp:depth=4"},
      {8, "-colors 200 -type Palette"},
      {24, "-type TrueColor"},
      {32, "-alpha set -define bmp3:alpha=true"},
  };
  ScratchFolder folder;
  // Odd widths, so that every depth pads its rows.
  for (const UINTN width : {13, 10, 5}) {
    WritePpm(folder / "in.ppm", MakePicture(width, 7, static_cast<UINT32>(width)));
    for (const DepthCase& depth : depths) {
      SCOPED_TRACE(testing::Message() << depth.Bits << " bits, width " << width);
      const std::string bmp = (folder / "out.bmp").string();
      ASSERT_TRUE(RunTool(convert + " " + (folder / "in.ppm").string() + " " + depth.Options +
                          " -compress None BMP3:" + bmp));
      ASSERT_TRUE(RunTool(convert + " " + bmp + " -depth 8 ppm:" + (folder / "back.ppm").string()));
      const auto file = ReadFile(bmp);
      ASSERT_EQ(file[28], depth.Bits);
      const auto reference = ReadPpm(folder / "back.ppm");
      ASSERT_TRUE(reference);

      Decoded ours;
      Decode(file, ours);
      ASSERT_EQ(ours.Status, EFI_SUCCESS);
      ASSERT_EQ(ours.Width, width);
      ASSERT_EQ(ours.Height, 7u);
      EXPECT_EQ(ours.BltSize, width * 7 * 4);
      for (UINTN i = 0; i < width * 7; ++i) {
        const UINT8* rgb = &reference->Rgb[i * 3];
        ASSERT_EQ(ours.Blt[i].Red, rgb[0]) << "pixel " << i;
        ASSERT_EQ(ours.Blt[i].Green, rgb[1]) << "pixel " << i;
        ASSERT_EQ(ours.Blt[i].Blue, rgb[2]) << "pixel " << i;
      }
    }
  }
}

TEST_F(BmpTest, RefusesWhatItCannotReadSafely) {
  const auto good = MakeBmp(3, 2, 24, 0, std::vector<UINT8>(24, 0x55));
  const auto put32 = [](std::vector<UINT8> file, UINTN at, UINT32 value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<UINT8>(value >> (8 * i));
    return file;
  };
  auto paletted = MakeBmp(2, 1, 8, 2, {0, 1, 0, 0});
  auto wildIndex = paletted;
  wildIndex.back() = 0;
  wildIndex[wildIndex.size() - 3] = 200;  // entry 200 lies far beyond the file
  const struct {
    const char* Name;
    std::vector<UINT8> File;
  } refused[] = {
      {"not BM", put32(good, 0, 0x4D42 ^ 0x0101)},
      {"RLE compression", put32(good, 30, 1)},
      {"16 bits", put32(good, 28, 16)},
      {"2^30 pixels", put32(put32(good, 18, 1 << 15), 22, 1 << 15)},
      {"top-down", put32(good, 22, static_cast<UINT32>(-2))},
      {"pixel offset beyond the file", put32(good, 10, 4000)},
      {"rows cut short", std::vector<UINT8>(good.begin(), good.end() - 4)},
      {"header cut short", std::vector<UINT8>(good.begin(), good.begin() + 20)},
      {"palette index beyond the file", wildIndex},
  };
  for (const auto& file : refused) {
    SCOPED_TRACE(file.Name);
    Decoded ours;
    Decode(file.File, ours);
    EXPECT_EQ(ours.Status, EFI_UNSUPPORTED);
  }
  Decoded fine;
  Decode(paletted, fine);
  EXPECT_EQ(fine.Status, EFI_SUCCESS);

  // A short file that claims a tall picture is refused before any room is made for it.
  Decoded tall;
  Decode(put32(good, 22, 200'000'000), tall);
  EXPECT_EQ(tall.Status, EFI_UNSUPPORTED);
  EXPECT_EQ(tall.Blt, nullptr);
}

TEST_F(BmpTest, PaddingBitsAndTheFourthByteChangeNoPixel) {
  // 10 pixels of 1 bit: two bytes and two of padding per row; the last six bits are past the width.
  Decoded mono;
  Decode(MakeBmp(10, 1, 1, 2, {0b10000000, 0b01111111, 0xFF, 0xFF}), mono);
  ASSERT_EQ(mono.Status, EFI_SUCCESS);
  const EFI_GRAPHICS_OUTPUT_BLT_PIXEL zero{0x30, 0x20, 0x10, 0}, one{0x60, 0x40, 0x20, 0};
  for (UINTN x = 0; x < 10; ++x) {
    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& expected = x == 0 || x == 9 ? one : zero;
    EXPECT_EQ(mono.Blt[x].Blue, expected.Blue) << x;
    EXPECT_EQ(mono.Blt[x].Red, expected.Red) << x;
  }

  // Two rows of 32 bits: the first row of the file is the bottom of the picture.
  Decoded deep;
  Decode(MakeBmp(1, 2, 32, 0, {1, 2, 3, 0xEE, 4, 5, 6, 0xDD}), deep);
  ASSERT_EQ(deep.Status, EFI_SUCCESS);
  EXPECT_EQ(deep.Blt[0].Blue, 4);
  EXPECT_EQ(deep.Blt[1].Red, 3);

  // A caller's buffer that is too small learns the size it needs.
  Decoded small;
  small.Blt = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(AllocateBootPool(4));
  small.BltSize = 4;
  Decode(MakeBmp(3, 2, 24, 0, std::vector<UINT8>(24)), small);
  EXPECT_EQ(small.Status, EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(small.BltSize, 3u * 2 * 4);
}

}  // namespace
