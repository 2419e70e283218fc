#include "platform/services/diagnostics.h"

#include <algorithm>
#include <array>

#include "boot/boot_manager.h"
#include "config/platform_services.h"
#include "generated/foyer_strings.h"
#include "platform/post/neighbours.h"
#include "platform/services/flash_hooks.h"
#include "platform/services/platform_channels.h"
#include "platform/services/system_info.h"
#include "screen/graphics.h"
#include "screen/text_screen.h"
#include "support/colors.h"
#include "support/device_path.h"
#include "support/hii_string.h"
#include "support/print.h"
#include "support/protocol.h"
#include "support/stored_setup.h"
#include "uefi/console.h"
#include "uefi/oem/diagnostics.h"
#include "uefi/oem/image_verifier.h"
#include "uefi/oem/smbios_access.h"
#include "ui/popup_services.h"

namespace {

constexpr VARIABLE_ID DIAGS_INFO_VARIABLE{u"DiagsInfo", DIAGS_INFO_GUID};
constexpr VARIABLE_ID HDD_ERROR_FLAG_VARIABLE{u"BVHDDErrorFlag", EFI_GLOBAL_VARIABLE};
constexpr VARIABLE_ID WLAN_FLAG_VARIABLE{u"BvWLANFlag", "039F5ECD-ED77-4428-AA0C-08E5904454EA"_guid};
constexpr VARIABLE_ID SMART_COUNT_VARIABLE{u"SmartDevCount", SETUP_GUID};
constexpr UINT32 DIAGS_INFO_ATTRIBUTES = VARIABLE_NV_BS_RT;

constexpr UINT8 LAST_REQUEST_CODE = 31;
constexpr UINT8 LAST_TEST_INDEX = 10;
constexpr EFI_STATUS APPLICATION_INCONCLUSIVE = static_cast<EFI_STATUS>(0xCC);

// The application's options, by test index.
constexpr const CHAR16* DIAGS_TEST_OPTION[] = {u"",     u"/SS", u"/SL",      u"/MS",     u"/ML",   u"/HDS",
                                               u"/HDL", u"/T",  u"/factory", u"/repair", u"/debug"};
static_assert(std::size(DIAGS_TEST_OPTION) == LAST_TEST_INDEX + 1);

constexpr const CHAR16* DIAGS_FOLDERS[] = {u"\\EFI\\BV\\Tessvane", u"\\Brennick-Vallor\\Tessvane"};
constexpr const CHAR16* DIAGS_SIGNATURE_FILE = u"Tessvane.s12";
constexpr const CHAR16* DIAGS_APPLICATION_FILE = u"Tessvane.efi";
constexpr EFI_GUID DIAGS_VOLUME_FILE = "E234A986-8946-485D-A645-C806225F0213"_guid;

enum HDD_ERROR_FLAG : UINT32 {
  HDD_1_ERROR = 0x1,
  HDD_2_ERROR = 0x2,
  HDD_1_SMART = 0x4,
  HDD_2_SMART = 0x8,
};

// DIAGS_BIOS_DATA and the three variables that carry it.
using DIAGS_BIOS_DATA = std::array<UINT8, 76>;
struct DIAGS_BIOS_DATA_VARIABLE {
  VARIABLE_ID Id;
  UINTN DateCharacters;  // the last ones of "YYYYMMDD"
};
constexpr DIAGS_BIOS_DATA_VARIABLE DIAGS_BIOS_DATA_VARIABLES[] = {
    {{u"TessvBiosData2010", "E090F249-2355-48FC-9BEE-9B1EF9B16EB1"_guid}, 8},
    {{u"TessvBiosData2010", "14090D43-63E6-4AA6-8269-DF5B8B8C4CE4"_guid}, 8},
    {{u"TessvBiosData", "5E1AFFE6-E52F-4C15-960A-8F87405004B6"_guid}, 6},
};
constexpr UINTN BIOS_DATA_DATE_OFFSET = 6;
constexpr UINTN SETUP_WLAN_OFFSET = 261;

constexpr PCI_ADDRESS WLAN_ROOT_PORT{0, 0x1C, 1};
constexpr UINT16 PCI_SECONDARY_BUS_DWORD = 0x18;  // byte 0x19 of it is the secondary bus

constexpr UINT8 SPD_BASE_ADDRESS = 0x50;
constexpr UINTN SPD_BYTES = 256;
constexpr UINT32 SPD_LAST_SLOT = 7;
constexpr UINT8 SMBIOS_TYPE_MEMORY_ARRAY = 16;
constexpr UINT8 SMBIOS_TYPE_ARRAY_MAPPED_ADDRESS = 20;
constexpr UINTN MEMORY_ARRAY_DEVICE_COUNT_OFFSET = 13;
constexpr UINTN MAPPED_START_OFFSET = 4;
constexpr UINTN MAPPED_END_OFFSET = 8;

constinit bool ServicesPublished = false;
constinit bool ErrorScreenChoseTextMode = false;

EFI_STATUS WriteDiagsInfo(UINT8 testIndex, UINT8 status) {
  const DIAGS_INFO info{testIndex, status};
  return WriteVariable(DIAGS_INFO_VARIABLE, DIAGS_INFO_ATTRIBUTES, BytesOf(info));
}

std::optional<DIAGS_INFO> ReadDiagsInfo() { return ReadVariableAs<DIAGS_INFO>(DIAGS_INFO_VARIABLE); }

// Starts an image that LoadImage made; one that the firmware refused for its security is unloaded.
std::optional<EFI_STATUS> LoadAndStart(ByteView devicePath, ByteView image, EFI_HANDLE volume,
                                       ByteView filePath, const CHAR16* options) {
  EFI_HANDLE loaded = nullptr;
  const EFI_STATUS status =
      ProgramBootServices->LoadImage(false, ProgramImageHandle, AsDevicePath(devicePath),
                                     image.empty() ? nullptr : image.data(), image.size(), &loaded);
  if (status == EFI_SECURITY_VIOLATION && loaded) ProgramBootServices->UnloadImage(loaded);
  if (EFI_ERROR(status)) return std::nullopt;
  if (auto* info = ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(loaded); info && options) {
    info->LoadOptions = const_cast<CHAR16*>(options);
    info->LoadOptionsSize = static_cast<UINT32>((StringView(options).size() + 1) * sizeof(CHAR16));
    info->DeviceHandle = volume;
    info->FilePath = const_cast<EFI_DEVICE_PATH*>(AsDevicePath(filePath));
  }
  return ProgramBootServices->StartImage(loaded, nullptr, nullptr);
}

bool IsSignatureAccepted(ByteView signature, ByteView image) {
  if (signature.size() != IMAGE_SIGNATURE_SIZE) return false;
  auto* verifier = Locate<IMAGE_SIGNATURE_VERIFY_PROTOCOL>();
  return verifier && verifier->Verify(signature.data(), image.data(), image.size(), &DIAGNOSTICS_KEY_ID);
}

// Runs the verified application of the first of the volume's folders that holds one.
std::optional<EFI_STATUS> RunFromVolume(EFI_HANDLE volume, const CHAR16* options) {
  OpenFile root = OpenVolumeRoot(volume);
  if (!root) return std::nullopt;
  for (const CHAR16* folder : DIAGS_FOLDERS) {
    PoolBuffer signature = ReadWholeFile(root, Format(u"%s\\%s", folder, DIAGS_SIGNATURE_FILE).c_str());
    if (!signature) continue;
    const PoolString applicationPath = Format(u"%s\\%s", folder, DIAGS_APPLICATION_FILE);
    PoolBuffer application = ReadWholeFile(root, applicationPath.c_str());
    if (!application || !IsSignatureAccepted(signature, application)) continue;
    const PoolBuffer filePath = BuildFileDevicePath(nullptr, applicationPath);
    if (!filePath) continue;
    if (auto status = LoadAndStart(GetHandleDevicePath(volume), application, volume, filePath, options))
      return status;
  }
  return std::nullopt;
}

// The 76-byte record with everything but the date.
DIAGS_BIOS_DATA BaseBiosData(UINT8 wlanPresent, UINT8 setupWlan) {
  DIAGS_BIOS_DATA data{};
  data[0] = 1;
  data[1] = wlanPresent;
  data[2] = setupWlan;
  data[4] = 1;
  return data;
}

bool IsWlanCardPresent() {
  if (ReadPciConfig32(WLAN_ROOT_PORT, 0) == 0xFFFFFFFF) return false;
  const UINT8 secondaryBus =
      static_cast<UINT8>(ReadPciConfig32(WLAN_ROOT_PORT, PCI_SECONDARY_BUS_DWORD) >> 8);
  return (ReadPciConfig32({secondaryBus, 0, 0}, 0) & 0xFFFF) != 0xFFFF;
}

EFI_STATUS ReturnSuccess() { return EFI_SUCCESS; }

constinit SPD_READ_PROTOCOL SpdRead{ReadDimmSpd};
constinit DIAGS_NULL_PROTOCOL_A NullA{{ReturnSuccess, ReturnSuccess}};
constinit DIAGS_NULL_PROTOCOL_B NullB{{ReturnSuccess, ReturnSuccess, ReturnSuccess}};
constinit DIAGS_NULL_PROTOCOL_C NullC{{ReturnSuccess}};
constinit DIMM_LOCATE_PROTOCOL DimmLocate{FindDimmByAddress};

// The message with every line padded to the longest, so that the box shows them as one block.
PoolString PadLines(StringView text) {
  UINTN widest = 0;
  for (StringView rest = text; !rest.empty();) {
    const UINTN end = std::min(rest.find(u"\r\n"), rest.size());
    widest = std::max(widest, end);
    rest.remove_prefix(std::min(end + 2, rest.size()));
  }
  PoolArray<CHAR16> padded;
  for (StringView rest = text; !rest.empty();) {
    const UINTN end = std::min(rest.find(u"\r\n"), rest.size());
    padded.AppendAll(rest.substr(0, end));
    for (UINTN i = end; i < widest; ++i) padded.Append(u' ');
    if (end < rest.size()) padded.AppendAll(StringView(u"\r\n"));
    rest.remove_prefix(std::min(end + 2, rest.size()));
  }
  if (EFI_ERROR(padded.Append(0))) return {};
  return PoolString::Adopt(padded.Release());
}

// Chooses the text mode once for both screens, saves what was shown and puts up the message.
SavedScreen ShowDiskErrorMessage(EFI_STRING_ID message) {
  if (!ErrorScreenChoseTextMode) {
    SelectTextMode();
    ErrorScreenChoseTextMode = true;
  }
  SavedScreen saved = SaveScreen();
  ClearGraphicsScreen();
  ClearTextScreen(GRAY_ON_BLACK);
  if (ConOut()) {
    const PoolString text = GetOwnPackageString(message);
    const PoolString padded = PadLines(text);
    OpenInfoBox(nullptr, padded ? padded.c_str() : text.c_str(), 0, nullptr);
  }
  return saved;
}

EFI_INPUT_KEY WaitForKey() {
  EFI_INPUT_KEY key{};
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = ConIn();
  if (!input) return key;
  RaisePromptStateSmi(PROMPT_WAITING);
  input->Reset(input, false);
  UINTN index = 0;
  ProgramBootServices->WaitForEvent(1, &input->WaitForKey, &index);
  input->ReadKeyStroke(input, &key);
  return key;
}

void RunDiagnosticsFromErrorScreen(SavedScreen saved) {
  WriteCmos(CMOS_DIAGS_REQUEST, DIAGS_REQUEST_FROM_SCREEN);
  RunRequestedDiagnostics();
  RaisePromptStateSmi(PROMPT_DONE);
  SelectTextMode();
  RestoreScreen(std::move(saved));
}

std::optional<UINT32> ReadHddErrorFlags() { return ReadVariableAs<UINT32>(HDD_ERROR_FLAG_VARIABLE); }

}  // namespace

