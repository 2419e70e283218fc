#include "screen/graphics.h"

#include <cstring>

#include "config/acpi.h"
#include "screen/bmp.h"
#include "screen/console.h"
#include "screen/jpeg.h"
#include "support/protocol.h"
#include "uefi/media.h"
#include "uefi/oem/badging.h"

constinit DRAWN_AREA DrawnArea = {};
constinit UINT8 DrawnAreaTracking = 0;
constinit UINT64 LogoResolutionWidth = 0;
constinit UINT64 LogoResolutionHeight = 0;
constinit BGRT_TABLE* BgrtTable = nullptr;
constinit UINTN BgrtTableKey = 0;

namespace {

constinit PROGRESS_BAR TheProgressBar = {};
constinit PoolArray<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> SavedGraphicsScreen;

// The firmware's own logo file.
constexpr EFI_GUID DEFAULT_LOGO_FILE_GUID = "7BB28B99-61BB-11D5-9A5D-0090273FC14D"_guid;

constexpr UINT32 BGRT_SIGNATURE = Signature32("BGRT");
constexpr UINT32 BGRT_OEM_REVISION = 0x01072009;
constexpr UINT32 BGRT_CREATOR_ID = Signature32("ZOR ");
constexpr UINT32 BGRT_CREATOR_REVISION = 0x00010013;
constexpr UINT8 BGRT_IMAGE_BITMAP = 0;

constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL BLACK_PIXEL = {0, 0, 0, 0};

struct RESOLUTION {
  UINT64 Horizontal;
  UINT64 Vertical;
};

RESOLUTION CurrentResolution() {
  if (!GraphicsOutput || !GraphicsOutput->Mode || !GraphicsOutput->Mode->Info) return {0, 0};
  return {GraphicsOutput->Mode->Info->HorizontalResolution, GraphicsOutput->Mode->Info->VerticalResolution};
}

void FillVideo(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& pixel, UINT64 x, UINT64 y, UINT64 width, UINT64 height) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL fill = pixel;
  GraphicsOutput->Blt(GraphicsOutput, &fill, EfiBltVideoFill, 0, 0, x, y, width, height, 0);
}

// Widens the drawn area by a rectangle, while tracking is on.
void TrackDrawnRectangle(UINT64 x, UINT64 y, UINT64 width, UINT64 height) {
  if (DrawnAreaTracking == 0) return;
  const DRAWN_AREA drawn = {x, y, x + width, y + height};
  if (DrawnAreaTracking == 1) {
    DrawnArea = drawn;
  } else {
    DrawnArea = {std::min(DrawnArea.Left, drawn.Left), std::min(DrawnArea.Top, drawn.Top),
                 std::max(DrawnArea.Right, drawn.Right), std::max(DrawnArea.Bottom, drawn.Bottom)};
  }
  // It stops counting rather than wrap round to "off".
  if (DrawnAreaTracking != 0xFF) ++DrawnAreaTracking;
}

UINT8 AcpiChecksum(ByteView bytes) {
  UINT8 sum = 0;
  for (UINT8 byte : bytes) sum = static_cast<UINT8>(sum + byte);
  return static_cast<UINT8>(-sum);
}

// The origin of an image of the size by the alignment, on a screen of the resolution. May be negative.
struct ORIGIN {
  INT64 X;
  INT64 Y;
};

ORIGIN AlignImage(UINT32 alignment, INT64 width, INT64 height, INT64 x, INT64 y, INT64 hres, INT64 vres) {
  switch (alignment) {
    case IMAGE_ALIGN_LEFT_TOP: return {x, y};
    case IMAGE_ALIGN_CENTER_TOP: return {(hres - width) / 2, y};
    case IMAGE_ALIGN_RIGHT_TOP: return {hres - width - x, y};
    case IMAGE_ALIGN_RIGHT_CENTER: return {hres - width - x, (vres - height) / 2};
    case IMAGE_ALIGN_RIGHT_BOTTOM: return {hres - width - x, vres - height - y};
    case IMAGE_ALIGN_CENTER_BOTTOM: return {(hres - width) / 2, vres - height - y};
    case IMAGE_ALIGN_LEFT_BOTTOM: return {x, vres - height - y};
    case IMAGE_ALIGN_LEFT_CENTER: return {x, (vres - height) / 2};
    case IMAGE_ALIGN_CENTER:
      // A small logo's centre sits at 38.2 % of the height.
      if (width <= hres * 40 / 100 && height <= vres * 40 / 100) {
        return {(hres - width) / 2, vres * 382 / 1000 - height / 2};
      }
      return {(hres - width) / 2, (vres - height) / 2};
    default: return {x, y};
  }
}

}  // namespace

