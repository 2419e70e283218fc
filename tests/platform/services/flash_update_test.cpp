#include <cstring>

#include "fixture.h"
#include "host/flash.h"
#include "platform/services/flash_hooks.h"
#include "platform/services/platform_channels.h"
#include "platform/services/preserved_variables.h"
#include "support/stored_setup.h"

namespace {

constexpr EFI_GUID DMI_GUID = "4B3082A3-80C6-4D7E-9CD0-583917265DF1"_guid;
constexpr EFI_GUID IMAGE_SECURITY_DATABASE = "D719B2CB-3D3A-4596-A3BC-DAD00E67656F"_guid;
constexpr UINTN BOOT_OPTIONS = 12;  // more than the old fixed slots held

std::vector<UINT8> Filled(UINTN size, UINT8 value) { return std::vector<UINT8>(size, value); }

std::u16string BootName(UINT16 number) {
  char name[9];
  std::snprintf(name, sizeof(name), "Boot%04X", number);
  return std::u16string(name, name + 8);
}

class FlashUpdateTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    image_.assign(FLASH_PART_SIZE, 0x5A);
    tools_ = &host::AddVolume({}, {.Label = u"BV_TOOLS"});

    Put({u"BVSYSID", "72CB10A8-B2E3-407F-98FA-1B25C58AF28B"_guid}, Filled(12, 0x11));
    Put({u"SystemIds", "B088F8C5-D551-4908-98B9-D3D8B90A05AC"_guid}, Filled(1042, 0x22));
    std::vector<UINT8> setup(sizeof(SETUP_VARIABLE), 0);
    setup[66] = 1;  // the keys may be taken
    Put(SETUP_VARIABLE_ID, setup);
    Put({u"SecureBootSetup", "7B59104A-C00D-4158-87FF-F04D6396A915"_guid}, {1});
    Put({u"PK", EFI_GLOBAL_VARIABLE}, Filled(900, 0x33));
    Put({u"db", IMAGE_SECURITY_DATABASE}, Filled(3000, 0x44));
    Put({u"PlatformLang", EFI_GLOBAL_VARIABLE}, {'e', 'n', '-', 'U', 'S', 0});
    // A DMI array of two rows, the second one large.
    Put({u"DmiArray", DMI_GUID}, {2, 0, 0, 0, 0, 1, 0x10, 0, 4, 0, 2, 0x20, 0, 7, 0});
    Put({u"DmiVar0100100400", DMI_GUID}, Filled(30, 0x55));
    Put({u"DmiVar0200200700", DMI_GUID}, Filled(2000, 0x66));
    std::vector<UINT8> order;
    for (UINT16 number = 0; number < BOOT_OPTIONS; ++number) {
      order.push_back(static_cast<UINT8>(number));
      order.push_back(0);
      Put({BootName(number).c_str(), EFI_GLOBAL_VARIABLE}, Filled(1500, static_cast<UINT8>(0x80 + number)));
    }
    Put({u"BootOrder", EFI_GLOBAL_VARIABLE}, order);
    Put({u"Scratch", DMI_GUID}, {1});
    before_ = host::AllVariables();
  }

  void TearDown() override { NvramAreaCopy.Reset(); }

  // Drives the hooks as the flash application does, up to the block given.
  void Flash(host::FlashPart& part, UINT64 lastBlock = FLASH_PART_SIZE - FLASH_BLOCK_SIZE) {
    part.OnNvramAreaWritten = host::EraseAllVariables;
    FLASH_LAYOUT layout;
    ASSERT_EQ(FlashUpdateHooks.GetFlashLayout(&FlashUpdateHooks, &layout), EFI_SUCCESS);
    ASSERT_EQ(FlashUpdateHooks.BeginUpdate(&FlashUpdateHooks, image_.data(), image_.size(), nullptr, 0),
              EFI_SUCCESS);
    for (UINT64 offset = 0; offset <= lastBlock; offset += FLASH_BLOCK_SIZE) {
      FLASH_BLOCK block{FLASH_BLOCK_SIZE, {}, offset};
      ASSERT_EQ(FlashUpdateHooks.OnFlashBlock(&FlashUpdateHooks, &layout, &block), EFI_SUCCESS);
    }
  }

  std::optional<std::vector<UINT8>> BackupFile() const {
    return tools_->ReadFile(u"Brennick-Vallor\\BIOS\\Current\\BvNvramTemp.bin");
  }

  std::vector<UINT8> image_;
  host::Volume* tools_ = nullptr;
  std::vector<host::StoredVariable> before_;
};