void RunRequestedDiagnostics() {
  const UINT8 request = ReadCmos(CMOS_DIAGS_REQUEST);
  if (request < 1 || request > LAST_REQUEST_CODE) return;
  UINT8 result = DIAGS_UNDER_WAY;
  const UINT8 testIndex = request <= LAST_TEST_INDEX ? request : 0;
  if (!EFI_ERROR(WriteDiagsInfo(testIndex, DIAGS_REQUESTED_OR_PASSED))) {
    RaisePromptStateSmi(PROMPT_WAITING);
    WriteCmos(CMOS_DIAGS_REQUEST, 0);
    DiagnosticsRunning = true;
    LaunchDiagnostics();
    DiagnosticsRunning = false;
    if (auto info = ReadDiagsInfo()) result = info->Status;
  }
  RaisePromptStateSmi(PROMPT_DONE);
  WriteCmos(CMOS_DIAGS_RESULT, result);
}

EFI_STATUS LaunchDiagnostics() {
  const std::optional<DIAGS_INFO> info = ReadDiagsInfo();
  const UINT8 index = info && info->TestIndex <= LAST_TEST_INDEX ? info->TestIndex : 0;
  WriteDiagsInfo(0, DIAGS_UNDER_WAY);
  EFI_STATUS status = RunDiagnosticsFromDisks(DIAGS_TEST_OPTION[index]);
  if (status == DIAGS_NOTHING_RAN && index == 0) status = RunDiagnosticsFromFirmwareVolume();
  if (status == DIAGS_NOTHING_RAN) {
    WriteDiagsInfo(0, DIAGS_FAILED);
    return EFI_NOT_FOUND;
  }
  const UINT8 outcome = status == EFI_SUCCESS                ? DIAGS_REQUESTED_OR_PASSED
                        : status == APPLICATION_INCONCLUSIVE ? DIAGS_UNDER_WAY
                                                             : DIAGS_FAILED;
  WriteDiagsInfo(0, outcome);
  return EFI_SUCCESS;
}

