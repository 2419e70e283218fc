// The Human Interface Infrastructure: package lists, strings, fonts, configuration and the form browser.
// IFR opcodes are in uefi/ifr.h.
#pragma once

#include "uefi/console.h"

struct EFI_DEVICE_PATH;

using EFI_STRING = CHAR16*;
using EFI_QUESTION_ID = UINT16;
using EFI_FORM_ID = UINT16;
using EFI_DEFAULT_ID = UINT16;
using EFI_ANIMATION_ID = UINT16;
using EFI_IMAGE_ID = UINT16;

// Packages

struct [[gnu::packed]] EFI_HII_PACKAGE_LIST_HEADER {
  EFI_GUID PackageListGuid;
  UINT32 PackageLength;  // the header included
};
static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) == 20);

enum EFI_HII_PACKAGE_TYPE : UINT8 {
  EFI_HII_PACKAGE_TYPE_ALL = 0x00,
  EFI_HII_PACKAGE_TYPE_GUID = 0x01,
  EFI_HII_PACKAGE_FORMS = 0x02,
  EFI_HII_PACKAGE_STRINGS = 0x04,
  EFI_HII_PACKAGE_FONTS = 0x05,
  EFI_HII_PACKAGE_IMAGES = 0x06,
  EFI_HII_PACKAGE_SIMPLE_FONTS = 0x07,
  EFI_HII_PACKAGE_DEVICE_PATH = 0x08,
  EFI_HII_PACKAGE_KEYBOARD_LAYOUT = 0x09,
  EFI_HII_PACKAGE_ANIMATIONS = 0x0A,
  EFI_HII_PACKAGE_END = 0xDF,
};

struct [[gnu::packed]] EFI_HII_PACKAGE_HEADER {
  UINT32 Length : 24;  // the header included
  UINT32 Type : 8;
};
static_assert(sizeof(EFI_HII_PACKAGE_HEADER) == 4);

struct [[gnu::packed]] EFI_HII_GUID_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  EFI_GUID Guid;
};
static_assert(sizeof(EFI_HII_GUID_PACKAGE_HDR) == 20);

// Followed by the form set's IFR opcodes.
struct [[gnu::packed]] EFI_HII_FORM_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
};

// The interface on a loaded image's handle is the package list of the image's HII resource.
struct EFI_HII_PACKAGE_LIST_PROTOCOL {
  static constexpr EFI_GUID Guid = "6A1EE763-D47A-43B4-AABE-EF1DE2AB56FC"_guid;
};

// Strings

// Followed by the terminated ASCII language tag, then the string blocks.
struct [[gnu::packed]] EFI_HII_STRING_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  UINT32 HdrSize;
  UINT32 StringInfoOffset;
  CHAR16 LanguageWindow[16];
  EFI_STRING_ID LanguageName;
  CHAR8 Language[1];
};
static_assert(sizeof(EFI_HII_STRING_PACKAGE_HDR) == 47);

enum EFI_HII_STRING_BLOCK_TYPE : UINT8 {
  EFI_HII_SIBT_END = 0x00,
  EFI_HII_SIBT_STRING_SCSU = 0x10,
  EFI_HII_SIBT_STRING_SCSU_FONT = 0x11,
  EFI_HII_SIBT_STRINGS_SCSU = 0x12,
  EFI_HII_SIBT_STRINGS_SCSU_FONT = 0x13,
  EFI_HII_SIBT_STRING_UCS2 = 0x14,
  EFI_HII_SIBT_STRING_UCS2_FONT = 0x15,
  EFI_HII_SIBT_STRINGS_UCS2 = 0x16,
  EFI_HII_SIBT_STRINGS_UCS2_FONT = 0x17,
  EFI_HII_SIBT_DUPLICATE = 0x20,
  EFI_HII_SIBT_SKIP2 = 0x21,
  EFI_HII_SIBT_SKIP1 = 0x22,
  EFI_HII_SIBT_EXT1 = 0x30,
  EFI_HII_SIBT_EXT2 = 0x31,
  EFI_HII_SIBT_EXT4 = 0x32,
  EFI_HII_SIBT_FONT = 0x40,
};

using EFI_HII_FONT_STYLE = UINT32;
inline constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_NORMAL = 0x00000000;
inline constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_BOLD = 0x00000001;
inline constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_ITALIC = 0x00000002;

