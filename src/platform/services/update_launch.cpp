#include "platform/services/update_launch.h"

#include <algorithm>
#include <array>

#include "boot/boot_manager.h"
#include "boot/load_options.h"
#include "generated/foyer_strings.h"
#include "platform/services/files.h"
#include "platform/services/flash_hooks.h"
#include "platform/services/platform_channels.h"
#include "platform/services/preserved_variables.h"
#include "platform/services/update_signature.h"
#include "screen/console.h"
#include "screen/graphics.h"
#include "screen/text_screen.h"
#include "support/colors.h"
#include "support/device_path.h"
#include "support/event.h"
#include "support/hii_string.h"
#include "support/protocol.h"
#include "support/variable.h"
#include "uefi/console.h"
#include "uefi/services.h"
#include "ui/popup_services.h"

namespace {

constexpr VARIABLE_ID SIGN_FLAG_VARIABLE{u"BVSignFlag", EFI_GLOBAL_VARIABLE};
constexpr UINT32 BOOT_FLOW_UPDATE = 2;
constexpr UINT32 BOOT_FLOW_BOOT_MENU = 6;
constexpr UINT8 REQUEST_VALID = 0x01;
constexpr UINT8 STATUS_STARTING = 12;
constexpr UINT8 STATUS_SYNC_DONE = 13;
constexpr UINT8 STATUS_NOT_STARTED = 0xFF;
constexpr UINT64 UPDATE_TIMER_PERIOD = 549'183;
constexpr UINT32 UPDATE_WIDTH = 1024;
constexpr UINT32 UPDATE_HEIGHT = 768;
constexpr UINTN NOTICE_STALLS = 15'001;

struct UPDATE_SWITCH {
  UPDATE_REQUEST_CODE Code;
  const CHAR16* Switch;
};
constexpr UPDATE_SWITCH UPDATE_SWITCHES[] = {
    {1, u"/U"}, {2, u"/R"}, {3, u"/N"}, {12, u"/C"}, {0x81, u"/UL"}, {0x82, u"/RL"}, {0x83, u"/NL"},
};

// The application and its signature files, on each kind of volume, in the order they are read.
struct UPDATE_PATHS {
  const CHAR16* Application;
  const CHAR16* Signatures[3];
};
constexpr UPDATE_PATHS ESP_PATHS{
    u"\\EFI\\BV\\BIOSUpdate\\BvBiosUpdate.efi",
    {u"\\EFI\\BV\\BIOSUpdate\\BvBiosUpdate.s09", u"\\EFI\\BV\\BIOSUpdate\\BvBiosUpdate.sig",
     u"\\EFI\\BV\\BIOSUpdate\\BvBiosUpdate.s12"}};
constexpr UPDATE_PATHS TOOLS_PATHS{
    u"\\Brennick-Vallor\\BIOSUpdate\\BvBiosUpdate.efi",
    {u"\\Brennick-Vallor\\BIOSUpdate\\BvBiosUpdate.s09", u"\\Brennick-Vallor\\BIOSUpdate\\BvBiosUpdate.sig",
     u"\\Brennick-Vallor\\BIOSUpdate\\BvBiosUpdate.s12"}};
constexpr StringView TOOLS_LABEL = u"BV_TOOLS";

// The video state that the update run changes and that is put back after it.
struct VIDEO_STATE {
  EFI_GRAPHICS_OUTPUT_PROTOCOL* Graphics = nullptr;
  UINT32 Mode = 0;
  UINT32 UpdateMode = 0;  // the 1024 x 768 mode, 0 when there is none
  EFI_CONSOLE_CONTROL_SCREEN_MODE ConsoleMode = EfiConsoleControlScreenText;
  SavedScreen Screen;
  bool ScreenSaved = false;
};
constinit VIDEO_STATE Video;

constinit decltype(EFI_RUNTIME_SERVICES::ResetSystem) PreviousResetSystem = nullptr;

std::optional<StringView> VolumeLabel(const OpenFile& root) {
  static constinit CHAR16 label[64] = {};
  UINTN size = sizeof(label) - sizeof(CHAR16);
  std::fill(std::begin(label), std::end(label), 0);
  if (EFI_ERROR(root->GetInfo(root.get(), &EFI_FILE_SYSTEM_VOLUME_LABEL::Guid, &size, label)))
    return std::nullopt;
  return StringView(label);
}

// Moves the USB volumes to the front, and the EFI System Partition before the first internal disk.
void OrderVolumes(PoolArray<EFI_HANDLE>& volumes) {
  // Whether the first messaging node of the handle's path is a USB node.
  const auto isUsb = [](EFI_HANDLE handle) {
    for (const EFI_DEVICE_PATH& node : Nodes(GetHandleDevicePath(handle)))
      if (node.Type == MESSAGING_DEVICE_PATH) return node.SubType == MSG_USB_DP;
    return false;
  };
  for (UINTN i = 0; i + 1 < volumes.size(); ++i)
    for (UINTN j = i + 1; j < volumes.size() && !isUsb(volumes[i]); ++j)
      if (isUsb(volumes[j])) std::swap(volumes[i], volumes[j]);
  constexpr UINT8 MSG_SATA_DP = 0x12;
  const auto internal = std::find_if(volumes.begin(), volumes.end(), [](EFI_HANDLE handle) {
    const ByteView path = GetHandleDevicePath(handle);
    return FindNode(path, MESSAGING_DEVICE_PATH, MSG_SATA_DP) &&
           FindNode(path, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP);
  });
  if (internal == volumes.end() || IsEspHandle(*internal)) return;
  const auto esp =
      std::find_if(internal + 1, volumes.end(), [](EFI_HANDLE handle) { return IsEspHandle(handle) != 0; });
  if (esp != volumes.end()) std::iter_swap(internal, esp);
}

// The runtime-services table changes, so its checksum must follow.
void SetResetSystem(decltype(EFI_RUNTIME_SERVICES::ResetSystem) entry) {
  EFI_RUNTIME_SERVICES& runtime = *ProgramRuntimeServices;
  runtime.ResetSystem = entry;
  runtime.Hdr.CRC32 = 0;
  UINT32 crc = 0;
  if (!EFI_ERROR(ProgramBootServices->CalculateCrc32(&runtime, runtime.Hdr.HeaderSize, &crc)))
    runtime.Hdr.CRC32 = crc;
}

// The ResetSystem entry points to the driver only while the application runs: the operating system
// would otherwise call into memory that it has taken back.
class ResetSystemPassThrough : Pinned {
 public:
  ResetSystemPassThrough() {
    PreviousResetSystem = ProgramRuntimeServices->ResetSystem;
    SetResetSystem(PassThroughResetSystem);
  }
  ~ResetSystemPassThrough() { SetResetSystem(PreviousResetSystem); }
};

EFI_STATUS StartVerifiedApplication(EFI_HANDLE volume, const UPDATE_PATHS& paths, ByteView application,
                                    const CHAR16* options, UINT32 optionsSize) {
  ResetSystemPassThrough passThrough;
  const PoolBuffer path = BuildFileDevicePath(volume, paths.Application);
  EFI_HANDLE image = nullptr;
  TRY(ProgramBootServices->LoadImage(false, ProgramImageHandle, AsDevicePath(path), application.data(),
                                     application.size(), &image));
  if (auto* loaded = ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(image); loaded && options) {
    loaded->LoadOptions = const_cast<CHAR16*>(options);
    loaded->LoadOptionsSize = optionsSize;
  }
  PrepareUpdateToolStart();
  CloseEventAndClear(KeyPollTimer);
  auto* timer = Locate<EFI_TIMER_ARCH_PROTOCOL>();
  UINT64 period = 0;
  if (timer) {
    timer->GetTimerPeriod(timer, &period);
    timer->SetTimerPeriod(timer, UPDATE_TIMER_PERIOD);
  }
  UpdateToolVolume = volume;
  ProgramBootServices->StartImage(image, nullptr, nullptr);
  if (timer) timer->SetTimerPeriod(timer, period);
  return EFI_SUCCESS;
}

}  // namespace

