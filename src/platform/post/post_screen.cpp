#include "platform/post/post_screen.h"

#include "boot/boot_manager.h"
#include "boot/post_services.h"
#include "config/firmware_revision.h"
#include "generated/foyer_strings.h"
#include "platform/post/outside_calls.h"
#include "platform/post/system_summary.h"
#include "screen/console.h"
#include "screen/graphics.h"
#include "screen/text_screen.h"
#include "support/colors.h"
#include "support/event.h"
#include "support/hii_string.h"
#include "support/print.h"
#include "support/protocol.h"
#include "support/stored_setup.h"
#include "uefi/console.h"
#include "uefi/hii.h"
#include "uefi/oem/badging.h"

namespace {

constexpr EFI_GUID GLYPH_PACKAGE_LIST_GUID = "35D296DE-29E5-4180-98E3-F757B5ADD093"_guid;

// Key and arrow pieces, 8 x 19 pixels each, from the top row down; bit 7 is the leftmost pixel.
constexpr UINT8 GLYPH_ROWS[][EFI_GLYPH_HEIGHT] = {
    {0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x0f, 0x19, 0x30, 0x30, 0x19, 0x0f, 0x03, 0x01, 0x00, 0x00, 0x00,
     0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0xfc, 0x86, 0x03, 0x03, 0x87, 0xff, 0xff, 0x87, 0x03, 0x03, 0x86, 0xfc, 0x00,
     0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xff, 0xff, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0x07, 0x07, 0x3c, 0x3c, 0x00, 0x00,
     0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xf0, 0xf0, 0x1e, 0x1e, 0x00, 0x00,
     0x00, 0x00},
    {0x00, 0x00, 0x03, 0x06, 0x0c, 0x0c, 0x0c, 0x08, 0x08, 0x08, 0x18, 0x18, 0x18, 0x10, 0x10, 0x30, 0x30,
     0x30, 0x30},
    {0x00, 0x00, 0xc0, 0x60, 0x30, 0x30, 0x30, 0x10, 0x10, 0x10, 0x18, 0x18, 0x18, 0x08, 0x08, 0x0c, 0x0c,
     0x0c, 0x0c},
    {0x00, 0x00, 0x01, 0x01, 0x09, 0x0d, 0x07, 0x03, 0x01, 0x3f, 0x3f, 0x01, 0x03, 0x07, 0x0d, 0x09, 0x01,
     0x01, 0x00},
    {0x00, 0x80, 0x80, 0x80, 0x90, 0xb0, 0xe0, 0xc0, 0x80, 0xfc, 0xfc, 0x80, 0xc0, 0xe0, 0xb0, 0x90, 0x80,
     0x80, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7f, 0x7f, 0x7f, 0x7f, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x07, 0xff, 0xff, 0xff, 0xff, 0x07, 0x06, 0x00, 0x00,
     0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xe0, 0xf8, 0xf8, 0xe0, 0x80, 0x00, 0x00, 0x00,
     0x00, 0x00},
    {0x00, 0x00, 0x54, 0x2a, 0x54, 0x2a, 0x54, 0x2a, 0x54, 0x2a, 0x54, 0x2a, 0x54, 0x2a, 0x54, 0x2a, 0x54,
     0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x3c, 0x7e, 0x3c, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00},
    {0x00, 0x18, 0x3c, 0x7e, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x7e, 0x3c,
     0x18, 0x00},
};
constexpr UINTN GLYPH_COUNT = std::size(GLYPH_ROWS);
constexpr CHAR16 FIRST_GLYPH = 0xE000;

struct [[gnu::packed]] GLYPH_FONT_LIST {
  EFI_HII_PACKAGE_LIST_HEADER Header;
  EFI_HII_SIMPLE_FONT_PACKAGE_HDR Font;
  EFI_NARROW_GLYPH Glyphs[GLYPH_COUNT];
  EFI_HII_PACKAGE_HEADER End;
};
static_assert(sizeof(GLYPH_FONT_LIST) == 362);

// The icons that the password prompts show, as texts of those glyphs.
#define KEY_ICON u"\uE000\uE001\uE002\uE003\uE004"
struct ICON_STRING {
  EFI_STRING_ID Id;
  const CHAR16* Text;
};
constexpr ICON_STRING ICON_STRINGS[] = {
    {STR_PASSWORD_ICON_KEY, KEY_ICON},
    {STR_PASSWORD_ICON_WRONG, u"\uE000\uE001\uE002X\uE003\uE004"},
    {STR_PASSWORD_ICON_CHANGED, KEY_ICON u" \uE009\uE00A\uE00B " KEY_ICON},
    {STR_PASSWORD_ICON_NOTICE, u"\uE005\uE006"},
    {STR_PASSWORD_ICON_MISMATCH, KEY_ICON u" X " KEY_ICON},
    {STR_PASSWORD_ICON_LOCKED, u"\uE007\uE008"},
};
constexpr EFI_STRING_ID PROMPT_TITLES[] = {STR_ENTER_POWER_ON_PASSWORD, STR_ENTER_SETUP_PASSWORD,
                                           STR_ENTER_DISKWARD_PASSWORD, STR_ENTER_PASSWORD};
#undef KEY_ICON

// Only "open setup at a page" and "hand the boot to the platform" have rows of their own.
constinit BOOT_FLOW_ENTRY PlatformBootFlowTable[] = {
    {.FlowValue = BOOT_FLOW_SETUP_PAGE,
     .PageClass = 0x40,
     .PageSubclass = 0,
     .PageFormId = 1,
     .OpenPage = 1,
     .BootAllowed = 1,
     .FallbackDefaultBoot = 1},
    {.FlowValue = BOOT_FLOW_PLATFORM_BOOT,
     .BootAllowed = 1,
     .FallbackDefaultBoot = 1,
     .NoWaitNoSetup = 1,
     .Action = SetBootFlowPlatformBoot},
    {.FlowValue = BOOT_FLOW_TABLE_END, .BootAllowed = 1, .FallbackDefaultBoot = 1},
};

constexpr UINT64 MIN_LOGO_WIDTH = 1024;
constexpr UINT64 MIN_LOGO_HEIGHT = 768;
constexpr UINT64 NO_GRAPHICS_SIZE = 440;
constexpr UINT32 STATUS_NO_LOGO = 0xC007;
constexpr UINT32 TEXT_COLOUR = 0xFFFFFFFF;
constexpr UINT32 ALIGN_LEFT_TOP = 0;

constinit UINT64 BestWidth = 0;
constinit UINT64 BestHeight = 0;
constinit UINT32 ChosenMode = 0xFFFFFFFF;
constinit UINT8 ModeChosen = 0;

std::optional<std::pair<UINT64, UINT64>> CurrentResolution() {
  if (!GraphicsOutput || !GraphicsOutput->Mode || !GraphicsOutput->Mode->Info) return std::nullopt;
  return std::pair<UINT64, UINT64>{GraphicsOutput->Mode->Info->HorizontalResolution,
                                   GraphicsOutput->Mode->Info->VerticalResolution};
}

// The x of a centred prompt of n characters on a screen of that width; the wide screens draw each
// character 16 pixels wide.
UINT64 PromptX(UINT64 width, UINT64 length) {
  switch (width) {
    case 1366: return 683 - (length / 2) * 16;
    case 1600: return (50 - length / 2) * 16;
    case 1920: return (60 - length / 2) * 16;
    default: return width / 2 - (length / 2) * 8;
  }
}

struct PROMPT_ROWS {
  UINT64 Notice, Delay, Escape, VersionX, VersionY;
};

PROMPT_ROWS PromptRows(UINT64 width, UINT64 height) {
  switch (width) {
    case 1366: return {height - 209, height - 190, height - 152, 166, height - 171};
    case 1600: return {height - 209, height - 190, height - 152, 240, height - 171};
    case 1920: return {height - 209, height - 190, height - 152, 400, height - 171};
    default: return {height - 171, height - 152, height - 114, width - 832, height - 133};
  }
}

}  // namespace

