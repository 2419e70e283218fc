#include "support/hii_string.h"

#include "support/language.h"
#include "support/protocol.h"
#include "uefi/hii.h"

constinit EFI_HII_HANDLE ProgramHiiHandle = nullptr;

constinit EFI_HII_FONT_PROTOCOL* HiiFontProtocol = nullptr;
constinit EFI_HII_STRING_PROTOCOL* HiiStringProtocol = nullptr;
constinit EFI_HII_DATABASE_PROTOCOL* HiiDatabaseProtocol = nullptr;
constinit EFI_HII_CONFIG_ROUTING_PROTOCOL* HiiConfigRoutingProtocol = nullptr;

namespace {

// The width in pixels of each character's glyph, 0 until the font has been asked.
constinit PoolArray<INT8> GlyphWidthCache;

// "PlatformLang" as the package lookup first read it.
constinit CHAR8 LookupPlatformLanguage[40] = {};

// The languages of the package that AddStringInPackageLanguages was last asked about.
constinit EFI_HII_HANDLE PackageLanguagesOf = nullptr;
constinit PoolAsciiString PackageLanguages;

EFI_HII_HANDLE Resolve(EFI_HII_HANDLE package) {
  return package == OWN_HII_PACKAGE ? ProgramHiiHandle : package;
}

EFI_HII_STRING_PROTOCOL* StringProtocol() {
  if (!HiiStringProtocol) HiiStringProtocol = Locate<EFI_HII_STRING_PROTOCOL>();
  return HiiStringProtocol;
}

// A terminated copy of a tag, for the HII services.
PoolAsciiString Tag(AsciiView language) { return DuplicateAsciiString(language); }

EFI_STATUS GetString(AsciiView language, EFI_HII_HANDLE package, EFI_STRING_ID id, UINTN& size,
                     CHAR16* text) {
  const PoolAsciiString tag = Tag(language);
  if (!tag) return EFI_OUT_OF_RESOURCES;
  return HiiStringProtocol->GetString(HiiStringProtocol, tag.c_str(), package, id, text, &size, nullptr);
}

// Tries each language of the list in turn, until one that the package has.
EFI_STATUS GetStringInAnyLanguage(AsciiView languages, EFI_HII_HANDLE package, EFI_STRING_ID id, UINTN& size,
                                  CHAR16* text) {
  EFI_STATUS status = EFI_INVALID_LANGUAGE;
  for (AsciiView rest = languages; !rest.empty() && status == EFI_INVALID_LANGUAGE;) {
    const AsciiView language = TakeNextLanguage(rest);
    UINTN tried = size;
    status = GetString(language, package, id, tried, text);
    if (status != EFI_INVALID_LANGUAGE) size = tried;
  }
  return status;
}

// The string in the package's language that best suits the request, the platform's language or English.
EFI_STATUS GetPackageString(EFI_HII_HANDLE package, EFI_STRING_ID id, AsciiView language, UINTN& size,
                            CHAR16* text) {
  if (!StringProtocol()) return EFI_NOT_FOUND;
  if (LookupPlatformLanguage[0] == 0) {
    const PoolBuffer platform = ReadVariable(PLATFORM_LANG_VARIABLE);
    CopyAsciiString(LookupPlatformLanguage, platform ? TerminatedAsciiView(platform) : DEFAULT_LANGUAGE);
  }
  const PoolAsciiString languages = ListPackageLanguages(package);
  if (!languages) return EFI_NOT_FOUND;
  const AsciiView chosen =
      PickPreferredLanguage(languages, {language, LookupPlatformLanguage, DEFAULT_LANGUAGE, languages});
  if (chosen.empty()) return EFI_NOT_FOUND;
  const EFI_STATUS status = GetString(chosen, package, id, size, text);
  if (status != EFI_INVALID_LANGUAGE) return status;
  return GetStringInAnyLanguage(languages, package, id, size, text);
}

// The size of the string, in bytes with its terminator, or 0 when the probe reports none.
UINTN ProbeSize(EFI_STATUS status, UINTN size) { return status == EFI_BUFFER_TOO_SMALL ? size : 0; }

}  // namespace

