#include "boot/legacy.h"
#include "boot/load_options.h"
#include "browser/load_save.h"
#include "fixture.h"
#include "support/protocol.h"
#include "uefi/oem/post_services.h"

namespace {

using ::testing::ElementsAre;

// The table of the compiled setup data, far enough for the browser's own orders.
std::vector<TEST_VARIABLE> OrderVariables() {
  std::vector<TEST_VARIABLE> variables(24);
  variables[0] = {u"Settings", VARIABLE_FLAG_EFI_VARSTORE};
  variables[VARIABLE_INDEX_LANGUAGE] = {u"PlatformLang", 0, EFI_GLOBAL_VARIABLE};
  variables[2] = {u"Other", VARIABLE_FLAG_EFI_VARSTORE};
  variables[VARIABLE_INDEX_BOOT_ORDER] = {u"BootOrder", 0, EFI_GLOBAL_VARIABLE};
  variables[VARIABLE_INDEX_LEGACY_DEV_ORDER] = {u"LegacyDevOrder", 0, LEGACY_DEV_ORDER_GUID};
  variables[VARIABLE_INDEX_DRIVER_ORDER] = {u"DriverOrder", 0, EFI_GLOBAL_VARIABLE};
  return variables;
}

std::vector<UINT8> Words(std::initializer_list<UINT16> words) {
  std::vector<UINT8> bytes;
  for (const UINT16 word : words) {
    bytes.push_back(static_cast<UINT8>(word));
    bytes.push_back(static_cast<UINT8>(word >> 8));
  }
  return bytes;
}

// A load option with an empty path: its attributes and a one-letter description.
std::vector<UINT8> LoadOption(UINT32 attributes) {
  std::vector<UINT8> bytes(4);
  std::memcpy(bytes.data(), &attributes, 4);
  for (const UINT8 byte : std::initializer_list<UINT8>{0, 0, 'A', 0, 0, 0}) bytes.push_back(byte);
  return bytes;
}

UINT32 StoredAttributes(std::u16string_view name) {
  const auto variable = host::FindVariable(name, EFI_GLOBAL_VARIABLE);
  const auto data = variable ? variable->Data : std::vector<UINT8>{};
  UINT32 attributes = 0;
  if (data.size() >= 4) std::memcpy(&attributes, data.data(), 4);
  return attributes;
}

class SaveTest : public BrowserTest {
 protected:
  static inline std::vector<std::u16string> Boxes;

  void SetUp() override {
    BrowserTest::SetUp();
    Boxes.clear();
    UseVariables(OrderVariables());
    DisabledBootOption = 0xFFFF;
    DisabledDriverOption = 0xFFFF;
  }

  // The browser's message boxes, as "title: message" in Boxes, each answered with its first button.
  static void CollectBoxes() {
    UseOwnStrings();
    static POST_SERVICES_PROTOCOL post{};
    post.ShowMessageBox = [](const CHAR16* title, const CHAR16* message, UINT8, UINT8* selection) {
      Boxes.push_back(std::u16string(title) + u": " + message);
      *selection = 0;
      return EFI_SUCCESS;
    };
    ASSERT_EQ(InstallProtocol(post), EFI_SUCCESS);
  }

  void TearDown() override {
    BootOptions.Reset();
    DriverOptions.Reset();
    BrowserTest::TearDown();
  }

  static void AddBootOption(UINT16 number, UINT32 attributes) {
    BOOT_OPTION option;
    option.OptionNumber = number;
    option.Attributes = attributes;
    BootOptions.Append(std::move(option));
    const std::u16string name = u"Boot000" + std::u16string(1, static_cast<char16_t>(u'0' + number));
    host::PutVariable(name, EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, LoadOption(attributes));
  }
};

TEST_F(SaveTest, InactiveOptionsAreMarkersInTheCacheAndTakeTheirSlotsBackOnSave) {
  AddBootOption(1, LOAD_OPTION_ACTIVE);
  AddBootOption(2, 0);
  AddBootOption(3, LOAD_OPTION_ACTIVE);
  AddBootOption(4, LOAD_OPTION_HIDDEN | LOAD_OPTION_ACTIVE);
  host::PutVariable(u"BootOrder", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, Words({1, 2, 3, 4}));
  Store(u"Other", {2});

  ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);
  EXPECT_THAT(Cached(VARIABLE_INDEX_BOOT_ORDER), ElementsAre(1, 0, 0xFF, 0xFF, 3, 0, 4, 0));

