// The board's logo, given to the driver through the OEM badging protocol: a lit doorway and the word
// FOYER, drawn here pixel by pixel into a 24-bit BMP file.
#include <array>

#include "board/board.h"
#include "support/bytes.h"
#include "support/pool.h"
#include "support/protocol.h"
#include "uefi/console.h"
#include "uefi/oem/badging.h"

namespace {

constexpr UINT32 LOGO_WIDTH = 384;
constexpr UINT32 LOGO_HEIGHT = 144;
constexpr UINT32 ROW_BYTES = LOGO_WIDTH * 3;  // already a multiple of four
constexpr UINT32 HEADERS_SIZE = 54;
constexpr UINT32 FILE_SIZE = HEADERS_SIZE + ROW_BYTES * LOGO_HEIGHT;

struct COLOUR {
  UINT8 Red, Green, Blue;
};
constexpr COLOUR BACKGROUND = {0, 0, 0};
constexpr COLOUR DOOR_FRAME = {255, 176, 64};
constexpr COLOUR DOOR_OPENING = {20, 60, 70};
constexpr COLOUR LETTERS = {235, 235, 235};

// Five by seven letters, the top row first, bit 4 the leftmost pixel.
using GLYPH = std::array<UINT8, 7>;
constexpr std::array<GLYPH, 5> WORD = {{
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},  // F
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // O
    {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04},  // Y
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},  // E
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},  // R
}};
constexpr INT32 LETTER_SCALE = 8;
constexpr INT32 WORD_LEFT = 128;
constexpr INT32 WORD_TOP = 44;

// An arch: a rectangle whose top is a half circle as wide as the rectangle.
struct ARCH {
  INT32 Left, Right, Top, Bottom;

  bool Contains(INT32 x, INT32 y) const {
    if (x < Left || x >= Right || y >= Bottom) return false;
    const INT32 radius = (Right - Left) / 2;
    const INT32 centreX = Left + radius, centreY = Top + radius;
    if (y >= centreY) return true;
    const INT32 dx = x - centreX, dy = y - centreY;
    return dx * dx + dy * dy <= radius * radius;
  }
};
constexpr ARCH FRAME_ARCH = {24, 104, 16, 136};
constexpr ARCH OPENING_ARCH = {40, 88, 40, 136};

bool InWord(INT32 x, INT32 y) {
  const INT32 column = (x - WORD_LEFT) / LETTER_SCALE, row = (y - WORD_TOP) / LETTER_SCALE;
  if (x < WORD_LEFT || y < WORD_TOP || row >= 7) return false;
  const INT32 letter = column / 6, within = column % 6;  // five columns and a space
  if (letter >= static_cast<INT32>(WORD.size()) || within == 5) return false;
  return (WORD[letter][row] >> (4 - within)) & 1;
}

COLOUR PixelAt(INT32 x, INT32 y) {
  if (OPENING_ARCH.Contains(x, y)) return DOOR_OPENING;
  if (FRAME_ARCH.Contains(x, y)) return DOOR_FRAME;
  if (InWord(x, y)) return LETTERS;
  return BACKGROUND;
}

// A new pool block of the logo file, for the caller to free.
UINT8* DrawLogo() {
  auto* file = static_cast<UINT8*>(AllocateClearedPool(FILE_SIZE));
  if (!file) return nullptr;
  const MutableBytes bytes(file, FILE_SIZE);
  file[0] = 'B';
  file[1] = 'M';
  StoreAt(bytes, 2, FILE_SIZE);
  StoreAt(bytes, 10, HEADERS_SIZE);
  StoreAt(bytes, 14, UINT32{40});
  StoreAt(bytes, 18, LOGO_WIDTH);
  StoreAt(bytes, 22, LOGO_HEIGHT);
  StoreAt(bytes, 26, UINT16{1});
  StoreAt(bytes, 28, UINT16{24});
  StoreAt(bytes, 34, ROW_BYTES * LOGO_HEIGHT);
  for (UINT32 y = 0; y < LOGO_HEIGHT; ++y) {
    UINT8* row = file + HEADERS_SIZE + (LOGO_HEIGHT - 1 - y) * ROW_BYTES;  // bottom-up
    for (UINT32 x = 0; x < LOGO_WIDTH; ++x) {
      const COLOUR colour = PixelAt(static_cast<INT32>(x), static_cast<INT32>(y));
      row[3 * x] = colour.Blue;
      row[3 * x + 1] = colour.Green;
      row[3 * x + 2] = colour.Red;
    }
  }
  return file;
}

// One image, instance 0, centred on the screen.
EFI_STATUS GetImage(EFI_OEM_BADGING_PROTOCOL*, UINT32* instance, EFI_BADGING_FORMAT* format, UINT8** image,
                    UINTN* imageSize, EFI_BADGING_DISPLAY_ATTRIBUTE* attribute, UINTN* x, UINTN* y) {
  if (!instance || !format || !image || !imageSize || !attribute || !x || !y) return EFI_INVALID_PARAMETER;
  if (*instance != 0) return EFI_NOT_FOUND;
  *image = DrawLogo();
  if (!*image) return EFI_OUT_OF_RESOURCES;
  *imageSize = FILE_SIZE;
  *format = EfiBadgingFormatBMP;
  *attribute = EfiBadgingDisplayAttributeCenter;
  *x = 0;
  *y = 0;
  ++*instance;
  return EFI_SUCCESS;
}

constinit EFI_OEM_BADGING_PROTOCOL Badging = {GetImage};

}  // namespace

EFI_STATUS InstallLogo() { return InstallProtocol(Badging); }