EFI_STATUS InstallPasswordGlyphFont() {
  // The boot-flow table is the platform's whatever becomes of the font.
  CurrentBootFlowTable = PlatformBootFlowTable;

  if (!HiiDatabaseProtocol && EFI_ERROR(LocateHiiProtocols())) return EFI_NOT_FOUND;
  auto list = MakePool<GLYPH_FONT_LIST>();
  if (!list) return EFI_OUT_OF_RESOURCES;
  std::memset(list.get(), 0, sizeof(GLYPH_FONT_LIST));
  list->Header.PackageListGuid = GLYPH_PACKAGE_LIST_GUID;
  list->Header.PackageLength = sizeof(GLYPH_FONT_LIST);
  list->Font.Header.Length =
      sizeof(GLYPH_FONT_LIST) - sizeof(EFI_HII_PACKAGE_LIST_HEADER) - sizeof(EFI_HII_PACKAGE_HEADER);
  list->Font.Header.Type = EFI_HII_PACKAGE_SIMPLE_FONTS;
  list->Font.NumberOfNarrowGlyphs = GLYPH_COUNT;
  for (UINTN index = 0; index < GLYPH_COUNT; ++index) {
    list->Glyphs[index].UnicodeWeight = static_cast<CHAR16>(FIRST_GLYPH + index);
    std::copy(std::begin(GLYPH_ROWS[index]), std::end(GLYPH_ROWS[index]), list->Glyphs[index].GlyphCol1);
  }
  list->End.Length = sizeof(EFI_HII_PACKAGE_HEADER);
  list->End.Type = EFI_HII_PACKAGE_END;
  TRY(HiiDatabaseProtocol->UpdatePackageList(HiiDatabaseProtocol, ProgramHiiHandle, &list->Header));

  for (const ICON_STRING& icon : ICON_STRINGS) SetOwnStringInPackageLanguages(icon.Id, icon.Text);
  for (const EFI_STRING_ID title : PROMPT_TITLES) AppendProgramString(title, ICON_STRINGS[0].Text);
  return EFI_SUCCESS;
}

