#include "boot/launch.h"

#include "boot/boot_manager.h"
#include "boot/drive_security.h"
#include "boot/driver_health.h"
#include "boot/hooks.h"
#include "boot/legacy.h"
#include "boot/post_services.h"
#include "boot/screen_interface.h"
#include "boot/upcalls.h"
#include "generated/foyer_strings.h"
#include "support/colors.h"
#include "support/event.h"
#include "support/hardware.h"
#include "support/hii_string.h"
#include "support/protocol.h"
#include "uefi/console.h"
#include "uefi/media.h"
#include "uefi/oem/boot_handoff.h"
#include "uefi/services.h"

namespace {

// The EFI Shell 1.0 announces itself with this protocol; the console is given back to it.
constexpr EFI_GUID SHELL_INTERFACE_GUID = "47C7B223-C42A-11D2-8E57-00A0C969723B"_guid;

// Progress and error codes of a launch.
constexpr UINT32 BOOT_PROGRESS_CODE = 0x03051001;
constexpr UINT32 BOOT_LOAD_ERROR_CODE = 0x03051002;
constexpr UINT32 BOOT_START_ERROR_CODE = 0x03051003;

// POST codes written at each step of a launch, so that a hang can be placed from port 0x80.
enum LAUNCH_POST_CODE : UINT8 {
  LAUNCH_START = 0xC0,
  LAUNCH_NOT_PLATFORM_BOOT = 0xC1,
  LAUNCH_UEFI_PATH = 0xC2,
  LAUNCH_TPL_LOWERED = 0xC3,
  LAUNCH_HARD_DRIVE_SHORT_FORM = 0xC4,
  LAUNCH_LOAD_IMAGE = 0xC5,
  LAUNCH_LOAD_FAILED = 0xC6,
  LAUNCH_LOAD_AFTER_REPAIR = 0xC7,
  LAUNCH_REMOVABLE_MEDIA_SEARCH = 0xC8,
  LAUNCH_DEFAULT_FILE_PATH = 0xC9,
  LAUNCH_DEFAULT_FILE_LOAD = 0xCA,
  LAUNCH_LOAD_PHASE_ENDED = 0xCB,
  LAUNCH_AFTER_STATUS_CODE = 0xCC,
  LAUNCH_START_IMAGE = 0xCD,
  LAUNCH_AFTER_START_IMAGE = 0xCE,
  LAUNCH_SCREEN_CLEANED = 0xCF,
  LAUNCH_IMAGE_LOADED = 0xD0,
  LAUNCH_CONSOLE_PRESENT = 0xD1,
  LAUNCH_LOAD_OPTIONS = 0xD2,
  LAUNCH_BEFORE_BOOT_HOOK = 0xD3,
  LAUNCH_START_SIGNAL = 0xD4,
  LAUNCH_START_SIGNALLED = 0xD5,
  LAUNCH_SHELL_WATCH = 0xD6,
  LAUNCH_GRAPHICS_CHECK = 0xD7,
  LAUNCH_GRAPHICS_RESTORED = 0xD8,
  LAUNCH_CMOS_CLEARED = 0xD9,
};

// The CMOS byte that the platform's loader reads; cleared before every image starts.
constexpr CMOS_REGISTER LAUNCH_CMOS_FLAG{CMOS_LOWER_BANK, 0x73};

// Armed from just before StartImage until it returns, or until a shell starts.
constinit PROTOCOL_WATCH ShellStartWatch;

void RestoreConsoleForShell(EFI_EVENT, void*) {
  InvalidateBgrt();
  ClearGraphicsScreen();
  if (auto* out = ConOut()) out->ClearScreen(out);
  ShellStartWatch.Arrival.Close();
  if (auto* out = ConOut()) out->EnableCursor(out, true);
}

void WatchForShell() { WatchProtocolInstalls(ShellStartWatch, SHELL_INTERFACE_GUID, RestoreConsoleForShell); }

bool IsLegacyPath(ByteView path) {
  const EFI_DEVICE_PATH* first = FirstNode(path);
  return first && first->Is(BBS_DEVICE_PATH, BBS_BBS_DP);
}

bool HasNetworkNode(ByteView path) {
  for (const EFI_DEVICE_PATH& node : Nodes(path))
    if (node.Is(MESSAGING_DEVICE_PATH, MSG_IPV4_DP) || node.Is(MESSAGING_DEVICE_PATH, MSG_IPV6_DP))
      return true;
  return false;
}

void RestoreLogoResolution() {
  WritePostCode(LAUNCH_GRAPHICS_CHECK);
  if (!GraphicsOutput || !GraphicsOutput->Mode || !GraphicsOutput->Mode->Info) return;
  const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info = *GraphicsOutput->Mode->Info;
  if (info.HorizontalResolution == LogoResolutionWidth && info.VerticalResolution == LogoResolutionHeight)
    return;
  WritePostCode(LAUNCH_GRAPHICS_RESTORED);
  SetNearestGraphicsMode(LogoResolutionWidth, LogoResolutionHeight);
}

bool IsConsoleInGraphicsMode() {
  if (!ConsoleControl) return false;
  EFI_CONSOLE_CONTROL_SCREEN_MODE mode = EfiConsoleControlScreenText;
  ConsoleControl->GetMode(ConsoleControl, &mode, nullptr, nullptr);
  return mode != EfiConsoleControlScreenText;
}

// The platform asked to boot on its own: it gets the moment just before an image would start.
EFI_STATUS HandOverToPlatform(ByteView path) {
  if (IsLegacyPath(path)) {
    InvokeBeforeLegacyBootHook();
    RemoveBgrt();
  } else {
    InvokeBeforeEfiBootHook();
    ShellStartWatch.Arrival.Close();
    NotifyProtocolListeners(START_IMAGE_SIGNAL);
    WatchForShell();
    RestoreLogoResolution();
  }
  auto* handoff = Locate<BOOT_HANDOFF_PROTOCOL>();
  return handoff ? handoff->Boot() : EFI_UNSUPPORTED;
}

EFI_STATUS LaunchLegacyPath(ByteView path) {
  if (IsConsoleInGraphicsMode()) {
    ConsoleControl->SetMode(ConsoleControl, EfiConsoleControlScreenText);
    InvalidateBgrt();
  }
  InvokeBeforeLegacyBootHook();
  RemoveBgrt();
  EFI_STATUS status = EFI_UNSUPPORTED;
  if (EFI_LEGACY_BIOS_PROTOCOL* legacyBios = LocateLegacyBios()) {
    const auto* node = FirstNode(path)->As<BBS_BBS_DEVICE_PATH>();
    status = node ? legacyBios->LegacyBoot(legacyBios, node, 0, nullptr) : EFI_INVALID_PARAMETER;
  }
  if (EFI_ERROR(status)) ShowSecureBootViolation(status);
  InvokeAfterLegacyBootHook();
  return status;
}

// An image that was loaded but will not be started is given back.
void UnloadUnstarted(EFI_HANDLE& image) {
  if (image) ProgramBootServices->UnloadImage(std::exchange(image, nullptr));
}

EFI_STATUS LoadBootImage(ByteView path, EFI_HANDLE& image) {
  image = nullptr;
  const EFI_DEVICE_PATH* firmwarePath = AsDevicePath(path);
  if (!firmwarePath) return EFI_INVALID_PARAMETER;
  const EFI_STATUS status =
      ProgramBootServices->LoadImage(true, ProgramImageHandle, firmwarePath, nullptr, 0, &image);
  if (EFI_ERROR(status)) UnloadUnstarted(image);
  return status;
}

void HandleAccessDenied(EFI_STATUS status) {
  if (status == EFI_ACCESS_DENIED) {
    ClearTextScreen(GRAY_ON_BLACK);
    LeaveLogoScreen();
  }
}

// A whole-disk option: the first file system on the disk that holds the default file.
EFI_HANDLE FindFileSystemOnDisk(ByteView diskPath) {
  const EFI_DEVICE_PATH* remaining = AsDevicePath(diskPath);
  EFI_HANDLE disk = nullptr;
  if (!remaining ||
      EFI_ERROR(ProgramBootServices->LocateDevicePath(&EFI_BLOCK_IO_PROTOCOL::Guid, &remaining, &disk)) ||
      !remaining->IsEnd()) {
    return nullptr;
  }
  const UINTN prefix = GetDevicePathSize(diskPath) - sizeof(EFI_DEVICE_PATH);
  for (EFI_HANDLE fileSystem : HandlesWith<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>()) {
    const ByteView path = GetHandleDevicePath(fileSystem);
    if (path.size() <= prefix || !(path.Clip(0, prefix) == diskPath.Clip(0, prefix))) continue;
    const PoolBuffer filePath = BuildFileDevicePath(fileSystem, REMOVABLE_MEDIA_BOOT_FILE);
    EFI_HANDLE probe = nullptr;
    if (filePath && !EFI_ERROR(LoadBootImage(filePath, probe))) {
      UnloadUnstarted(probe);
      return fileSystem;
    }
  }
  return nullptr;
}

// The removable-media default file on the device that the path names, when the path itself does not
// load.
EFI_STATUS LoadDefaultFile(ByteView path, EFI_HANDLE& image) {
  WritePostCode(LAUNCH_REMOVABLE_MEDIA_SEARCH);
  EFI_HANDLE device = FindRemovableMediaBootFile(path);
  if (!device) {
    const EFI_DEVICE_PATH* remaining = AsDevicePath(path);
    const bool namesFileSystem = remaining &&
                                 !EFI_ERROR(ProgramBootServices->LocateDevicePath(
                                     &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::Guid, &remaining, &device)) &&
                                 remaining->IsEnd();
    if (!namesFileSystem) device = FindFileSystemOnDisk(path);
    if (!device) return EFI_NOT_FOUND;
  }
  WritePostCode(LAUNCH_DEFAULT_FILE_PATH);
  const PoolBuffer filePath = BuildFileDevicePath(device, REMOVABLE_MEDIA_BOOT_FILE);
  if (!filePath) return EFI_NOT_FOUND;
  // Reading the first block wakes media that report no change until they are read.
  if (auto* blockIo = ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(device); blockIo && blockIo->Media) {
    PoolBuffer block = PoolBuffer::Zeroed(blockIo->Media->BlockSize);
    if (block) blockIo->ReadBlocks(blockIo, blockIo->Media->MediaId, 0, block.size(), block.data());
  }
  WritePostCode(LAUNCH_DEFAULT_FILE_LOAD);
  EFI_STATUS status = LoadBootImage(filePath, image);
  if (EFI_ERROR(status)) status = LoadBootImage(filePath, image);
  if (EFI_ERROR(status)) {
    HandleAccessDenied(status);
    ShowLoadImageViolation(status);
  }
  return status;
}

EFI_STATUS LoadWithFallbacks(ByteView path, EFI_HANDLE& image) {
  WritePostCode(LAUNCH_LOAD_IMAGE);
  EFI_STATUS status = LoadBootImage(path, image);
  if (!EFI_ERROR(status)) return status;
  HandleAccessDenied(status);
  WritePostCode(LAUNCH_LOAD_FAILED);
  ShowLoadImageViolation(status);

  if (!EFI_ERROR(RepairBootDeviceHealth(path))) {
    WritePostCode(LAUNCH_LOAD_AFTER_REPAIR);
    status = LoadBootImage(path, image);
    if (!EFI_ERROR(status)) return status;
    HandleAccessDenied(status);
    ShowLoadImageViolation(status);
  }
  return LoadDefaultFile(path, image);
}

// From a loaded image to its return: the hooks, the signals and the screen around StartImage.
EFI_STATUS StartLoadedImage(EFI_HANDLE image, ByteView optionalData, bool isBootOption) {
  WritePostCode(LAUNCH_IMAGE_LOADED);
  if (auto* out = ConOut()) {
    WritePostCode(LAUNCH_CONSOLE_PRESENT);
    out->EnableCursor(out, false);
  }
  WritePostCode(LAUNCH_LOAD_OPTIONS);
  if (auto* loaded = ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(image)) {
    loaded->LoadOptions = optionalData.empty() ? nullptr : const_cast<UINT8*>(optionalData.data());
    loaded->LoadOptionsSize = static_cast<UINT32>(optionalData.size());
  }
  WritePostCode(LAUNCH_BEFORE_BOOT_HOOK);
  InvokeBeforeEfiBootHook();
  WritePostCode(LAUNCH_START_SIGNAL);
  WritePostCode(LAUNCH_START_SIGNALLED);
  NotifyProtocolListeners(START_IMAGE_SIGNAL);
  WritePostCode(LAUNCH_SHELL_WATCH);
  WatchForShell();
  RestoreLogoResolution();

  WritePostCode(LAUNCH_CMOS_CLEARED);
  WriteCmos(LAUNCH_CMOS_FLAG, 0);
  WritePostCode(LAUNCH_START_IMAGE);
  const EFI_STATUS status = ProgramBootServices->StartImage(image, nullptr, nullptr);

  ShellStartWatch.Arrival.Close();
  WritePostCode(LAUNCH_AFTER_START_IMAGE);
  InvokeAfterEfiBootHook();
  ClearGraphicsScreen();
  WritePostCode(LAUNCH_SCREEN_CLEANED);
  if (EFI_ERROR(status)) {
    if (isBootOption) SendStatusCode(STATUS_CODE_MAJOR_ERROR, BOOT_START_ERROR_CODE);
    if (ShownScreen) std::memset(ShownScreen, 0, sizeof(*ShownScreen));
    if (auto* out = ConOut()) {
      out->EnableCursor(out, false);
      out->SetAttribute(out, WHITE_ON_BLACK);
      out->ClearScreen(out);
    }
    MarkRowsDirty(0, ScreenRows - 1);
  } else {
    InvalidateBgrt();
  }
  return status;
}

EFI_STATUS LaunchUefiPath(ByteView path, ByteView optionalData, bool isBootOption) {
  WritePostCode(LAUNCH_UEFI_PATH);
  if (HasNetworkNode(path)) {
    if (auto* out = ConOut()) out->EnableCursor(out, false);
    ClearScreenBuffer(WHITE_ON_BLACK);
  }
  WritePostCode(LAUNCH_TPL_LOWERED);
  ScopedApplicationTpl launching;

  EFI_HANDLE image = nullptr;
  EFI_STATUS status;
  const EFI_DEVICE_PATH* first = FirstNode(path);
  if (first && first->Is(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP)) {
    WritePostCode(LAUNCH_HARD_DRIVE_SHORT_FORM);
    const PoolBuffer expanded = ExpandHardDriveShortForm(path);
    status = expanded ? LoadWithFallbacks(expanded, image) : EFI_NOT_FOUND;
  } else {
    status = LoadWithFallbacks(path, image);
  }
  WritePostCode(LAUNCH_LOAD_PHASE_ENDED);
  if (isBootOption && EFI_ERROR(status)) SendStatusCode(STATUS_CODE_MAJOR_ERROR, BOOT_LOAD_ERROR_CODE);
  WritePostCode(LAUNCH_AFTER_STATUS_CODE);
  if (EFI_ERROR(status) || !image) return status;
  return StartLoadedImage(image, optionalData, isBootOption);
}

const USB_CLASS_DEVICE_PATH* UsbClassNode(ByteView path) {
  const EFI_DEVICE_PATH* first = FirstNode(path);
  return first ? first->As<USB_CLASS_DEVICE_PATH>() : nullptr;
}

const USB_WWID_DEVICE_PATH* UsbWwidNode(ByteView path) {
  const EFI_DEVICE_PATH* first = FirstNode(path);
  return first ? first->As<USB_WWID_DEVICE_PATH>() : nullptr;
}

StringView WwidSerialNumber(const USB_WWID_DEVICE_PATH& node) {
  const UINTN characters = (node.Header.Length - sizeof(node)) / sizeof(CHAR16);
  return TerminatedView({reinterpret_cast<const CHAR16*>(&node + 1), characters});
}

bool MatchesUsbDevice(EFI_USB_IO_PROTOCOL& usb, ByteView path) {
  EFI_USB_DEVICE_DESCRIPTOR descriptor{};
  if (EFI_ERROR(usb.UsbGetDeviceDescriptor(&usb, &descriptor))) return false;
  if (const auto* node = UsbClassNode(path)) {
    const auto matches16 = [](UINT16 wanted, UINT16 actual) { return wanted == 0xFFFF || wanted == actual; };
    const auto matches8 = [](UINT8 wanted, UINT8 actual) { return wanted == 0xFF || wanted == actual; };
    return matches16(node->VendorId, descriptor.IdVendor) &&
           matches16(node->ProductId, descriptor.IdProduct) &&
           matches8(node->DeviceClass, descriptor.DeviceClass) &&
           matches8(node->DeviceSubClass, descriptor.DeviceSubClass) &&
           matches8(node->DeviceProtocol, descriptor.DeviceProtocol);
  }
  const auto* node = UsbWwidNode(path);
  if (!node || node->VendorId != descriptor.IdVendor || node->ProductId != descriptor.IdProduct) return false;
  PoolString serial;
  UINT16* languages = nullptr;
  UINT16 languageBytes = 0;
  if (!EFI_ERROR(usb.UsbGetSupportedLanguages(&usb, &languages, &languageBytes)) && languages &&
      languageBytes >= sizeof(UINT16)) {
    CHAR16* text = nullptr;
    if (!EFI_ERROR(usb.UsbGetStringDescriptor(&usb, languages[0], descriptor.StrSerialNumber, &text))) {
      serial = PoolString::Adopt(text);
    }
  }
  const StringView wanted = WwidSerialNumber(*node);
  if (wanted.empty() != !serial) return false;
  return !serial || serial.view() == wanted;
}

// The file system on a controller below the USB device's Disk I/O on which the default file loads.
EFI_HANDLE FindBootFileBelow(EFI_HANDLE usbDevice) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* entries = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(ProgramBootServices->OpenProtocolInformation(usbDevice, &EFI_DISK_IO_PROTOCOL::Guid, &entries,
                                                             &count))) {
    return nullptr;
  }
  const auto openers = PoolArray<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY>::Adopt(entries, count);
  for (const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY& entry : openers) {
    EFI_HANDLE controller = entry.ControllerHandle;
    if (!controller || !ProtocolOn<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(controller)) continue;
    const PoolBuffer filePath = BuildFileDevicePath(controller, REMOVABLE_MEDIA_BOOT_FILE);
    EFI_HANDLE probe = nullptr;
    if (filePath && !EFI_ERROR(LoadBootImage(filePath, probe))) {
      UnloadUnstarted(probe);
      return controller;
    }
  }
  return nullptr;
}

}  // namespace

