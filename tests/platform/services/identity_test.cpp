#include "platform/services/identity.h"

#include <cstring>

#include "config/product_identity.h"
#include "fixture.h"

namespace {

class IdentityTest : public ServicesTest {
 protected:
  // A record whose feature lines hold the given texts.
  static SYSTEM_IDS_RECORD RecordWithLines(std::vector<std::u16string> lines) {
    SYSTEM_IDS_RECORD record{};
    for (UINTN i = 0; i < lines.size(); ++i)
      std::memcpy(record.FeatureLines[i], lines[i].data(), lines[i].size() * sizeof(CHAR16));
    return record;
  }

  // The codes closed by a dot and their right check characters.
  static std::u16string Closed(const std::string& codes) {
    CHAR8 check[3];
    ComputeFeatureCheckChars(codes.c_str(), check);
    return std::u16string(codes.begin(), codes.end()) + u"." + char16_t(check[0]) + char16_t(check[1]);
  }
};

TEST_F(IdentityTest, CheckCharactersComeFromTheAlphabetWithoutItsLastCharacter) {
  const AsciiView alphabet = FEATURE_CHECK_ALPHABET;
  for (const char* codes : {"A0", "A0B4C8", "ZZ", "B6B7"}) {
    CHAR8 check[3];
    ComputeFeatureCheckChars(codes, check);
    EXPECT_NE(alphabet.substr(0, 31).find(check[0]), AsciiView::npos) << codes;
    EXPECT_NE(alphabet.substr(0, 31).find(check[1]), AsciiView::npos) << codes;
    EXPECT_EQ(check[2], 0);
  }
  CHAR8 none[3] = {'x', 'x', 'x'};
  ComputeFeatureCheckChars("", none);
  EXPECT_EQ(none[0], 0);
}

TEST_F(IdentityTest, FeatureLinesAreValidOnlyWithOneDotAndTheRightCheckCharacters) {
  const std::u16string valid = Closed("A0B4C8");
  const std::u16string wrong = u"A0B4C8.__";  // '_' is no check character
  struct CASE {
    std::vector<std::u16string> Lines;
    bool Valid;
  } cases[] = {
      {{}, true},         // nothing entered
      {{u"   "}, false},  // only blanks
      {{valid}, true},
      {{wrong}, false},
      {{u"A0 B4", u"  C8" + valid.substr(6)}, true},  // spread over lines, blanks dropped
      {{valid + u"X"}, false},                        // something after the check characters
      {{u"A0.", u"B4"}, false},
  };
  for (auto& test : cases) {
    SYSTEM_IDS_RECORD record = RecordWithLines(test.Lines);
    EXPECT_EQ(ValidateFeatureByteLines(&record) != 0, test.Valid)
        << host::Describe(test.Lines.empty() ? u"" : test.Lines[0].c_str());
  }
}

TEST_F(IdentityTest, FeatureTextStaysInItsBufferWhateverTheLinesHold) {
  // Five full lines of codes without a dot gather more than the buffer could take with a dot each.
  std::vector<std::u16string> lines(5, std::u16string(40, u'.'));
  SYSTEM_IDS_RECORD record = RecordWithLines(lines);
  EXPECT_FALSE(ValidateFeatureByteLines(&record));
  EXPECT_EQ(FeatureText[FEATURE_TEXT_SIZE - 1], 0);
}

TEST_F(IdentityTest, SavedCodesGiveTheirBitsAndAnUnknownCodeBit63) {
  SYSTEM_IDS_RECORD record = RecordWithLines({Closed("A3B6QQ")});
  ASSERT_TRUE(ValidateFeatureByteLines(&record));
  EXPECT_TRUE(ParseSystemIdString(FeatureText, FEATURE_TEXT_SIZE, PARSE_FEATURE_CODES));
  EXPECT_EQ(GetFeatureBits(), 0x8ULL | 0x10000ULL | FEATURE_UNKNOWN_CODE);

  // An empty feature text writes no bits at all, not the default unit's.
  const CHAR8 empty[4] = {};
  EXPECT_FALSE(ParseSystemIdString(empty, sizeof(empty), PARSE_FEATURE_CODES));
  EXPECT_EQ(GetFeatureBits(), 0u);
}

TEST_F(IdentityTest, MissingRecordCountsAsTheDefaultUnitInEnglish) {
  EXPECT_EQ(GetFeatureBits(), FEATURE_DEFAULT_UNIT);
  CHAR8 tag[8] = {};
  EXPECT_EQ(GetLocalisationLanguage(tag), 5u);
  EXPECT_STREQ(tag, "en-US");
}

TEST_F(IdentityTest, LocalisationCodeFollowsHashDInAnyCase) {
  const CHAR8 build[] = "X1#dfra-99";
  EXPECT_TRUE(ParseSystemIdString(build, sizeof(build), PARSE_LOCALISATION_CODE));
  EXPECT_EQ(GetLocalisationRow().LanguageIndex, 1);
  const CHAR8 unknown[] = "#DXYZ";
  EXPECT_FALSE(ParseSystemIdString(unknown, sizeof(unknown), PARSE_LOCALISATION_CODE));
  EXPECT_EQ(GetLocalisationRow().LanguageIndex, 0);
}

TEST_F(IdentityTest, UuidTextIsCheckedAndUpperCased) {
  struct CASE {
    std::u16string Text;
    bool Valid;
  } cases[] = {
      {u"1b4e28ba-2fa1-11d2-883f-0016d3cca427", true},  {u"00000000-0000-0000-0000-000000000000", false},
      {u"ffffffff-FFFF-ffff-FFFF-ffffffffffff", false}, {u"1b4e28ba-2fa1-11d2-883f-0016d3cca42", false},
      {u"1b4e28ba2-fa1-11d2-883f-0016d3cca427", false},
  };
  for (auto& test : cases) {
    std::u16string text = test.Text;
    EXPECT_EQ(ValidateUuidText(text.data()) != 0, test.Valid) << host::Describe(test.Text.c_str());
    if (test.Valid) {
      EXPECT_EQ(text, u"1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    }
  }
}

// A StdDefaults image of NVAR records with the GUID list at its end.
std::vector<UINT8> DefaultsImage(const std::string& name, std::vector<UINT8> data, const EFI_GUID& guid) {
  std::vector<UINT8> image = {'N', 'V', 'A', 'R', 0, 0, 0xFF, 0xFF, 0xFF, 0x83, 0};
  image.insert(image.end(), name.begin(), name.end() + 1);
  image.insert(image.end(), data.begin(), data.end());
  const auto size = static_cast<UINT16>(image.size());
  std::memcpy(&image[4], &size, sizeof(size));
  const auto* guidBytes = reinterpret_cast<const UINT8*>(&guid);
  image.insert(image.end(), guidBytes, guidBytes + sizeof(guid));
  return image;
}

TEST_F(IdentityTest, DefaultsLanguageStaysTerminatedInsideItsValue) {
  const CHAR8 build[] = "#DCHN";
  ASSERT_TRUE(ParseSystemIdString(build, sizeof(build), PARSE_LOCALISATION_CODE));
  std::vector<UINT8> image = DefaultsImage("PlatformLang", {'e', 'n', '-', 'U', 'S', 0}, EFI_GLOBAL_VARIABLE);
  ParseStdDefaultsImage(image.data(), image.size());
  const UINT8* value = image.data() + 11 + sizeof("PlatformLang");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value)), "zh-ch");
  EXPECT_EQ(value[5], 0);
}

}  // namespace
