/*
 * Checks images on their way from file or pixels to the screen, and from there to the ACPI table
 * that tells the operating system about the logo. Drawing with DrawnAreaTracking on records the
 * covered area in DrawnArea; capturing and publishing then work from that area, so tracking must
 * be set before the image is drawn. The fixture starts each test without a table and at 1024 x
 * 768, and the host's frame buffer and ACPI tables show the results.
 */
#include "screen/graphics.h"

#include <numeric>

#include "host/firmware.h"
#include "screen/console.h"
#include "support/protocol.h"
#include "tests/screen/image_files.h"
#include "uefi/oem/badging.h"

namespace {

using namespace screen_test;

// An image whose pixels say where in it they come from.
std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Numbered(UINT64 width, UINT64 height) {
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> pixels(width * height);
  for (UINT64 y = 0; y < height; ++y) {
    for (UINT64 x = 0; x < width; ++x) {
      // The column goes into Blue and Green, low byte first, and the low byte of the row into Red:
      // column 300 is Blue 0x2C, Green 0x01.
      pixels[y * width + x] = {static_cast<UINT8>(x), static_cast<UINT8>(x >> 8), static_cast<UINT8>(y),
                               0xFF};
    }
  }
  return pixels;
}

class GraphicsTest : public host::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    InitializeSupportLibrary(nullptr, host::SystemTable());
    GraphicsOutput = nullptr;
    GraphicsOutputSelected = 0;
    DrawnAreaTracking = 0;
    BgrtTable = nullptr;
    SelectGraphicsOutput();
    ASSERT_TRUE(GraphicsOutput);
    GraphicsOutput->SetMode(GraphicsOutput, 2);  // 1024 x 768
  }

  // Undoes the coding of Numbered. Only the row's low byte is kept, so rows 256 apart look alike.
  static void ExpectSourceAt(UINT64 screenX, UINT64 screenY, UINT64 imageX, UINT64 imageY) {
    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel = host::FramePixel(screenX, screenY);
    EXPECT_EQ(pixel.Blue | pixel.Green << 8, imageX) << "at " << screenX << ", " << screenY;
    EXPECT_EQ(pixel.Red, imageY & 0xFF) << "at " << screenX << ", " << screenY;
  }
};

TEST_F(GraphicsTest, PlacesImagesByAlignment) {
  // On 1024 x 768 the 300 x 100 image starts at (1024 - 300) / 2 = 362 and 293 - 50 = 243. At 700
  // high that rule would put the top above the screen, so the image is centred plainly, at (768 -
  // 700) / 2 = 34. The 1124 wide one loses (1124 - 1024) / 2 = 50 columns on the left. On the
  // right and bottom, x and y count inwards: 1024 - 24 - 4 = 996 and 768 - 8 - 2 = 758.
  const struct {
    UINT32 Alignment;
    UINT64 Width, Height, X, Y;
    UINT64 ScreenX, ScreenY;  // where the image's first drawn pixel lands
    UINT64 ImageX;            // and which column of the image that is
  } cases[] = {
      {IMAGE_ALIGN_CENTER, 300, 100, 0, 0, 362, 243, 0},  // small: its centre at 38.2 % of the height
      {IMAGE_ALIGN_CENTER, 900, 700, 0, 0, 62, 34, 0},
      {IMAGE_ALIGN_CENTER_TOP, 1124, 10, 0, 5, 0, 5, 50},  // too wide: the middle part shows
      {IMAGE_ALIGN_RIGHT_BOTTOM, 24, 8, 4, 2, 996, 758, 0},
      {IMAGE_ALIGN_LEFT_CENTER, 16, 16, 3, 99, 3, 376, 0},
      {77, 5, 5, 40, 50, 40, 50, 0},  // any other value: at (x, y)
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << "alignment " << test.Alignment << ", " << test.Width << " x "
                                    << test.Height);
    const auto pixels = Numbered(test.Width, test.Height);
    // Set again for each case, since the area checked below must be that of one image alone: a
    // Left of 996 follows one of 0.
    DrawnAreaTracking = 1;
    BltImageAligned(pixels.data(), test.Alignment, test.Width, test.Height, test.X, test.Y, test.Width);
    ExpectSourceAt(test.ScreenX, test.ScreenY, test.ImageX, 0);
    EXPECT_EQ(DrawnArea.Left, test.ScreenX);
    EXPECT_EQ(DrawnArea.Top, test.ScreenY);
    // Right is exclusive: 362 + 300 = 662. For the too wide image, 1124 - 50 = 1074 is capped at
    // the screen's 1024.
    EXPECT_EQ(DrawnArea.Right, std::min<UINT64>(1024, test.ScreenX + test.Width - test.ImageX));
    ClearGraphicsScreen();
  }
}