  // The user disables 0003: it moves behind 0001 and before the hidden option.
  const UINT16 marker = 0xFFFF;
  ASSERT_EQ(WriteVariableCache(VARIABLE_INDEX_BOOT_ORDER, 4, 2, &marker), EFI_SUCCESS);
  EXPECT_THAT(Cached(VARIABLE_INDEX_BOOT_ORDER), ElementsAre(1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0));

  host::MakeVariableReadOnly(u"Other", TestVendor);  // unchanged and refused: no error
  ASSERT_TRUE(SaveChanges(nullptr));
  EXPECT_TRUE(Boxes.empty());
  EXPECT_THAT(Stored(u"BootOrder", EFI_GLOBAL_VARIABLE), ElementsAre(1, 0, 2, 0, 3, 0, 4, 0));
  EXPECT_EQ(StoredAttributes(u"Boot0001"), LOAD_OPTION_ACTIVE);
  EXPECT_EQ(StoredAttributes(u"Boot0002"), 0u);
  EXPECT_EQ(StoredAttributes(u"Boot0003"), 0u);
  EXPECT_EQ(StoredAttributes(u"Boot0004"), LOAD_OPTION_HIDDEN | LOAD_OPTION_ACTIVE);  // hidden: kept
}

TEST_F(SaveTest, ARefusedChangeIsReportedAndKeptWhileTheOthersAreStored) {
  Store(u"Settings", {1});
  Store(u"Other", {2});
  ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);
  const UINT8 changed[] = {5};
  WriteVariableCache(0, 0, 1, changed);
  WriteVariableCache(2, 0, 1, changed);
  host::RefuseVariable(u"Settings", TestVendor, EFI_WRITE_PROTECTED);

  CollectBoxes();
  EXPECT_FALSE(SaveChanges(nullptr));
  EXPECT_THAT(Boxes, ElementsAre(u"Error: Some settings could not be saved. Your changes are kept."));
  EXPECT_THAT(Stored(u"Other"), ElementsAre(5));
  EXPECT_THAT(Stored(u"Settings"), ElementsAre(1));
  EXPECT_THAT(Cached(0), ElementsAre(5));  // the edit is still there to save again
}

TEST_F(SaveTest, PreviousValuesAreTheStoredOnesAndTheLanguageOfSetupEntry) {
  Store(u"Settings", {1});
  ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);
  SetupEntryLanguage = PoolBuffer::CopyOf(ByteView("en-US", 6));
  const UINT8 edit = 9;
  WriteVariableCache(0, 0, 1, &edit);
  host::PutVariable(u"PlatformLang", EFI_GLOBAL_VARIABLE, VARIABLE_BS_RT, std::vector<UINT8>{'f', 'r', 0});
  ResetRequired = true;
  ChangesSaved = false;

  LoadPreviousValues(false);
  EXPECT_THAT(Cached(0), ElementsAre(1));
  EXPECT_THAT(Stored(u"PlatformLang", EFI_GLOBAL_VARIABLE), ElementsAre('e', 'n', '-', 'U', 'S', 0));
  EXPECT_FALSE(ResetRequired);
  SetupEntryLanguage.Reset();
}

TEST_F(SaveTest, ADefaultThatTheStoreRefusesIsNoLoss) {
  StandardDefaults = VARIABLE_ARRAY::Zeroed(VariableCount());
  StandardDefaults[0].Data = PoolBuffer::CopyOf(std::vector<UINT8>{4});
  ASSERT_EQ(LoadVariableCache(StandardDefaults.data()), EFI_SUCCESS);  // "Settings" is not stored
  host::RefuseVariable(u"Settings", TestVendor, EFI_WRITE_PROTECTED);
  EXPECT_TRUE(SaveChanges(nullptr));
  EXPECT_TRUE(Boxes.empty());
}