bool DevicePathHasNode(EFI_HANDLE handle, UINT8 type, UINT8 subType) {
  return FindNode(GetHandleDevicePath(handle), type, subType) != nullptr;
}

EFI_STATUS RunDiagnosticsFromDisks(const CHAR16* options) {
  const PoolArray<EFI_HANDLE> volumes = HandlesWith<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>();
  // USB sticks first, then the other disks; only volumes on a hard-drive partition.
  for (const bool usbPass : {true, false}) {
    for (EFI_HANDLE volume : volumes) {
      if (DevicePathHasNode(volume, MESSAGING_DEVICE_PATH, MSG_USB_DP) != usbPass) continue;
      if (!DevicePathHasNode(volume, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP)) continue;
      if (auto status = RunFromVolume(volume, options)) return *status;
    }
  }
  return DIAGS_NOTHING_RAN;
}

EFI_STATUS RunDiagnosticsFromFirmwareVolume() {
  for (EFI_HANDLE volume : HandlesWith<EFI_FIRMWARE_VOLUME2_PROTOCOL>()) {
    auto* firmwareVolume = ProtocolOn<EFI_FIRMWARE_VOLUME2_PROTOCOL>(volume);
    void* section = nullptr;
    UINTN size = 0;
    UINT32 authentication = 0;
    if (!firmwareVolume ||
        EFI_ERROR(firmwareVolume->ReadSection(firmwareVolume, &DIAGS_VOLUME_FILE, EFI_SECTION_PE32, 0,
                                              &section, &size, &authentication)))
      continue;
    FreeBootPool(section);  // LoadImage reads the file through the path
    const PoolBuffer path = BuildFirmwareFilePath(volume, DIAGS_VOLUME_FILE);
    if (!path) return DIAGS_NOTHING_RAN;
    return LoadAndStart(path, {}, nullptr, {}, nullptr).value_or(DIAGS_NOTHING_RAN);
  }
  return DIAGS_NOTHING_RAN;
}

