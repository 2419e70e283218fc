#include "screen/bmp.h"

#include <optional>

#include "support/pool.h"

namespace {

// The fields read, at their offsets in the file. The palette is taken from behind a 40-byte information
// header, whatever size that header gives for itself.
struct [[gnu::packed]] BMP_FILE_HEADER {
  CHAR8 Signature[2];  // "BM"
  UINT32 FileSize;
  UINT32 Reserved;
  UINT32 PixelOffset;
  UINT32 HeaderSize;
  UINT32 Width;
  UINT32 Height;  // rows are always bottom-up
  UINT16 Planes;
  UINT16 BitsPerPixel;
  UINT32 Compression;
};
static_assert(sizeof(BMP_FILE_HEADER) == 34);

constexpr UINTN BMP_PALETTE_OFFSET = 54;
constexpr UINT64 MAX_PIXELS = UINT64{1} << 30;

// Bytes of one row before its padding, or nothing for a depth that is not read.
std::optional<UINT64> RowBytes(UINT16 bitsPerPixel, UINT64 width) {
  switch (bitsPerPixel) {
    case 1: return (width + 7) / 8;
    case 4: return (width + 1) / 2;
    case 8: return width;
    case 24: return width * 3;
    case 32: return width * 4;
    default: return std::nullopt;
  }
}

// A palette entry, or nothing when it lies beyond the file.
std::optional<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> PaletteColour(ByteView image, UINT8 index) {
  const auto entry = image.Slice(BMP_PALETTE_OFFSET + UINTN{index} * 4, 3);
  if (!entry) return std::nullopt;
  return EFI_GRAPHICS_OUTPUT_BLT_PIXEL{entry->data()[0], entry->data()[1], entry->data()[2], 0};
}

// One row of the file into one row of the picture. The reserved byte of each pixel is left alone.
bool DecodeRow(ByteView image, ByteView row, UINT16 bitsPerPixel, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* out,
               UINT64 width) {
  const UINT8* bytes = row.data();
  for (UINT64 x = 0; x < width; ++x) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL& pixel = out[x];
    if (bitsPerPixel >= 24) {
      const UINT8* source = bytes + x * (bitsPerPixel / 8);
      pixel.Blue = source[0];
      pixel.Green = source[1];
      pixel.Red = source[2];
      continue;
    }
    UINT8 index = 0;
    switch (bitsPerPixel) {
      case 1: index = (bytes[x / 8] >> (7 - x % 8)) & 1; break;
      case 4: index = x % 2 == 0 ? bytes[x / 2] >> 4 : bytes[x / 2] & 0x0F; break;
      default: index = bytes[x]; break;
    }
    const auto colour = PaletteColour(image, index);
    if (!colour) return false;
    pixel.Blue = colour->Blue;
    pixel.Green = colour->Green;
    pixel.Red = colour->Red;
  }
  return true;
}

}  // namespace

EFI_STATUS DecodeBmpToBlt(ByteView image, EFI_GRAPHICS_OUTPUT_BLT_PIXEL** blt, UINT64* bltSize,
                          UINT64* height, UINT64* width) {
  const auto* header = image.As<BMP_FILE_HEADER>();
  if (!header || header->Signature[0] != 'B' || header->Signature[1] != 'M' || header->Compression != 0) {
    return EFI_UNSUPPORTED;
  }
  const UINT64 pixelWidth = header->Width;
  const UINT64 pixelHeight = header->Height;
  if (pixelWidth * pixelHeight >= MAX_PIXELS) return EFI_UNSUPPORTED;
  // The rows must lie in the file before room is made for them, so a short file cannot claim gigabytes.
  const auto rowBytes = RowBytes(header->BitsPerPixel, pixelWidth);
  const UINT64 stride = rowBytes ? (*rowBytes + 3) & ~UINT64{3} : 0;
  if (pixelWidth != 0 && pixelHeight != 0 &&
      (!rowBytes || !image.Holds(header->PixelOffset + (pixelHeight - 1) * stride, *rowBytes))) {
    return EFI_UNSUPPORTED;
  }

  const UINT64 size = pixelWidth * pixelHeight * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  if (!*blt) {
    *bltSize = size;
    *blt = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(AllocateBootPool(size));
    if (!*blt) return EFI_OUT_OF_RESOURCES;
  } else if (*bltSize < size) {
    *bltSize = size;
    return EFI_BUFFER_TOO_SMALL;
  }
  *width = pixelWidth;
  *height = pixelHeight;
  if (pixelWidth == 0 || pixelHeight == 0) return EFI_SUCCESS;
  for (UINT64 fileRow = 0; fileRow < pixelHeight; ++fileRow) {
    // The last row needs no padding behind it.
    const auto row = image.Slice(header->PixelOffset + fileRow * stride, *rowBytes);
    if (!row) return EFI_UNSUPPORTED;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* out = *blt + (pixelHeight - 1 - fileRow) * pixelWidth;
    if (!DecodeRow(image, *row, header->BitsPerPixel, out, pixelWidth)) return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}
