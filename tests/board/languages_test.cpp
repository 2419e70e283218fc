// The board's languages: the list on offer, the translations of its setup forms, and the glyphs that
// every language needs beyond the stock firmware's font.
#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/forms/setup_forms.h"
#include "board/forms/setup_forms_languages.h"
#include "generated/extra_glyphs.h"
#include "host/firmware.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "support/system.h"
#include "support/variable.h"
#include "tools/ifr/ifr_builder.h"
#include "uefi/hii.h"

namespace {

using ::testing::ElementsAre;

// Checks the platform language across a restart, the translated string packages and the extra font
// package. StringPackages decodes packed HII packages back into texts, which the tests compare
// with the entries of FORM_LANGUAGES and with the glyphs in EXTRA_GLYPHS_PACKAGE. Read serves both
// decoders with little-endian numbers, so the bytes 34 12 give 0x1234; it goes byte by byte and
// needs no alignment. Its callers keep the range inside the span and the width at four bytes or
// less.
UINT32 Read(std::span<const UINT8> bytes, UINTN at, UINTN width) {
  UINT32 value = 0;
  for (UINTN i = 0; i < width; ++i) value |= UINT32{bytes[at + i]} << (8 * i);
  return value;
}

struct STRING_PACKAGE {
  std::string Language;
  std::vector<std::u16string> Texts;  // by id, from 1
};

// The string packages one after the other, as a package list holds them or the translations come.
std::vector<STRING_PACKAGE> StringPackages(std::span<const UINT8> packages) {
  std::vector<STRING_PACKAGE> found;
  for (UINTN at = 0; at + 4 <= packages.size();) {
    // The low 24 bits are the package's length, header included, and the top byte is its type:
    // 0x04000034 is a string package of 0x34 bytes.
    const UINT32 header = Read(packages, at, 4);
    const std::span<const UINT8> package = packages.subspan(at, header & 0xFFFFFF);
    // Moving on before the type is looked at lets the continue below pass over packages of other
    // kinds.
    at += package.size();
    if (header >> 24 != EFI_HII_PACKAGE_STRINGS) continue;
    STRING_PACKAGE strings;
    for (UINTN c = offsetof(EFI_HII_STRING_PACKAGE_HDR, Language); package[c]; ++c)
      strings.Language += char(package[c]);
    // The offset counts from the start of the package, as block does throughout the loop.
    for (UINTN block = Read(package, offsetof(EFI_HII_STRING_PACKAGE_HDR, StringInfoOffset), 4);
         package[block] != EFI_HII_SIBT_END;) {
      if (package[block] == EFI_HII_SIBT_SKIP2) {
        // A skip block stands for a run of ids without a text. Empty entries take their places so
        // that later ids stay right: after one text and a skip of 3, the next text lands at index
        // 4, which is id 5.
        strings.Texts.resize(strings.Texts.size() + Read(package, block + 1, 2));
        block += 3;
        continue;
      }
      EXPECT_EQ(package[block], EFI_HII_SIBT_STRING_UCS2);
      std::u16string text;
      // Stops on the null character, which the step of two after the push then passes.
      for (block += 1; Read(package, block, 2) != 0; block += 2) text += char16_t(Read(package, block, 2));
      strings.Texts.push_back(text);
      block += 2;
    }
    found.push_back(strings);
  }
  return found;
}

std::vector<UINT8> FormTranslations(std::span<const UINT8> english) {
  // The call without a buffer only returns the size, and the parentheses make that number the
  // vector's length. The second call fills the buffer and must report the same size.
  std::vector<UINT8> packages(WriteTranslatedStringPackages(english, {}));
  EXPECT_EQ(WriteTranslatedStringPackages(english, packages), packages.size());
  return packages;
}

// What the stock firmware's font draws: printable ASCII, Latin-1, four arrows, box drawing and blocks, the
// triangles, and the driver's own icons in the private-use area.
bool InFirmwareFont(char16_t c) {
  return c < 0x7F || (c >= 0xA0 && c <= 0xFF) || (c >= 0x2190 && c <= 0x2193) ||
         (c >= 0x2500 && c <= 0x259F) || (c >= 0x25B2 && c <= 0x25C4) || (c >= 0xE000 && c <= 0xF8FF);
}

// The characters whose glyphs are expected to be wide. The dash U+2013 lies below both ranges and
// so has to be narrow.
bool IsHanOrKana(char16_t c) { return (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFF60); }

class BoardLanguagesTest : public host::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    Connect();
  }

  // Needed again after host::Reset(), since the tables and the HII protocols have to be looked up
  // anew. A failed assertion here leaves only this function, not the test that called it.
  static void Connect() {
    ProgramSystemTable = host::SystemTable();
    ProgramBootServices = host::BootServices();
    ProgramRuntimeServices = host::RuntimeServices();
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
  }

  static std::string PlatformLanguage() {
    const PoolBuffer value = ReadVariable(PLATFORM_LANG_VARIABLE);
    return value ? std::string(reinterpret_cast<const char*>(value.data())) : std::string();
  }

  // What the stock firmware does to "PlatformLang" at every start, or what another program stores there.
  static void PutPlatformLanguage(const std::string& language) {
    host::PutVariable(u"PlatformLang", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT,
                      std::vector<UINT8>(language.begin(), language.end() + 1));
  }
};