TEST_F(GraphicsTest, ImageWhollyOffTheScreenDrawsNothing) {
  const auto pixels = Numbered(10, 10);
  DrawnAreaTracking = 1;
  BltImageAligned(pixels.data(), IMAGE_ALIGN_LEFT_TOP, 10, 10, 2000, 0, 10);
  BltImageAligned(pixels.data(), IMAGE_ALIGN_LEFT_TOP, 10, 10, 0, 768, 10);
  // 1024 - 10 - 1100 is negative, which would wrap to a huge column in unsigned arithmetic.
  BltImageAligned(pixels.data(), IMAGE_ALIGN_RIGHT_TOP, 10, 10, 1100, 0, 10);  // lands left of the screen
  EXPECT_EQ(DrawnAreaTracking, 1);
  const auto frame = host::FrameBuffer();
  EXPECT_TRUE(
      std::all_of(frame.begin(), frame.end(), [](auto pixel) { return pixel.Blue == 0 && pixel.Red == 0; }));
}

TEST_F(GraphicsTest, NearestModeByTotalDistance) {
  // The distance adds both differences: 1024 x 768 is 24 + 68 = 92 away, 640 x 480 is 360 + 220 =
  // 580. For 700 x 500 the latter wins with 60 + 20 = 80.
  EXPECT_EQ(SetNearestGraphicsMode(1000, 700), EFI_SUCCESS);
  EXPECT_EQ(host::GraphicsResolution().Width, 1024u);
  EXPECT_EQ(SetNearestGraphicsMode(700, 500), EFI_SUCCESS);
  EXPECT_EQ(host::GraphicsResolution().Width, 640u);
}

TEST_F(GraphicsTest, DrawImageDecodesAndChangesModeForABigImage) {
  GraphicsOutput->SetMode(GraphicsOutput, 0);  // 640 x 480
  // 1000 pixels of 3 bytes make 3000 per row, a multiple of 4, so the rows need no padding.
  std::vector<UINT8> rows(1000 * 3 * 750);
  for (UINTN i = 0; i < rows.size(); ++i) rows[i] = static_cast<UINT8>(i % 7 * 30);
  UINT64 width = 0, height = 0;
  ASSERT_EQ(DrawImage(MakeBmp(1000, 750, 24, 0, rows), IMAGE_ALIGN_CENTER, 0, 0, true, &width, &height),
            EFI_SUCCESS);
  EXPECT_EQ(width, 1000u);
  EXPECT_EQ(height, 750u);
  EXPECT_EQ(host::GraphicsResolution().Width, 1024u);
  EXPECT_EQ(LogoResolutionWidth, 1024u);

  // Has the right signature but ends inside the header; the data after it begins as a JPEG does
  // and is refused too.
  const std::vector<UINT8> broken = {'B', 'M', 1, 2, 3};
  EXPECT_EQ(DrawImage(broken, IMAGE_ALIGN_CENTER, 0, 0, true, &width, &height), EFI_UNSUPPORTED);
  EXPECT_EQ(DrawImage(std::vector<UINT8>{0xFF, 0xD8, 0xFF}, 0, 0, 0, false, &width, &height),
            EFI_UNSUPPORTED);
}

TEST_F(GraphicsTest, CapturedAreaIsABottomUpBitmap) {
  const auto pixels = Numbered(3, 2);
  DrawnAreaTracking = 1;
  BltImageAligned(pixels.data(), IMAGE_ALIGN_LEFT_TOP, 3, 2, 10, 20, 3);
  const PoolBuffer bitmap = CaptureDrawnArea();
  ASSERT_EQ(bitmap.size(), 54u + 2 * 12);  // rows of 9 bytes and 3 of padding
  EXPECT_EQ(bitmap[0], 'B');
  EXPECT_EQ(bitmap[28], 24);
  // The first row in the file is the bottom one (y = 1); its second pixel is x = 1.
  EXPECT_EQ(bitmap[54 + 3], 1);
  // Bytes go Blue, Green, Red, so offset 5 is the second pixel's Red, its row number. Twelve bytes
  // further on is the top row, with 0.
  EXPECT_EQ(bitmap[54 + 5], 1);
  EXPECT_EQ(bitmap[54 + 12 + 5], 0);
}