TEST_F(FlashUpdateTest, WholeFlashBringsEveryPreservedVariableBackAndRemovesTheBackup) {
  host::FlashPart part;
  Flash(part);
  ASSERT_EQ(FlashUpdateHooks.EndUpdate(&FlashUpdateHooks, 0), EFI_SUCCESS);

  for (const host::StoredVariable& variable : before_) {
    // Not preserved: the new image's store brings its own.
    if (variable.Name == u"Scratch" || variable.Name == u"Setup") continue;
    const auto after = host::FindVariable(variable.Name, variable.Guid);
    ASSERT_TRUE(after) << host::Describe(variable.Name.c_str());
    std::vector<UINT8> expected = variable.Data;
    if (variable.Name == u"PK" || variable.Name == u"db") expected.insert(expected.begin(), 40, 0);
    EXPECT_EQ(after->Data.size(), expected.size()) << host::Describe(variable.Name.c_str());
    EXPECT_TRUE(
        std::equal(after->Data.end() - variable.Data.size(), after->Data.end(), variable.Data.begin()))
        << host::Describe(variable.Name.c_str());
  }
  EXPECT_FALSE(host::FindVariable(u"Scratch", DMI_GUID));
  EXPECT_FALSE(BackupFile());
  EXPECT_EQ(host::CmosByte(CMOS_UPPER_BANK, CMOS_FLASH_PHASE.Index), 0);

  // Every block of the BIOS region was programmed but the untouched range and the last block.
  for (UINT64 offset : part.Written()) {
    EXPECT_GE(offset, BIOS_REGION_START);
    EXPECT_FALSE(offset >= UNTOUCHED_RANGE_START && offset < UNTOUCHED_RANGE_END);
    EXPECT_NE(offset, FLASH_PART_SIZE - FLASH_BLOCK_SIZE);
  }
  EXPECT_TRUE(std::equal(part.Bytes().begin() + BIOS_REGION_START,
                         part.Bytes().begin() + UNTOUCHED_RANGE_START, image_.begin() + BIOS_REGION_START));
}

