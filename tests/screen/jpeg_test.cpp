#include "screen/jpeg.h"

#include <cmath>

#include "host/firmware.h"
#include "support/pool.h"
#include "support/system.h"
#include "tests/screen/image_files.h"

namespace {

using namespace screen_test;

struct Decoded {
  EFI_STATUS Status = EFI_SUCCESS;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* Blt = nullptr;
  UINT32 BltSize = 0;
  UINT32 Width = 0;
  UINT32 Height = 0;
};

class JpegTest : public host::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    InitializeSupportLibrary(nullptr, host::SystemTable());
    if (!HaveTool("cjpeg") || !HaveTool("djpeg")) GTEST_SKIP() << "libjpeg-turbo's tools are not installed";
  }

  // Every test frees what it decoded; nothing else may stay behind.
  void TearDown() override { EXPECT_EQ(host::OutstandingPool().Blocks, 0u); }

  std::vector<UINT8> Encode(const Picture& picture, const std::string& options) {
    WritePpm(folder_ / "in.ppm", picture);
    const std::string out = (folder_ / "out.jpg").string();
    EXPECT_TRUE(RunTool("cjpeg " + options + " -outfile " + out + " " + (folder_ / "in.ppm").string()));
    return ReadFile(out);
  }

  // The reference: libjpeg-turbo's own decoder, with plain replication of chroma as ours does.
  std::optional<Picture> Reference(const std::vector<UINT8>& jpeg) {
    WriteFile(folder_ / "ref.jpg", jpeg);
    const std::string out = (folder_ / "ref.ppm").string();
    if (!RunTool("djpeg -nosmooth -dct int -outfile " + out + " " + (folder_ / "ref.jpg").string()))
      return std::nullopt;
    return ReadPpm(out);
  }

  static Decoded Decode(const std::vector<UINT8>& jpeg) {
    Decoded result;
    result.Status =
        DecodeJpegImage(ByteView(jpeg), &result.Blt, &result.BltSize, &result.Height, &result.Width);
    return result;
  }

  ScratchFolder folder_;
};

// The mean distance per channel between our pixels and the reference's.
std::array<double, 3> MeanDistance(const Decoded& ours, const Picture& reference) {
  std::array<double, 3> sum{};
  const UINTN rowPixels = ours.Width;
  for (UINTN y = 0; y < reference.Height; ++y) {
    for (UINTN x = 0; x < reference.Width; ++x) {
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& pixel = ours.Blt[y * rowPixels + x];
      const UINT8* rgb = &reference.Rgb[(y * reference.Width + x) * 3];
      sum[0] += std::abs(pixel.Red - rgb[0]);
      sum[1] += std::abs(pixel.Green - rgb[1]);
      sum[2] += std::abs(pixel.Blue - rgb[2]);
      EXPECT_EQ(pixel.Reserved, 0);
    }
  }
  for (double& channel : sum) channel /= static_cast<double>(reference.Width * reference.Height);
  return sum;
}

struct EncodingCase {
  const char* Name;
  UINTN Width;
  UINTN Height;
  const char* Options;
};

TEST_F(JpegTest, DecodesWhatLibjpegWritesCloseToItsOwnDecoder) {
  const EncodingCase cases[] = {
      {"4:4:4", 64, 40, "-sample 1x1 -quality 90"},
      {"4:2:0", 96, 64, "-quality 85"},
      {"4:2:0 odd size", 37, 23, "-quality 75"},
      {"4:4:4 odd size", 17, 9, "-sample 1x1 -quality 95"},
      {"4:2:0 restart every 2 MCUs", 75, 50, "-quality 80 -restart 2B"},
      {"4:4:4 restart every row", 41, 30, "-sample 1x1 -restart 1"},
      {"4:2:0 restart every MCU", 33, 33, "-restart 1B"},
      {"optimised tables", 50, 31, "-optimize -quality 60"},
  };
  for (const EncodingCase& encoding : cases) {
    SCOPED_TRACE(encoding.Name);
    const Picture picture = MakePicture(encoding.Width, encoding.Height, static_cast<UINT32>(encoding.Width));
    const auto jpeg = Encode(picture, encoding.Options);
    const auto reference = Reference(jpeg);
    ASSERT_TRUE(reference);

    Decoded ours = Decode(jpeg);
    ASSERT_EQ(ours.Status, EFI_SUCCESS);
    EXPECT_EQ(ours.Width, encoding.Width);
    EXPECT_EQ(ours.Height, encoding.Height);
    const UINTN paddedHeight = (encoding.Height + 15) / 16 * 16;
    const UINTN rows = encoding.Width % 16 == 0 ? paddedHeight : encoding.Height;
    EXPECT_EQ(ours.BltSize, encoding.Width * rows * 4);
    for (double mean : MeanDistance(ours, *reference)) EXPECT_LT(mean, 3.0);
    FreePoolAndClear(ours.Blt);
  }
}