struct [[gnu::packed]] EFI_FONT_INFO {
  EFI_HII_FONT_STYLE FontStyle;
  UINT16 FontSize;
  CHAR16 FontName[1];
};

// Simple fonts: glyphs of 8 x 19 pixels, or 16 x 19 for a wide one.

inline constexpr UINTN EFI_GLYPH_HEIGHT = 19;
inline constexpr UINTN EFI_GLYPH_WIDTH = 8;

inline constexpr UINT8 EFI_GLYPH_NON_SPACING = 0x01;
inline constexpr UINT8 EFI_GLYPH_WIDE = 0x02;

struct [[gnu::packed]] EFI_NARROW_GLYPH {
  CHAR16 UnicodeWeight;
  UINT8 Attributes;
  UINT8 GlyphCol1[EFI_GLYPH_HEIGHT];
};
static_assert(sizeof(EFI_NARROW_GLYPH) == 22);

struct [[gnu::packed]] EFI_WIDE_GLYPH {
  CHAR16 UnicodeWeight;
  UINT8 Attributes;
  UINT8 GlyphCol1[EFI_GLYPH_HEIGHT];
  UINT8 GlyphCol2[EFI_GLYPH_HEIGHT];
  UINT8 Pad[3];
};
static_assert(sizeof(EFI_WIDE_GLYPH) == 44);

// Followed by the narrow glyphs, then the wide ones.
struct [[gnu::packed]] EFI_HII_SIMPLE_FONT_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  UINT16 NumberOfNarrowGlyphs;
  UINT16 NumberOfWideGlyphs;
};
static_assert(sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) == 8);

// The database

enum EFI_HII_DATABASE_NOTIFY_TYPE : UINTN {
  EFI_HII_DATABASE_NOTIFY_NEW_PACK = 0x01,
  EFI_HII_DATABASE_NOTIFY_REMOVE_PACK = 0x02,
  EFI_HII_DATABASE_NOTIFY_EXPORT_PACK = 0x04,
  EFI_HII_DATABASE_NOTIFY_ADD_PACK = 0x08,
};

using EFI_HII_DATABASE_NOTIFY = EFI_STATUS (*)(UINT8 packageType, const EFI_GUID* packageGuid,
                                               const EFI_HII_PACKAGE_HEADER* package, EFI_HII_HANDLE handle,
                                               EFI_HII_DATABASE_NOTIFY_TYPE notifyType);

struct EFI_HII_DATABASE_PROTOCOL {
  static constexpr EFI_GUID Guid = "EF9FC172-A1B2-4693-B327-6D32FC416042"_guid;

  EFI_STATUS(*NewPackageList)
  (const EFI_HII_DATABASE_PROTOCOL* self, const EFI_HII_PACKAGE_LIST_HEADER* list, EFI_HANDLE driverHandle,
   EFI_HII_HANDLE* handle);
  EFI_STATUS (*RemovePackageList)(const EFI_HII_DATABASE_PROTOCOL* self, EFI_HII_HANDLE handle);
  EFI_STATUS(*UpdatePackageList)
  (const EFI_HII_DATABASE_PROTOCOL* self, EFI_HII_HANDLE handle, const EFI_HII_PACKAGE_LIST_HEADER* list);
  EFI_STATUS(*ListPackageLists)
  (const EFI_HII_DATABASE_PROTOCOL* self, UINT8 packageType, const EFI_GUID* packageGuid,
   UINTN* handleBufferLength, EFI_HII_HANDLE* handles);
  EFI_STATUS(*ExportPackageLists)
  (const EFI_HII_DATABASE_PROTOCOL* self, EFI_HII_HANDLE handle, UINTN* bufferSize,
   EFI_HII_PACKAGE_LIST_HEADER* buffer);
  EFI_STATUS(*RegisterPackageNotify)
  (const EFI_HII_DATABASE_PROTOCOL* self, UINT8 packageType, const EFI_GUID* packageGuid,
   EFI_HII_DATABASE_NOTIFY notify, EFI_HII_DATABASE_NOTIFY_TYPE notifyType, EFI_HANDLE* notifyHandle);
  EFI_STATUS (*UnregisterPackageNotify)(const EFI_HII_DATABASE_PROTOCOL* self, EFI_HANDLE notifyHandle);
  EFI_STATUS(*FindKeyboardLayouts)
  (const EFI_HII_DATABASE_PROTOCOL* self, UINT16* keyGuidBufferLength, EFI_GUID* keyGuidBuffer);
  EFI_STATUS(*GetKeyboardLayout)
  (const EFI_HII_DATABASE_PROTOCOL* self, const EFI_GUID* keyGuid, UINT16* keyboardLayoutLength,
   void* keyboardLayout);
  EFI_STATUS (*SetKeyboardLayout)(const EFI_HII_DATABASE_PROTOCOL* self, const EFI_GUID* keyGuid);
  EFI_STATUS(*GetPackageListHandle)
  (const EFI_HII_DATABASE_PROTOCOL* self, EFI_HII_HANDLE packageListHandle, EFI_HANDLE* driverHandle);
};

