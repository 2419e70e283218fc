// The HII database, strings, font and configuration routing of the in-process firmware.
#include <gtest/gtest.h>

#include "host/firmware.h"
#include "uefi/hii.h"

namespace host {
namespace {

// Looks up the four HII protocols anew for each test, as every test runs on its own firmware.
class HiiTest : public FirmwareTest {
 protected:
  void SetUp() override {
    // The base class has to go first, since the lookups below need its boot services.
    FirmwareTest::SetUp();
    void* interface = nullptr;
    BootServices()->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL::Guid, nullptr, &interface);
    // One variable receives every lookup, so each result is stored before the next call overwrites
    // it.
    database = static_cast<EFI_HII_DATABASE_PROTOCOL*>(interface);
    BootServices()->LocateProtocol(&EFI_HII_STRING_PROTOCOL::Guid, nullptr, &interface);
    strings = static_cast<EFI_HII_STRING_PROTOCOL*>(interface);
    BootServices()->LocateProtocol(&EFI_HII_FONT_PROTOCOL::Guid, nullptr, &interface);
    font = static_cast<EFI_HII_FONT_PROTOCOL*>(interface);
    BootServices()->LocateProtocol(&EFI_HII_CONFIG_ROUTING_PROTOCOL::Guid, nullptr, &interface);
    routing = static_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL*>(interface);
    ASSERT_TRUE(database && strings && font && routing);
  }

  // Asks twice: once without a buffer to learn the size, then with one that fits. Returns nothing
  // if either call fails, and only then writes the status to failure.
  std::optional<std::u16string> Get(EFI_HII_HANDLE package, EFI_STRING_ID id, const char* language,
                                    EFI_STATUS* failure = nullptr) {
    UINTN size = 0;
    EFI_STATUS status = strings->GetString(strings, language, package, id, nullptr, &size, nullptr);
    if (status == EFI_BUFFER_TOO_SMALL) {
      // The size is in bytes and includes the terminating null. "English" needs 16 bytes, hence 8
      // characters, of which the last is cut off below.
      std::u16string text(size / 2, u'\0');
      status = strings->GetString(strings, language, package, id, text.data(), &size, nullptr);
      if (status == EFI_SUCCESS) return text.substr(0, text.size() - 1);
    }
    if (failure) *failure = status;
    return std::nullopt;
  }

