#include "platform/services/update_launch.h"

#include <cstring>

#include "fixture.h"
#include "platform/services/platform_channels.h"
#include "platform/services/preserved_variables.h"
#include "platform/services/update_signature.h"
#include "test_key.h"
#include "tests/driver_fixture.h"

namespace {

// The platform asks for an update through the upper CMOS bank; the update application, signed with the
// test key, lies on an EFI System Partition.
class UpdateLaunchTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartDriverStrings());
    ASSERT_NO_FATAL_FAILURE(UseTextScreen(2, 31, 100));
    ProgramImageHandle = host::FirmwareImage();
    host::AddFirmwareVolume(
        "6D1E3E5A-97C4-4D0B-8F3F-0E1D2C3B4A59"_guid,
        {{UPDATE_PUBLIC_KEY_FILE,
          EFI_FV_FILETYPE_RAW,
          {{EFI_SECTION_RAW, std::vector<UINT8>(std::begin(TEST_MODULUS), std::end(TEST_MODULUS))}}}});
    firmwareReset_ = ProgramRuntimeServices->ResetSystem;
  }

  static void AddSystemPartition(const std::vector<UINT8>& application) {
    host::Volume& esp = host::AddVolume({}, {.Label = u"SYSTEM"});
    host::Install(EFI_SYSTEM_PARTITION_GUID, nullptr, esp.Handle());
    esp.AddFile(u"\\EFI\\BV\\BIOSUpdate\\BvBiosUpdate.efi", application);
    esp.AddFile(u"\\EFI\\BV\\BIOSUpdate\\BvBiosUpdate.sig",
                std::vector<UINT8>(std::begin(TEST_SIGNATURE), std::end(TEST_SIGNATURE)));
  }

  static std::vector<UINT8> Application() {
    return {TEST_SIGNED_DATA, TEST_SIGNED_DATA + std::strlen(TEST_SIGNED_DATA)};
  }

  static bool ChecksumHolds(EFI_RUNTIME_SERVICES runtime) {
    const UINT32 stored = runtime.Hdr.CRC32;
    runtime.Hdr.CRC32 = 0;
    UINT32 crc = 0;
    ProgramBootServices->CalculateCrc32(&runtime, runtime.Hdr.HeaderSize, &crc);
    return crc == stored;
  }

  static void Request(UINT8 code, bool valid = true) {
    host::SetCmosByte(CMOS_UPPER_BANK, CMOS_UPDATE_REQUEST.Index, code);
    host::SetCmosByte(CMOS_UPPER_BANK, CMOS_UPDATE_REQUEST_VALID.Index, valid);
  }

  // The load options of a switch: its characters and the terminator.
  static std::vector<UINT8> Options(std::u16string_view text) {
    const auto* bytes = reinterpret_cast<const UINT8*>(text.data());
    std::vector<UINT8> options(bytes, bytes + text.size() * sizeof(CHAR16));
    options.insert(options.end(), sizeof(CHAR16), 0);
    return options;
  }

  decltype(EFI_RUNTIME_SERVICES::ResetSystem) firmwareReset_ = nullptr;
};

TEST_F(UpdateLaunchTest, StartsTheVerifiedApplicationWithItsSwitchAndPutsResetSystemBack) {
  bool passedThrough = false;
  host::RegisterImage(Application(), [&](EFI_HANDLE, EFI_SYSTEM_TABLE* system) {
    passedThrough = system->RuntimeServices->ResetSystem == PassThroughResetSystem &&
                    ChecksumHolds(*system->RuntimeServices);
    return EFI_SUCCESS;
  });
  AddSystemPartition(Application());
  Request(0x82);
  ProcessUpdateRequest();
  ASSERT_EQ(host::StartedImages().size(), 1u);
  EXPECT_EQ(host::StartedImages()[0].LoadOptions, Options(u"/RL"));
  EXPECT_TRUE(passedThrough);
  // The operating system later calls ResetSystem: it must not land in the driver's freed memory.
  EXPECT_EQ(ProgramRuntimeServices->ResetSystem, firmwareReset_);
  EXPECT_TRUE(ChecksumHolds(*ProgramRuntimeServices));
  EXPECT_EQ(host::CmosByte(CMOS_UPPER_BANK, CMOS_UPDATE_REQUEST_VALID.Index), 0);
  EXPECT_EQ(host::CmosByte(CMOS_UPPER_BANK, CMOS_UPDATE_STATUS.Index), 12);
}

TEST_F(UpdateLaunchTest, TheRequestCodeChoosesTheSwitchOrNothing) {
  host::RegisterImage(Application(), [](EFI_HANDLE, EFI_SYSTEM_TABLE*) { return EFI_SUCCESS; });
  AddSystemPartition(Application());
  struct CASE {
    UINT8 Code;
    bool Valid;
    std::u16string_view Switch;  // empty: nothing is started
  } cases[] = {{1, true, u"/U"},  {0x81, true, u"/UL"}, {12, true, u"/C"},
               {0xAA, true, u""}, {0x42, true, u""},    {1, false, u""}};
  for (const CASE& test : cases) {
    Request(test.Code, test.Valid);
    const UINTN before = host::StartedImages().size();
    ProcessUpdateRequest();
    const UINTN started = host::StartedImages().size() - before;
    EXPECT_EQ(started, test.Switch.empty() ? 0u : 1u) << int(test.Code);
    if (started == 1) {
      EXPECT_EQ(host::StartedImages().back().LoadOptions, Options(test.Switch));
    }
    // A request that is not valid is dropped; a code without a switch leaves the request alone.
    const UINT8 request = host::CmosByte(CMOS_UPPER_BANK, CMOS_UPDATE_REQUEST.Index);
    const UINT8 valid = host::CmosByte(CMOS_UPPER_BANK, CMOS_UPDATE_REQUEST_VALID.Index);
    EXPECT_EQ(request, test.Valid ? test.Code : 0) << int(test.Code);
    EXPECT_EQ(valid, test.Valid && test.Switch.empty() ? 1 : 0) << int(test.Code);
  }
}

TEST_F(UpdateLaunchTest, AnApplicationWithOneByteChangedIsNotStarted) {
  std::vector<UINT8> changed = Application();
  changed[5] ^= 1;
  host::RegisterImage(changed, [](EFI_HANDLE, EFI_SYSTEM_TABLE*) { return EFI_SUCCESS; });
  AddSystemPartition(changed);
  Request(1);
  ProcessUpdateRequest();
  EXPECT_TRUE(host::StartedImages().empty());
  EXPECT_EQ(host::CmosByte(CMOS_UPPER_BANK, CMOS_UPDATE_STATUS.Index), 0xFF);
  EXPECT_EQ(ProgramRuntimeServices->ResetSystem, firmwareReset_);
}

}  // namespace