EFI_STATUS ShowHardDiskErrorScreen() {
  if (CurrentBootFlow == 2 || CurrentBootFlow == 6 || SetupRequested == 1) return EFI_SUCCESS;
  const std::optional<UINT32> flags = ReadHddErrorFlags();
  if (!flags || !(*flags & (HDD_1_ERROR | HDD_2_ERROR))) return EFI_SUCCESS;
  const UINT32 disks = *flags & (HDD_1_ERROR | HDD_2_ERROR);
  const EFI_STRING_ID message = disks == HDD_1_ERROR   ? STR_HARD_DISK_1_ERROR
                                : disks == HDD_2_ERROR ? STR_HARD_DISK_2_ERROR
                                                       : STR_HARD_DISKS_ERROR;
  SavedScreen saved = ShowDiskErrorMessage(message);
  // Only F2 leaves this screen: the disk must be tested before the boot goes on.
  while (WaitForKey().ScanCode != SCAN_F2) {
    if (!ConIn()) return EFI_SUCCESS;
  }
  RunDiagnosticsFromErrorScreen(std::move(saved));
  return EFI_SUCCESS;
}

EFI_STATUS ShowSmartErrorScreen() {
  const std::optional<UINT32> flags = ReadHddErrorFlags();
  if (!flags || !(*flags & (HDD_1_SMART | HDD_2_SMART))) return EFI_SUCCESS;
  const UINT32 disks = *flags & (HDD_1_SMART | HDD_2_SMART);
  const EFI_STRING_ID message = disks == HDD_1_SMART   ? STR_SMART_DISK_1_ERROR
                                : disks == HDD_2_SMART ? STR_SMART_DISK_2_ERROR
                                                       : STR_SMART_DISKS_ERROR;
  SavedScreen saved = ShowDiskErrorMessage(message);
  for (;;) {
    const EFI_INPUT_KEY key = WaitForKey();
    if (key.ScanCode == SCAN_F2) {
      RunDiagnosticsFromErrorScreen(std::move(saved));
      return EFI_SUCCESS;
    }
    if ((key.ScanCode == SCAN_NULL && key.UnicodeChar == CHAR_CARRIAGE_RETURN) || !ConIn()) {
      RaisePromptStateSmi(PROMPT_DONE);
      RestoreScreen(std::move(saved));
      return EFI_SUCCESS;
    }
  }
}