struct EFI_HII_STRING_PROTOCOL {
  static constexpr EFI_GUID Guid = "0FD96974-23AA-4CDC-B9CB-98D17750322A"_guid;

  EFI_STATUS(*NewString)
  (const EFI_HII_STRING_PROTOCOL* self, EFI_HII_HANDLE package, EFI_STRING_ID* id, const CHAR8* language,
   const CHAR16* languageName, const CHAR16* text, const EFI_FONT_INFO* fontInfo);
  // The size is in bytes, the terminator included.
  EFI_STATUS(*GetString)
  (const EFI_HII_STRING_PROTOCOL* self, const CHAR8* language, EFI_HII_HANDLE package, EFI_STRING_ID id,
   CHAR16* text, UINTN* size, EFI_FONT_INFO** fontInfo);
  EFI_STATUS(*SetString)
  (const EFI_HII_STRING_PROTOCOL* self, EFI_HII_HANDLE package, EFI_STRING_ID id, const CHAR8* language,
   const CHAR16* text, const EFI_FONT_INFO* fontInfo);
  // Tags separated by ';'. The size is in bytes, the terminator included.
  EFI_STATUS(*GetLanguages)
  (const EFI_HII_STRING_PROTOCOL* self, EFI_HII_HANDLE package, CHAR8* languages, UINTN* size);
  EFI_STATUS(*GetSecondaryLanguages)
  (const EFI_HII_STRING_PROTOCOL* self, EFI_HII_HANDLE package, const CHAR8* primaryLanguage,
   CHAR8* secondaryLanguages, UINTN* size);
};

// Fonts

using EFI_HII_OUT_FLAGS = UINT32;
inline constexpr EFI_HII_OUT_FLAGS EFI_HII_OUT_FLAG_CLIP = 0x00000001;
inline constexpr EFI_HII_OUT_FLAGS EFI_HII_OUT_FLAG_WRAP = 0x00000002;
inline constexpr EFI_HII_OUT_FLAGS EFI_HII_OUT_FLAG_CLIP_CLEAN_Y = 0x00000004;
inline constexpr EFI_HII_OUT_FLAGS EFI_HII_OUT_FLAG_CLIP_CLEAN_X = 0x00000008;
inline constexpr EFI_HII_OUT_FLAGS EFI_HII_OUT_FLAG_TRANSPARENT = 0x00000010;
inline constexpr EFI_HII_OUT_FLAGS EFI_HII_IGNORE_IF_NO_GLYPH = 0x00000020;
inline constexpr EFI_HII_OUT_FLAGS EFI_HII_IGNORE_LINE_BREAK = 0x00000040;
inline constexpr EFI_HII_OUT_FLAGS EFI_HII_DIRECT_TO_SCREEN = 0x00000080;

using EFI_FONT_INFO_MASK = UINT32;
inline constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_SYS_FONT = 0x00000001;
inline constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_SYS_SIZE = 0x00000002;
inline constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_SYS_STYLE = 0x00000004;
inline constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_SYS_FORE_COLOR = 0x00000010;
inline constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_SYS_BACK_COLOR = 0x00000020;
inline constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_RESIZE = 0x00001000;
inline constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_RESTYLE = 0x00002000;
inline constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_ANY_FONT = 0x00010000;
inline constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_ANY_SIZE = 0x00020000;
inline constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_ANY_STYLE = 0x00040000;

struct EFI_FONT_DISPLAY_INFO {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL ForegroundColor;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL BackgroundColor;
  EFI_FONT_INFO_MASK FontInfoMask;
  EFI_FONT_INFO FontInfo;
};

