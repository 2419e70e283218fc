// The console: text input and output, graphics output, console control and pointers.
#pragma once

#include "uefi/system_table.h"

// Text input

enum EFI_SCAN_CODE : UINT16 {
  SCAN_NULL = 0x00,
  SCAN_UP = 0x01,
  SCAN_DOWN = 0x02,
  SCAN_RIGHT = 0x03,
  SCAN_LEFT = 0x04,
  SCAN_HOME = 0x05,
  SCAN_END = 0x06,
  SCAN_INSERT = 0x07,
  SCAN_DELETE = 0x08,
  SCAN_PAGE_UP = 0x09,
  SCAN_PAGE_DOWN = 0x0A,
  SCAN_F1 = 0x0B,
  SCAN_F2 = 0x0C,
  SCAN_F3 = 0x0D,
  SCAN_F4 = 0x0E,
  SCAN_F5 = 0x0F,
  SCAN_F6 = 0x10,
  SCAN_F7 = 0x11,
  SCAN_F8 = 0x12,
  SCAN_F9 = 0x13,
  SCAN_F10 = 0x14,
  SCAN_ESC = 0x17,
  SCAN_F11 = 0x15,
  SCAN_F12 = 0x16,
  SCAN_PAUSE = 0x48,
};

inline constexpr CHAR16 CHAR_NULL = 0x0000;
inline constexpr CHAR16 CHAR_BACKSPACE = 0x0008;
inline constexpr CHAR16 CHAR_TAB = 0x0009;
inline constexpr CHAR16 CHAR_LINEFEED = 0x000A;
inline constexpr CHAR16 CHAR_CARRIAGE_RETURN = 0x000D;

struct EFI_INPUT_KEY {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
};
static_assert(sizeof(EFI_INPUT_KEY) == 4);

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
  static constexpr EFI_GUID Guid = "387477C1-69C7-11D2-8E39-00A0C969723B"_guid;

  EFI_STATUS (*Reset)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, BOOLEAN extendedVerification);
  EFI_STATUS (*ReadKeyStroke)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, EFI_INPUT_KEY* key);
  EFI_EVENT WaitForKey;
};

// KeyShiftState: valid only with EFI_SHIFT_STATE_VALID set.
inline constexpr UINT32 EFI_SHIFT_STATE_VALID = 0x80000000;
inline constexpr UINT32 EFI_RIGHT_SHIFT_PRESSED = 0x00000001;
inline constexpr UINT32 EFI_LEFT_SHIFT_PRESSED = 0x00000002;
inline constexpr UINT32 EFI_RIGHT_CONTROL_PRESSED = 0x00000004;
inline constexpr UINT32 EFI_LEFT_CONTROL_PRESSED = 0x00000008;
inline constexpr UINT32 EFI_RIGHT_ALT_PRESSED = 0x00000010;
inline constexpr UINT32 EFI_LEFT_ALT_PRESSED = 0x00000020;
inline constexpr UINT32 EFI_RIGHT_LOGO_PRESSED = 0x00000040;
inline constexpr UINT32 EFI_LEFT_LOGO_PRESSED = 0x00000080;
inline constexpr UINT32 EFI_MENU_KEY_PRESSED = 0x00000100;
inline constexpr UINT32 EFI_SYS_REQ_PRESSED = 0x00000200;

// KeyToggleState: valid only with EFI_TOGGLE_STATE_VALID set.
inline constexpr UINT8 EFI_TOGGLE_STATE_VALID = 0x80;
inline constexpr UINT8 EFI_KEY_STATE_EXPOSED = 0x40;
inline constexpr UINT8 EFI_SCROLL_LOCK_ACTIVE = 0x01;
inline constexpr UINT8 EFI_NUM_LOCK_ACTIVE = 0x02;
inline constexpr UINT8 EFI_CAPS_LOCK_ACTIVE = 0x04;

struct EFI_KEY_STATE {
  UINT32 KeyShiftState;
  UINT8 KeyToggleState;
};
static_assert(sizeof(EFI_KEY_STATE) == 8);

struct EFI_KEY_DATA {
  EFI_INPUT_KEY Key;
  EFI_KEY_STATE KeyState;
};
static_assert(sizeof(EFI_KEY_DATA) == 12);

using EFI_KEY_NOTIFY_FUNCTION = EFI_STATUS (*)(EFI_KEY_DATA* key);

struct EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL {
  static constexpr EFI_GUID Guid = "DD9E7534-7762-4698-8C14-F58517A625AA"_guid;