EFI_STATUS PublishDiagnosticsServices() {
  const PoolBuffer setup = ReadVariable(SETUP_VARIABLE_ID);
  UINT32 wlanAttributes = 0;
  const PoolBuffer wlanFlag = ReadVariable(WLAN_FLAG_VARIABLE, &wlanAttributes);
  if (!setup || setup.size() < sizeof(SETUP_VARIABLE) || !wlanFlag || wlanFlag.empty() || ServicesPublished)
    return EFI_SUCCESS;
  ServicesPublished = true;

  const UINT8 setupWlan = setup[SETUP_WLAN_OFFSET];
  UINT8 wlanPresent = IsWlanCardPresent() ? 1 : 0;
  if (wlanFlag[0] == 1 && setupWlan == 0) wlanPresent = 1;
  const auto cleared = PoolBuffer::Zeroed(wlanFlag.size());
  WriteVariable(WLAN_FLAG_VARIABLE, VARIABLE_BS, cleared);

  // "YYYYMMDD"; the last variable takes "YYMMDD".
  std::array<char, 9> date{};
  if (EFI_ERROR(ReadFixedVariable(BORN_ON_DATE_VARIABLE, MutableBytesOf(date))))
    std::fill(date.begin(), date.begin() + 8, '0');
  for (const DIAGS_BIOS_DATA_VARIABLE& variable : DIAGS_BIOS_DATA_VARIABLES) {
    auto data = BaseBiosData(wlanPresent, setupWlan);
    std::copy_n(date.begin() + 8 - variable.DateCharacters, variable.DateCharacters,
                data.begin() + BIOS_DATA_DATE_OFFSET);
    WriteVariable(variable.Id, VARIABLE_BS_RT, BytesOf(data));
  }

  EFI_HANDLE handle = nullptr;
  return ProgramBootServices->InstallMultipleProtocolInterfaces(
      &handle, &SPD_READ_PROTOCOL::Guid, &SpdRead, &DIAGS_NULL_PROTOCOL_A::Guid, &NullA,
      &DIAGS_NULL_PROTOCOL_B::Guid, &NullB, &DIAGS_NULL_PROTOCOL_C::Guid, &NullC, &DIMM_LOCATE_PROTOCOL::Guid,
      &DimmLocate, &FLASH_UPDATE_HOOK_PROTOCOL::Guid, &FlashUpdateHooks, nullptr);
}