// Whichever allocation fails while the cache loads, no save puts a default in place of a stored value that
// could not be read; an edit of such a variable is reported as not saved and kept.
TEST_F(SaveTest, AVariableThatCouldNotBeReadIsNeverSavedAsItsDefault) {
  CollectBoxes();
  Store(u"Settings", {1, 2, 3});
  StandardDefaults = VARIABLE_ARRAY::Zeroed(VariableCount());
  StandardDefaults[0].Data = PoolBuffer::CopyOf(std::vector<UINT8>{4, 4, 4});
  const UINTN before = host::AllocationsSoFar();
  ASSERT_EQ(LoadVariableCache(StandardDefaults.data()), EFI_SUCCESS);
  const UINTN allocations = host::AllocationsSoFar() - before;

  bool sawUnread = false;
  for (UINTN nth = 1; nth <= allocations; ++nth) {
    FreeVariableCache();
    Boxes.clear();
    host::FailAllocation(nth);
    LoadVariableCache(StandardDefaults.data());
    host::StopFailingAllocations();
    const bool unread = VariableCache && VariableCache[0].Unread;
    sawUnread |= unread;

    const bool saved = SaveChanges(nullptr);
    EXPECT_THAT(Stored(u"Settings"), ElementsAre(1, 2, 3)) << "allocation " << nth;
    if (!unread) continue;
    EXPECT_TRUE(saved);                            // not edited: nothing is lost
    EXPECT_THAT(Cached(0), ElementsAre(4, 4, 4));  // what the page shows
    const UINT8 edit = 9;
    WriteVariableCache(0, 0, 1, &edit);
    Boxes.clear();
    EXPECT_FALSE(SaveChanges(nullptr));
    EXPECT_THAT(Boxes, ElementsAre(u"Error: Some settings could not be saved. Your changes are kept."));
    EXPECT_THAT(Stored(u"Settings"), ElementsAre(1, 2, 3));
    EXPECT_THAT(Cached(0), ElementsAre(9, 4, 4));
  }
  EXPECT_TRUE(sawUnread) << "no allocation of the load fails the read of the variable";
}

// A LegacyDevOrder group: device type, length, then the BBS indexes.
std::vector<UINT8> Group(UINT32 type, std::initializer_list<UINT16> indexes) {
  std::vector<UINT8> bytes(4);
  std::memcpy(bytes.data(), &type, 4);
  const auto entries = Words(indexes);
  const auto length = Words({static_cast<UINT16>(entries.size() + 2)});
  bytes.insert(bytes.end(), length.begin(), length.end());
  bytes.insert(bytes.end(), entries.begin(), entries.end());
  return bytes;
}

std::vector<UINT8> Joined(std::initializer_list<std::vector<UINT8>> parts) {
  std::vector<UINT8> bytes;
  for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

class LegacyOrderTest : public SaveTest {
 protected:
  // A legacy option for a BBS group of the devices, whose group lies at the offset of the cached order.
  static void AddLegacyOption(UINT16 number, UINTN groupOffset, std::initializer_list<UINT16> devices) {
    BOOT_OPTION option;
    option.OptionNumber = number;
    option.Attributes = LOAD_OPTION_ACTIVE;
    const UINT8 path[] = {BBS_DEVICE_PATH, BBS_BBS_DP, 9, 0, 2, 0, 0, 0, 0, END_DEVICE_PATH_TYPE, 0xFF, 4, 0};
    option.FilePath = PoolBuffer::CopyOf(ByteView(path, sizeof(path)));
    option.GroupOffset = groupOffset;
    option.GroupDeviceCount = static_cast<UINT16>(devices.size());
    option.GroupDevices = PoolArray<BBS_DEVICE_NAME>::Zeroed(devices.size());
    UINTN i = 0;
    for (const UINT16 device : devices) option.GroupDevices[i++].BbsIndex = device;
    BootOptions.Append(std::move(option));
  }
};

TEST_F(LegacyOrderTest, ADisabledSlotIsStoredAsTheMissingDeviceDisabled) {
  AddLegacyOption(1, 0, {5, 7});
  host::PutVariable(u"BootOrder", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, Words({1}));
  VARIABLE_BUFFER entry{PoolBuffer::CopyOf(Group(2, {5, 0xFFFF}))};

  ASSERT_EQ(SaveLegacyDevOrder(entry), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"LegacyDevOrder", LEGACY_DEV_ORDER_GUID), Group(2, {5, 0xFF07}));
  EXPECT_EQ(std::vector<UINT8>(entry.Data.begin(), entry.Data.end()), Group(2, {5, 0xFFFF}));  // markers kept
}