EFI_STATUS LaunchDevicePath(ByteView path, ByteView optionalData, bool isBootOption) {
  const POST_STATE savedState = PostState;
  PostState = POST_STATE_BOOTING;
  if (const EFI_STATUS status = SignalEventGroup(EFI_EVENT_GROUP_READY_TO_BOOT); EFI_ERROR(status)) {
    PostState = savedState;
    return status;
  }
  SendStatusCode(STATUS_CODE_PROGRESS, BOOT_PROGRESS_CODE);
  WritePostCode(LAUNCH_START);
  ReleaseDriveSecurity();

  // The platform boots on its own; the POST state stays at booting.
  if (CurrentBootFlow == BOOT_FLOW_PLATFORM_BOOT) return HandOverToPlatform(path);

  WritePostCode(LAUNCH_NOT_PLATFORM_BOOT);
  ScreenRows = 31;
  ScreenColumns = 100;
  const EFI_STATUS status =
      IsLegacyPath(path) ? LaunchLegacyPath(path) : LaunchUefiPath(path, optionalData, isBootOption);
  PostState = savedState;
  return status;
}

EFI_STATUS BootOptionByNumber(UINT16 number, const UINT16* orderEntry, UINTN remaining) {
  const BOOT_OPTION* option = FindBootOption(number);
  if (!option) return EFI_NOT_FOUND;
  WriteVariable(BOOT_CURRENT_VARIABLE, VARIABLE_BS_RT, BytesOf(number));
  if (CurrentBootFlow != BOOT_FLOW_PLATFORM_BOOT) SetBbsPriorities(*option, orderEntry, remaining);
  const EFI_STATUS status = LaunchDevicePath(option->FilePath, option->OptionalData, true);
  DeleteVariable(BOOT_CURRENT_VARIABLE);
  return status;
}