  EFI_HII_DATABASE_PROTOCOL* database = nullptr;
  EFI_HII_STRING_PROTOCOL* strings = nullptr;
  EFI_HII_FONT_PROTOCOL* font = nullptr;
  EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = nullptr;
};

TEST_F(HiiTest, TheDriversStringsLoadAndNewStringsAreSharedByEveryLanguage) {
  EFI_HII_HANDLE package = nullptr;
  const auto* list = reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(DriverStrings().data());
  ASSERT_EQ(database->NewPackageList(database, list, nullptr, &package), EFI_SUCCESS);
  EFI_HII_HANDLE twice = nullptr;
  // The same list cannot be in the database twice.
  EXPECT_EQ(database->NewPackageList(database, list, nullptr, &twice), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Get(package, 1, "en-US"), u"English");
  EFI_STATUS failure = EFI_SUCCESS;
  EXPECT_FALSE(Get(package, 1, "xx-XX", &failure));
  // Two failures are kept apart: a language the package does not have gives this status, while a
  // known language without text for the id gives EFI_NOT_FOUND, as checked further down.
  EXPECT_EQ(failure, EFI_INVALID_LANGUAGE);

  // A language the driver does not ship gets a package of its own. A new id is reserved in the other
  // languages, which can then be given its text.
  EFI_STRING_ID korean = 0;
  ASSERT_EQ(strings->NewString(strings, package, &korean, "ko-KR", u"Korean", u"Hangul", nullptr),
            EFI_SUCCESS);
  EFI_STRING_ID id = 0;
  ASSERT_EQ(strings->NewString(strings, package, &id, "en-US", nullptr, u"Hello", nullptr), EFI_SUCCESS);
  // Ids are numbered across all languages of the package, so the second new string cannot reuse
  // the number given to the Korean one.
  EXPECT_GT(id, korean);
  EXPECT_FALSE(Get(package, id, "ko-KR", &failure));
  EXPECT_EQ(failure, EFI_NOT_FOUND);
  ASSERT_EQ(strings->SetString(strings, package, id, "ko-KR", u"Annyeong", nullptr), EFI_SUCCESS);
  // SetString only fills ids that NewString has handed out; id + 1 was never reserved.
  EXPECT_EQ(strings->SetString(strings, package, id + 1, "ko-KR", u"?", nullptr), EFI_NOT_FOUND);

  char languages[256] = {};  // room for every language the driver ships
  UINTN size = sizeof(languages);
  ASSERT_EQ(strings->GetLanguages(strings, package, languages, &size), EFI_SUCCESS);
  EXPECT_TRUE(std::string_view(languages).ends_with(";ko-KR"));

  // An exported list holds the edits, and loads again.
  const std::vector<UINT8> exported = ExportPackageList(package);
  // With the original gone, the strings read below can only come from the exported bytes.
  ASSERT_EQ(database->RemovePackageList(database, package), EFI_SUCCESS);
  const EFI_HII_HANDLE again = AddPackageList(exported);
  EXPECT_EQ(Get(again, id, "ko-KR"), u"Annyeong");
  EXPECT_EQ(Get(again, id, "en-US"), u"Hello");
  EXPECT_EQ(Get(again, 1, "en-US"), u"English");
}

// Filled by RecordNotify, which gets no context pointer, and cleared by the test that uses it.
std::vector<std::pair<UINT8, EFI_HII_DATABASE_NOTIFY_TYPE>> notified;

EFI_STATUS RecordNotify(UINT8 type, const EFI_GUID*, const EFI_HII_PACKAGE_HEADER*, EFI_HII_HANDLE,
                        EFI_HII_DATABASE_NOTIFY_TYPE when) {
  notified.emplace_back(type, when);
  return EFI_SUCCESS;
}

TEST_F(HiiTest, PackageNotificationsFollowTheirKindAndType) {
  notified.clear();
  EFI_HANDLE added = nullptr, removed = nullptr;
  database->RegisterPackageNotify(database, EFI_HII_PACKAGE_STRINGS, nullptr, RecordNotify,
                                  EFI_HII_DATABASE_NOTIFY_NEW_PACK, &added);
  database->RegisterPackageNotify(database, EFI_HII_PACKAGE_FORMS, nullptr, RecordNotify,
                                  EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, &removed);
  const EFI_HII_HANDLE package = AddPackageList(DriverStrings());
  // The number depends on what the driver's strings contain, so it is kept for comparison and only
  // required to be at least 1.
  const UINTN languages = notified.size();
  EXPECT_GE(languages, 1u);
  database->RemovePackageList(database, package);
  EXPECT_EQ(notified.size(), languages);  // no forms package went
  EXPECT_EQ(database->UnregisterPackageNotify(database, added), EFI_SUCCESS);
  // The handle is used up by the first call.
  EXPECT_EQ(database->UnregisterPackageNotify(database, added), EFI_NOT_FOUND);
  AddPackageList(DriverStrings());
  // The list is added again, but its listener was unregistered, so the count does not move.
  EXPECT_EQ(notified.size(), languages);
}

TEST_F(HiiTest, BlocksAndConfigurationStringsConvertBothWays) {
  // Offsets and widths are hexadecimal byte counts: two bytes from offset 1 and one byte from
  // offset 4.
  const CHAR16* request = u"GUID=00&NAME=0041&PATH=00&OFFSET=1&WIDTH=2&OFFSET=4&WIDTH=1";
  const UINT8 block[] = {0x00, 0x34, 0x12, 0x00, 0xAB};
  EFI_STRING config = nullptr, progress = nullptr;
  ASSERT_EQ(routing->BlockToConfig(routing, request, block, sizeof(block), &config, &progress), EFI_SUCCESS);
  // The bytes 34 12 are read with the low one first and give 1234. Each value goes right behind
  // its own width, in lowercase digits.
  EXPECT_EQ(std::u16string_view(config),
            u"GUID=00&NAME=0041&PATH=00&OFFSET=1&WIDTH=2&VALUE=1234&OFFSET=4&WIDTH=1&VALUE=ab");
  // After success progress points at the terminating null, which means that the whole request was
  // used.
  EXPECT_EQ(*progress, 0);

  UINT8 decoded[5] = {};
  UINTN size = 2;  // too small: the response reaches byte 4
  EXPECT_EQ(routing->ConfigToBlock(routing, config, decoded, &size, &progress), EFI_BUFFER_TOO_SMALL);
  // The highest element starts at byte 4 and is one byte wide, so 5 bytes are needed. The failed
  // call left that number in size, ready for the second try.
  EXPECT_EQ(size, 5u);
  ASSERT_EQ(routing->ConfigToBlock(routing, config, decoded, &size, &progress), EFI_SUCCESS);
  // Byte 0 is left out because the request does not name it. Byte 3 is not named either, but it is
  // zero in both arrays.
  EXPECT_EQ(std::vector<UINT8>(decoded + 1, decoded + 5), std::vector<UINT8>(block + 1, block + 5));
  // The string was allocated by the routing protocol, and the caller has to free it.
  BootServices()->FreePool(config);

  EXPECT_EQ(routing->BlockToConfig(routing, request, block, 4, &config, &progress), EFI_DEVICE_ERROR);
  // A block of 4 bytes ends before offset 4. Progress points at the ampersand of the element that
  // failed, so the caller can tell how far the request was good.
  EXPECT_EQ(std::u16string_view(progress), u"&OFFSET=4&WIDTH=1");
  const CHAR16* broken = u"GUID=00&OFFSET=1&WIDTH=&VALUE=00";
  EXPECT_EQ(routing->ConfigToBlock(routing, broken, decoded, &size, &progress), EFI_INVALID_PARAMETER);
}

// The protocol that the test installs, together with the last configuration routed to it.
struct Storage {
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access;
  std::u16string Routed;
};
Storage storage;

// Ignores the protocol pointer and writes to the global storage. It copies the text, because the
// caller's string need not last beyond the call.
EFI_STATUS StorageRoute(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const CHAR16* configuration,
                        EFI_STRING* progress) {
  storage.Routed = configuration;
  *progress = const_cast<CHAR16*>(configuration) + storage.Routed.size();
  return EFI_SUCCESS;
}

TEST_F(HiiTest, RouteConfigReachesTheDriverThatThePathNames) {
  // Only the route function is filled in; the other two are null, so nothing in this test may call
  // them.
  storage = {{nullptr, StorageRoute, nullptr}, {}};
  const UINT8 node[] = {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 0, 3};
  const EFI_HANDLE driver = InstallDevicePath(node);
  Install(EFI_HII_CONFIG_ACCESS_PROTOCOL::Guid, &storage.Access, driver);

  // The path is written as hex digits, byte by byte: the six bytes of the node above, then the end
  // node 7fff0400.
  const std::u16string mine = u"GUID=11&NAME=0041&PATH=0101060000037fff0400&OFFSET=0&WIDTH=1&VALUE=01";
  EFI_STRING progress = nullptr;
  ASSERT_EQ(routing->RouteConfig(routing, mine.c_str(), &progress), EFI_SUCCESS);
  EXPECT_EQ(storage.Routed, mine);
  // Differs from the first only in the device number, 04 instead of 03, and no handle carries that
  // path.
  const std::u16string other = u"GUID=11&NAME=0041&PATH=0101060000047fff0400&OFFSET=0&WIDTH=1&VALUE=01";
  EXPECT_EQ(routing->RouteConfig(routing, other.c_str(), &progress), EFI_NOT_FOUND);
}

TEST_F(HiiTest, GlyphsAreNarrowOrWide) {
  EFI_IMAGE_OUTPUT* glyph = nullptr;
  ASSERT_EQ(font->GetGlyph(font, u'A', nullptr, &glyph, nullptr), EFI_SUCCESS);
  EXPECT_EQ(glyph->Width, 8);
  EXPECT_EQ(glyph->Height, 19);
  // The bitmap is an allocation of its own, and its address is in the glyph, so it has to be freed
  // before the glyph.
  BootServices()->FreePool(glyph->Image.Bitmap);
  BootServices()->FreePool(glyph);
  EXPECT_EQ(GlyphWidth(u'\u4E2D'), 16u);

  RemoveGlyphs(u'\u2013', u'\u2013');
  // This is a warning, which EFI_ERROR does not report as a failure. A caller has to look at the
  // status or the pointer itself before it uses the glyph.
  EXPECT_EQ(font->GetGlyph(font, u'\u2013', nullptr, &glyph, nullptr), EFI_WARN_UNKNOWN_GLYPH);
  EXPECT_EQ(glyph, nullptr);

  EFI_IMAGE_OUTPUT* image = nullptr;
  EFI_HII_ROW_INFO* rows = nullptr;
  UINTN rowCount = 0;
  // With a null image the call allocates the image, its bitmap and the row table, and the caller
  // frees all three.
  ASSERT_EQ(font->StringToImage(font, 0, u"ab\u4E2D", nullptr, &image, 0, 0, &rows, &rowCount, nullptr),
            EFI_SUCCESS);
  // Two narrow glyphs of 8 pixels and a wide one of 16 make 32.
  EXPECT_EQ(image->Width, 32);
  ASSERT_EQ(rowCount, 1u);
  EXPECT_EQ(rows[0].LineWidth, 32u);
  // The index names the last character of the row, not the one behind it: three characters end at
  // 2.
  EXPECT_EQ(rows[0].EndIndex, 2u);
  BootServices()->FreePool(rows);
  BootServices()->FreePool(image->Image.Bitmap);
  BootServices()->FreePool(image);
}

}  // namespace
}  // namespace host