void PassThroughResetSystem(EFI_RESET_TYPE type, EFI_STATUS status, UINTN dataSize, const void* data) {
  PreviousResetSystem(type, status, dataSize, data);
}

BOOLEAN IsEspHandle(EFI_HANDLE handle) {
  void* interface = nullptr;
  return !EFI_ERROR(ProgramBootServices->HandleProtocol(handle, &EFI_SYSTEM_PARTITION_GUID, &interface));
}

UINT64 ProcessUpdateRequest() {
  PoolBuffer policy;
  UINT8 signFlag = 0;
  if (!EFI_ERROR(ReadUpdateSignaturePolicy(policy)) && policy.size() == UPDATE_SIGNATURE_POLICY_SIZE)
    signFlag = policy[UPDATE_POLICY_FLAGS];
  WriteVariable(SIGN_FLAG_VARIABLE, VARIABLE_BS_RT, BytesOf(signFlag));
  if (ReadVariableAs<UINT32>(BOOT_FLOW_VARIABLE).value_or(0) == BOOT_FLOW_UPDATE)
    CurrentBootFlow = BOOT_FLOW_UPDATE;
  BootBlockSyncState = ReadVariableAs<UINT8>(BOOT_BLOCK_SYNC_VARIABLE).value_or(0);

  if (CurrentBootFlow != BOOT_FLOW_UPDATE && BootBlockSyncState != BOOT_BLOCK_NEEDS_SYNC) {
    if (!(ReadCmos(CMOS_UPDATE_REQUEST_VALID) & REQUEST_VALID)) WriteCmos(CMOS_UPDATE_REQUEST, 0);
    const UINT8 request = ReadCmos(CMOS_UPDATE_REQUEST);
    if (request != 0) LaunchUpdateTool(request);
    return 0;
  }
  // Without graphics output no application can run; a reset would only bring the same request back.
  if (!Locate<EFI_GRAPHICS_OUTPUT_PROTOCOL>()) return 0;
  LaunchUpdateTool(UPDATE_REQUEST_SYNC_UP);
  if (ReadCmos(CMOS_UPDATE_STATUS) == STATUS_SYNC_DONE)
    WriteCmos(CMOS_UPDATE_REQUEST, UPDATE_REQUEST_SYNC_UP);
  ProgramRuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  return 0;
}