PoolBuffer NextFileSystemPath(UINT32& cursor, StringView filePath) {
  const PoolArray<EFI_HANDLE> handles = HandlesWith<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>();
  for (UINTN i = cursor; i < handles.size(); ++i) {
    if (PoolBuffer path = BuildFileDevicePath(handles[i], filePath)) {
      cursor = static_cast<UINT32>(i + 1);
      return path;
    }
  }
  cursor = 0xFFFFFFFF;
  return {};
}

EFI_STATUS LaunchFileOnAnyFileSystem(StringView filePath) {
  EFI_STATUS status = EFI_UNSUPPORTED;
  UINT32 cursor = 0;
  while (PoolBuffer path = NextFileSystemPath(cursor, filePath)) {
    status = LaunchDevicePath(path, {}, false);
    if (!EFI_ERROR(status)) break;
  }
  return status;
}

EFI_STATUS LaunchFirmwareVolumeFile(const EFI_GUID& file) {
  EFI_STATUS status = EFI_UNSUPPORTED;
  for (EFI_HANDLE volume : HandlesWith<EFI_FIRMWARE_VOLUME2_PROTOCOL>()) {
    if (GetHandleDevicePath(volume).empty()) continue;
    const PoolBuffer path = BuildFirmwareFilePath(volume, file);
    if (!path) continue;
    status = LaunchDevicePath(path, {}, false);
    if (!EFI_ERROR(status)) break;
  }
  return status;
}