TEST_F(FlashUpdateTest, FlashStoppedHalfWayLeavesTheWholeBackupFile) {
  host::FlashPart part;
  Flash(part, NVRAM_SECOND_AREA_START);
  const auto file = BackupFile();
  ASSERT_TRUE(file);
  ASSERT_GT(file->size(), 32u);
  EXPECT_EQ(host::CmosByte(CMOS_UPPER_BANK, CMOS_FLASH_PHASE.Index), 0xAA);

  // The trailer counts the bits of everything before it.
  UINT64 ones = 0, zeros = 0;
  std::memcpy(&ones, file->data() + file->size() - 16, 8);
  std::memcpy(&zeros, file->data() + file->size() - 8, 8);
  UINT64 counted = 0;
  for (UINTN i = 0; i + 16 < file->size(); ++i) counted += std::popcount(static_cast<unsigned>((*file)[i]));
  EXPECT_EQ(ones, counted);
  EXPECT_EQ(ones + zeros, (file->size() - 16) * 8);

  // Every record is there: walk them from the 16 leading zeros to the trailer.
  std::vector<std::u16string> names;
  for (UINTN at = 16; at < file->size() - 16;) {
    std::u16string name;
    for (CHAR16 c; std::memcpy(&c, file->data() + at, 2), at += 2, c != 0;) name.push_back(c);
    UINT64 size;
    std::memcpy(&size, file->data() + at + 16, 8);
    at += 24 + size;
    names.push_back(name);
  }
  for (const char16_t* name :
       {u"DmiArray", u"DmiVar0200200700", u"BVSYSID", u"SystemIds", u"SecureBootSetup", u"BvCSBSetupData",
        u"PK", u"db", u"BootOrder", u"Boot000B", u"PlatformLang", u"BvBbSyncUp"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << host::Describe(name);
}

TEST_F(FlashUpdateTest, NothingIsWrittenBeforeTheUpdateIsAccepted) {
  host::FlashPart part;
  FLASH_LAYOUT layout;
  FlashUpdateHooks.GetFlashLayout(&FlashUpdateHooks, &layout);
  FLASH_BLOCK block{FLASH_BLOCK_SIZE, {}, 0x400000};
  FlashUpdateHooks.EndUpdate(&FlashUpdateHooks, 0);
  EXPECT_EQ(FlashUpdateHooks.OnFlashBlock(&FlashUpdateHooks, &layout, &block), EFI_ACCESS_DENIED);
  // A short image is refused before the platform sees it.
  EXPECT_EQ(FlashUpdateHooks.BeginUpdate(&FlashUpdateHooks, image_.data(), 0x100000, nullptr, 0),
            EFI_SECURITY_VIOLATION);
  EXPECT_TRUE(host::SoftwareSmis().empty());

  ASSERT_EQ(FlashUpdateHooks.BeginUpdate(&FlashUpdateHooks, image_.data(), image_.size(), nullptr, 0),
            EFI_SUCCESS);
  FLASH_BLOCK outside{FLASH_BLOCK_SIZE, {}, FLASH_PART_SIZE};
  EXPECT_EQ(FlashUpdateHooks.OnFlashBlock(&FlashUpdateHooks, &layout, &outside), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(part.Written().empty());
}

TEST_F(FlashUpdateTest, EndUpdateRecordsTheResult) {
  host::SetCmosByte(CMOS_UPPER_BANK, CMOS_FLASH_MARK.Index, 0x12);
  UINT64 crisis = UPDATE_MODE_CRISIS;
  FlashUpdateHooks.SetUpdateMode(&FlashUpdateHooks, &crisis);
  FlashUpdateHooks.EndUpdate(&FlashUpdateHooks, 13);
  EXPECT_EQ(host::CmosByte(CMOS_UPPER_BANK, CMOS_UPDATE_STATUS.Index), 13);
  EXPECT_EQ(host::CmosByte(CMOS_UPPER_BANK, CMOS_UPDATE_REQUEST_VALID.Index), 1);
  EXPECT_EQ(host::CmosByte(CMOS_UPPER_BANK, CMOS_FLASH_MARK.Index), 0x12);
  EXPECT_FALSE(host::FindVariable(u"BVCrisisMode", EFI_GLOBAL_VARIABLE));

  FlashUpdateHooks.EndUpdate(&FlashUpdateHooks, 0);
  EXPECT_EQ(host::CmosByte(CMOS_UPPER_BANK, CMOS_FLASH_MARK.Index), 0);
  EXPECT_EQ(Stored({u"BVCrisisMode", EFI_GLOBAL_VARIABLE}), (std::vector<UINT8>{0x55, 0, 0, 0}));
  UINT64 normal = 0;
  FlashUpdateHooks.SetUpdateMode(&FlashUpdateHooks, &normal);
}

TEST_F(ServicesTest, CleanNvramSnapshotEncodesRunsOfZerosAndOnes) {
  std::vector<UINT8> area(4096, 0xFF);
  std::fill(area.begin(), area.begin() + 100, 0x01);
  std::fill(area.begin() + 100, area.begin() + 160, 0x00);
  area[160] = 0x07;
  std::fill(area.begin() + 161, area.begin() + 166, 0xFF);  // five: copied as they are
  area[166] = 0x07;
  std::fill(area.begin() + 167, area.begin() + 173, 0xFF);  // six: a run
  area[173] = 0x07;
  const PoolBuffer encoded = EncodeCleanNvramSnapshot(area);
  std::vector<UINT8> expected(area.begin(), area.begin() + 100);
  expected[0x5F] = 0xF8;
  for (UINT8 run : {49, 11}) expected.insert(expected.end(), {'_', '$', '0', '$', '_', run, 0});
  expected.push_back(0x07);
  expected.insert(expected.end(), 5, 0xFF);
  expected.push_back(0x07);
  expected.insert(expected.end(), {'_', '$', 'F', '$', '_', 6, 0});
  expected.push_back(0x07);
  UINT16 sum = 0;
  for (UINT8 b : expected) sum = static_cast<UINT16>(sum + b);
  expected.push_back(static_cast<UINT8>(sum));
  expected.push_back(static_cast<UINT8>(sum >> 8));
  EXPECT_EQ(std::vector<UINT8>(encoded.begin(), encoded.end()), expected);
}

}  // namespace