// Files written by libjpeg-turbo, and the pixels that our arithmetic gives for them, made by the bit-by-bit
// model in fixtures/expected_pixels.py. The fast decoder must give exactly those.
TEST_F(JpegTest, DecodesFixturesToTheExpectedPixelsExactly) {
  const std::filesystem::path fixtures = std::filesystem::path(__FILE__).parent_path() / "fixtures";
  for (const char* name : {"noisy-420-restart", "noisy-444-restart"}) {
    SCOPED_TRACE(name);
    const auto expected = ReadPpm(fixtures / (std::string(name) + ".ppm"));
    ASSERT_TRUE(expected);
    Decoded ours = Decode(ReadFile(fixtures / (std::string(name) + ".jpg")));
    ASSERT_EQ(ours.Status, EFI_SUCCESS);
    ASSERT_EQ(ours.Width, expected->Width);
    for (UINTN i = 0; i < expected->Width * expected->Height; ++i) {
      const UINT8* rgb = &expected->Rgb[i * 3];
      ASSERT_EQ(ours.Blt[i], (EFI_GRAPHICS_OUTPUT_BLT_PIXEL{rgb[2], rgb[1], rgb[0], 0})) << "pixel " << i;
    }
    FreePoolAndClear(ours.Blt);
  }
}

// Rewrites the file with all quantisation tables in one segment and all Huffman tables in another.
std::vector<UINT8> MergeTableSegments(const std::vector<UINT8>& jpeg) {
  std::vector<UINT8> head{0xFF, 0xD8}, rest, quantization, huffman;
  UINTN at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
    const UINTN length = jpeg[at + 2] << 8 | jpeg[at + 3];
    std::vector<UINT8>& body = jpeg[at + 1] == 0xDB ? quantization : jpeg[at + 1] == 0xC4 ? huffman : rest;
    if (&body == &rest) {
      rest.insert(rest.end(), jpeg.begin() + at, jpeg.begin() + at + 2 + length);
    } else {
      body.insert(body.end(), jpeg.begin() + at + 4, jpeg.begin() + at + 2 + length);
    }
    at += 2 + length;
  }
  const auto segment = [&head](UINT8 marker, const std::vector<UINT8>& body) {
    const UINTN length = body.size() + 2;
    head.insert(head.end(), {0xFF, marker, static_cast<UINT8>(length >> 8), static_cast<UINT8>(length)});
    head.insert(head.end(), body.begin(), body.end());
  };
  segment(0xDB, quantization);
  segment(0xC4, huffman);
  head.insert(head.end(), rest.begin(), rest.end());
  head.insert(head.end(), jpeg.begin() + at, jpeg.end());
  return head;
}

TEST_F(JpegTest, TablesSharingOneSegmentDecodeAsSeparateOnes) {
  const auto jpeg = Encode(MakePicture(40, 24, 7), "-quality 70");
  const auto merged = MergeTableSegments(jpeg);
  ASSERT_LT(merged.size(), jpeg.size());

  Decoded separate = Decode(jpeg);
  Decoded shared = Decode(merged);
  ASSERT_EQ(separate.Status, EFI_SUCCESS);
  ASSERT_EQ(shared.Status, EFI_SUCCESS);
  ASSERT_EQ(shared.BltSize, separate.BltSize);
  EXPECT_EQ(std::memcmp(shared.Blt, separate.Blt, separate.BltSize), 0);
  FreePoolAndClear(separate.Blt);
  FreePoolAndClear(shared.Blt);
}

TEST_F(JpegTest, RefusesWhatItDoesNotDecode) {
  const Picture picture = MakePicture(32, 16, 3);
  const struct {
    const char* Name;
    std::vector<UINT8> File;
  } refused[] = {
      {"progressive", Encode(picture, "-progressive")},
      {"arithmetic coding", Encode(picture, "-arithmetic")},
      {"4:2:2", Encode(picture, "-sample 2x1")},
      {"4:4:0", Encode(picture, "-sample 1x2")},
      {"greyscale", Encode(picture, "-grayscale")},
      {"no image", {0x42, 0x4D, 0x00, 0x00}},
      {"empty", {}},
  };
  for (const auto& file : refused) {
    SCOPED_TRACE(file.Name);
    Decoded ours = Decode(file.File);
    EXPECT_EQ(ours.Status, EFI_UNSUPPORTED);
    FreePoolAndClear(ours.Blt);
  }
}