EFI_STATUS LocateHiiProtocols() {
  EFI_STATUS status = EFI_SUCCESS;
  const auto locate = [&status]<class Protocol>(Protocol*& interface) {
    interface = Locate<Protocol>();
    if (!interface && !EFI_ERROR(status)) status = EFI_NOT_FOUND;
  };
  locate(HiiFontProtocol);
  locate(HiiDatabaseProtocol);
  locate(HiiStringProtocol);
  if (!HiiConfigRoutingProtocol) locate(HiiConfigRoutingProtocol);
  return status;
}

PoolString GetHiiString(EFI_HII_HANDLE package, EFI_STRING_ID id, AsciiView language) {
  if (id == INVALID_STRING_ID || EFI_ERROR(LocateHiiProtocols())) return {};
  PoolAsciiString asked = DuplicateAsciiString(language.empty() ? CurrentLanguage() : language);
  if (!asked || asked.empty()) return {};
  package = Resolve(package);

  // Some string services refuse a probe without a buffer.
  UINTN size = 0;
  PoolString empty;
  EFI_STATUS status = GetPackageString(package, id, asked, size, nullptr);
  if (status == EFI_INVALID_PARAMETER) {
    empty = PoolString::WithRoomFor(0);
    if (!empty) return {};
    status = GetPackageString(package, id, asked, size, empty.data());
  }
  if (ProbeSize(status, size) == 0) {
    size = 0;
    status = GetString(DEFAULT_LANGUAGE, package, id, size, empty.data());
    if (ProbeSize(status, size) == 0) return empty;
    asked = DuplicateAsciiString(DEFAULT_LANGUAGE);
  }

  // One character more than asked for, so that the copy is terminated whatever the service writes.
  auto text = PoolString::WithRoomFor(size / sizeof(CHAR16) + 1);
  if (!text || EFI_ERROR(GetPackageString(package, id, asked, size, text.data()))) return {};
  return text;
}

PoolAsciiString ListPackageLanguages(EFI_HII_HANDLE package) {
  package = Resolve(package);
  if (!package || !StringProtocol()) return {};
  UINTN size = 0;
  if (HiiStringProtocol->GetLanguages(HiiStringProtocol, package, nullptr, &size) != EFI_BUFFER_TOO_SMALL) {
    return {};
  }
  auto languages = PoolAsciiString::WithRoomFor(size);
  if (!languages ||
      EFI_ERROR(HiiStringProtocol->GetLanguages(HiiStringProtocol, package, languages.data(), &size))) {
    return {};
  }
  return languages;
}

EFI_STRING_ID StoreStringForLanguage(EFI_HII_HANDLE package, EFI_STRING_ID id, AsciiView language,
                                     const CHAR16* text) {
  if (!text || EFI_ERROR(LocateHiiProtocols())) return INVALID_STRING_ID;
  package = Resolve(package);
  const PoolAsciiString languages = ListPackageLanguages(package);
  const PoolAsciiString matched = Tag(MatchBestLanguage(languages, false, {language}));
  if (!languages || !matched || matched.empty()) return INVALID_STRING_ID;
  const EFI_STATUS status =
      id == 0 ? HiiStringProtocol->NewString(HiiStringProtocol, package, &id, matched.c_str(), nullptr, text,
                                             nullptr)
              : HiiStringProtocol->SetString(HiiStringProtocol, package, id, matched.c_str(), text, nullptr);
  return EFI_ERROR(status) ? INVALID_STRING_ID : id;
}

