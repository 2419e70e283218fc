#include "platform/services/platform_channels.h"

#include "fixture.h"
#include "host/stand_ins.h"
#include "platform/services/diagnostics.h"
#include "support/stored_setup.h"
#include "uefi/oem/platform_services.h"
#include "uefi/oem/smbios_access.h"

#include <cstring>

namespace {

using ServicesChannelTest = ServicesTest;

TEST(WakeTimeTest, CarriesSecondsIntoMinutesHoursAndTheDate) {
  struct CASE {
    EFI_TIME From;
    EFI_TIME To;
  } cases[] = {
      {{2026, 6, 1, 12, 0, 58}, {2026, 6, 1, 12, 1, 3}},
      {{2026, 6, 1, 23, 59, 58}, {2026, 6, 2, 0, 0, 3}},
      {{2026, 12, 31, 23, 59, 56}, {2027, 1, 1, 0, 0, 1}},
      {{2028, 2, 28, 23, 59, 59}, {2028, 2, 29, 0, 0, 4}},
  };
  for (const CASE& test : cases) {
    const EFI_TIME wake = AddSecondsToTime(test.From, 5);
    EXPECT_EQ(
        std::tuple(wake.Year, wake.Month, wake.Day, wake.Hour, wake.Minute, wake.Second),
        std::tuple(test.To.Year, test.To.Month, test.To.Day, test.To.Hour, test.To.Minute, test.To.Second));
  }
}

TEST_F(ServicesChannelTest, PromptStateSmiCarriesTheStateInItsBlock) {
  std::vector<UINT16> states;
  host::OnSoftwareSmi([&](const host::SoftwareSmi& smi) {
    if (smi.Code == SMI_PROMPT_STATE)
      states.push_back(reinterpret_cast<const PROMPT_SMI_BLOCK*>(smi.Rbx)->State);
  });
  RaisePromptStateSmi(PROMPT_WAITING);
  RaisePromptStateSmi(PROMPT_DONE);
  host::OnSoftwareSmi(nullptr);
  EXPECT_EQ(states, (std::vector<UINT16>{0, 1}));
}

struct SETTINGS_SPY {
  static inline int Applied = 0;
  static inline PLATFORM_SETTINGS_RECORD Last{};
  static EFI_STATUS Fill(PLATFORM_SETTINGS_RECORD* record) {
    record->Setting[0] = 0xEE;
    return EFI_SUCCESS;
  }
  static EFI_STATUS Apply(PLATFORM_SETTINGS_RECORD* record) {
    ++Applied;
    Last = *record;
    return EFI_SUCCESS;
  }
};

TEST_F(ServicesChannelTest, PlatformSettingsPassOnOnlyWhatSetupHolds) {
  PLATFORM_SETTINGS_PROTOCOL settings{SETTINGS_SPY::Fill, SETTINGS_SPY::Apply};
  host::Install(PLATFORM_SETTINGS_PROTOCOL::Guid, &settings);
  SETTINGS_SPY::Applied = 0;
  PushPlatformSettings();
  EXPECT_EQ(SETTINGS_SPY::Applied, 0);  // no "Setup": nothing true to pass on

  std::vector<UINT8> setup(sizeof(SETUP_VARIABLE), 0);
  setup[417] = 1, setup[421] = 2, setup[422] = 3;
  Put(SETUP_VARIABLE_ID, setup);
  PushPlatformSettings();
  ASSERT_EQ(SETTINGS_SPY::Applied, 1);
  EXPECT_EQ(SETTINGS_SPY::Last.Setting[0], 1u);
  EXPECT_EQ(SETTINGS_SPY::Last.Setting[1], 2u);
  EXPECT_EQ(SETTINGS_SPY::Last.Setting[2], 3u);
}

TEST_F(ServicesChannelTest, RequestedDiagnosticsReportBackThroughCmosAndDiagsInfo) {
  const VARIABLE_ID diagsInfo{u"DiagsInfo", DIAGS_INFO_GUID};
  struct CASE {
    UINT8 Request;
    UINT8 Result;  // register 0xC9 afterwards; 0: untouched
  } cases[] = {{5, DIAGS_FAILED}, {11, DIAGS_FAILED}, {32, 0}, {0, 0}};
  for (const CASE& test : cases) {
    host::SetCmosByte(CMOS_UPPER_BANK, CMOS_DIAGS_REQUEST.Index, test.Request);
    host::SetCmosByte(CMOS_UPPER_BANK, CMOS_DIAGS_RESULT.Index, 0);
    RunRequestedDiagnostics();
    EXPECT_EQ(host::CmosByte(CMOS_UPPER_BANK, CMOS_DIAGS_RESULT.Index), test.Result) << int(test.Request);
    if (test.Result) {
      EXPECT_EQ(host::CmosByte(CMOS_UPPER_BANK, CMOS_DIAGS_REQUEST.Index), 0);
      EXPECT_EQ(Stored(diagsInfo), (std::vector<UINT8>{0, DIAGS_FAILED}));
    }
  }
}

struct PLATFORM_RESET_SPY {
  struct Reset {};
  static inline std::vector<UINT8> Types;
  [[noreturn]] static void Call(PLATFORM_RESET_PROTOCOL*, UINT8 type) {
    Types.push_back(type);
    throw Reset{};
  }
};

TEST_F(ServicesChannelTest, AWakeSettingChangeTellsTheControllerThenResetsThePlatform) {
  SETUP_VARIABLE setup{};
  Put(SETUP_VARIABLE_ID, {reinterpret_cast<UINT8*>(&setup), reinterpret_cast<UINT8*>(&setup + 1)});
  SnapshotSetupForWakeCheck();
  setup.WakeOnLan = 1;
  Put(SETUP_VARIABLE_ID, {reinterpret_cast<UINT8*>(&setup), reinterpret_cast<UINT8*>(&setup + 1)});
  host::InstallEmbeddedController();
  PLATFORM_RESET_PROTOCOL reset{PLATFORM_RESET_SPY::Call};
  host::Install(PLATFORM_RESET_PROTOCOL::Guid, &reset);
  PLATFORM_RESET_SPY::Types.clear();

  EXPECT_THROW(PowerCycleOnWakeSettingChange(), PLATFORM_RESET_SPY::Reset);
  // Burst mode, the power-cycle command and its data byte, each after the controller has taken the last.
  const std::vector<host::EcByte> sent{{true, 0x82}, {true, 0x28}, {false, 0xDD}, {true, 0x83}};
  EXPECT_EQ(host::EmbeddedControllerInput(), sent);
  EXPECT_FALSE(host::EmbeddedControllerInBurstMode());
  EXPECT_EQ(PLATFORM_RESET_SPY::Types, std::vector<UINT8>{0xBA});
  std::vector<UINT16> cleared;
  for (const host::PortWrite& write : host::PortWrites())
    if (write.Width == 4 && write.Value == 0) cleared.push_back(write.Port);
  EXPECT_EQ(cleared, (std::vector<UINT16>{0x580, 0x584, 0x590}));
}

// Setup found no "Setup" to compare with, so what it ends with is no change of the wake settings.
TEST_F(ServicesChannelTest, WithoutASnapshotNoWakeSettingChangeIsSeen) {
  SnapshotSetupForWakeCheck();
  SETUP_VARIABLE setup{};
  setup.WakeOnLan = 1;
  Put(SETUP_VARIABLE_ID, {reinterpret_cast<UINT8*>(&setup), reinterpret_cast<UINT8*>(&setup + 1)});
  host::InstallEmbeddedController();
  PLATFORM_RESET_PROTOCOL reset{PLATFORM_RESET_SPY::Call};
  host::Install(PLATFORM_RESET_PROTOCOL::Guid, &reset);

  EXPECT_EQ(PowerCycleOnWakeSettingChange(), EFI_SUCCESS);
  EXPECT_TRUE(host::EmbeddedControllerInput().empty());
}

TEST_F(ServicesChannelTest, ReadsAModulesSpdByteByByteAndStopsAtTheFirstError) {
  std::vector<UINT8> spd(256);
  for (UINTN i = 0; i < spd.size(); ++i) spd[i] = static_cast<UINT8>(i * 7 + 1);
  host::AddSmbusDevice(0x52, spd);
  host::AddSmbusDevice(0x53, std::vector<UINT8>(128, 0x11));  // answers only half the reads
  struct CASE {
    UINT32 Slot;
    EFI_STATUS Status;
    UINTN Reads;
  } cases[] = {{2, EFI_SUCCESS, 256},
               {3, EFI_DEVICE_ERROR, 129},
               {0, EFI_DEVICE_ERROR, 1},
               {8, EFI_INVALID_PARAMETER, 0}};
  for (const CASE& test : cases) {
    std::vector<UINT8> buffer(256, 0);
    const UINTN before = host::SmbusReads();
    EXPECT_EQ(ReadDimmSpd(test.Slot, buffer.data()), test.Status) << test.Slot;
    EXPECT_EQ(host::SmbusReads() - before, test.Reads) << test.Slot;
    if (test.Status == EFI_SUCCESS) {
      EXPECT_EQ(buffer, spd);
    }
  }
}

TEST_F(ServicesChannelTest, AnUnwritableDiagsInfoKeepsTheRequestForTheNextBoot) {
  host::RefuseVariable(u"DiagsInfo", DIAGS_INFO_GUID);
  host::SetCmosByte(CMOS_UPPER_BANK, CMOS_DIAGS_REQUEST.Index, 3);
  RunRequestedDiagnostics();
  EXPECT_EQ(host::CmosByte(CMOS_UPPER_BANK, CMOS_DIAGS_REQUEST.Index), 3);
  EXPECT_EQ(host::CmosByte(CMOS_UPPER_BANK, CMOS_DIAGS_RESULT.Index), DIAGS_UNDER_WAY);
}

}  // namespace