void SaveVideoStateForUpdate() {
  Video = {};
  EFI_HANDLE console = ProgramSystemTable->ConsoleOutHandle;
  Video.Graphics = ProtocolOn<EFI_GRAPHICS_OUTPUT_PROTOCOL>(console);
  if (!Video.Graphics && GraphicsOutput && !EFI_ERROR(InstallProtocol(console, *GraphicsOutput)))
    Video.Graphics = GraphicsOutput;
  if (Video.Graphics && Video.Graphics->Mode) {
    Video.Mode = Video.Graphics->Mode->Mode;
    for (UINT32 mode = 0; mode < Video.Graphics->Mode->MaxMode; ++mode) {
      UINTN size = 0;
      EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
      if (EFI_ERROR(Video.Graphics->QueryMode(Video.Graphics, mode, &size, &info)) || size == 0 || !info)
        continue;
      const bool fits =
          info->HorizontalResolution == UPDATE_WIDTH && info->VerticalResolution == UPDATE_HEIGHT;
      FreeBootPool(info);
      if (fits) {
        Video.UpdateMode = mode;
        break;
      }
    }
  }
  if (ConsoleControl) ConsoleControl->GetMode(ConsoleControl, &Video.ConsoleMode, nullptr, nullptr);
}

BOOLEAN LaunchUpdateTool(UPDATE_REQUEST_CODE requestCode) {
  if (!Locate<EFI_GRAPHICS_OUTPUT_PROTOCOL>()) return true;
  SaveVideoStateForUpdate();
  if (requestCode == UPDATE_REQUEST_NOTHING) return true;
  bool result = true;
  const auto known = std::find_if(std::begin(UPDATE_SWITCHES), std::end(UPDATE_SWITCHES),
                                  [&](const UPDATE_SWITCH& row) { return row.Code == requestCode; });
  if (known != std::end(UPDATE_SWITCHES)) {
    DeleteVariable(BOOT_BLOCK_SYNC_VARIABLE);
    WriteCmos(CMOS_UPDATE_REQUEST_VALID, 0);
    const auto size = static_cast<UINT32>((StringView(known->Switch).size() + 1) * sizeof(CHAR16));
    if (EFI_ERROR(FindVerifyAndStartUpdateTool(known->Switch, size))) {
      WriteCmos(CMOS_UPDATE_REQUEST_VALID, 0);
      WriteCmos(CMOS_UPDATE_STATUS, STATUS_NOT_STARTED);
      result = false;
    }
  }
  EFI_CONSOLE_CONTROL_SCREEN_MODE mode = Video.ConsoleMode;
  if (ConsoleControl && !EFI_ERROR(ConsoleControl->GetMode(ConsoleControl, &mode, nullptr, nullptr)) &&
      mode != Video.ConsoleMode)
    ConsoleControl->SetMode(ConsoleControl, Video.ConsoleMode);
  if (Video.Graphics && Video.Graphics->Mode && Video.Graphics->Mode->Mode != Video.Mode)
    Video.Graphics->SetMode(Video.Graphics, Video.Mode);
  if (Video.ScreenSaved) {
    if (QuietBoot)
      RestoreGraphicsScreen();
    else
      RestoreScreen(std::move(Video.Screen));
    Video.ScreenSaved = false;
  }
  return result;
}