TEST_F(LegacyOrderTest, DisabledDevicesAreMarkersInTheCache) {
  host::PutVariable(u"LegacyDevOrder", LEGACY_DEV_ORDER_GUID, VARIABLE_NV_BS_RT,
                    Joined({Group(2, {1, 0x0103}), Group(3, {0xFF04})}));
  ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);
  EXPECT_EQ(Cached(VARIABLE_INDEX_LEGACY_DEV_ORDER), Joined({Group(2, {1, 0xFFFF}), Group(3, {0xFFFF})}));
}

TEST_F(LegacyOrderTest, EditsChangeOnlyTheSelectedGroup) {
  const auto floppy = Group(1, {9});
  AddLegacyOption(1, 0, {9});
  AddLegacyOption(2, floppy.size(), {1, 2, 3});
  host::PutVariable(u"LegacyDevOrder", LEGACY_DEV_ORDER_GUID, VARIABLE_NV_BS_RT,
                    Joined({floppy, Group(2, {1, 2, 0x0103})}));
  ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);
  SelectBbsOption(FindBootOption(2));
  const UINTN first = floppy.size() + 6;  // the group's first device

  const auto choose = [&](UINTN position, UINT16 device) {
    ASSERT_EQ(WriteVariableCache(VARIABLE_INDEX_LEGACY_DEV_ORDER, first + 2 * position, 2, &device),
              EFI_SUCCESS);
  };
  choose(0, 2);  // swap
  EXPECT_EQ(Cached(VARIABLE_INDEX_LEGACY_DEV_ORDER), Joined({floppy, Group(2, {2, 1, 0xFFFF})}));
  choose(0, 0xFFFF);  // disable: the others move up
  EXPECT_EQ(Cached(VARIABLE_INDEX_LEGACY_DEV_ORDER), Joined({floppy, Group(2, {1, 0xFFFF, 0xFFFF})}));
  choose(2, 3);  // enable into a disabled slot: behind the last enabled device
  EXPECT_EQ(Cached(VARIABLE_INDEX_LEGACY_DEV_ORDER), Joined({floppy, Group(2, {1, 3, 0xFFFF})}));
  SelectBbsOption(nullptr);
}

TEST_F(LegacyOrderTest, GroupsAreStoredInTheOrderOfBootOrder) {
  const auto hdd = Group(2, {1, 2});
  const auto cd = Group(3, {4});
  AddLegacyOption(1, 0, {1, 2});
  AddLegacyOption(2, hdd.size(), {4});
  host::PutVariable(u"BootOrder", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, Words({2, 1}));
  VARIABLE_BUFFER entry{PoolBuffer::CopyOf(Joined({hdd, cd}))};

  ASSERT_EQ(SaveLegacyDevOrder(entry), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"LegacyDevOrder", LEGACY_DEV_ORDER_GUID), Joined({cd, hdd}));
  EXPECT_EQ(FindBootOption(2)->GroupOffset, 0u);
  EXPECT_EQ(FindBootOption(1)->GroupOffset, cd.size());
}

TEST_F(LegacyOrderTest, DefaultGroupsFollowTheStoredOrder) {
  host::PutVariable(u"LegacyDevOrder", LEGACY_DEV_ORDER_GUID, VARIABLE_NV_BS_RT,
                    Joined({Group(3, {4}), Group(2, {2, 1})}));
  const auto defaults = Joined({Group(2, {1, 2}), Group(3, {4})});
  const PoolBuffer filtered = FilterDefaultLegacyDevOrder(defaults);
  EXPECT_EQ(std::vector<UINT8>(filtered.begin(), filtered.end()), Joined({Group(3, {4}), Group(2, {1, 2})}));

  EXPECT_FALSE(FilterDefaultLegacyDevOrder(Group(2, {1, 2})));               // of another size
  const auto broken = Joined({Group(2, {1, 2}), std::vector<UINT8>(4, 0)});  // a group of length 0
  EXPECT_FALSE(FilterDefaultLegacyDevOrder(broken));
}

}  // namespace