TEST_F(BoardLanguagesTest, TheChosenLanguageOutlivesTheFirmwaresReturnToEnglish) {
  ASSERT_EQ(OfferLanguages(), EFI_SUCCESS);
  const PoolBuffer codes = ReadVariable(PLATFORM_LANG_CODES_VARIABLE);
  ASSERT_TRUE(codes);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(codes.data())),
            "en-US;fr-FR;es-ES;de-DE;it-IT;da-DK;fi-FI;nl-NL;no-NO;pt-PT;sv-SE;ja-JP;zh-chs");

  // The language dialog stores the choice; the firmware puts English back at the next start.
  const char japanese[] = "ja-JP";
  ASSERT_EQ(WriteVariable(PLATFORM_LANG_VARIABLE, VARIABLE_NV_BS_RT, ByteView(japanese, sizeof(japanese))),
            EFI_SUCCESS);
  host::Reset();
  Connect();
  // The variable now says English, so the Japanese expected below can only come from a record of
  // the choice kept elsewhere.
  PutPlatformLanguage("en-US");
  ASSERT_EQ(OfferLanguages(), EFI_SUCCESS);
  EXPECT_EQ(PlatformLanguage(), "ja-JP");

  // A language that something else chose, and the firmware kept, is left alone.
  PutPlatformLanguage("fr-FR");
  ASSERT_EQ(OfferLanguages(), EFI_SUCCESS);
  EXPECT_EQ(PlatformLanguage(), "fr-FR");
}

TEST_F(BoardLanguagesTest, EveryLanguageTranslatesEveryTextOfTheSetupForms) {
  const std::vector<STRING_PACKAGE> english = StringPackages(SetupFormsStrings());
  ASSERT_EQ(english.size(), 1u);
  // The comparison goes both ways: a new text in the forms needs an entry in each language, and a
  // text that is removed or reworded must leave the tables too. Texts are matched by their exact
  // English.
  for (const FORM_LANGUAGE& language : FORM_LANGUAGES) {
    for (const std::u16string& text : english[0].Texts) {
      EXPECT_TRUE(std::any_of(language.Texts.begin(), language.Texts.end(),
                              [&](const FORM_TEXT& form) { return form.English == text; }))
          << language.Tag << " lacks \"" << std::string(text.begin(), text.end()) << '"';
    }
    for (const FORM_TEXT& form : language.Texts) {
      EXPECT_NE(std::find(english[0].Texts.begin(), english[0].Texts.end(), form.English),
                english[0].Texts.end())
          << language.Tag << " translates a text the forms no longer have: "
          << std::string(form.English.begin(), form.English.end());
    }
  }
}

TEST_F(BoardLanguagesTest, TranslatedPackagesKeepTheIdsAndFallBackToEnglish) {
  // The third text has no translation on purpose. It must still fill its place in each package, or
  // the ids after such a gap would shift.
  constexpr auto english = BuildStringPackage<256>("en-US", {u"English", u"Enabled", u"Not yet translated"});
  const std::vector<UINT8> translations = FormTranslations(english.Span());
  const std::vector<STRING_PACKAGE> packages = StringPackages(translations);
  ASSERT_EQ(packages.size(), std::size(FORM_LANGUAGES));
  std::map<std::string, std::vector<std::u16string>> byLanguage;
  for (const STRING_PACKAGE& package : packages) byLanguage[package.Language] = package.Texts;
  EXPECT_THAT(byLanguage["de-DE"], ElementsAre(u"Deutsch", u"Aktiviert", u"Not yet translated"));
  EXPECT_THAT(byLanguage["zh-chs"], ElementsAre(u"简体中文", u"启用", u"Not yet translated"));

  // The HII database takes them beside the English, and each language reads its own text.
  std::vector<UINT8> list(
      WritePackageList(SETUP_FORMS_PACKAGE_LIST_GUID, {english.Span(), translations}, {}));
  WritePackageList(SETUP_FORMS_PACKAGE_LIST_GUID, {english.Span(), translations}, list);
  const EFI_HII_HANDLE handle = host::AddPackageList(list);
  // Ids count from 1, so 2 is "Enabled" and 3 is the text that the Japanese package carries in
  // English.
  EXPECT_EQ(GetHiiString(handle, 2, "fi-FI").view(), StringView(u"Käytössä"));
  EXPECT_EQ(GetHiiString(handle, 3, "ja-JP").view(), StringView(u"Not yet translated"));
}

