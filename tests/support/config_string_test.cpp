#include <gmock/gmock.h>

#include "fixture.h"
#include "support/config_string.h"
#include "uefi/hii.h"

namespace {

using ConfigStringTest = SupportTest;
using ::testing::ElementsAre;

TEST_F(ConfigStringTest, HexToBytesReadsANumberWhoseLastDigitsAreByteZero) {
  PoolBuffer bytes;
  ASSERT_EQ(HexToBytes(u"1234&WIDTH", bytes), EFI_SUCCESS);
  EXPECT_THAT(bytes, ElementsAre(0x34, 0x12));
  ASSERT_EQ(HexToBytes(u"123", bytes), EFI_SUCCESS);
  EXPECT_THAT(bytes, ElementsAre(0x23, 0x01));
  ASSERT_EQ(HexToBytes(u"aBcD", bytes), EFI_SUCCESS);
  EXPECT_THAT(bytes, ElementsAre(0xCD, 0xAB));
  ASSERT_EQ(HexToBytes(u"&1234", bytes), EFI_SUCCESS);
  EXPECT_TRUE(bytes.empty());
}

TEST_F(ConfigStringTest, HexToCharStringTakesFourDigitsToACharacter) {
  for (const CHAR16* text : {u"0041004a", u"0041004A&"}) {
    PoolBuffer characters;
    ASSERT_EQ(HexToCharString(text, characters), EFI_SUCCESS);
    EXPECT_THAT(characters, ElementsAre('A', 0, 'J', 0));
  }
}

TEST_F(ConfigStringTest, Encoders) {
  const UINT8 number[] = {0x34, 0x12};
  PoolString out;
  ASSERT_EQ(BytesToHexString(out, number), EFI_SUCCESS);
  EXPECT_EQ(out, StringView(u"1234"));

  PoolString value;
  ASSERT_EQ(ValueToConfigHex(value, number), EFI_SUCCESS);
  EXPECT_EQ(value, StringView(u"1234"));
  const UINT8 text[10] = {'A', 0, 'B', 0};
  PoolString textValue;
  ASSERT_EQ(ValueToConfigHex(textValue, text), EFI_SUCCESS);
  EXPECT_EQ(textValue, StringView(u"00410042"));
  const UINT8 eightBytes[8] = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
  PoolString wide;
  ASSERT_EQ(ValueToConfigHex(wide, eightBytes), EFI_SUCCESS);
  EXPECT_EQ(wide, StringView(u"0123456789ABCDEF"));

  PoolString header = DuplicateString(u"GUID=");
  constexpr EFI_GUID Guid = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"_guid;
  ASSERT_EQ(BufferToConfigHex(header, BytesOf(Guid)), EFI_SUCCESS);
  ASSERT_EQ(header.Append(u"&NAME="), EFI_SUCCESS);
  ASSERT_EQ(StringToConfigHex(header, u"Setup"), EFI_SUCCESS);
  EXPECT_EQ(header, StringView(u"GUID=43d687eca4ebb54ba1e53f3e36b20da9&NAME=00530065007400750070"));
}

TEST_F(ConfigStringTest, RemoveConfigValuesTurnsAResponseIntoARequest) {
  PoolString config = DuplicateString(u"GUID=00&NAME=0041&PATH=00&OFFSET=0&WIDTH=2&VALUE=1234");
  RemoveConfigValues(config);
  EXPECT_EQ(config, StringView(u"GUID=00&NAME=0041&PATH=00&OFFSET=0&WIDTH=2"));

  PoolString several = DuplicateString(u"&OFFSET=0&WIDTH=1&VALUE=01&OFFSET=4&WIDTH=1&VALUE=ff&VALUES=1");
  RemoveConfigValues(several);
  EXPECT_EQ(several, StringView(u"&OFFSET=0&WIDTH=1&OFFSET=4&WIDTH=1&VALUES=1"));
}

}  // namespace

namespace {

// A form browser whose copy of one storage is a configuration string without routing.
struct FAKE_BROWSER {
  std::u16string Results = u"OFFSET=0&WIDTH=4&VALUE=04030201";
  std::u16string Written;
  std::u16string AskedName;
  EFI_GUID AskedGuid{};
};
FAKE_BROWSER Browser;

EFI_STATUS BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL*, UINTN* size, EFI_STRING results,
                           BOOLEAN retrieve, const EFI_GUID* guid, const CHAR16* name) {
  Browser.AskedName = name;
  Browser.AskedGuid = *guid;
  if (!retrieve) {
    Browser.Written.assign(results, *size / sizeof(CHAR16) - 1);
    return EFI_SUCCESS;
  }
  const UINTN needed = (Browser.Results.size() + 1) * sizeof(CHAR16);
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::copy_n(Browser.Results.c_str(), Browser.Results.size() + 1, results);
  return EFI_SUCCESS;
}

EFI_FORM_BROWSER2_PROTOCOL FakeBrowser{nullptr, BrowserCallback};

TEST_F(ConfigStringTest, TheBrowsersCopyOfAStorageIsReadAndReplaced) {
  EXPECT_EQ(PullSetupBrowserStorage({}), EFI_NOT_FOUND);  // no browser yet
  host::Install(EFI_FORM_BROWSER2_PROTOCOL::Guid, &FakeBrowser);
  Browser = {};

  UINT8 setup[4] = {};
  ASSERT_EQ(PullSetupBrowserStorage(setup), EFI_SUCCESS);
  EXPECT_THAT(setup, ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(Browser.AskedName, u"Setup");
  EXPECT_EQ(Browser.AskedGuid, "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"_guid);

  constexpr VARIABLE_ID Other{u"Other", "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"_guid};
  const UINT8 replacement[4] = {9, 8, 7, 6};
  ASSERT_EQ(PushBrowserStorage(Other, replacement), EFI_SUCCESS);
  EXPECT_EQ(Browser.AskedName, u"Other");
  EXPECT_TRUE(Browser.Written.ends_with(u"OFFSET=0&WIDTH=4&VALUE=06070809"))
      << std::string(Browser.Written.begin(), Browser.Written.end());
}

}  // namespace