constinit PROGRESS_BAR* ProgressBar = &TheProgressBar;

void ClearGraphicsScreen() {
  if (!GraphicsOutput) return;
  const RESOLUTION screen = CurrentResolution();
  FillVideo(BLACK_PIXEL, 0, 0, screen.Horizontal, screen.Vertical);
}

void SaveGraphicsScreen() {
  const RESOLUTION screen = CurrentResolution();
  SavedGraphicsScreen = PoolArray<EFI_GRAPHICS_OUTPUT_BLT_PIXEL>::Zeroed(screen.Horizontal * screen.Vertical);
  if (!SavedGraphicsScreen || !GraphicsOutput) return;
  GraphicsOutput->Blt(GraphicsOutput, SavedGraphicsScreen.data(), EfiBltVideoToBltBuffer, 0, 0, 0, 0,
                      screen.Horizontal, screen.Vertical, 0);
}

void RestoreGraphicsScreen() {
  if (!SavedGraphicsScreen) return;
  if (GraphicsOutput) {
    const RESOLUTION screen = CurrentResolution();
    // The mode may have changed since: only what the saved pixels cover goes back.
    if (SavedGraphicsScreen.size() >= screen.Horizontal * screen.Vertical) {
      GraphicsOutput->Blt(GraphicsOutput, SavedGraphicsScreen.data(), EfiBltBufferToVideo, 0, 0, 0, 0,
                          screen.Horizontal, screen.Vertical, 0);
    }
  }
  SavedGraphicsScreen.Reset();
}

EFI_STATUS SetNearestGraphicsMode(UINT64 width, UINT64 height) {
  if (!GraphicsOutput) return EFI_UNSUPPORTED;
  UINT32 best = 0;
  std::optional<UINT64> bestDistance;
  for (UINT32 mode = 0; GraphicsOutput->Mode && mode < GraphicsOutput->Mode->MaxMode; ++mode) {
    UINTN infoSize = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
    if (EFI_ERROR(GraphicsOutput->QueryMode(GraphicsOutput, mode, &infoSize, &info)) || !info) continue;
    const auto distance = [](UINT64 a, UINT64 b) { return a > b ? a - b : b - a; };
    const UINT64 total =
        distance(info->HorizontalResolution, width) + distance(info->VerticalResolution, height);
    FreeBootPool(info);
    // A later mode wins a tie.
    if (!bestDistance || total <= *bestDistance) {
      bestDistance = total;
      best = mode;
    }
  }
  GraphicsOutput->SetMode(GraphicsOutput, best);
  return EFI_SUCCESS;
}

EFI_STATUS DrawImage(ByteView image, UINT32 alignment, UINT64 x, UINT64 y, bool allowModeChange,
                     UINT64* width, UINT64* height) {
  *width = 0;
  *height = 0;
  SelectGraphicsOutput();
  if (!GraphicsOutput) return EFI_UNSUPPORTED;

  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels = nullptr;
  EFI_STATUS status;
  if (image.size() >= 2 && image.data()[0] == 'B' && image.data()[1] == 'M') {
    UINT64 size = 0;
    status = DecodeBmpToBlt(image, &pixels, &size, height, width);
  } else {
    UINT32 size = 0, jpegHeight = 0, jpegWidth = 0;
    status = DecodeJpegImage(image, &pixels, &size, &jpegHeight, &jpegWidth);
    *width = jpegWidth;
    *height = jpegHeight;
  }
  auto owned = PoolArray<EFI_GRAPHICS_OUTPUT_BLT_PIXEL>::Adopt(pixels, *width * *height);
  if (EFI_ERROR(status)) return status;

  RESOLUTION screen = CurrentResolution();
  if (allowModeChange && (*width > screen.Horizontal || *height > screen.Vertical)) {
    SetNearestGraphicsMode(*width, *height);
    screen = CurrentResolution();
  }
  LogoResolutionWidth = screen.Horizontal;
  LogoResolutionHeight = screen.Vertical;
  BltImageAligned(owned.data(), alignment, *width, *height, x, y, *width);
  return EFI_SUCCESS;
}