void AppendProgramString(EFI_STRING_ID id, StringView text) {
  PoolString string = GetOwnPackageString(id);
  if (!string || EFI_ERROR(string.Append(text))) return;
  SetOwnStringInPackageLanguages(id, string.c_str());
}

void SelectPostGraphicsMode() {
  if (!GraphicsOutput || !GraphicsOutput->Mode) return;
  UINT32 best = 0;
  for (UINT32 mode = 0; mode < GraphicsOutput->Mode->MaxMode; ++mode) {
    UINTN size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
    if (EFI_ERROR(GraphicsOutput->QueryMode(GraphicsOutput, mode, &size, &info)) || !info) continue;
    const UINT64 width = info->HorizontalResolution;
    const UINT64 height = info->VerticalResolution;
    FreeBootPool(info);
    if (width < MIN_LOGO_WIDTH || height < MIN_LOGO_HEIGHT) continue;
    if (width > BestWidth || (width == BestWidth && height > BestHeight)) {
      BestWidth = width;
      BestHeight = height;
      best = mode;
    } else if (width == BestWidth && height == BestHeight) {
      best = mode;
    }
  }
  const auto current = CurrentResolution();
  if (!current || current->first != BestWidth || current->second != BestHeight) {
    GraphicsOutput->SetMode(GraphicsOutput, best);
  }
  ChosenMode = GraphicsOutput->Mode->Mode;
  ModeChosen = 1;
}

void DrawPostLogo() {
  const bool first = HasFeature(FEATURE_LOGO_FIRST);
  const bool second = HasFeature(FEATURE_LOGO_SECOND);
  UINT32 instance = second ? 1 : 0;
  const bool wanted = first || second;

  auto* badging = Locate<EFI_OEM_BADGING_PROTOCOL>();
  if (!badging) SendStatusCode(STATUS_CODE_MINOR_ERROR, STATUS_NO_LOGO);

  bool drawn = false;
  if (badging && wanted) {
    if (GraphicsOutput) SelectPostGraphicsMode();
    EFI_BADGING_FORMAT format{};
    UINT8* image = nullptr;
    UINTN size = 0;
    EFI_BADGING_DISPLAY_ATTRIBUTE attribute{};
    UINTN x = 0;
    UINTN y = 0;
    UINT32 asked = instance;
    EFI_STATUS status = badging->GetImage(badging, &asked, &format, &image, &size, &attribute, &x, &y);
    if (EFI_ERROR(status)) {
      asked = instance % 2;
      status = badging->GetImage(badging, &asked, &format, &image, &size, &attribute, &x, &y);
    }
    if (!EFI_ERROR(status) && image) {
      DrawnAreaTracking = 1;
      UINT64 width = 0;
      UINT64 height = 0;
      const EFI_STATUS drawnStatus =
          DrawImage({image, size}, IMAGE_ALIGN_CENTER, x, y, true, &width, &height);
      DrawnAreaTracking = 0;
      if (EFI_ERROR(drawnStatus)) SendStatusCode(STATUS_CODE_MINOR_ERROR, STATUS_NO_LOGO);
      drawn = !EFI_ERROR(drawnStatus);
      FreeBootPool(image);
    }
  }
  if ((!badging || !wanted) && QuietBoot != 0) {
    QuietBoot = 0;
    ClearGraphicsScreen();
    InvalidateBgrt();
    ShowPostTextScreen();
  }
  if (drawn) PublishLogoBgrt();
}

