// Strings of HII packages: fetching, storing and measuring them.
#pragma once

#include "support/text.h"

struct EFI_GRAPHICS_OUTPUT_BLT_PIXEL;
struct EFI_HII_CONFIG_ROUTING_PROTOCOL;
struct EFI_HII_DATABASE_PROTOCOL;
struct EFI_HII_FONT_PROTOCOL;
struct EFI_HII_STRING_PROTOCOL;

// Stands for ProgramHiiHandle wherever a handle is taken or stored. A macro, because a pointer made from
// a number is no constant expression and nothing runs dynamic initialisers.
#define OWN_HII_PACKAGE (reinterpret_cast<EFI_HII_HANDLE>(~UINTN{0}))

inline constexpr EFI_STRING_ID INVALID_STRING_ID = 0xFFFF;

extern constinit EFI_HII_HANDLE ProgramHiiHandle;

// Set by LocateHiiProtocols, without which the driver does not start.
extern constinit EFI_HII_FONT_PROTOCOL* HiiFontProtocol;
extern constinit EFI_HII_STRING_PROTOCOL* HiiStringProtocol;
extern constinit EFI_HII_DATABASE_PROTOCOL* HiiDatabaseProtocol;
extern constinit EFI_HII_CONFIG_ROUTING_PROTOCOL* HiiConfigRoutingProtocol;

EFI_STATUS LocateHiiProtocols();

// The text in the given language (by default the current one), or else in the nearest that has it.
PoolString GetHiiString(EFI_HII_HANDLE package, EFI_STRING_ID id, AsciiView language = {});

inline PoolString GetOwnPackageString(EFI_STRING_ID id) { return GetHiiString(OWN_HII_PACKAGE, id); }

// Each of these four returns the id that holds the text, or INVALID_STRING_ID. Id 0 asks for a new one.
EFI_STRING_ID StoreStringForLanguage(EFI_HII_HANDLE package, EFI_STRING_ID id, AsciiView language,
                                     const CHAR16* text);
EFI_STRING_ID AddStringInAllLanguages(EFI_HII_HANDLE package, const CHAR16* text);
EFI_STRING_ID SetStringInAllLanguages(EFI_HII_HANDLE package, EFI_STRING_ID id, const CHAR16* text);
EFI_STRING_ID AddOwnString(const CHAR16* text);

// These two go by the package's own languages, not by LanguageList. The first returns 0 on failure.
EFI_STRING_ID AddStringInPackageLanguages(EFI_HII_HANDLE package, const CHAR16* text);
EFI_STATUS SetOwnStringInPackageLanguages(EFI_STRING_ID id, const CHAR16* text);

// The package's languages, separated by ';'.
PoolAsciiString ListPackageLanguages(EFI_HII_HANDLE package);

// Widths of a line of text. A wide glyph takes two cells.
//
// GetStringDisplayWidth counts in cells times the glyph height, 19: divide by 19 for cells. The two
// others count in cells.
UINTN GetStringDisplayWidth(StringView text);
UINTN GetTokenDisplayWidth(EFI_HII_HANDLE package, EFI_STRING_ID id);
UINTN GetTokenMaxLineWidth(EFI_HII_HANDLE package, EFI_STRING_ID id);  // lines end at CR LF

void FreeGlyphWidthCache();

struct BITMAP {
  PoolArray<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Pixels;  // row by row from the top
  UINTN Width = 0;
  UINTN Height = 0;
};

// One line of text in the system font.
EFI_STATUS RenderStringToBitmap(const CHAR16* text, EFI_GRAPHICS_OUTPUT_BLT_PIXEL foreground,
                                EFI_GRAPHICS_OUTPUT_BLT_PIXEL background, BITMAP& bitmap);