struct EFI_IMAGE_OUTPUT {
  UINT16 Width;
  UINT16 Height;
  union {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* Bitmap;
    EFI_GRAPHICS_OUTPUT_PROTOCOL* Screen;
  } Image;
};

struct EFI_HII_ROW_INFO {
  UINTN StartIndex;
  UINTN EndIndex;
  UINTN LineHeight;
  UINTN LineWidth;
  UINTN BaselineOffset;
};

using EFI_FONT_HANDLE = void*;

struct EFI_HII_FONT_PROTOCOL {
  static constexpr EFI_GUID Guid = "E9CA4775-8657-47FC-97E7-7ED65A084324"_guid;

  EFI_STATUS(*StringToImage)
  (const EFI_HII_FONT_PROTOCOL* self, EFI_HII_OUT_FLAGS flags, const CHAR16* text,
   const EFI_FONT_DISPLAY_INFO* info, EFI_IMAGE_OUTPUT** blt, UINTN bltX, UINTN bltY,
   EFI_HII_ROW_INFO** rowInfo, UINTN* rowInfoSize, UINTN* columnInfo);
  EFI_STATUS(*StringIdToImage)
  (const EFI_HII_FONT_PROTOCOL* self, EFI_HII_OUT_FLAGS flags, EFI_HII_HANDLE package, EFI_STRING_ID id,
   const CHAR8* language, const EFI_FONT_DISPLAY_INFO* info, EFI_IMAGE_OUTPUT** blt, UINTN bltX, UINTN bltY,
   EFI_HII_ROW_INFO** rowInfo, UINTN* rowInfoSize, UINTN* columnInfo);
  EFI_STATUS(*GetGlyph)
  (const EFI_HII_FONT_PROTOCOL* self, CHAR16 character, const EFI_FONT_DISPLAY_INFO* info,
   EFI_IMAGE_OUTPUT** blt, UINTN* baseline);
  EFI_STATUS(*GetFontInfo)
  (const EFI_HII_FONT_PROTOCOL* self, EFI_FONT_HANDLE* font, const EFI_FONT_DISPLAY_INFO* in,
   EFI_FONT_DISPLAY_INFO** out, const CHAR16* text);
};

// Configuration: strings such as GUID=...&NAME=...&PATH=...&OFFSET=0&WIDTH=2&VALUE=0001

struct EFI_HII_CONFIG_ROUTING_PROTOCOL {
  static constexpr EFI_GUID Guid = "587E72D7-CC50-4F79-8209-CA291FC1A10F"_guid;

  EFI_STATUS(*ExtractConfig)
  (const EFI_HII_CONFIG_ROUTING_PROTOCOL* self, const CHAR16* request, EFI_STRING* progress,
   EFI_STRING* results);
  EFI_STATUS (*ExportConfig)(const EFI_HII_CONFIG_ROUTING_PROTOCOL* self, EFI_STRING* results);
  EFI_STATUS(*RouteConfig)
  (const EFI_HII_CONFIG_ROUTING_PROTOCOL* self, const CHAR16* configuration, EFI_STRING* progress);
  EFI_STATUS(*BlockToConfig)
  (const EFI_HII_CONFIG_ROUTING_PROTOCOL* self, const CHAR16* request, const UINT8* block, UINTN blockSize,
   EFI_STRING* config, EFI_STRING* progress);
  EFI_STATUS(*ConfigToBlock)
  (const EFI_HII_CONFIG_ROUTING_PROTOCOL* self, const CHAR16* response, UINT8* block, UINTN* blockSize,
   EFI_STRING* progress);
  EFI_STATUS(*GetAltConfig)
  (const EFI_HII_CONFIG_ROUTING_PROTOCOL* self, const CHAR16* response, const EFI_GUID* guid,
   const CHAR16* name, const EFI_DEVICE_PATH* devicePath, const UINT16* altCfgId, EFI_STRING* altCfgResponse);
};

// The value of a question, as IFR and callbacks carry it.

enum EFI_IFR_VALUE_TYPE : UINT8 {
  EFI_IFR_TYPE_NUM_SIZE_8 = 0x00,
  EFI_IFR_TYPE_NUM_SIZE_16 = 0x01,
  EFI_IFR_TYPE_NUM_SIZE_32 = 0x02,
  EFI_IFR_TYPE_NUM_SIZE_64 = 0x03,
  EFI_IFR_TYPE_BOOLEAN = 0x04,
  EFI_IFR_TYPE_TIME = 0x05,
  EFI_IFR_TYPE_DATE = 0x06,
  EFI_IFR_TYPE_STRING = 0x07,
  EFI_IFR_TYPE_OTHER = 0x08,
  EFI_IFR_TYPE_UNDEFINED = 0x09,
  EFI_IFR_TYPE_ACTION = 0x0A,
  EFI_IFR_TYPE_BUFFER = 0x0B,
  EFI_IFR_TYPE_REF = 0x0C,
};