void DrawPostPrompts() {
  if (ModeChosen != 0 || PostState != POST_STATE_LOGO) return;
  const auto resolution =
      CurrentResolution().value_or(std::pair<UINT64, UINT64>{NO_GRAPHICS_SIZE, NO_GRAPHICS_SIZE});
  const UINT64 width = resolution.first;
  const UINT64 height = resolution.second;
  const auto draw = width > MIN_LOGO_WIDTH ? DrawPostGraphicsText : PostServices.DrawLogoScreenText;
  const PROMPT_ROWS rows = PromptRows(width, height);
  const auto drawCentred = [&](const PoolString& text, UINT64 y) {
    draw(text.c_str(), PromptX(width, text.size()), y, ALIGN_LEFT_TOP, TEXT_COLOUR, TEXT_COLOUR);
  };

  if (IsManufacturingModeOn()) drawCentred(GetOwnPackageString(STR_MANUFACTURING_MODE_NOTICE), rows.Notice);
  if (const auto setup = ReadStoredSetup(); setup && setup->PostDelaySeconds != 0) {
    drawCentred(GetOwnPackageString(STR_EXECUTING_POST_DELAY), rows.Delay);
  }
  drawCentred(GetOwnPackageString(STR_PRESS_ESC_FOR_MENU), rows.Escape);
  const FixedString<12> version(u"v%02d.%02d", FIRMWARE_REVISION_MAJOR, FIRMWARE_REVISION_MINOR);
  draw(version.c_str(), rows.VersionX, rows.VersionY, ALIGN_LEFT_TOP, TEXT_COLOUR, TEXT_COLOUR);
}

EFI_STATUS DrawPostGraphicsText(const CHAR16* text, UINT64 x, UINT64 y, UINT32 alignment, UINT32 foreground,
                                UINT32 background) {
  if (EFI_ERROR(LocateHiiProtocols()) || !GraphicsOutput || QuietBoot == 0) return EFI_UNSUPPORTED;
  if (!text || *text == 0) return EFI_SUCCESS;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL fore{};
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL back{};
  std::memcpy(&fore, &foreground, sizeof(fore));
  std::memcpy(&back, &background, sizeof(back));
  BITMAP bitmap;
  TRY(RenderStringToBitmap(text, fore, back, bitmap));

  // Every pixel twice as wide, so that each glyph is 16 x 19.
  const UINT64 wide = bitmap.Width * 2;
  auto doubled = PoolArray<EFI_GRAPHICS_OUTPUT_BLT_PIXEL>::Zeroed(wide * bitmap.Height);
  if (!doubled) return EFI_OUT_OF_RESOURCES;
  for (UINT64 row = 0; row < bitmap.Height; ++row) {
    for (UINT64 column = 0; column < bitmap.Width; ++column) {
      const auto pixel = bitmap.Pixels[row * bitmap.Width + column];
      doubled[row * wide + 2 * column] = pixel;
      doubled[row * wide + 2 * column + 1] = pixel;
    }
  }
  BltImageAligned(doubled.data(), alignment, wide, bitmap.Height, x, y, wide);
  return EFI_SUCCESS;
}

namespace {

// A graphics mode change blanks the console and may give it a smaller text grid. The screen buffer
// follows: a box drawn later must neither bring back the POST screen nor wrap its rows.
void FollowConsoleAfterModeChange() {
  ClearScreenBuffer(EFI_LIGHTGRAY);
  ClearShownScreen();
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console = ConOut();
  UINTN columns = 0;
  UINTN rows = 0;
  if (!console || !console->Mode ||
      EFI_ERROR(console->QueryMode(console, static_cast<UINTN>(console->Mode->Mode), &columns, &rows))) {
    return;
  }
  if (columns < ScreenColumns) ScreenColumns = columns;
  if (rows < ScreenRows) ScreenRows = rows;
}

}  // namespace

void RestorePostGraphicsMode() {
  if (!GraphicsOutput) return;
  const auto before = CurrentResolution();
  if (BestWidth != 0 && BestHeight != 0) {
    const auto current = CurrentResolution();
    if ((!current || current->first != BestWidth || current->second != BestHeight) &&
        ChosenMode != 0xFFFFFFFF) {
      GraphicsOutput->SetMode(GraphicsOutput, ChosenMode);
    }
  } else {
    SelectPostGraphicsMode();
  }
  const auto current = CurrentResolution();
  if (current != before) FollowConsoleAfterModeChange();
  if (current) {
    LogoResolutionWidth = current->first;
    LogoResolutionHeight = current->second;
  }
}
