// The HII font protocol: the system font in cells of 8 x 19 pixels, 16 x 19 for a wide character.
//
// Glyphs come from the simple-font packages in the database, else from the GNU Unifont that the machine
// has installed, centred in the cell; without that file every glyph is a box. Tests can take glyphs away
// to stand for a firmware font that lacks them.
#include <algorithm>
#include <array>
#include <fstream>
#include <unordered_map>

#include "host/firmware.h"
#include "host/hii_store.h"

namespace host {
namespace {

// Turns text into pixels behind the calls of the font protocol. Each path asks FindGlyph for a
// cell, and it tries the removed ranges, the database packages, the installed font and at last a
// drawn box, in that order. StringToImage first lays the whole string out in lines, then draws
// them through DrawGlyph into the caller's bitmap, a new image or a copy of the screen;
// StringIdToImage looks its text up and hands it on. The removed ranges are shared state:
// RemoveGlyphs adds to them, and they affect each lookup until ResetFonts clears them.
constexpr const char* UNIFONT = "/usr/share/unifont/unifont.hex";
constexpr UINTN HEIGHT = EFI_GLYPH_HEIGHT;
// Light grey on black, used when the caller passes no display info or selects the system colours
// in its mask.
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL SYSTEM_FOREGROUND{0xAA, 0xAA, 0xAA, 0};
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL SYSTEM_BACKGROUND{0, 0, 0, 0};

// A narrow glyph keeps its pixels in the low 8 bits of each row, a wide one uses all 16. Pixel
// shifts by Width, so x must stay below Width and y below HEIGHT.
struct Glyph {
  UINT8 Width = 8;
  std::array<UINT16, HEIGHT> Rows{};  // bit (Width - 1 - x) is pixel x
  bool Pixel(UINTN x, UINTN y) const { return Rows[y] >> (Width - 1 - x) & 1; }
};

struct UnifontGlyph {
  bool Wide;
  std::array<UINT16, 16> Rows;
};

// The font is parsed once, on the first call, and the table lives as long as the process. If the
// file cannot be opened the loop never runs and the empty table is kept, which FindGlyph takes as
// the sign to draw boxes.
const std::unordered_map<CHAR16, UnifontGlyph>& Unifont() {
  static const auto glyphs = [] {
    std::unordered_map<CHAR16, UnifontGlyph> table;
    std::ifstream file(UNIFONT);
    for (std::string line; std::getline(file, line);) {
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      const unsigned long code = std::stoul(line.substr(0, colon), nullptr, 16);
      const std::string bits = line.substr(colon + 1);
      // 32 hex digits are 16 rows of 8 pixels, 64 digits are 16 rows of 16. Codes above 0xFFFF are
      // skipped because the cast to CHAR16 below would fold them onto other characters.
      if (code > 0xFFFF || (bits.size() != 32 && bits.size() != 64)) continue;
      UnifontGlyph glyph{bits.size() == 64, {}};
      const UINTN digits = glyph.Wide ? 4 : 2;
      for (UINTN row = 0; row < 16; ++row) {
        glyph.Rows[row] = static_cast<UINT16>(std::stoul(bits.substr(row * digits, digits), nullptr, 16));
      }
      table.emplace(static_cast<CHAR16>(code), glyph);
    }
    return table;
  }();
  return glyphs;
}

// The East Asian wide ranges, for a machine without the font file.
bool IsWide(CHAR16 c) {
  // U+303F lies inside the second range but is a narrow character, so it is excluded by hand.
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
}

// Both ends of a range are included. Ranges may overlap or repeat, since one match is enough.
std::vector<std::pair<CHAR16, CHAR16>> missing;

std::optional<Glyph> FindGlyph(CHAR16 c) {
  // Checked before the other sources, so a removed character stays missing even if a package or
  // the font has it. The space can be removed too, and then StringToImage has no substitute to
  // draw.
  if (std::any_of(missing.begin(), missing.end(),
                  [c](const auto& r) { return c >= r.first && c <= r.second; })) {
    return std::nullopt;
  }
  Glyph glyph;
  if (auto own = detail::FindPackageGlyph(c)) {
    const bool wide = own->Attributes & EFI_GLYPH_WIDE;
    glyph.Width = wide ? 16 : 8;
    // The two columns of a wide glyph are stored one after the other, so byte row is the left half
    // and byte 19 + row the right half. Bytes 0x12 and 0x34 make the row 0x1234.
    for (UINTN row = 0; row < HEIGHT; ++row) {
      glyph.Rows[row] =
          wide ? static_cast<UINT16>(own->Columns[row] << 8 | own->Columns[HEIGHT + row]) : own->Columns[row];
    }
    return glyph;
  }
  const auto& unifont = Unifont();
  if (auto found = unifont.find(c); found != unifont.end()) {
    glyph.Width = found->second.Wide ? 16 : 8;
    // The 16 font rows land in rows 1 to 16 of the cell, which leaves one blank row above and two
    // below.
    std::copy(found->second.Rows.begin(), found->second.Rows.end(), glyph.Rows.begin() + 1);
    return glyph;
  }
  // With a font loaded, a printable character that it lacks is really missing. A control code
  // without a glyph goes on to become a blank narrow cell, as a space does when there is no font.
  if (!unifont.empty() && c >= 0x20) return std::nullopt;
  glyph.Width = IsWide(c) ? 16 : 8;
  if (c > 0x20) {
    // A narrow box has 0xFF at top and bottom and 0x81 for the sides; a wide one has 0xFFFF and
    // 0x8001. The shift is done on 1u because 1 << 16 does not fit in 16 bits.
    const UINT16 edge = static_cast<UINT16>((1u << glyph.Width) - 1);
    glyph.Rows[2] = glyph.Rows[16] = edge;
    for (UINTN row = 3; row < 16; ++row) glyph.Rows[row] = static_cast<UINT16>(1u << (glyph.Width - 1) | 1);
  }
  return glyph;
}

struct Colors {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Foreground = SYSTEM_FOREGROUND;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Background = SYSTEM_BACKGROUND;
};

Colors ColorsOf(const EFI_FONT_DISPLAY_INFO* info) {
  Colors colors;
  if (!info) return colors;
  if (!(info->FontInfoMask & EFI_FONT_INFO_SYS_FORE_COLOR)) colors.Foreground = info->ForegroundColor;
  if (!(info->FontInfoMask & EFI_FONT_INFO_SYS_BACK_COLOR)) colors.Background = info->BackgroundColor;
  return colors;
}

// The image and its bitmap are separate pool allocations, so whoever frees the image must free the
// bitmap as well. Null means that nothing stays allocated.
EFI_IMAGE_OUTPUT* NewImage(UINTN width, UINTN height) {
  auto* image = static_cast<EFI_IMAGE_OUTPUT*>(detail::AllocateForDriver(sizeof(EFI_IMAGE_OUTPUT)));
  if (!image) return nullptr;
  image->Width = static_cast<UINT16>(width);
  image->Height = static_cast<UINT16>(height);
  // An empty string gives a width of 0; asking for at least one pixel avoids a request for zero
  // bytes.
  image->Image.Bitmap = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(
      detail::AllocateForDriver(std::max<UINTN>(width * height, 1) * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
  if (!image->Image.Bitmap) {
    BootServices()->FreePool(image);
    return nullptr;
  }
  std::fill_n(image->Image.Bitmap, width * height, SYSTEM_BACKGROUND);
  return image;
}

// Clips at the right and bottom edges, so a glyph may start outside the image. imageWidth is also
// the distance between rows in pixels, and must match the real row length of the buffer.
void DrawGlyph(const Glyph& glyph, const Colors& colors, bool transparent,
               EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels, UINTN imageWidth, UINTN imageHeight, UINTN left,
               UINTN top) {
  for (UINTN y = 0; y < HEIGHT && top + y < imageHeight; ++y) {
    for (UINTN x = 0; x < glyph.Width && left + x < imageWidth; ++x) {
      const bool on = glyph.Pixel(x, y);
      if (on || !transparent)
        pixels[(top + y) * imageWidth + left + x] = on ? colors.Foreground : colors.Background;
    }
  }
}

struct Line {
  UINTN Start;
  UINTN End;  // one past the last character
  UINTN Width;
};

EFI_STATUS StringToImage(const EFI_HII_FONT_PROTOCOL*, EFI_HII_OUT_FLAGS flags, const CHAR16* text,
                         const EFI_FONT_DISPLAY_INFO* info, EFI_IMAGE_OUTPUT** blt, UINTN bltX, UINTN bltY,
                         EFI_HII_ROW_INFO** rowInfo, UINTN* rowInfoSize, UINTN* columnInfo) {
  if (!text || !blt) return EFI_INVALID_PARAMETER;
  const std::u16string_view string(text);
  const bool breakLines = !(flags & EFI_HII_IGNORE_LINE_BREAK);
  // 0 stands for no wrapping. The limit comes from an image that the caller supplies, so a newly
  // made image is as wide as its longest line.
  const UINTN wrapAt =
      (flags & EFI_HII_OUT_FLAG_WRAP) && *blt && (*blt)->Width > bltX ? (*blt)->Width - bltX : 0;
  std::vector<std::optional<Glyph>> glyphs;
  std::vector<Line> lines{{0, 0, 0}};
  EFI_STATUS status = EFI_SUCCESS;
  for (UINTN i = 0; i < string.size(); ++i) {
    const CHAR16 c = string[i];
    // One entry per character, empty until a glyph is chosen, keeps glyphs and string on the same
    // index. The drawing loop relies on this to skip breaks and ignored characters.
    glyphs.push_back(std::nullopt);
    if (breakLines && c == u'\r' && i + 1 < string.size() && string[i + 1] == u'\n') continue;
    if (breakLines && (c == u'\n' || c == u'\r')) {
      lines.push_back({i + 1, i + 1, 0});
      continue;
    }
    std::optional<Glyph> glyph = FindGlyph(c);
    if (!glyph) {
      // The warning is kept until the end while layout and drawing go on with a space or without
      // the character.
      status = EFI_WARN_UNKNOWN_GLYPH;
      if (!(flags & EFI_HII_IGNORE_IF_NO_GLYPH)) glyph = FindGlyph(u' ');
      if (!glyph) continue;
    }
    // In an image 20 pixels wide, the third narrow glyph would reach 24 and starts a new line. A
    // glyph wider than the limit still goes on an empty line, since breaking there would only add
    // blank lines.
    if (wrapAt && lines.back().Width + glyph->Width > wrapAt && lines.back().Width != 0) {
      lines.push_back({i, i, 0});
    }
    if (columnInfo) columnInfo[i] = lines.back().Width;
    lines.back().Width += glyph->Width;
    lines.back().End = i + 1;
    glyphs.back() = glyph;
  }

  if (!*blt) {
    UINTN width = 0;
    for (const Line& line : lines) width = std::max(width, line.Width);
    *blt = NewImage(width, lines.size() * HEIGHT);
    if (!*blt) return EFI_OUT_OF_RESOURCES;
  }
  EFI_IMAGE_OUTPUT* image = *blt;
  const bool toScreen = flags & EFI_HII_DIRECT_TO_SCREEN;
  UINTN width = image->Width, height = image->Height;
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> staging;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels = image->Image.Bitmap;
  if (!toScreen && !pixels) return EFI_INVALID_PARAMETER;
  if (toScreen) {
    if (!image->Image.Screen) return EFI_INVALID_PARAMETER;
    const auto* mode = image->Image.Screen->Mode->Info;
    width = mode->HorizontalResolution;
    height = mode->VerticalResolution;
    // The whole screen is read first and written back after drawing, so pixels that no glyph
    // touches, or that transparent drawing skips, keep their contents.
    staging.resize(width * height);
    image->Image.Screen->Blt(image->Image.Screen, staging.data(), EfiBltVideoToBltBuffer, 0, 0, 0, 0, width,
                             height, 0);
    pixels = staging.data();
  }
  const Colors colors = ColorsOf(info);
  const bool transparent = flags & EFI_HII_OUT_FLAG_TRANSPARENT;
  for (UINTN row = 0; row < lines.size(); ++row) {
    UINTN x = bltX;
    for (UINTN i = lines[row].Start; i < lines[row].End; ++i) {
      if (!glyphs[i]) continue;
      DrawGlyph(*glyphs[i], colors, transparent, pixels, width, height, x, bltY + row * HEIGHT);
      x += glyphs[i]->Width;
    }
  }
  if (toScreen) {
    image->Image.Screen->Blt(image->Image.Screen, staging.data(), EfiBltBufferToVideo, 0, 0, 0, 0, width,
                             height, 0);
  }

  if (rowInfoSize) *rowInfoSize = lines.size();
  if (rowInfo) {
    *rowInfo =
        static_cast<EFI_HII_ROW_INFO*>(detail::AllocateForDriver(lines.size() * sizeof(EFI_HII_ROW_INFO)));
    if (!*rowInfo) return EFI_OUT_OF_RESOURCES;
    // End is turned from one past the last character into the last character itself. An empty line
    // reports its start as its end, so only its width of 0 tells it from a line of one character.
    for (UINTN row = 0; row < lines.size(); ++row) {
      const Line& line = lines[row];
      (*rowInfo)[row] = {line.Start, line.End == line.Start ? line.Start : line.End - 1, HEIGHT, line.Width,
                         16};
    }
  }
  return status;
}

EFI_STATUS StringIdToImage(const EFI_HII_FONT_PROTOCOL* self, EFI_HII_OUT_FLAGS flags, EFI_HII_HANDLE package,
                           EFI_STRING_ID id, const CHAR8* language, const EFI_FONT_DISPLAY_INFO* info,
                           EFI_IMAGE_OUTPUT** blt, UINTN bltX, UINTN bltY, EFI_HII_ROW_INFO** rowInfo,
                           UINTN* rowInfoSize, UINTN* columnInfo) {
  const detail::PackageList* list = detail::FindPackageList(package);
  if (!list) return EFI_NOT_FOUND;
  const std::u16string* found = nullptr;
  // Without a language, the first string package that has the id supplies the text. With one, its
  // primary language must match.
  for (const detail::Package& strings : list->Packages) {
    if (!strings.Strings || (language && !detail::LanguageEquals(strings.Strings->Primary(), language)))
      continue;
    const auto string = strings.Strings->Strings.find(id);
    if (string != strings.Strings->Strings.end()) {
      found = &string->second;
      break;
    }
  }
  if (!found) return EFI_NOT_FOUND;
  return StringToImage(self, flags, found->c_str(), info, blt, bltX, bltY, rowInfo, rowInfoSize, columnInfo);
}

EFI_STATUS GetGlyph(const EFI_HII_FONT_PROTOCOL*, CHAR16 character, const EFI_FONT_DISPLAY_INFO* info,
                    EFI_IMAGE_OUTPUT** blt, UINTN* baseline) {
  if (!blt) return EFI_INVALID_PARAMETER;
  *blt = nullptr;
  const std::optional<Glyph> glyph = FindGlyph(character);
  if (!glyph) return EFI_WARN_UNKNOWN_GLYPH;
  EFI_IMAGE_OUTPUT* image = NewImage(glyph->Width, HEIGHT);
  if (!image) return EFI_OUT_OF_RESOURCES;
  // Not transparent, so the background colour fills the rest of the cell.
  DrawGlyph(*glyph, ColorsOf(info), false, image->Image.Bitmap, glyph->Width, HEIGHT, 0, 0);
  *blt = image;
  if (baseline) *baseline = 16;
  return EFI_SUCCESS;
}

EFI_STATUS GetFontInfo(const EFI_HII_FONT_PROTOCOL*, EFI_FONT_HANDLE* font, const EFI_FONT_DISPLAY_INFO* in,
                       EFI_FONT_DISPLAY_INFO** out, const CHAR16* text) {
  if (text) {
    for (const CHAR16* c = text; *c; ++c) {
      if (!FindGlyph(*c)) return EFI_NOT_FOUND;
    }
  }
  static int systemFont;
  if (font) {
    // The address of systemFont serves as the handle. A caller that passes it back to look for a
    // further font gets EFI_NOT_FOUND, which ends the search.
    if (*font) return EFI_NOT_FOUND;  // there is only the one font
    *font = &systemFont;
  }
  if (out) {
    *out = static_cast<EFI_FONT_DISPLAY_INFO*>(detail::AllocateForDriver(sizeof(EFI_FONT_DISPLAY_INFO)));
    if (!*out) return EFI_OUT_OF_RESOURCES;
    **out = {SYSTEM_FOREGROUND,
             SYSTEM_BACKGROUND,
             in ? in->FontInfoMask : 0,
             {EFI_HII_FONT_STYLE_NORMAL, 19, {0}}};
  }
  return EFI_SUCCESS;
}

}  // namespace

void RemoveGlyphs(CHAR16 first, CHAR16 last) { missing.emplace_back(first, last); }

// 8 or 16 pixels, or 0 when the character has no glyph.
UINTN GlyphWidth(CHAR16 character) {
  const std::optional<Glyph> glyph = FindGlyph(character);
  return glyph ? glyph->Width : 0;
}

namespace detail {

// The parsed font file stays loaded; only the removed ranges are forgotten.
void ResetFonts(bool) { missing.clear(); }

void FillFontProtocol(EFI_HII_FONT_PROTOCOL& protocol) {
  protocol = {StringToImage, StringIdToImage, GetGlyph, GetFontInfo};
}

}  // namespace detail
}  // namespace host