  EFI_STATUS (*Reset)(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, BOOLEAN extendedVerification);
  EFI_STATUS (*ReadKeyStrokeEx)(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, EFI_KEY_DATA* key);
  EFI_EVENT WaitForKeyEx;
  EFI_STATUS (*SetState)(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, const UINT8* keyToggleState);
  EFI_STATUS(*RegisterKeyNotify)
  (EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, const EFI_KEY_DATA* key, EFI_KEY_NOTIFY_FUNCTION notify,
   void** handle);
  EFI_STATUS (*UnregisterKeyNotify)(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, void* handle);
};

// Text output

// Box-drawing and block characters of the console's own font.
inline constexpr CHAR16 BOXDRAW_HORIZONTAL = 0x2500;
inline constexpr CHAR16 BOXDRAW_VERTICAL = 0x2502;
inline constexpr CHAR16 BOXDRAW_DOWN_RIGHT = 0x250C;
inline constexpr CHAR16 BOXDRAW_DOWN_LEFT = 0x2510;
inline constexpr CHAR16 BOXDRAW_UP_RIGHT = 0x2514;
inline constexpr CHAR16 BOXDRAW_UP_LEFT = 0x2518;
inline constexpr CHAR16 BOXDRAW_VERTICAL_RIGHT = 0x251C;
inline constexpr CHAR16 BOXDRAW_VERTICAL_LEFT = 0x2524;
inline constexpr CHAR16 BOXDRAW_DOWN_HORIZONTAL = 0x252C;
inline constexpr CHAR16 BOXDRAW_UP_HORIZONTAL = 0x2534;
inline constexpr CHAR16 BOXDRAW_VERTICAL_HORIZONTAL = 0x253C;
inline constexpr CHAR16 BOXDRAW_DOUBLE_HORIZONTAL = 0x2550;
inline constexpr CHAR16 BOXDRAW_DOUBLE_VERTICAL = 0x2551;
inline constexpr CHAR16 BOXDRAW_DOUBLE_DOWN_RIGHT = 0x2554;
inline constexpr CHAR16 BOXDRAW_DOUBLE_DOWN_LEFT = 0x2557;
inline constexpr CHAR16 BOXDRAW_DOUBLE_UP_RIGHT = 0x255A;
inline constexpr CHAR16 BOXDRAW_DOUBLE_UP_LEFT = 0x255D;
inline constexpr CHAR16 BLOCKELEMENT_FULL_BLOCK = 0x2588;
inline constexpr CHAR16 BLOCKELEMENT_LIGHT_SHADE = 0x2591;
inline constexpr CHAR16 GEOMETRICSHAPE_UP_TRIANGLE = 0x25B2;
inline constexpr CHAR16 GEOMETRICSHAPE_RIGHT_TRIANGLE = 0x25BA;
inline constexpr CHAR16 GEOMETRICSHAPE_DOWN_TRIANGLE = 0x25BC;
inline constexpr CHAR16 GEOMETRICSHAPE_LEFT_TRIANGLE = 0x25C4;
inline constexpr CHAR16 ARROW_UP = 0x2191;
inline constexpr CHAR16 ARROW_DOWN = 0x2193;

// In a string sent to OutputString: the glyphs that follow are narrow or wide.
inline constexpr CHAR16 NARROW_CHAR = 0xFFF0;
inline constexpr CHAR16 WIDE_CHAR = 0xFFF1;

struct SIMPLE_TEXT_OUTPUT_MODE {
  INT32 MaxMode;
  INT32 Mode;
  INT32 Attribute;
  INT32 CursorColumn;
  INT32 CursorRow;
  BOOLEAN CursorVisible;
};

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
  static constexpr EFI_GUID Guid = "387477C2-69C7-11D2-8E39-00A0C969723B"_guid;

  EFI_STATUS (*Reset)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN extendedVerification);
  EFI_STATUS (*OutputString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const CHAR16* text);
  EFI_STATUS (*TestString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const CHAR16* text);
  EFI_STATUS (*QueryMode)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN mode, UINTN* columns, UINTN* rows);
  EFI_STATUS (*SetMode)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN mode);
  EFI_STATUS (*SetAttribute)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN attribute);
  EFI_STATUS (*ClearScreen)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self);
  EFI_STATUS (*SetCursorPosition)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN column, UINTN row);
  EFI_STATUS (*EnableCursor)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN visible);
  SIMPLE_TEXT_OUTPUT_MODE* Mode;
};

// Graphics output

