#include "boot/legacy.h"

#include "boot/launch.h"
#include "fixture.h"
#include "host/stand_ins.h"

namespace boot_test {
namespace {

// Three hard disks and a CD in the BBS table; Boot0001 boots the disks, Boot0002 the CD.
class LegacyOrder : public BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    host::InstallLegacyBios({{BBS_TYPE_HARDDRIVE, "Disk A"},
                             {BBS_TYPE_HARDDRIVE, "Disk B"},
                             {BBS_TYPE_HARDDRIVE, ""},
                             {BBS_TYPE_CDROM, "Optical"}});
    StoreBoot(1, LoadOption(LOAD_OPTION_ACTIVE, u"Hard disks", BbsPath(BBS_TYPE_HARDDRIVE)));
    StoreBoot(2, LoadOption(LOAD_OPTION_ACTIVE, u"CD", BbsPath(BBS_TYPE_CDROM)));
    host::PutVariable(u"BootOrder", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, Order({1, 2}));
    StoreDevOrder({Group(BBS_TYPE_HARDDRIVE, {0, 1, 2}), Group(BBS_TYPE_CDROM, {3})});
  }

  static std::vector<UINT8> Group(UINT32 type, std::vector<UINT16> entries) {
    std::vector<UINT8> group(6);
    std::memcpy(group.data(), &type, 4);
    const auto length = static_cast<UINT16>(2 + 2 * entries.size());
    std::memcpy(group.data() + 4, &length, 2);
    const auto* bytes = reinterpret_cast<const UINT8*>(entries.data());
    group.insert(group.end(), bytes, bytes + 2 * entries.size());
    return group;
  }

  static void StoreDevOrder(std::vector<std::vector<UINT8>> groups) {
    std::vector<UINT8> image;
    for (const auto& group : groups) image.insert(image.end(), group.begin(), group.end());
    host::PutVariable(u"LegacyDevOrder", LEGACY_DEV_ORDER_GUID, VARIABLE_NV_BS_RT, image);
  }

  static std::vector<UINT16> Priorities() {
    std::vector<UINT16> priorities;
    for (const BBS_TABLE& entry : host::BbsTable()) priorities.push_back(entry.BootPriority);
    return priorities;
  }
};

TEST_F(LegacyOrder, EachOptionTakesTheGroupOfItsTypeWithTheDeviceNames) {
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  const BOOT_OPTION* disks = FindBootOption(1);
  ASSERT_EQ(disks->GroupDeviceCount, 3);
  EXPECT_EQ(disks->GroupOffset, 0U);
  EXPECT_EQ(StringView(disks->GroupDevices[0].Name), StringView(u"Disk A"));
  EXPECT_TRUE(StringView(disks->GroupDevices[2].Name).starts_with(u"Unknown"));  // no description
  EXPECT_EQ(FindBootOption(2)->GroupOffset, 12U);
  EXPECT_EQ(CountBootNowEntries(), 4);
  EXPECT_EQ(Stored(u"LegacyDev", LEGACY_DEV_ORDER_GUID), (std::vector<UINT8>{2, 0}));
}

TEST_F(LegacyOrder, ASecondOptionOfATakenTypeLeavesTheBootOrder) {
  StoreBoot(3, LoadOption(LOAD_OPTION_ACTIVE, u"More disks", BbsPath(BBS_TYPE_HARDDRIVE)));
  host::PutVariable(u"BootOrder", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, Order({1, 3, 2}));
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  EXPECT_THAT(Numbers(Stored(u"BootOrder")), ::testing::ElementsAre(1, 2));
}

TEST_F(LegacyOrder, BootingAnOptionPrioritisesItsEnabledDevicesInGroupOrder) {
  StoreDevOrder({Group(BBS_TYPE_HARDDRIVE, {2, 0xFF01, 0}), Group(BBS_TYPE_CDROM, {3})});
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  const PoolArray<UINT16> order = ArrayFromBytes<UINT16>(ReadVariable(BOOT_ORDER_VARIABLE));
  BootOptionByNumber(1, order.data(), order.size());
  ASSERT_EQ(host::LegacyBoots().size(), 1U);
  EXPECT_EQ(host::LegacyBoots()[0].DeviceType, BBS_TYPE_HARDDRIVE);
  // The disabled Disk B keeps the unprioritised mark.
  EXPECT_THAT(host::LegacyBoots()[0].Priorities, ::testing::ElementsAre(1, BBS_UNPRIORITIZED_ENTRY, 0, 2));
}

TEST_F(LegacyOrder, ABootNowDeviceBootsFirstThenTheOnesAfterItThenTheRest) {
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  ASSERT_EQ(PrioritizeLegacyDevice(*FindBootOption(1), 1), EFI_SUCCESS);
  EXPECT_THAT(Priorities(), ::testing::ElementsAre(3, 0, 1, 2));
}

TEST_F(LegacyOrder, SetupEditsOneGroupInPlace) {
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  const BOOT_OPTION& disks = *FindBootOption(1);
  const UINT16 off = DisabledBootOption;
  struct CASE {
    std::vector<UINT16> Before;
    UINTN Position;
    UINT16 Value;
    std::vector<UINT16> After;
  };
  const CASE cases[] = {
      {{0, 1, 2}, 0, 2, {2, 1, 0}},        // a swap
      {{0, 1, 2}, 0, off, {1, 2, off}},    // dropped, the others move up
      {{0, off, off}, 1, 2, {0, 2, off}},  // a new device fills the first free slot
      {{0, 1, off}, 2, 0, {1, 0, off}},    // a listed device moves behind the others
  };
  for (const CASE& c : cases) {
    std::vector<UINT8> image = Group(BBS_TYPE_HARDDRIVE, c.Before);
    StoreLegacyGroupValue(disks, image, 6 + 2 * c.Position, c.Value);
    EXPECT_EQ(image, Group(BBS_TYPE_HARDDRIVE, c.After)) << "position " << c.Position << " value " << c.Value;
  }
  const std::vector<UINT8> image = Group(BBS_TYPE_HARDDRIVE, {0, 1, off});
  EXPECT_EQ(StepLegacyGroupValue(disks, image, 6, false, 0), 1);
  EXPECT_EQ(StepLegacyGroupValue(disks, image, 8, false, 1), 1);  // the next slot is free
  EXPECT_EQ(StepLegacyGroupValue(disks, image, 8, true, 1), 0);
}

}  // namespace
}  // namespace boot_test