EFI_STATUS ReadDimmSpd(UINT32 slot, UINT8* buffer) {
  if (slot > SPD_LAST_SLOT || !buffer) return EFI_INVALID_PARAMETER;  // SPD addresses end at 0x57
  auto* smbus = Locate<EFI_SMBUS_HC_PROTOCOL>();
  if (!smbus) return EFI_NOT_FOUND;
  const EFI_SMBUS_DEVICE_ADDRESS address{SPD_BASE_ADDRESS + slot};
  EFI_STATUS status = EFI_SUCCESS;
  for (UINTN offset = 0; offset < SPD_BYTES; ++offset) {
    UINTN length = 1;
    status = smbus->Execute(smbus, address, offset, EfiSmbusReadByte, false, &length, buffer + offset);
    if (EFI_ERROR(status)) break;
  }
  return status;
}

PoolBuffer GetSmbiosStructure(UINT8 type, UINT8 instance) {
  auto* smbios = Locate<SMBIOS_ACCESS_PROTOCOL>();
  void* copy = nullptr;
  UINT64 size = 0;
  if (!smbios || EFI_ERROR(smbios->GetStructure(type, instance, &copy, &size)) || !copy) return {};
  return PoolBuffer::Adopt(static_cast<UINT8*>(copy), static_cast<UINTN>(size));
}

BOOLEAN FindDimmByAddress(UINT64 physicalAddress, UINT64* dimmNumber) {
  const PoolBuffer array = GetSmbiosStructure(SMBIOS_TYPE_MEMORY_ARRAY, 1);
  const std::optional<UINT16> devices = ByteView(array).Read<UINT16>(MEMORY_ARRAY_DEVICE_COUNT_OFFSET);
  if (!devices) return false;
  const UINT64 kilobytes = physicalAddress / 1024;
  for (UINT32 k = 1; k <= *devices && k <= 0xFF; ++k) {
    const PoolBuffer mapped = GetSmbiosStructure(SMBIOS_TYPE_ARRAY_MAPPED_ADDRESS, static_cast<UINT8>(k));
    const std::optional<UINT32> start = ByteView(mapped).Read<UINT32>(MAPPED_START_OFFSET);
    const std::optional<UINT32> end = ByteView(mapped).Read<UINT32>(MAPPED_END_OFFSET);
    if (!start || !end) return false;
    if (kilobytes >= *start && kilobytes <= *end) {
      *dimmNumber = k;
      return true;
    }
  }
  return false;
}

EFI_STATUS PublishSmartDeviceCount() {
  const auto count = static_cast<UINT32>(HandlesWith<SMART_DEVICE_PROTOCOL>().size());
  return WriteVariable(SMART_COUNT_VARIABLE, VARIABLE_NV_BS, BytesOf(count));
}