EFI_STRING_ID AddStringInAllLanguages(EFI_HII_HANDLE package, const CHAR16* text) {
  const LANGUAGE_ENTRY* first = LanguageList.At(0);
  const EFI_STRING_ID created =
      StoreStringForLanguage(package, 0, first ? AsciiView(first->AsciiCode) : DEFAULT_LANGUAGE, text);
  if (created == INVALID_STRING_ID) return INVALID_STRING_ID;

  // A language that refuses the id gets a new one, which then goes into every other language. Each
  // language may do that once, so that the walk ends even when they keep refusing.
  EFI_STRING_ID id = created;
  UINTN createdIn = 0;
  for (UINTN restarts = 0, at = 1; at < LanguageList.size(); ++at) {
    if (at == createdIn) continue;
    const AsciiView language = LanguageList[at].AsciiCode;
    if (StoreStringForLanguage(package, id, language, text) != INVALID_STRING_ID) continue;
    const EFI_STRING_ID replacement = StoreStringForLanguage(package, 0, language, text);
    if (replacement == INVALID_STRING_ID) return created;
    if (++restarts > LanguageList.size()) return replacement;
    id = replacement;
    createdIn = at;
    at = ~UINTN{0};  // the loop's step makes it 0
  }
  return id;
}

EFI_STRING_ID SetStringInAllLanguages(EFI_HII_HANDLE package, EFI_STRING_ID id, const CHAR16* text) {
  for (const LANGUAGE_ENTRY& language : LanguageList) {
    const EFI_STRING_ID stored = StoreStringForLanguage(package, id, language.AsciiCode, text);
    if (stored != INVALID_STRING_ID) id = stored;
  }
  return id;
}

EFI_STRING_ID AddStringInPackageLanguages(EFI_HII_HANDLE package, const CHAR16* text) {
  package = Resolve(package);
  if (!text || !StringProtocol()) return 0;
  if (!PackageLanguages || PackageLanguagesOf != package) {
    PackageLanguages = ListPackageLanguages(package);
    PackageLanguagesOf = package;
  }
  EFI_STRING_ID id = 0;
  for (AsciiView rest = PackageLanguages; !rest.empty();) {
    const PoolAsciiString language = Tag(TakeNextLanguage(rest));
    if (!language) return 0;
    const EFI_STATUS status = id == 0 ? HiiStringProtocol->NewString(HiiStringProtocol, package, &id,
                                                                     language.c_str(), nullptr, text, nullptr)
                                      : HiiStringProtocol->SetString(HiiStringProtocol, package, id,
                                                                     language.c_str(), text, nullptr);
    if (EFI_ERROR(status)) return 0;
  }
  return id;
}

EFI_STRING_ID AddOwnString(const CHAR16* text) {
  const EFI_STRING_ID id = AddStringInPackageLanguages(ProgramHiiHandle, text);
  return id != 0 ? id : AddStringInAllLanguages(ProgramHiiHandle, text);
}

EFI_STATUS SetOwnStringInPackageLanguages(EFI_STRING_ID id, const CHAR16* text) {
  if (!StringProtocol()) return EFI_NOT_FOUND;
  const PoolAsciiString languages = ListPackageLanguages(ProgramHiiHandle);
  for (AsciiView rest = languages; !rest.empty();) {
    const PoolAsciiString language = Tag(TakeNextLanguage(rest));
    if (!language) return EFI_OUT_OF_RESOURCES;
    TRY(HiiStringProtocol->SetString(HiiStringProtocol, ProgramHiiHandle, id, language.c_str(), text,
                                     nullptr));
  }
  return EFI_SUCCESS;
}

namespace {

// The width in pixels of a character's glyph, asked of the font once for the life of the driver. A
// character that the font cannot draw takes the room of a blank.
std::optional<INT8> GlyphWidth(CHAR16 c) {
  if (GlyphWidthCache[c] != 0) return GlyphWidthCache[c];
  EFI_IMAGE_OUTPUT* glyph = nullptr;
  if (EFI_ERROR(HiiFontProtocol->GetGlyph(HiiFontProtocol, c, nullptr, &glyph, nullptr))) return std::nullopt;
  const bool drawn = glyph && glyph->Image.Bitmap;
  if (glyph) {
    if (drawn) GlyphWidthCache[c] = static_cast<INT8>(glyph->Width & 0xFF);
    FreeBootPool(glyph->Image.Bitmap);
    FreeBootPool(glyph);
  }
  if (!drawn) return c == u' ' ? std::optional<INT8>(0) : GlyphWidth(u' ');
  return GlyphWidthCache[c];
}

}  // namespace