struct EFI_GRAPHICS_OUTPUT_BLT_PIXEL {
  UINT8 Blue;
  UINT8 Green;
  UINT8 Red;
  UINT8 Reserved;

  constexpr bool operator==(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL&) const = default;
};
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL) == 4);

enum EFI_GRAPHICS_PIXEL_FORMAT : UINT32 {
  PixelRedGreenBlueReserved8BitPerColor,
  PixelBlueGreenRedReserved8BitPerColor,
  PixelBitMask,
  PixelBltOnly,
};

struct EFI_PIXEL_BITMASK {
  UINT32 RedMask;
  UINT32 GreenMask;
  UINT32 BlueMask;
  UINT32 ReservedMask;
};

struct EFI_GRAPHICS_OUTPUT_MODE_INFORMATION {
  UINT32 Version;
  UINT32 HorizontalResolution;
  UINT32 VerticalResolution;
  EFI_GRAPHICS_PIXEL_FORMAT PixelFormat;
  EFI_PIXEL_BITMASK PixelInformation;
  UINT32 PixelsPerScanLine;
};
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION) == 36);

struct EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE {
  UINT32 MaxMode;
  UINT32 Mode;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* Info;
  UINTN SizeOfInfo;
  EFI_PHYSICAL_ADDRESS FrameBufferBase;
  UINTN FrameBufferSize;
};

enum EFI_GRAPHICS_OUTPUT_BLT_OPERATION : UINT32 {
  EfiBltVideoFill,
  EfiBltVideoToBltBuffer,
  EfiBltBufferToVideo,
  EfiBltVideoToVideo,
};

struct EFI_GRAPHICS_OUTPUT_PROTOCOL {
  static constexpr EFI_GUID Guid = "9042A9DE-23DC-4A38-96FB-7ADED080516A"_guid;

  EFI_STATUS(*QueryMode)
  (EFI_GRAPHICS_OUTPUT_PROTOCOL* self, UINT32 mode, UINTN* sizeOfInfo,
   EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info);
  EFI_STATUS (*SetMode)(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, UINT32 mode);
  EFI_STATUS(*Blt)
  (EFI_GRAPHICS_OUTPUT_PROTOCOL* self, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer,
   EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, UINTN sourceX, UINTN sourceY, UINTN destinationX,
   UINTN destinationY, UINTN width, UINTN height, UINTN delta);
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE* Mode;
};

// Console control: whether the screen shows text or graphics, and whether typing reaches the console.

enum EFI_CONSOLE_CONTROL_SCREEN_MODE : UINT32 {
  EfiConsoleControlScreenText,
  EfiConsoleControlScreenGraphics,
  EfiConsoleControlScreenMaxValue,
};

struct EFI_CONSOLE_CONTROL_PROTOCOL {
  static constexpr EFI_GUID Guid = "F42F7782-012E-4C12-9956-49F94304F721"_guid;

  EFI_STATUS(*GetMode)
  (EFI_CONSOLE_CONTROL_PROTOCOL* self, EFI_CONSOLE_CONTROL_SCREEN_MODE* mode, BOOLEAN* graphicsExists,
   BOOLEAN* stdInLocked);
  EFI_STATUS (*SetMode)(EFI_CONSOLE_CONTROL_PROTOCOL* self, EFI_CONSOLE_CONTROL_SCREEN_MODE mode);
  EFI_STATUS (*LockStdIn)(EFI_CONSOLE_CONTROL_PROTOCOL* self, const CHAR16* password);
};

// Pointers

struct EFI_SIMPLE_POINTER_STATE {
  INT32 RelativeMovementX;
  INT32 RelativeMovementY;
  INT32 RelativeMovementZ;
  BOOLEAN LeftButton;
  BOOLEAN RightButton;
};

struct EFI_SIMPLE_POINTER_MODE {
  UINT64 ResolutionX;
  UINT64 ResolutionY;
  UINT64 ResolutionZ;
  BOOLEAN LeftButton;
  BOOLEAN RightButton;
};

struct EFI_SIMPLE_POINTER_PROTOCOL {
  static constexpr EFI_GUID Guid = "31878C87-0B75-11D5-9A4F-0090273FC14D"_guid;

  EFI_STATUS (*Reset)(EFI_SIMPLE_POINTER_PROTOCOL* self, BOOLEAN extendedVerification);
  EFI_STATUS (*GetState)(EFI_SIMPLE_POINTER_PROTOCOL* self, EFI_SIMPLE_POINTER_STATE* state);
  EFI_EVENT WaitForInput;
  EFI_SIMPLE_POINTER_MODE* Mode;
};
