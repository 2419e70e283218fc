// The graphics side of the POST screen: placing logos, the progress bar, the boot-graphics table that
// tells the operating system where the logo is, and saving and clearing the whole screen.
#pragma once

#include "support/pool.h"
#include "uefi/console.h"
#include "uefi/services.h"

// Placements, in the order of the OEM badging display attributes. Other values place at (x, y).
enum IMAGE_ALIGNMENT : UINT32 {
  IMAGE_ALIGN_LEFT_TOP = 0,
  IMAGE_ALIGN_CENTER_TOP = 1,
  IMAGE_ALIGN_RIGHT_TOP = 2,
  IMAGE_ALIGN_RIGHT_CENTER = 3,
  IMAGE_ALIGN_RIGHT_BOTTOM = 4,
  IMAGE_ALIGN_CENTER_BOTTOM = 5,
  IMAGE_ALIGN_LEFT_BOTTOM = 6,
  IMAGE_ALIGN_LEFT_CENTER = 7,
  IMAGE_ALIGN_CENTER = 8,
};

// What was drawn while tracking; right and bottom exclusive.
struct DRAWN_AREA {
  UINT64 Left;
  UINT64 Top;
  UINT64 Right;
  UINT64 Bottom;
};
extern constinit DRAWN_AREA DrawnArea;
// 0 off; 1 the next draw starts the area; above 1 each draw widens it (and counts one up).
extern constinit UINT8 DrawnAreaTracking;

// The resolution when the last image was drawn.
extern constinit UINT64 LogoResolutionWidth;
extern constinit UINT64 LogoResolutionHeight;

struct PROGRESS_BAR {
  UINT64 X;
  UINT64 Y;
  UINT64 Width;
  UINT64 Height;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* Background;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* Frame;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* Bar;
  UINT64 Step;
  UINT64 Position;
  UINT8 Shown;
  UINT8 Active;  // set up by the POST services
};
extern constinit PROGRESS_BAR* ProgressBar;

// ACPI boot graphics resource table, 5.0 layout.
struct [[gnu::packed]] BGRT_TABLE {
  EFI_ACPI_DESCRIPTION_HEADER Header;
  UINT16 Version;
  UINT8 Status;  // BGRT_STATUS_DISPLAYED: the image is on the screen
  UINT8 ImageType;
  UINT64 ImageAddress;
  UINT32 ImageOffsetX;
  UINT32 ImageOffsetY;
};
static_assert(sizeof(BGRT_TABLE) == 56);
inline constexpr UINT8 BGRT_STATUS_DISPLAYED = 0x01;

extern constinit BGRT_TABLE* BgrtTable;
extern constinit UINTN BgrtTableKey;

void ClearGraphicsScreen();
void SaveGraphicsScreen();
void RestoreGraphicsScreen();

// Sets the graphics mode nearest to the size.
EFI_STATUS SetNearestGraphicsMode(UINT64 width, UINT64 height);

// Decodes a BMP or JPEG image and places it on the screen. *width and *height receive its size.
EFI_STATUS DrawImage(ByteView image, UINT32 alignment, UINT64 x, UINT64 y, bool allowModeChange,
                     UINT64* width, UINT64* height);

// Places `width` x `height` pixels, of rows `rowPixels` long, by the alignment, clipped to the screen.
void BltImageAligned(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels, UINT32 alignment, UINT64 width,
                     UINT64 height, UINT64 x, UINT64 y, UINT64 rowPixels);

// Without `extend`, reads the drawn area as origin and size; with it, widens the area by that rectangle.
void GetDrawnArea(UINT64* x, UINT64* y, UINT64* width, UINT64* height, bool extend);

// The drawn area of the screen as a 24-bit BMP file; empty without graphics or memory.
PoolBuffer CaptureDrawnArea();

// Only in quiet boot.
void FillGraphicsRectangle(UINT64 x, UINT64 y, UINT64 width, UINT64 height,
                           const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& pixel);

void AdvanceProgressBar();

PoolPtr<BGRT_TABLE> BuildBgrtTable(UINT64 imageAddress, UINT32 offsetX, UINT32 offsetY, bool notShown);
EFI_STATUS InstallBgrtTable(UINT64 imageAddress, UINT32 offsetX, UINT32 offsetY, bool notShown);
void PublishLogoBgrt();

// Something is drawn over the logo: the table no longer says that it is displayed.
void InvalidateBgrt();
void RemoveBgrt();

// The raw section of a firmware file, from the first of the volumes that has it.
EFI_STATUS ReadFvRawSection(const EFI_GUID& file, PoolBuffer& section, PoolArray<EFI_HANDLE> volumes);

// The default of the logo hook: the firmware's logo file, then every OEM badging image.
void ShowDefaultLogo();