struct [[gnu::packed]] EFI_HII_TIME {
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
};

struct [[gnu::packed]] EFI_HII_DATE {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
};

struct [[gnu::packed]] EFI_HII_REF {
  EFI_QUESTION_ID QuestionId;
  EFI_FORM_ID FormId;
  EFI_GUID FormSetGuid;
  EFI_STRING_ID DevicePath;
};
static_assert(sizeof(EFI_HII_REF) == 22);

union [[gnu::packed]] EFI_IFR_TYPE_VALUE {
  UINT8 u8;
  UINT16 u16;
  UINT32 u32;
  UINT64 u64;
  BOOLEAN b;
  EFI_HII_TIME time;
  EFI_HII_DATE date;
  EFI_STRING_ID string;
  EFI_HII_REF ref;
};
static_assert(sizeof(EFI_IFR_TYPE_VALUE) == 22);

using EFI_BROWSER_ACTION = UINTN;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_CHANGING = 0;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_CHANGED = 1;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_RETRIEVE = 2;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_FORM_OPEN = 3;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_FORM_CLOSE = 4;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_SUBMITTED = 5;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_DEFAULT_STANDARD = 0x1000;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING = 0x1001;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_DEFAULT_SAFE = 0x1002;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_DEFAULT_PLATFORM = 0x2000;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_DEFAULT_HARDWARE = 0x3000;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_DEFAULT_FIRMWARE = 0x4000;

using EFI_BROWSER_ACTION_REQUEST = UINTN;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_NONE = 0;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_RESET = 1;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_SUBMIT = 2;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_EXIT = 3;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT = 4;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT = 5;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_FORM_APPLY = 6;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD = 7;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_RECONNECT = 8;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_QUESTION_APPLY = 9;

// Installed by the driver that owns a form set's storage, on the handle of the form set's device path.
struct EFI_HII_CONFIG_ACCESS_PROTOCOL {
  static constexpr EFI_GUID Guid = "330D4706-F2A0-4E4F-A369-B66FA8D54385"_guid;

  EFI_STATUS(*ExtractConfig)
  (const EFI_HII_CONFIG_ACCESS_PROTOCOL* self, const CHAR16* request, EFI_STRING* progress,
   EFI_STRING* results);
  EFI_STATUS(*RouteConfig)
  (const EFI_HII_CONFIG_ACCESS_PROTOCOL* self, const CHAR16* configuration, EFI_STRING* progress);
  EFI_STATUS(*Callback)
  (const EFI_HII_CONFIG_ACCESS_PROTOCOL* self, EFI_BROWSER_ACTION action, EFI_QUESTION_ID question,
   UINT8 type, EFI_IFR_TYPE_VALUE* value, EFI_BROWSER_ACTION_REQUEST* actionRequest);
};

// The form browser

struct EFI_SCREEN_DESCRIPTOR {
  UINTN LeftColumn;
  UINTN RightColumn;
  UINTN TopRow;
  UINTN BottomRow;
};

struct EFI_FORM_BROWSER2_PROTOCOL {
  static constexpr EFI_GUID Guid = "B9D4C360-BCFB-4F9B-9298-53C136982258"_guid;

  EFI_STATUS(*SendForm)
  (const EFI_FORM_BROWSER2_PROTOCOL* self, EFI_HII_HANDLE* handles, UINTN handleCount, EFI_GUID* formSetGuid,
   EFI_FORM_ID formId, const EFI_SCREEN_DESCRIPTOR* screen, EFI_BROWSER_ACTION_REQUEST* actionRequest);
  // The size is in bytes. With retrieveData the browser's values are written to the results.
  EFI_STATUS(*BrowserCallback)
  (const EFI_FORM_BROWSER2_PROTOCOL* self, UINTN* resultsDataSize, EFI_STRING resultsData,
   BOOLEAN retrieveData, const EFI_GUID* variableGuid, const CHAR16* variableName);
};