TEST_F(BoardLanguagesTest, TheExtraGlyphsAreExactlyThoseThatTheTextsNeed) {
  // Without the list header only bare packages remain, so the forms' packages can be appended and
  // all of them read in one pass.
  std::vector<UINT8> lists(host::DriverStrings().begin() + sizeof(EFI_HII_PACKAGE_LIST_HEADER),
                           host::DriverStrings().end());
  const std::vector<UINT8> forms = FormTranslations(SetupFormsStrings());
  lists.insert(lists.end(), SetupFormsStrings().begin(), SetupFormsStrings().end());
  lists.insert(lists.end(), forms.begin(), forms.end());
  std::map<char16_t, std::string> needed;  // the characters beyond the firmware's font, and one user
  for (const STRING_PACKAGE& package : StringPackages(lists)) {
    for (const std::u16string& text : package.Texts) {
      for (const char16_t c : text) {
        if (!InFirmwareFont(c) && c >= 0x20) needed.emplace(c, package.Language);
      }
    }
  }
  // Two characters known to be in use show that the decoding found texts; an empty map would let
  // the loop over the needed characters pass without checking one.
  EXPECT_TRUE(needed.contains(u'\u2013'));
  EXPECT_TRUE(needed.contains(u'日'));

  const std::span<const UINT8> font(EXTRA_GLYPHS_PACKAGE);
  ASSERT_EQ(Read(font, 0, 4), font.size() | EFI_HII_PACKAGE_SIMPLE_FONTS << 24);
  const UINTN narrow = Read(font, 4, 2), wide = Read(font, 6, 2);
  // The two counts must account for the whole package, which keeps the walk below inside it.
  ASSERT_EQ(font.size(), sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) + narrow * sizeof(EFI_NARROW_GLYPH) +
                             wide * sizeof(EFI_WIDE_GLYPH));
  std::map<char16_t, bool> glyphs;  // wide or not
  for (UINTN i = 0, at = sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR); i < narrow + wide; ++i) {
    // The narrow glyphs come first and the wide ones follow, so the index alone tells the size:
    // with 2 narrow glyphs, i = 2 is the first wide one.
    const bool isWide = i >= narrow;
    const std::span<const UINT8> glyph =
        font.subspan(at, isWide ? sizeof(EFI_WIDE_GLYPH) : sizeof(EFI_NARROW_GLYPH));
    at += glyph.size();
    glyphs[char16_t(Read(glyph, 0, 2))] = isWide;
    EXPECT_EQ(glyph[2], isWide ? EFI_GLYPH_WIDE : 0);
    // Unifont's 16 rows sit in the middle of the 19: the top row and the two bottom rows stay blank.
    for (const UINTN column : isWide ? std::vector<UINTN>{3, 3 + EFI_GLYPH_HEIGHT} : std::vector<UINTN>{3}) {
      // The bitmap starts at byte 3, after the two-byte character and the attributes; the right
      // half of a wide glyph follows 19 rows later, at byte 22. Rows 0, 17 and 18 must be blank,
      // which leaves rows 1 to 16 for the drawing.
      EXPECT_EQ(glyph[column] | glyph[column + 17] | glyph[column + 18], 0)
          << "U+" << std::hex << Read(glyph, 0, 2);
    }
  }
  for (const auto& [c, language] : needed) {
    ASSERT_TRUE(glyphs.contains(c)) << "no glyph for U+" << std::hex << UINT32{c} << ", which " << language
                                    << " uses";
    EXPECT_EQ(glyphs[c], IsHanOrKana(c)) << "U+" << std::hex << UINT32{c};
  }
  // Each needed character has been found by now, so equal counts mean that nothing is left over.
  EXPECT_EQ(glyphs.size(), needed.size()) << "the package holds glyphs that no text uses";

  EXPECT_EQ(InstallExtraGlyphs(), EFI_SUCCESS);
  // Asks the simulated firmware itself, which shows that the installed package is in use.
  EXPECT_EQ(host::GlyphWidth(u'日'), 16u);
}

}  // namespace
