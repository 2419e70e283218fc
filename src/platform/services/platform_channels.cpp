#include "platform/services/platform_channels.h"

#include "boot/boot_manager.h"
#include "config/platform_services.h"
#include "screen/text_screen.h"
#include "support/colors.h"
#include "support/event.h"
#include "support/protocol.h"
#include "support/stored_setup.h"
#include "uefi/oem/option_rom_policy.h"
#include "uefi/oem/platform_services.h"
#include "uefi/services.h"

constinit UINT8 PLATFORM_MARKER_RECORD[16] = {'_',  'R',  '_',  'C',  'M',  '_',  0x01, 0x4E,
                                              0x77, 0x4F, 0x88, 0x01, 0xB5, 0x00, 0x35, 0x0C};

namespace {

constexpr UINT16 EC_STATUS_PORT = 0x6E;
constexpr UINT16 EC_DATA_PORT = 0x6A;
constexpr UINT8 EC_OUTPUT_BUFFER_FULL = 0x01;
constexpr UINT8 EC_INPUT_BUFFER_FULL = 0x02;
constexpr UINT8 EC_BURST_MODE = 0x10;
constexpr UINT8 EC_BURST_ENABLE = 0x82;
constexpr UINT8 EC_BURST_DISABLE = 0x83;
constexpr UINT8 EC_COMMAND_POWER_CYCLE = 0x28;
constexpr UINT8 EC_DATA_POWER_CYCLE = 0xDD;
constexpr UINT32 EC_WAIT_READS = 0x800000;

constexpr UINT16 PM1_STATUS = 0x400;
constexpr UINT16 PM1_ENABLE = 0x402;
constexpr UINT16 PM1_CONTROL = 0x404;
constexpr UINT16 SMI_ENABLE = 0x430;
constexpr UINT16 PM1_RTC_WAKE = 1 << 10;
constexpr UINT16 SLEEP_TYPE_7_ENABLE = 0x3C00;
constexpr UINT16 SMI_ENABLE_BIT_4 = 1 << 4;
constexpr UINT16 PLATFORM_SCRATCH_PORTS[] = {0x580, 0x584, 0x590};
constexpr UINT32 WAKE_DELAY_SECONDS = 5;

// Bit 1 asks for the reset; the rest is the low byte of the "Setup" size, as the platform expects.
constexpr UINT8 PLATFORM_RESET_TYPE = static_cast<UINT8>(sizeof(SETUP_VARIABLE)) | 0x02;

constexpr PCI_ADDRESS USB_CONTROLLER{0, 20, 0};
constexpr UINT16 USB_PORT_DISABLE_REGISTER = 0xE4;
constexpr UINTN USB_SETTING_PORTS = 4;

constexpr UINT8 PCI_CLASS_NETWORK = 0x02;
constexpr UINT32 PCI_BASE_CLASS_OFFSET = 0x0B;
constexpr UINT32 PCI_SUBSYSTEM_VENDOR_OFFSET = 0x2C;

constexpr UINT32 BIOS_FLAG_REPORT = 0x02;
constexpr UINT32 BIOS_FLAG_STATUS_VALUE = 0xFFFF1003;
constexpr VARIABLE_ID EXIT_FLAG_VARIABLE{u"Exitflag", TABLE_COPY_PROTOCOL::Guid};
constexpr UINT64 RSDP_ALIGNMENT = 16;
constexpr UINT64 RSDP_LENGTH = 36;
constexpr UINT64 MARKER_HANDOVER_LENGTH = 11;
constexpr UINT64 SMBIOS_ENTRY_POINT_ALIGNMENT = 16;
constexpr UINT64 SMBIOS_ENTRY_POINT_LENGTH = 31;

constinit PROTOCOL_WATCH NetworkPolicyWatch;
// "Setup" as setup found it; empty when it could not be read, and then no change can be told.
constinit std::optional<SETUP_VARIABLE> WakeCheckSnapshot;
constinit PLATFORM_EVENT_PROTOCOL* PlatformEvents = nullptr;
constinit bool PlatformEventsLocated = false;
constinit IMAGE_START_NOTIFY_PROTOCOL* ImageStartNotify = nullptr;
constinit bool BootStartNotified = false;

// Polls the EC status until the condition holds; after the bound it carries on as if it did.
template <class Condition>
UINT8 WaitForEcStatus(Condition condition) {
  UINT8 status = 0;
  for (UINT32 reads = 0; reads < EC_WAIT_READS; ++reads) {
    status = ReadPort8(EC_STATUS_PORT);
    if (condition(status)) break;
  }
  return status;
}

void WaitForEcInputEmpty() {
  WaitForEcStatus([](UINT8 status) { return (status & EC_INPUT_BUFFER_FULL) == 0; });
}

void RequestPlatformReset(PLATFORM_RESET_PROTOCOL* reset) { reset->Reset(reset, PLATFORM_RESET_TYPE); }

bool IsLeapYear(UINT16 year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

UINT8 DaysInMonth(UINT16 year, UINT8 month) {
  constexpr UINT8 DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  return month == 2 && IsLeapYear(year) ? 29 : DAYS[month - 1];
}

// Soft power-off, with the real-time clock waking the machine a few seconds later.
[[noreturn]] void PowerOffWithRtcWake() {
  EFI_TIME now{};
  ProgramRuntimeServices->GetTime(&now, nullptr);
  WritePort16(PM1_ENABLE, ReadPort16(PM1_ENABLE) | PM1_RTC_WAKE);
  const EFI_TIME wake = AddSecondsToTime(now, WAKE_DELAY_SECONDS);
  ProgramRuntimeServices->SetWakeupTime(true, &wake);
  WritePort16(SMI_ENABLE, ReadPort16(SMI_ENABLE) & ~SMI_ENABLE_BIT_4);
  WritePort16(PM1_STATUS, ReadPort16(PM1_STATUS));
  WritePort16(PM1_CONTROL, ReadPort16(PM1_CONTROL) | SLEEP_TYPE_7_ENABLE);
  WaitForever();
}

}  // namespace

void RaisePromptStateSmi(UINT8 state) {
  PROMPT_SMI_BLOCK block{};
  block.State = state;
  const auto address = reinterpret_cast<UINT64>(&block);
  RaiseSoftwareSmi(SMI_PROMPT_STATE, address, address);
}

UINT8 EcEnableBurst() {
  WaitForEcStatus([](UINT8 status) { return (status & EC_BURST_MODE) == 0; });
  WaitForEcInputEmpty();
  WritePort8(EC_STATUS_PORT, EC_BURST_ENABLE);
  const UINT8 status = WaitForEcStatus([](UINT8 value) { return (value & EC_OUTPUT_BUFFER_FULL) != 0; });
  if (!(status & EC_OUTPUT_BUFFER_FULL)) return status;
  return ReadPort8(EC_DATA_PORT);
}

void EcSendCommand(UINT8 command) {
  WaitForEcInputEmpty();
  WritePort8(EC_STATUS_PORT, command);
  WaitForEcInputEmpty();
}

void EcSendData(UINT8 data) {
  WaitForEcInputEmpty();
  WritePort8(EC_DATA_PORT, data);
  WaitForEcInputEmpty();
}

void EcDisableBurst() {
  WaitForEcInputEmpty();
  WritePort8(EC_STATUS_PORT, EC_BURST_DISABLE);
}

EFI_TIME AddSecondsToTime(EFI_TIME time, UINT32 seconds) {
  UINT32 second = time.Second + seconds;
  UINT32 minute = time.Minute + second / 60;
  UINT32 hour = time.Hour + minute / 60;
  time.Second = static_cast<UINT8>(second % 60);
  time.Minute = static_cast<UINT8>(minute % 60);
  time.Hour = static_cast<UINT8>(hour % 24);
  for (UINT32 days = hour / 24; days > 0; --days) {
    if (++time.Day <= DaysInMonth(time.Year, time.Month)) continue;
    time.Day = 1;
    if (++time.Month > 12) {
      time.Month = 1;
      ++time.Year;
    }
  }
  return time;
}

EFI_STATUS RegisterNetworkDevicePolicy(EFI_HANDLE image, EFI_SYSTEM_TABLE* system) {
  InitializeSupportLibrary(image, system);
  return WatchProtocolInstalls(NetworkPolicyWatch, OPTION_ROM_POLICY_PROTOCOL::Guid,
                               ApplyNetworkDevicePolicy);
}

void ApplyNetworkDevicePolicy(EFI_EVENT, void*) {
  EFI_HANDLE handle = NextNotifiedHandle(NetworkPolicyWatch.Registration);
  if (!handle) return;
  auto* policy = ProtocolOn<OPTION_ROM_POLICY_PROTOCOL>(handle);
  if (!policy || policy->Allow == 0 || !policy->PciIo) return;
  EFI_PCI_IO_PROTOCOL* pci = policy->PciIo;

  UINT8 baseClass = 0;
  if (EFI_ERROR(pci->Pci.Read(pci, EfiPciIoWidthUint8, PCI_BASE_CLASS_OFFSET, 1, &baseClass))) return;
  if (baseClass != PCI_CLASS_NETWORK) return;

  const std::optional<SETUP_VARIABLE> setup = ReadStoredSetup();
  if (!setup) {
    policy->Allow = 0;
    return;
  }
  if (setup->NetworkBootOff != 0) policy->Allow = 0;
  if (setup->OnboardNetworkRom != 0) return;
  UINT16 subsystemVendor = 0;
  if (EFI_ERROR(pci->Pci.Read(pci, EfiPciIoWidthUint16, PCI_SUBSYSTEM_VENDOR_OFFSET, 1, &subsystemVendor)))
    return;
  if (subsystemVendor == PLATFORM_PCI_VENDOR_ID) policy->Allow = 0;
}

EFI_STATUS SnapshotSetupForWakeCheck() {
  WakeCheckSnapshot = ReadStoredSetup();
  return EFI_SUCCESS;
}

EFI_STATUS PowerCycleOnWakeSettingChange() {
  const std::optional<SETUP_VARIABLE> setup = ReadStoredSetup();
  if (!setup || !WakeCheckSnapshot) return EFI_SUCCESS;
  if (setup->WakeOnLan == WakeCheckSnapshot->WakeOnLan && setup->WakeOnUsb == WakeCheckSnapshot->WakeOnUsb)
    return EFI_SUCCESS;

  EcEnableBurst();
  EcSendCommand(EC_COMMAND_POWER_CYCLE);
  EcSendData(EC_DATA_POWER_CYCLE);
  EcDisableBurst();
  for (UINT16 port : PLATFORM_SCRATCH_PORTS) WritePort32(port, 0);

  if (auto* reset = Locate<PLATFORM_RESET_PROTOCOL>()) {
    RequestPlatformReset(reset);
    WaitForever();
  }
  PowerOffWithRtcWake();
}

EFI_STATUS ApplyUsbPortSettings() {
  const std::optional<SETUP_VARIABLE> setup = ReadStoredSetup();
  if (!setup || setup->UsbPortControl != 1) return EFI_SUCCESS;
  if (ReadPciConfig32(USB_CONTROLLER, 0) == 0xFFFFFFFF) return EFI_SUCCESS;

  const UINT32 portsOff = ReadPciConfig32(USB_CONTROLLER, USB_PORT_DISABLE_REGISTER) & 0x1FF;
  for (UINTN port = 0; port < USB_SETTING_PORTS; ++port) {
    const bool off = (portsOff >> port) & 1;
    const UINT8 wanted = setup->UsbPortEnabled[port];
    if ((wanted == 0 && !off) || (wanted == 1 && off)) {
      if (auto* reset = Locate<PLATFORM_RESET_PROTOCOL>()) RequestPlatformReset(reset);
      break;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS ReportBiosFlagStatus() {
  if (PostExtrasSkipped) return EFI_SUCCESS;
  UINT32 attributes = 0;
  const std::optional<UINT32> flags = ReadVariableAs<UINT32>(BIOS_FLAG_VARIABLE, &attributes);
  if (!flags || !(*flags & BIOS_FLAG_REPORT)) return EFI_SUCCESS;
  const UINT32 cleared = *flags & ~BIOS_FLAG_REPORT;
  WriteVariable(BIOS_FLAG_VARIABLE, VARIABLE_NV_BS_RT, BytesOf(cleared));
  SendStatusCode(STATUS_CODE_MINOR_ERROR, BIOS_FLAG_STATUS_VALUE);
  return EFI_SUCCESS;
}

EFI_STATUS HandOverRsdp(EFI_HANDLE image, EFI_SYSTEM_TABLE* system) {
  InitializeSupportLibrary(image, system);
  const void* rsdp = FindConfigurationTable(EFI_ACPI_20_TABLE_GUID);
  if (!rsdp) rsdp = FindConfigurationTable(EFI_ACPI_10_TABLE_GUID);
  if (!rsdp) return EFI_NOT_FOUND;
  if (ReadVariableAs<UINT8>(EXIT_FLAG_VARIABLE)) return EFI_SUCCESS;
  if (auto* copy = Locate<TABLE_COPY_PROTOCOL>()) copy->Copy(rsdp, RSDP_ALIGNMENT, RSDP_LENGTH, 0);
  return EFI_SUCCESS;
}

EFI_STATUS HandOverSmbiosEntryPoint() {
  if (Locate<LEGACY_AREA_ACCESS_PROTOCOL>()) return EFI_SUCCESS;
  auto* copy = Locate<TABLE_COPY_PROTOCOL>();
  if (!copy) return EFI_NOT_FOUND;
  EFI_STATUS status = copy->Copy(PLATFORM_MARKER_RECORD, 0, MARKER_HANDOVER_LENGTH, 0);
  if (const void* entryPoint = FindConfigurationTable(SMBIOS_TABLE_GUID))
    status = copy->Copy(entryPoint, SMBIOS_ENTRY_POINT_ALIGNMENT, SMBIOS_ENTRY_POINT_LENGTH, 0);
  return status;
}

EFI_STATUS NotifyImageStart() {
  if (!ImageStartNotify) ImageStartNotify = Locate<IMAGE_START_NOTIFY_PROTOCOL>();
  if (ImageStartNotify) ImageStartNotify->BeforeImage();
  return EFI_SUCCESS;
}

EFI_STATUS NotifyImageReturn() {
  if (!ImageStartNotify) ImageStartNotify = Locate<IMAGE_START_NOTIFY_PROTOCOL>();
  if (ImageStartNotify) ImageStartNotify->AfterImage();
  return EFI_SUCCESS;
}

EFI_STATUS NotifyBootStartOnce() {
  if (BootStartNotified) return EFI_SUCCESS;
  if (auto* events = LocatePlatformEventProtocol()) {
    events->FirstBootAttempt();
    BootStartNotified = true;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ClearScreenBufferAfterBoot() {
  ClearScreenBuffer(WHITE_ON_BLACK);
  return EFI_SUCCESS;
}

EFI_STATUS PushPlatformSettings() {
  const std::optional<SETUP_VARIABLE> setup = ReadStoredSetup();
  if (!setup) return EFI_SUCCESS;  // nothing true to pass on
  auto* settings = Locate<PLATFORM_SETTINGS_PROTOCOL>();
  if (!settings) return EFI_SUCCESS;
  PLATFORM_SETTINGS_RECORD record{};
  settings->Fill(&record);
  record.Setting[0] = setup->Option417;
  record.Setting[1] = setup->Option421;
  record.Setting[2] = setup->Option422;
  settings->Apply(&record);
  return EFI_SUCCESS;
}

PLATFORM_EVENT_PROTOCOL* LocatePlatformEventProtocol() {
  if (!PlatformEventsLocated) {
    PlatformEvents = Locate<PLATFORM_EVENT_PROTOCOL>();
    PlatformEventsLocated = true;
  }
  return PlatformEvents;
}

EFI_STATUS NotifySetupEntered() {
  if (auto* events = LocatePlatformEventProtocol()) events->SetupEntered();
  return EFI_SUCCESS;
}

EFI_STATUS NotifySettingsSaved() {
  if (auto* events = LocatePlatformEventProtocol()) events->SettingsSaved(true);
  return EFI_SUCCESS;
}

EFI_STATUS RunUefiApplication() {
  auto* launcher = Locate<APPLICATION_LAUNCHER_PROTOCOL>();
  if (!launcher) return EFI_NOT_FOUND;
  return launcher->PickAndRun();
}