UINTN GetStringDisplayWidth(StringView text) {
  if (text.empty()) return 0;
  if (!HiiFontProtocol) LocateHiiProtocols();
  if (!GlyphWidthCache) GlyphWidthCache = PoolArray<INT8>::Zeroed(0x10000);
  if (!GlyphWidthCache || !HiiFontProtocol) return 0;

  UINTN pixels = 0;
  for (const CHAR16 c : text) {
    const std::optional<INT8> width = GlyphWidth(c);
    if (!width) break;
    pixels += static_cast<UINTN>(std::max<INT8>(*width, 0));
  }
  return pixels / EFI_GLYPH_WIDTH * EFI_GLYPH_HEIGHT;
}

UINTN GetTokenDisplayWidth(EFI_HII_HANDLE package, EFI_STRING_ID id) {
  if (id == INVALID_STRING_ID) return 0;
  const PoolString text = GetHiiString(package, id);
  return text ? GetStringDisplayWidth(text) / EFI_GLYPH_HEIGHT : 0;
}

UINTN GetTokenMaxLineWidth(EFI_HII_HANDLE package, EFI_STRING_ID id) {
  if (id == INVALID_STRING_ID) return 0;
  const PoolString text = GetHiiString(package, id);
  UINTN widest = 0;
  for (StringView rest = text; !rest.empty();) {
    const UINTN end = rest.find(u"\r\n");
    widest = std::max(widest, GetStringDisplayWidth(rest.substr(0, end)) / EFI_GLYPH_HEIGHT);
    rest.remove_prefix(end == StringView::npos ? rest.size() : end + 2);
  }
  return widest;
}

void FreeGlyphWidthCache() { GlyphWidthCache.Reset(); }

EFI_STATUS RenderStringToBitmap(const CHAR16* text, EFI_GRAPHICS_OUTPUT_BLT_PIXEL foreground,
                                EFI_GRAPHICS_OUTPUT_BLT_PIXEL background, BITMAP& bitmap) {
  if (!text) return EFI_INVALID_PARAMETER;
  if (!HiiFontProtocol) TRY(LocateHiiProtocols());
  EFI_FONT_DISPLAY_INFO colours{
      foreground, background, EFI_FONT_INFO_SYS_FONT | EFI_FONT_INFO_SYS_SIZE | EFI_FONT_INFO_SYS_STYLE, {}};

  // The first pass lays the text out, to learn the size of its first row.
  EFI_IMAGE_OUTPUT* layout = nullptr;
  EFI_HII_ROW_INFO* rows = nullptr;
  UINTN rowCount = 0;
  TRY(HiiFontProtocol->StringToImage(HiiFontProtocol, EFI_HII_OUT_FLAG_WRAP, text, &colours, &layout, 0, 0,
                                     &rows, &rowCount, nullptr));
  if (layout) FreeBootPool(layout->Image.Bitmap);
  FreeBootPool(layout);
  const UINTN width = rows && rowCount != 0 ? rows[0].LineWidth : 0;
  const UINTN height = rows && rowCount != 0 ? rows[0].LineHeight : 0;
  FreeBootPool(rows);
  if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) return EFI_NOT_FOUND;

  auto pixels = PoolArray<EFI_GRAPHICS_OUTPUT_BLT_PIXEL>::Zeroed(width * height);
  if (!pixels) return EFI_OUT_OF_RESOURCES;
  EFI_IMAGE_OUTPUT image{static_cast<UINT16>(width), static_cast<UINT16>(height), {pixels.data()}};
  EFI_IMAGE_OUTPUT* target = &image;
  TRY(HiiFontProtocol->StringToImage(HiiFontProtocol, EFI_HII_OUT_FLAG_WRAP, text, &colours, &target, 0, 0,
                                     nullptr, nullptr, nullptr));
  bitmap = {std::move(pixels), width, height};
  return EFI_SUCCESS;
}
