#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "support/protocol.h"
#include "uefi/hii.h"

namespace {

using Bytes = std::vector<UINT8>;
using Strings = std::map<EFI_STRING_ID, std::u16string>;

void Append(Bytes& bytes, ByteView more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

// A string package of one language, its strings in blocks of one string each, gaps skipped.
Bytes StringPackage(const std::string& language, const Strings& strings) {
  Bytes blocks;
  EFI_STRING_ID next = 1;
  for (const auto& [id, text] : strings) {
    if (id > next) {
      blocks.push_back(EFI_HII_SIBT_SKIP2);
      const UINT16 skipped = static_cast<UINT16>(id - next);
      Append(blocks, BytesOf(skipped));
    }
    blocks.push_back(EFI_HII_SIBT_STRING_UCS2);
    Append(blocks, {text.c_str(), (text.size() + 1) * sizeof(CHAR16)});
    next = static_cast<EFI_STRING_ID>(id + 1);
  }
  blocks.push_back(EFI_HII_SIBT_END);

  const UINT32 headerSize =
      static_cast<UINT32>(offsetof(EFI_HII_STRING_PACKAGE_HDR, Language) + language.size() + 1);
  EFI_HII_STRING_PACKAGE_HDR header{};
  header.Header.Type = EFI_HII_PACKAGE_STRINGS;
  header.Header.Length = static_cast<UINT32>(headerSize + blocks.size());
  header.HdrSize = headerSize;
  header.StringInfoOffset = headerSize;
  header.LanguageName = 1;
  Bytes package;
  Append(package, ByteView(&header, offsetof(EFI_HII_STRING_PACKAGE_HDR, Language)));
  Append(package, {language.c_str(), language.size() + 1});
  Append(package, blocks);
  return package;
}

EFI_HII_HANDLE AddPackageList(const std::vector<Bytes>& packages) {
  Bytes list(sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  for (const Bytes& package : packages) Append(list, package);
  const EFI_HII_PACKAGE_HEADER end{sizeof(EFI_HII_PACKAGE_HEADER), EFI_HII_PACKAGE_END};
  Append(list, BytesOf(end));
  const EFI_HII_PACKAGE_LIST_HEADER header{"35D296DE-29E5-4180-98E3-F757B5ADD093"_guid,
                                           static_cast<UINT32>(list.size())};
  std::memcpy(list.data(), &header, sizeof(header));
  return host::AddPackageList(list, host::FirmwareImage());
}

void SetGlobal(const CHAR16* name, std::string_view value) {
  host::PutVariable(name, EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT,
                    {reinterpret_cast<const UINT8*>(value.data()), value.size()});
}

constexpr EFI_STRING_ID STR_GREETING = 2;
constexpr EFI_STRING_ID STR_ENGLISH_ONLY = 3;
constexpr EFI_STRING_ID STR_LINES = 4;

// The program's own package in English and French, with English as the platform's language.
class HiiStringTest : public SupportTest {
 protected:
  void SetUp() override {
    SupportTest::SetUp();
    SetGlobal(u"PlatformLang", "en-US");
    RefreshCurrentLanguage();
    ProgramHiiHandle =
        AddPackageList({StringPackage("en-US", {{1, u"English"},
                                                {STR_GREETING, u"Hello"},
                                                {STR_ENGLISH_ONLY, u"Only"},
                                                {STR_LINES, u"ab\r\nabcd\r\nabc"}}),
                        StringPackage("fr-FR", {{1, u"Fran\u00e7ais"}, {STR_GREETING, u"Bonjour"}})});
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    LanguageList.Reset();
  }
  void TearDown() override {
    LanguageList.Reset();
    FreeGlyphWidthCache();
    RefreshCurrentLanguage();
  }

  static std::u16string Text(EFI_STRING_ID id, AsciiView language = {}) {
    const PoolString text = GetHiiString(OWN_HII_PACKAGE, id, language);
    return text ? std::u16string(text.view()) : u"<none>";
  }
};

TEST_F(HiiStringTest, StringsComeInTheBestLanguageThePackageHas) {
  EXPECT_EQ(Text(STR_GREETING), u"Hello");
  EXPECT_EQ(Text(STR_GREETING, "fr-FR"), u"Bonjour");
  EXPECT_EQ(Text(STR_GREETING, "fr-CA"), u"Bonjour");
  EXPECT_EQ(Text(STR_GREETING, "ja-JP"), u"Hello");
  EXPECT_EQ(Text(STR_ENGLISH_ONLY, "fr-FR"), u"Only");  // French lacks it
  EXPECT_EQ(Text(INVALID_STRING_ID), u"<none>");
  EXPECT_EQ(GetHiiString(ProgramHiiHandle, STR_GREETING, "fr-FR"), StringView(u"Bonjour"));

  SetGlobal(u"PlatformLang", "fr-FR");
  RefreshCurrentLanguage();
  EXPECT_EQ(Text(STR_GREETING), u"Bonjour");
}

TEST_F(HiiStringTest, WithoutAPlatformLanguageThereIsNoCurrentLanguage) {
  ASSERT_EQ(DeleteVariable(PLATFORM_LANG_VARIABLE), EFI_SUCCESS);
  RefreshCurrentLanguage();
  EXPECT_EQ(Text(STR_GREETING), u"<none>");
  EXPECT_EQ(Text(STR_GREETING, "fr-FR"), u"Bonjour");
}

TEST_F(HiiStringTest, TheLanguageListNamesEachLanguageInEveryLanguage) {
  SetGlobal(u"PlatformLangCodes", "en-US;;fr-FR;");
  BuildLanguageList();
  ASSERT_EQ(LanguageList.size(), 2u);
  EXPECT_EQ(LanguageList[0].AsciiCode, AsciiView("en-US"));
  EXPECT_EQ(LanguageList[1].UnicodeCode, StringView(u"fr-FR"));
  EXPECT_EQ(LanguageList[1].Name, StringView(u"Fran\u00e7ais"));
  for (const LANGUAGE_ENTRY& language : LanguageList) {
    EXPECT_EQ(Text(language.NameId, "en-US"), language.Name.view());
    EXPECT_EQ(Text(language.NameId, "fr-FR"), language.Name.view());
  }
}

TEST_F(HiiStringTest, WithoutLanguageCodesTheListFallsBack) {
  BuildLanguageList();
  ASSERT_EQ(LanguageList.size(), 1u);
  EXPECT_EQ(LanguageList[0].AsciiCode, AsciiView("en-US"));

  ASSERT_EQ(DeleteVariable(PLATFORM_LANG_VARIABLE), EFI_SUCCESS);
  BuildLanguageList();
  ASSERT_EQ(LanguageList.size(), 1u);
  EXPECT_EQ(LanguageList[0].Name, StringView(u"English"));
}

TEST_F(HiiStringTest, StringsAddedAndChangedInEveryLanguage) {
  SetGlobal(u"PlatformLangCodes", "en-US;fr-FR");
  BuildLanguageList();
  const EFI_STRING_ID id = AddStringInAllLanguages(ProgramHiiHandle, u"Disk 1");
  ASSERT_NE(id, INVALID_STRING_ID);
  EXPECT_EQ(Text(id, "en-US"), u"Disk 1");
  EXPECT_EQ(Text(id, "fr-FR"), u"Disk 1");

  EXPECT_EQ(SetStringInAllLanguages(ProgramHiiHandle, id, u"Disque"), id);
  EXPECT_EQ(Text(id, "en-US"), u"Disque");
  EXPECT_EQ(Text(id, "fr-FR"), u"Disque");

  const EFI_STRING_ID own = AddOwnString(u"Mine");
  EXPECT_EQ(Text(own, "fr-FR"), u"Mine");
  ASSERT_EQ(SetOwnStringInPackageLanguages(own, u"A moi"), EFI_SUCCESS);
  EXPECT_EQ(Text(own, "en-US"), u"A moi");
  EXPECT_EQ(Text(own, "fr-FR"), u"A moi");

  EXPECT_EQ(AddStringInAllLanguages(ProgramHiiHandle, nullptr), INVALID_STRING_ID);
  EXPECT_EQ(ListPackageLanguages(OWN_HII_PACKAGE), AsciiView("en-US;fr-FR"));
}

// A string service that takes new strings but refuses every change.
using SET_STRING = decltype(EFI_HII_STRING_PROTOCOL::SetString);
constinit SET_STRING HostSetString = nullptr;
constinit UINTN Refusals = 0;

EFI_STATUS RefuseSetString(const EFI_HII_STRING_PROTOCOL*, EFI_HII_HANDLE, EFI_STRING_ID, const CHAR8*,
                           const CHAR16*, const EFI_FONT_INFO*) {
  ++Refusals;
  return EFI_NOT_FOUND;
}

TEST_F(HiiStringTest, AddingEndsWhenLanguagesKeepRefusingTheId) {
  SetGlobal(u"PlatformLangCodes", "en-US;fr-FR;en-GB");
  BuildLanguageList();
  Refusals = 0;
  HostSetString = std::exchange(HiiStringProtocol->SetString, RefuseSetString);
  const EFI_STRING_ID id = AddStringInAllLanguages(ProgramHiiHandle, u"Stubborn");
  HiiStringProtocol->SetString = HostSetString;
  EXPECT_NE(id, INVALID_STRING_ID);
  EXPECT_LE(Refusals, 3u * 3u + 3u);
}

TEST_F(HiiStringTest, DisplayWidths) {
  EXPECT_EQ(GetStringDisplayWidth(u"ABCD"), 4u * 19u);
  EXPECT_EQ(GetStringDisplayWidth(u"A\u4e00"), 3u * 19u);  // a wide glyph takes two cells
  EXPECT_EQ(GetStringDisplayWidth(u""), 0u);
  EXPECT_EQ(GetTokenDisplayWidth(OWN_HII_PACKAGE, STR_GREETING), 5u);
  EXPECT_EQ(GetTokenDisplayWidth(OWN_HII_PACKAGE, INVALID_STRING_ID), 0u);
  EXPECT_EQ(GetTokenMaxLineWidth(OWN_HII_PACKAGE, STR_LINES), 4u);
  EXPECT_EQ(GetTokenMaxLineWidth(OWN_HII_PACKAGE, STR_GREETING), 5u);
}

TEST_F(HiiStringTest, RenderStringToBitmapGivesOneRowOfTheText) {
  BITMAP bitmap;
  ASSERT_EQ(RenderStringToBitmap(u"Hi", {0xFF, 0xFF, 0xFF, 0}, {0, 0, 0, 0}, bitmap), EFI_SUCCESS);
  EXPECT_EQ(bitmap.Width, 16u);
  EXPECT_EQ(bitmap.Height, 19u);
  ASSERT_EQ(bitmap.Pixels.size(), 16u * 19u);
  EXPECT_TRUE(std::any_of(bitmap.Pixels.begin(), bitmap.Pixels.end(),
                          [](const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& pixel) { return pixel.Blue == 0xFF; }));
}

// Every display width and render hands the library blocks of the font's, which it must give back.
TEST_F(HiiStringTest, NothingIsLeftAllocated) {
  GetStringDisplayWidth(u"x");  // the width cache lives as long as the driver
  const host::PoolUsage before = host::OutstandingPool();
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Text(STR_ENGLISH_ONLY, "fr-CA"), u"Only");
    EXPECT_NE(GetStringDisplayWidth(u"Wide \u4e00 and narrow"), 0u);
    EXPECT_NE(StoreStringForLanguage(OWN_HII_PACKAGE, STR_GREETING, "fr-FR", u"Salut"), INVALID_STRING_ID);
    BITMAP bitmap;
    EXPECT_EQ(RenderStringToBitmap(u"Hi", {}, {}, bitmap), EFI_SUCCESS);
  }
  EXPECT_EQ(host::OutstandingPool(), before);
}

}  // namespace