PoolBuffer ExpandHardDriveShortForm(ByteView path) {
  const EFI_DEVICE_PATH* first = FirstNode(path);
  const auto* wanted = first ? first->As<HARDDRIVE_DEVICE_PATH>() : nullptr;
  if (!wanted) return {};
  for (EFI_HANDLE handle : HandlesWith<EFI_BLOCK_IO_PROTOCOL>()) {
    auto* blockIo = ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(handle);
    if (!blockIo || !blockIo->Media || !blockIo->Media->LogicalPartition) continue;
    const ByteView handlePath = GetHandleDevicePath(handle);
    const EFI_DEVICE_PATH* last = LastNode(handlePath);
    const auto* partition = last ? last->As<HARDDRIVE_DEVICE_PATH>() : nullptr;
    if (!partition || partition->PartitionNumber != wanted->PartitionNumber ||
        partition->SignatureType != wanted->SignatureType || !(partition->Signature == wanted->Signature)) {
      continue;
    }
    return AppendDevicePath(handlePath, path.Clip(first->Length));
  }
  return {};
}

EFI_HANDLE FindRemovableMediaBootFile(ByteView path) {
  if (!UsbClassNode(path) && !UsbWwidNode(path)) return nullptr;
  for (EFI_HANDLE device : HandlesWith<EFI_USB_IO_PROTOCOL>()) {
    auto* usb = ProtocolOn<EFI_USB_IO_PROTOCOL>(device);
    if (!usb || !MatchesUsbDevice(*usb, path)) continue;
    if (EFI_HANDLE found = FindBootFileBelow(device)) return found;
  }
  return nullptr;
}

void ShowSecureBootViolation(EFI_STATUS status) {
  if (status != EFI_SECURITY_VIOLATION || !ConOut()) return;
  SelectTextMode();
  ClearTextScreen(GRAY_ON_BLACK);
  const PoolString title = GetOwnPackageString(STR_SECURE_BOOT_VIOLATION);
  const PoolString message = GetOwnPackageString(STR_INVALID_SIGNATURE);
  constexpr UINT32 WAIT_FOR_BUTTON = 5;
  constexpr UINT8 BOX_WITH_BUTTONS = 4;
  const UINT16 ok = STR_OK;
  UINT8 selection = 0;
  ShowMessageBoxEx(title.c_str(), message.c_str(), nullptr, WAIT_FOR_BUTTON, BOX_WITH_BUTTONS, &ok, 1,
                   nullptr, 0, &selection, nullptr);
}

void ShowLoadImageViolation(EFI_STATUS status) {
  if (status != EFI_SECURITY_VIOLATION && status != EFI_ACCESS_DENIED) return;
  ShowSecureBootViolation(EFI_SECURITY_VIOLATION);
  InvalidateBgrt();
}