// An ACPI table is valid when its bytes add up to 0 modulo 256; the cast does the modulo.
UINT8 ByteSum(const std::vector<UINT8>& bytes) {
  return static_cast<UINT8>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// Our own copy of the table, which the firmware does not checksum for us.
std::vector<UINT8> OwnTable() {
  // The result is a snapshot, to be taken again after each change to the table.
  const auto* bytes = reinterpret_cast<const UINT8*>(BgrtTable);
  return {bytes, bytes + sizeof(BGRT_TABLE)};
}

TEST_F(GraphicsTest, BootGraphicsTableFollowsTheLogo) {
  const auto pixels = Numbered(40, 30);
  DrawnAreaTracking = 1;
  BltImageAligned(pixels.data(), IMAGE_ALIGN_LEFT_TOP, 40, 30, 100, 50, 40);
  DrawnAreaTracking = 0;
  PublishLogoBgrt();
  ASSERT_EQ(host::AcpiTables().size(), 1u);
  ASSERT_TRUE(BgrtTable);
  std::vector<UINT8> table = OwnTable();
  EXPECT_EQ(std::string(table.begin(), table.begin() + 4), "BGRT");
  EXPECT_EQ(ByteSum(table), 0);
  EXPECT_EQ(host::AcpiTables()[0], table);
  EXPECT_EQ(BgrtTable->Status, BGRT_STATUS_DISPLAYED);
  EXPECT_EQ(BgrtTable->ImageOffsetX, 100u);
  EXPECT_EQ(BgrtTable->ImageOffsetY, 50u);
  const auto* bitmap = reinterpret_cast<const UINT8*>(static_cast<UINTN>(BgrtTable->ImageAddress));
  EXPECT_EQ(bitmap[0], 'B');
  EXPECT_EQ(bitmap[18], 40);  // the width

  // The second round shows that invalidating again neither adds a table nor upsets the checksum.
  // Byte 38 is Status, after the 36-byte ACPI header and a 2-byte version.
  for (int twice = 0; twice < 2; ++twice) {
    InvalidateBgrt();
    ASSERT_EQ(host::AcpiTables().size(), 1u);
    table = OwnTable();
    EXPECT_EQ(table[38], 0);
    EXPECT_EQ(ByteSum(table), 0);
    EXPECT_EQ(host::AcpiTables()[0], table);
  }

  const host::PoolUsage before = host::OutstandingPool();
  RemoveBgrt();
  EXPECT_TRUE(host::AcpiTables().empty());
  EXPECT_EQ(BgrtTable, nullptr);
  EXPECT_EQ(host::OutstandingPool().Blocks, before.Blocks - 2);  // the table and its bitmap
}

// The platform's badging images, two of them, the second placed at its own coordinates.
struct Badging {
  static inline std::vector<UINT8> Image;
  static EFI_STATUS GetImage(EFI_OEM_BADGING_PROTOCOL*, UINT32* instance, EFI_BADGING_FORMAT* format,
                             UINT8** image, UINTN* size, EFI_BADGING_DISPLAY_ATTRIBUTE* attribute, UINTN* x,
                             UINTN* y) {
    // A caller asks again with the same instance variable until EFI_NOT_FOUND. Each answer moves
    // it on, without which the first image would come back for ever.
    if (*instance >= 2) return EFI_NOT_FOUND;
    *format = EfiBadgingFormatBMP;
    *image = static_cast<UINT8*>(AllocateBootPool(Image.size()));
    // Each call fills a new pool block, so freeing one leaves Image intact.
    std::copy(Image.begin(), Image.end(), *image);
    *size = Image.size();
    *attribute = *instance == 0 ? EfiBadgingDisplayAttributeCenter : EfiBadgingDisplayAttributeCustomized;
    *x = 5;
    *y = 6;
    ++*instance;
    return EFI_SUCCESS;
  }
  static inline EFI_OEM_BADGING_PROTOCOL Protocol{GetImage};
};

TEST_F(GraphicsTest, DefaultLogoDrawsEveryBadgingImageAndPublishesTheTable) {
  Badging::Image = MakeBmp(8, 4, 24, 0, std::vector<UINT8>(8 * 3 * 4, 0x80));
  ASSERT_EQ(InstallProtocol(Badging::Protocol), EFI_SUCCESS);
  ShowDefaultLogo();
  EXPECT_EQ(DrawnAreaTracking, 0);
  EXPECT_EQ(host::FramePixel(5, 6).Blue, 0x80);
  // The centred image covers columns 508 to 515 and rows 291 to 294, so this pixel lies inside it.
  EXPECT_EQ(host::FramePixel(512, 293).Blue, 0x80);  // the centred one
  ASSERT_EQ(host::AcpiTables().size(), 1u);
  // One area spans both images, so its corner comes from the one placed at 5, 6.
  EXPECT_EQ(BgrtTable->ImageOffsetX, 5u);
  EXPECT_EQ(BgrtTable->ImageOffsetY, 6u);
  // SetUp only sets BgrtTable to null, so the table and its bitmap are released here.
  RemoveBgrt();
}

}  // namespace