namespace {

// SMBIOS as the platform's access gives it: one memory array of two devices, and their mapped ranges.
EFI_STATUS GetTestStructure(UINT8 type, UINT8 instance, void** copy, UINT64* size) {
  std::vector<UINT8> structure;
  if (type == 16 && instance == 1) {
    structure = std::vector<UINT8>(15, 0);
    structure[13] = 2;
  } else if (type == 20 && (instance == 1 || instance == 2)) {
    structure = std::vector<UINT8>(19, 0);
    const UINT32 start = instance == 1 ? 0 : 0x100000;
    const UINT32 end = instance == 1 ? 0xFFFFF : 0x1FFFFF;
    std::memcpy(&structure[4], &start, 4);
    std::memcpy(&structure[8], &end, 4);
  } else {
    return EFI_NOT_FOUND;
  }
  *copy = AllocateBootPool(structure.size());
  std::memcpy(*copy, structure.data(), structure.size());
  *size = structure.size();
  return EFI_SUCCESS;
}

TEST_F(ServicesChannelTest, FindsTheDimmWhoseMappedRangeHoldsTheAddress) {
  SMBIOS_ACCESS_PROTOCOL smbios{};
  smbios.GetStructure = GetTestStructure;
  host::Install(SMBIOS_ACCESS_PROTOCOL::Guid, &smbios);
  UINT64 dimm = 0;
  EXPECT_TRUE(FindDimmByAddress(0x40000000, &dimm));
  EXPECT_EQ(dimm, 2u);
  EXPECT_TRUE(FindDimmByAddress(0x1000, &dimm));
  EXPECT_EQ(dimm, 1u);
  EXPECT_FALSE(FindDimmByAddress(0x80000000, &dimm));
}

}  // namespace