TEST_F(JpegTest, CallersBufferTooSmallAsksForThePaddedSize) {
  const auto jpeg = Encode(MakePicture(20, 10, 1), "");
  auto* small = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(AllocateBootPool(16));
  Decoded ours;
  ours.Blt = small;
  ours.BltSize = 16;
  EXPECT_EQ(DecodeJpegImage(ByteView(jpeg), &ours.Blt, &ours.BltSize, &ours.Height, &ours.Width),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(ours.BltSize, 32u * 16 * 4);
  EXPECT_EQ(ours.Blt, small);
  FreePoolAndClear(ours.Blt);
}

// A logo is outside input: no cut, no flipped byte may make the decoder read or write outside its
// buffers (the sanitizers watch), and a file cut short is refused.
TEST_F(JpegTest, DamagedFilesNeverReachOutsideTheirBuffers) {
  const auto jpeg = Encode(MakePicture(48, 40, 11), "-quality 90 -restart 1B");
  for (UINTN length = 0; length < jpeg.size() - 2; length += std::max<UINTN>(1, length / 16)) {
    std::vector<UINT8> cut(jpeg.begin(), jpeg.begin() + length);
    Decoded ours = Decode(cut);
    EXPECT_EQ(ours.Status, EFI_UNSUPPORTED) << "cut at " << length;
    FreePoolAndClear(ours.Blt);
  }
  UINT32 state = 5;
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<UINT8> damaged = jpeg;
    for (int flips = 0; flips < 1 + trial % 4; ++flips) {
      state = state * 1664525u + 1013904223u;
      damaged[2 + (state >> 8) % (damaged.size() - 2)] ^= static_cast<UINT8>(1 + (state >> 3) % 255);
    }
    Decoded ours = Decode(damaged);
    EXPECT_TRUE(ours.Status == EFI_SUCCESS || ours.Status == EFI_UNSUPPORTED ||
                ours.Status == EFI_OUT_OF_RESOURCES);
    FreePoolAndClear(ours.Blt);
  }
}

// An 8 x 8 picture of our own making, 4:4:4, whose every table has a single code: 0, for "no difference"
// and for "end of block". Six 0 bits decode the MCU to mid grey.
std::vector<UINT8> MinimalJpeg(const std::vector<UINT8>& scan, UINT8 lumaDcClass = 0x00) {
  std::vector<UINT8> file = {0xFF, 0xD8};
  const auto segment = [&file](UINT8 marker, std::vector<UINT8> body) {
    const UINTN length = body.size() + 2;
    file.insert(file.end(), {0xFF, marker, static_cast<UINT8>(length >> 8), static_cast<UINT8>(length)});
    file.insert(file.end(), body.begin(), body.end());
  };
  for (UINT8 id : {0, 1}) {
    std::vector<UINT8> table(65, 1);
    table[0] = id;
    segment(0xDB, table);
  }
  segment(0xC0, {8, 0, 8, 0, 8, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1});
  for (UINT8 classAndId : {lumaDcClass, UINT8{0x01}, UINT8{0x10}, UINT8{0x11}}) {
    std::vector<UINT8> table(18);
    table[0] = classAndId;
    table[1] = 1;  // one code of one bit, for the value 0
    segment(0xC4, table);
  }
  segment(0xDA, {3, 1, 0, 2, 0x11, 3, 0x11, 0, 0x3F, 0});
  file.insert(file.end(), scan.begin(), scan.end());
  file.insert(file.end(), {0xFF, 0xD9});
  return file;
}

// The same with another size in its frame header.
std::vector<UINT8> Resized(std::vector<UINT8> jpeg, UINT16 width, UINT16 height) {
  UINTN at = 2;
  while (jpeg[at + 1] != 0xC0) at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
  jpeg[at + 5] = static_cast<UINT8>(height >> 8);
  jpeg[at + 6] = static_cast<UINT8>(height);
  jpeg[at + 7] = static_cast<UINT8>(width >> 8);
  jpeg[at + 8] = static_cast<UINT8>(width);
  return jpeg;
}

TEST_F(JpegTest, MinimalFileAndItsBrokenForms) {
  Decoded grey = Decode(MinimalJpeg({0x00}));
  ASSERT_EQ(grey.Status, EFI_SUCCESS);
  ASSERT_EQ(grey.BltSize, 8u * 8 * 4);
  for (UINTN i = 0; i < 64; ++i) {
    ASSERT_EQ(grey.Blt[i], (EFI_GRAPHICS_OUTPUT_BLT_PIXEL{128, 128, 128, 0})) << "pixel " << i;
  }
  FreePoolAndClear(grey.Blt);

  const struct {
    const char* Name;
    std::vector<UINT8> File;
  } refused[] = {
      {"a code in no table", MinimalJpeg({0xFF, 0x00, 0xFF, 0x00})},
      {"scan data cut short", MinimalJpeg({})},
      {"a table this image never defined", MinimalJpeg({0x00}, 0x20)},
      {"2^30 pixels or more", Resized(MinimalJpeg({0x00}), 0x8000, 0x8000)},
  };
  for (const auto& file : refused) {
    SCOPED_TRACE(file.Name);
    Decoded ours = Decode(file.File);
    EXPECT_EQ(ours.Status, EFI_UNSUPPORTED);
    FreePoolAndClear(ours.Blt);
  }
}

TEST_F(JpegTest, RefusesAnOverfullHuffmanTable) {
  const auto jpeg = Encode(MakePicture(32, 32, 2), "");
  UINTN dht = 2;
  while (jpeg[dht + 1] != 0xC4) dht += 2 + (jpeg[dht + 2] << 8 | jpeg[dht + 3]);
  // Three codes of one bit cannot exist.
  auto overfull = jpeg;
  overfull[dht + 5] = 3;
  overfull[dht + 6] -= 3;
  Decoded ours = Decode(overfull);
  EXPECT_EQ(ours.Status, EFI_UNSUPPORTED);
  FreePoolAndClear(ours.Blt);
}

}  // namespace