void BltImageAligned(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels, UINT32 alignment, UINT64 width,
                     UINT64 height, UINT64 x, UINT64 y, UINT64 rowPixels) {
  if (!GraphicsOutput || !pixels) return;
  const RESOLUTION screen = CurrentResolution();
  const auto hres = static_cast<INT64>(screen.Horizontal);
  const auto vres = static_cast<INT64>(screen.Vertical);
  auto drawnWidth = static_cast<INT64>(width);
  auto drawnHeight = static_cast<INT64>(height);
  ORIGIN origin = AlignImage(alignment, drawnWidth, drawnHeight, static_cast<INT64>(x), static_cast<INT64>(y),
                             hres, vres);

  // Whatever lies left of or above the screen is not drawn, nor what passes its right or bottom edge.
  INT64 sourceX = 0, sourceY = 0;
  if (origin.X < 0) {
    sourceX = -origin.X;
    drawnWidth += origin.X;
    origin.X = 0;
  }
  if (origin.Y < 0) {
    sourceY = -origin.Y;
    drawnHeight += origin.Y;
    origin.Y = 0;
  }
  drawnWidth = std::min(drawnWidth, hres - origin.X);
  drawnHeight = std::min(drawnHeight, vres - origin.Y);
  if (drawnWidth <= 0 || drawnHeight <= 0) return;  // wholly off the screen

  GraphicsOutput->Blt(GraphicsOutput, const_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(pixels), EfiBltBufferToVideo,
                      static_cast<UINTN>(sourceX), static_cast<UINTN>(sourceY), static_cast<UINTN>(origin.X),
                      static_cast<UINTN>(origin.Y), static_cast<UINTN>(drawnWidth),
                      static_cast<UINTN>(drawnHeight), rowPixels * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  TrackDrawnRectangle(static_cast<UINT64>(origin.X), static_cast<UINT64>(origin.Y),
                      static_cast<UINT64>(drawnWidth), static_cast<UINT64>(drawnHeight));
}

void GetDrawnArea(UINT64* x, UINT64* y, UINT64* width, UINT64* height, bool extend) {
  if (extend) return TrackDrawnRectangle(*x, *y, *width, *height);
  *x = DrawnArea.Left;
  *y = DrawnArea.Top;
  *width = DrawnArea.Right - DrawnArea.Left;
  *height = DrawnArea.Bottom - DrawnArea.Top;
}

PoolBuffer CaptureDrawnArea() {
  UINT64 x, y, width, height;
  GetDrawnArea(&x, &y, &width, &height, false);
  if (!GraphicsOutput) return {};
  auto pixels = PoolArray<EFI_GRAPHICS_OUTPUT_BLT_PIXEL>::Zeroed(width * height);
  if (!pixels || EFI_ERROR(GraphicsOutput->Blt(GraphicsOutput, pixels.data(), EfiBltVideoToBltBuffer, x, y, 0,
                                               0, width, height, 0))) {
    return {};
  }

  // Rows of three bytes a pixel, padded to a multiple of four; bottom row first.
  const UINT64 rowBytes = 3 * width + width % 4;
  const UINT64 imageSize = rowBytes * height;
  constexpr UINT32 HEADERS_SIZE = 54;
  auto file = PoolBuffer::Zeroed(imageSize + HEADERS_SIZE);
  if (!file) return {};
  const MutableBytes bytes(file.data(), file.size());
  file[0] = 'B';
  file[1] = 'M';
  StoreAt(bytes, 2, static_cast<UINT32>(imageSize + HEADERS_SIZE));
  StoreAt(bytes, 10, HEADERS_SIZE);
  StoreAt(bytes, 14, UINT32{40});
  StoreAt(bytes, 18, static_cast<UINT32>(width));
  StoreAt(bytes, 22, static_cast<UINT32>(height));
  StoreAt(bytes, 26, UINT16{1});
  StoreAt(bytes, 28, UINT16{24});
  StoreAt(bytes, 34, static_cast<UINT32>(imageSize));
  for (UINT64 row = 0; row < height; ++row) {
    UINT8* out = file.data() + HEADERS_SIZE + (height - 1 - row) * rowBytes;
    for (UINT64 column = 0; column < width; ++column) {
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& pixel = pixels[row * width + column];
      *out++ = pixel.Blue;
      *out++ = pixel.Green;
      *out++ = pixel.Red;
    }
  }
  return file;
}

void FillGraphicsRectangle(UINT64 x, UINT64 y, UINT64 width, UINT64 height,
                           const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& pixel) {
  if (QuietBoot && GraphicsOutput) FillVideo(pixel, x, y, width, height);
}

void AdvanceProgressBar() {
  PROGRESS_BAR& bar = *ProgressBar;
  bar.Position += bar.Step;
  if (!bar.Shown || bar.Position > bar.Width || !GraphicsOutput) return;
  if (!bar.Background || !bar.Bar || !bar.Frame) return;
  FillVideo(*bar.Background, bar.X, bar.Y, bar.Width, bar.Height);
  FillVideo(*bar.Bar, bar.X, bar.Y, bar.Position, bar.Height);
  constexpr UINT64 FRAME = 2;
  FillVideo(*bar.Frame, bar.X, bar.Y, bar.Width, FRAME);
  FillVideo(*bar.Frame, bar.X, bar.Y + bar.Height - FRAME, bar.Width, FRAME);
  FillVideo(*bar.Frame, bar.X, bar.Y, FRAME, bar.Height);
  FillVideo(*bar.Frame, bar.X + bar.Width - FRAME, bar.Y, FRAME, bar.Height);
}

PoolPtr<BGRT_TABLE> BuildBgrtTable(UINT64 imageAddress, UINT32 offsetX, UINT32 offsetY, bool notShown) {
  auto table = MakePool<BGRT_TABLE>();
  if (!table) return table;
  EFI_ACPI_DESCRIPTION_HEADER& header = table->Header;
  header.Signature = BGRT_SIGNATURE;
  header.Length = sizeof(BGRT_TABLE);
  header.Revision = 1;
  std::memcpy(header.OemId, BGRT_OEM_ID, sizeof(header.OemId));
  std::memcpy(&header.OemTableId, BGRT_OEM_TABLE_ID, sizeof(header.OemTableId));
  header.OemRevision = BGRT_OEM_REVISION;
  header.CreatorId = BGRT_CREATOR_ID;
  header.CreatorRevision = BGRT_CREATOR_REVISION;
  table->Version = 1;
  table->Status = notShown ? 0 : BGRT_STATUS_DISPLAYED;
  table->ImageType = BGRT_IMAGE_BITMAP;
  table->ImageAddress = imageAddress;
  table->ImageOffsetX = offsetX;
  table->ImageOffsetY = offsetY;
  header.Checksum = AcpiChecksum(BytesOf(*table));
  return table;
}

EFI_STATUS InstallBgrtTable(UINT64 imageAddress, UINT32 offsetX, UINT32 offsetY, bool notShown) {
  auto* acpi = Locate<EFI_ACPI_TABLE_PROTOCOL>();
  if (!acpi) return EFI_NOT_FOUND;
  auto table = BuildBgrtTable(imageAddress, offsetX, offsetY, notShown);
  if (!table) return EFI_OUT_OF_RESOURCES;
  TRY(acpi->InstallAcpiTable(acpi, table.get(), sizeof(BGRT_TABLE), &BgrtTableKey));
  BgrtTable = table.release();
  return EFI_SUCCESS;
}

void PublishLogoBgrt() {
  PoolBuffer bitmap = CaptureDrawnArea();
  if (!bitmap) return;
  // The table points at the bitmap, which lives as long as the table.
  if (!EFI_ERROR(InstallBgrtTable(reinterpret_cast<UINTN>(bitmap.data()), static_cast<UINT32>(DrawnArea.Left),
                                  static_cast<UINT32>(DrawnArea.Top), false))) {
    bitmap.Release();
  }
}

void InvalidateBgrt() {
  if (!BgrtTable) return;
  if (BgrtTable->Status & BGRT_STATUS_DISPLAYED) {
    // Clearing the bit lowers the byte sum by one; the checksum makes up for it.
    BgrtTable->Status = 0;
    BgrtTable->Header.Checksum = static_cast<UINT8>(BgrtTable->Header.Checksum + 1);
  }
  auto* acpi = Locate<EFI_ACPI_TABLE_PROTOCOL>();
  if (!acpi || EFI_ERROR(acpi->UninstallAcpiTable(acpi, BgrtTableKey))) return;
  BgrtTableKey = 0;
  acpi->InstallAcpiTable(acpi, BgrtTable, sizeof(BGRT_TABLE), &BgrtTableKey);
}

void RemoveBgrt() {
  if (!BgrtTable) return;
  auto* acpi = Locate<EFI_ACPI_TABLE_PROTOCOL>();
  if (!acpi || EFI_ERROR(acpi->UninstallAcpiTable(acpi, BgrtTableKey))) return;
  FreeBootPool(reinterpret_cast<const void*>(static_cast<UINTN>(BgrtTable->ImageAddress)));
  FreePoolAndClear(BgrtTable);
}

EFI_STATUS ReadFvRawSection(const EFI_GUID& file, PoolBuffer& section, PoolArray<EFI_HANDLE> volumes) {
  for (EFI_HANDLE volume : volumes) {
    auto* fv = ProtocolOn<EFI_FIRMWARE_VOLUME2_PROTOCOL>(volume);
    if (!fv) continue;
    void* buffer = nullptr;
    UINTN size = 0;
    UINT32 authentication = 0;
    const EFI_STATUS status = fv->ReadSection(fv, &file, EFI_SECTION_RAW, 0, &buffer, &size, &authentication);
    if (!EFI_ERROR(status)) {
      section = PoolBuffer::Adopt(static_cast<UINT8*>(buffer), size);
      return EFI_SUCCESS;
    }
    if (status == EFI_BUFFER_TOO_SMALL) return status;
  }
  return EFI_NOT_FOUND;
}

void ShowDefaultLogo() {
  DrawnAreaTracking = 1;
  UINT64 width = 0, height = 0;
  PoolBuffer logo;
  if (!EFI_ERROR(
          ReadFvRawSection(DEFAULT_LOGO_FILE_GUID, logo, HandlesWith<EFI_FIRMWARE_VOLUME2_PROTOCOL>()))) {
    DrawImage(logo, IMAGE_ALIGN_CENTER, 0, 0, true, &width, &height);
  }

  for (EFI_HANDLE handle : HandlesWith<EFI_OEM_BADGING_PROTOCOL>()) {
    auto* badging = ProtocolOn<EFI_OEM_BADGING_PROTOCOL>(handle);
    if (!badging) continue;
    for (UINT32 instance = 0;;) {
      const UINT32 asked = instance;
      EFI_BADGING_FORMAT format{};
      UINT8* image = nullptr;
      UINTN imageSize = 0;
      EFI_BADGING_DISPLAY_ATTRIBUTE attribute{};
      UINTN x = 0, y = 0;
      if (EFI_ERROR(badging->GetImage(badging, &instance, &format, &image, &imageSize, &attribute, &x, &y)))
        break;
      const PoolBuffer owned = PoolBuffer::Adopt(image, imageSize);
      DrawImage(owned, attribute, x, y, false, &width, &height);
      if (instance == asked) break;  // it would give the same image for ever
    }
  }

  const bool drawn = DrawnAreaTracking > 1;
  DrawnAreaTracking = 0;
  if (drawn) PublishLogoBgrt();
}