void PrepareUpdateToolStart() {
  if (QuietBoot)
    SaveGraphicsScreen();
  else
    Video.Screen = SaveScreen();
  Video.ScreenSaved = true;
  if (Video.Graphics) Video.Graphics->SetMode(Video.Graphics, Video.UpdateMode);
  Event start;
  if (!EFI_ERROR(ProgramBootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                                                    DoNothing<EFI_EVENT, void*>, nullptr,
                                                    &UPDATE_TOOL_START_GROUP, start.Receive())))
    start.Signal();
  WriteCmos(CMOS_UPDATE_STATUS, STATUS_STARTING);
}

EFI_STATUS FindVerifyAndStartUpdateTool(const CHAR16* options, UINT32 optionsSize) {
  PoolArray<EFI_HANDLE> volumes = HandlesWith<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>();
  if (volumes.empty()) return EFI_NOT_FOUND;
  OrderVolumes(volumes);
  for (EFI_HANDLE volume : volumes) {
    OpenFile root = OpenVolumeRoot(volume);
    if (!root) continue;
    const bool esp = IsEspHandle(volume);
    const std::optional<StringView> label = VolumeLabel(root);
    if (!esp && label != TOOLS_LABEL) continue;
    UpdateToolVolumeIsEsp = esp;
    const UPDATE_PATHS& paths = esp ? ESP_PATHS : TOOLS_PATHS;
    const PoolBuffer application = ReadWholeFile(root, paths.Application);
    if (!application) continue;
    bool verified = false;
    for (const CHAR16* signaturePath : paths.Signatures) {
      const PoolBuffer signature = ReadWholeFile(root, signaturePath);
      if (signature &&
          VerifyUpdateSignature(application.data(), application.size(), signature.data(), signature.size())) {
        verified = true;
        break;
      }
    }
    if (!verified) continue;
    return StartVerifiedApplication(volume, paths, application, options, optionsSize);
  }
  return EFI_NOT_FOUND;
}

UINT8 ShowCrisisRecoveryNotice(UINT64) {
  const PoolString notice = GetOwnPackageString(STR_CRISIS_RECOVERY_NOTICE);
  if (ReadVariableAs<UINT32>(BOOT_FLOW_VARIABLE).value_or(0) == BOOT_FLOW_UPDATE)
    CurrentBootFlow = BOOT_FLOW_UPDATE;
  if (CurrentBootFlow == BOOT_FLOW_BOOT_MENU || SetupRequested == 1) return false;
  ScopedApplicationTpl waitingForKeys;
  if (ReadVariableAs<UINT32>(CRISIS_MODE_VARIABLE).value_or(0) != CRISIS_MODE_DONE) return false;
  const UINT32 shown = 0;
  WriteVariable(CRISIS_MODE_VARIABLE, VARIABLE_NV_BS_RT, BytesOf(shown));
  SelectTextMode();
  ClearTextScreen(GRAY_ON_BLACK);
  if (ConOut()) {
    ConOut()->SetAttribute(ConOut(), WHITE_ON_BLACK);
    OpenInfoBox(nullptr, notice.c_str(), 0, nullptr);
  }
  for (UINTN stalls = 0; stalls < NOTICE_STALLS; ++stalls) {
    EFI_INPUT_KEY key{};
    if (ConIn() && !EFI_ERROR(ConIn()->ReadKeyStroke(ConIn(), &key))) {
      if (key.UnicodeChar == CHAR_CARRIAGE_RETURN) break;
      if (key.ScanCode == SCAN_F7) {
        CurrentBootFlow = BOOT_FLOW_BOOT_MENU;
        break;
      }
      if (key.ScanCode == SCAN_DELETE) {
        SetupRequested = 1;
        break;
      }
    }
    ProgramBootServices->Stall(1000);
  }
  CloseInfoBox(nullptr, nullptr);
  ClearTextScreen(GRAY_ON_BLACK);
  return true;
}
