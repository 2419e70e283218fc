#include "boot/drive_security.h"

#include "boot/hooks.h"
#include "boot/passwords.h"
#include "boot/screen_interface.h"
#include "boot/upcalls.h"
#include "generated/foyer_strings.h"
#include "support/colors.h"
#include "support/device_path.h"
#include "support/event.h"
#include "support/hii_string.h"
#include "support/print.h"
#include "support/protocol.h"
#include "support/variable.h"
#include "uefi/console.h"
#include "uefi/media.h"

constinit UINTN SelectedDriveIndex = 0;

namespace {

constexpr VARIABLE_ID IDE_SECURITY_VARIABLE{u"IDESecDev", "3DD0DE67-02D7-4129-914A-9F377CC34B0D"_guid};
constexpr UINTN IDE_SECURITY_VARIABLE_SIZE = 144;
constexpr UINT32 DRIVE_LOCKED_ERROR_CODE = 0x03051004;
constexpr UINTN DRIVE_TRIES = 3;
constexpr UINTN MODEL_PREFIX_CHARACTERS = 12;

constinit PoolArray<DRIVE_SECURITY_DEVICE> DriveSecurityDevices;
constinit PoolArray<EFI_HANDLE> KnownDriveHandles;
constinit bool DriveSecurityReleased = false;
// The watch lasts as long as the driver, so its event is never closed.
constinit void* DriveReadyRegistration = nullptr;

void ForgetPasswords() {
  for (DRIVE_SECURITY_DEVICE& drive : DriveSecurityDevices) Wipe(drive.Password, sizeof(drive.Password));
  DriveSecurityDevices.Reset();
}

void WriteDriveCount() {
  UINT8 value[IDE_SECURITY_VARIABLE_SIZE] = {};
  const auto count = static_cast<UINT16>(DriveSecurityDevices.size());
  std::memcpy(value, &count, sizeof(count));
  WriteVariable(IDE_SECURITY_VARIABLE, VARIABLE_BS, ByteView(value));
}

bool HasPciNode(ByteView path) { return FindNode<PCI_DEVICE_PATH>(path) != nullptr; }

// The drive's password as the drive takes it: upper case, the low byte of each character, terminated.
struct DRIVE_PASSWORD : Pinned {
  explicit DRIVE_PASSWORD(StringView text) {
    for (UINTN i = 0; i < std::min(text.size(), DRIVE_PASSWORD_BYTES - 1); ++i)
      Bytes[i] = static_cast<CHAR8>(ToUpper(text[i]) & 0xFF);
  }
  ~DRIVE_PASSWORD() { Wipe(Bytes, sizeof(Bytes)); }
  CHAR8 Bytes[DRIVE_PASSWORD_BYTES] = {};
};

UINT8 IdentifierFor(bool user) { return user ? DRIVE_USER_PASSWORD : DRIVE_MASTER_PASSWORD; }

std::optional<UINT16> QueryStatus(DRIVE_SECURITY_DEVICE& drive) {
  UINT16 flags = 0;
  if (EFI_ERROR(drive.Interface->GetStatus(drive.Interface, &flags))) return std::nullopt;
  return flags;
}

bool AddDrive(EFI_HANDLE handle, UINTN position) {
  auto* security = ProtocolOn<DRIVE_SECURITY_PROTOCOL>(handle);
  auto* diskInfo = ProtocolOn<EFI_DISK_INFO_PROTOCOL>(handle);
  if (!security || !diskInfo || !HasPciNode(GetHandleDevicePath(handle))) return false;
  DRIVE_SECURITY_DEVICE drive{.Interface = security, .Handle = handle};
  const auto flags = QueryStatus(drive);
  if (!flags) return false;
  drive.LockedAtPost = (*flags & DRIVE_SECURITY_LOCKED) != 0;

  UINT32 extended = 0;
  const bool sataMode = !EFI_ERROR(security->GetExtendedStatus(security, &extended)) &&
                        (extended & DRIVE_SECURITY_SATA_MODE) != 0;
  UINT32 channel = static_cast<UINT32>(position);
  UINT32 device = 0;
  if (sataMode) diskInfo->WhichIde(diskInfo, &channel, &device);
  const PoolString prefix = sataMode ? DuplicateString(u"P") : GetOwnPackageString(STR_DRIVE_PREFIX);
  const AsciiView model = TerminatedAsciiView(ByteView(security->ModelName, sizeof(security->ModelName)));
  if (model.empty()) {
    const PoolString name = Format(u"%s%d", prefix.c_str(), channel);
    drive.NameId = drive.PromptTitleId = AddOwnString(name.c_str());
  } else {
    const PoolAsciiString shortModel = DuplicateAsciiString(model.substr(0, MODEL_PREFIX_CHARACTERS));
    const PoolString fullModel = AsciiToNewString(model);
    drive.NameId = AddOwnString(fullModel.c_str());
    const PoolString title = Format(u"%s%d:%a", prefix.c_str(), channel, shortModel.c_str());
    drive.PromptTitleId = AddOwnString(title.c_str());
  }
  return !EFI_ERROR(DriveSecurityDevices.Append(drive));
}

void OnDriveSecurityNotify(EFI_EVENT, void*) {
  if (!VariableExists(IDE_SECURITY_VARIABLE)) {
    const UINT8 zeros[IDE_SECURITY_VARIABLE_SIZE] = {};
    WriteVariable(IDE_SECURITY_VARIABLE, VARIABLE_BS, ByteView(zeros));
  }
  const EFI_HANDLE arrived = NextNotifiedHandle(DriveReadyRegistration);
  BuildDriveSecurityList();
  const bool promptNeeded =
      std::any_of(DriveSecurityDevices.begin(), DriveSecurityDevices.end(),
                  [](const auto& drive) { return drive.LockedAtPost && !drive.PromptShown; });
  if (promptNeeded) {
    PromptDrivePasswords();
  } else {
    WriteDriveCount();
  }
  if (arrived) {
    EFI_HANDLE handle = arrived;
    ProgramBootServices->InstallProtocolInterface(&handle, &DRIVE_SECURITY_HANDLED_SIGNAL,
                                                  EFI_NATIVE_INTERFACE, nullptr);
  }
}

void WaitForEnter() {
  auto* in = ConIn();
  if (!in) return;
  for (EFI_INPUT_KEY key{}; key.UnicodeChar != CHAR_CARRIAGE_RETURN;) {
    UINTN index = 0;
    ProgramBootServices->WaitForEvent(1, &in->WaitForKey, &index);
    if (EFI_ERROR(in->ReadKeyStroke(in, &key))) key = {};
  }
}

void ShowDriveMessage(UINTN width, EFI_STRING_ID token, PASSWORD_FIELD field) {
  ShowPasswordBoxMessage(width, token, field, false);
  WaitForEnter();
}

}  // namespace

bool RegisterDriveSecurityNotify() {
  // Signalled once at once, for drives that were ready before the console.
  PROTOCOL_WATCH watch;
  if (!EFI_ERROR(WatchProtocolInstalls(watch, DRIVE_SECURITY_READY_PROTOCOL::Guid, OnDriveSecurityNotify))) {
    DriveReadyRegistration = watch.Registration;
    watch.Arrival.Signal();
    watch.Arrival.Release();
  }
  return false;
}

UINT16 BuildDriveSecurityList() {
  const PoolArray<EFI_HANDLE> handles = HandlesWith<DRIVE_SECURITY_PROTOCOL>();
  if (DriveSecurityDevices && handles.size() == DriveSecurityDevices.size()) {
    return static_cast<UINT16>(DriveSecurityDevices.size());
  }
  DriveSecurityDevices.Reserve(handles.size() + 1);
  for (EFI_HANDLE handle : handles) {
    if (KnownDriveHandles.Contains(handle)) continue;
    AddDrive(handle, DriveSecurityDevices.size());
  }
  KnownDriveHandles = PoolArray<EFI_HANDLE>::CopyOf({handles.data(), handles.size()});
  if (DriveSecurityDevices.empty()) DriveSecurityDevices.Reset();
  return static_cast<UINT16>(DriveSecurityDevices.size());
}

void PromptDrivePasswords() {
  const bool keepGraphics = QuietBoot != 0 && GraphicsOutput;
  if (keepGraphics) SaveGraphicsScreen();
  BuildDriveSecurityList();
  if (!DriveSecurityReleased) {
    for (DRIVE_SECURITY_DEVICE& drive : DriveSecurityDevices) {
      if (!drive.LockedAtPost || drive.PromptShown) continue;
      drive.PromptShown = true;
      PromptDrivePassword(drive.PromptTitleId, drive);
    }
  }
  WriteDriveCount();
  if (keepGraphics) {
    if (ConsoleControl) ConsoleControl->SetMode(ConsoleControl, EfiConsoleControlScreenGraphics);
    SetNearestGraphicsMode(LogoResolutionWidth, LogoResolutionHeight);
    RestoreGraphicsScreen();
  } else if (ConOut()) {
    if (ShownScreen) std::memset(ShownScreen, 0, sizeof(*ShownScreen));
    ClearGraphicsScreen();
    InvalidateBgrt();
    ShowPostTextScreen();
  }
}

void PromptDrivePassword(EFI_STRING_ID promptToken, DRIVE_SECURITY_DEVICE& drive) {
  // The prompt may run from the drives' arrival notification, and waiting needs the lowest priority.
  ScopedApplicationTpl waitingForKeys;
  InvokeCheckPostKeysHook(nullptr, nullptr);
  if (auto* in = ConIn()) in->Reset(in, false);
  const UINTN width =
      std::max<UINTN>(PASSWORD_CHARACTERS, GetTokenDisplayWidth(OWN_HII_PACKAGE, STR_ENTER_DRIVE_PASSWORD));
  PASSWORD_FIELD field = DrawSystemPasswordBox(promptToken, width);
  bool unlocked = false;
  SecretString<PASSWORD_CHARACTERS> typed;
  for (UINTN attempt = 0; attempt < DRIVE_TRIES && !unlocked; ++attempt) {
    if (const auto flags = QueryStatus(drive); flags && (*flags & DRIVE_SECURITY_COUNT_EXPIRED) != 0) {
      const UINTN messageWidth = GetTokenDisplayWidth(OWN_HII_PACKAGE, STR_DRIVE_POWER_CYCLE);
      field = DrawSystemPasswordBox(promptToken, messageWidth);
      ShowDriveMessage(messageWidth, STR_DRIVE_POWER_CYCLE, field);
      return;  // the drive stays locked
    }
    const PoolString label = GetOwnPackageString(STR_ENTER_DRIVE_PASSWORD);
    DrawString(field.Column, field.Row - 1, label.c_str(), WHITE_ON_BLUE);
    if (ReadMaskedInput(typed, field) == EFI_ABORTED) break;
    unlocked = !EFI_ERROR(UnlockDrive(typed.view(), drive, true));
    if (!unlocked && attempt + 1 < DRIVE_TRIES) ShowDriveMessage(width, STR_INVALID_PASSWORD, field);
  }
  typed.Clear();
  if (!unlocked) {
    ShowDriveMessage(width, STR_DRIVE_LOCKED, field);
    SendStatusCode(STATUS_CODE_MAJOR_ERROR, DRIVE_LOCKED_ERROR_CODE);
  }
  ClearTextScreen(GRAY_ON_BLACK);
}

EFI_STATUS UnlockDrive(StringView password, DRIVE_SECURITY_DEVICE& drive, bool user) {
  const DRIVE_PASSWORD bytes(password);
  if (EFI_ERROR(drive.Interface->Unlock(drive.Interface, IdentifierFor(user), bytes.Bytes))) {
    return EFI_ACCESS_DENIED;
  }
  std::memcpy(drive.Password, bytes.Bytes, sizeof(drive.Password));
  if (!user) drive.UnlockedWithMaster = true;
  return EFI_SUCCESS;
}

bool SetDrivePassword(UINT32 driveIndex, StringView password, bool user) {
  DRIVE_SECURITY_DEVICE* drive = GetDriveSecurityDevice(driveIndex);
  if (!drive) {
    const PoolString message = GetOwnPackageString(STR_DRIVE_PASSWORD_UNSUPPORTED);
    UINT8 selection = 0;
    RunTextMessageBox(nullptr, message.c_str(), 0, &selection);
    return false;
  }
  const auto flags = QueryStatus(*drive);
  UINT32 extended = 0;
  if (!flags || EFI_ERROR(drive->Interface->GetExtendedStatus(drive->Interface, &extended)) ||
      (*flags & DRIVE_SECURITY_LOCKED) != 0) {
    return false;
  }
  if (!password.empty()) {
    const DRIVE_PASSWORD bytes(password);
    return !EFI_ERROR(drive->Interface->SetPassword(drive->Interface, IdentifierFor(user), bytes.Bytes, 0));
  }
  return !EFI_ERROR(
      drive->Interface->DisablePassword(drive->Interface, IdentifierFor(user), drive->Password));
}

void GetDriveSecurityStatus(DRIVE_SECURITY_STATUS& status, UINTN driveIndex) {
  SelectedDriveIndex = driveIndex;
  DRIVE_SECURITY_DEVICE* drive = GetDriveSecurityDevice(driveIndex);
  if (!drive) return;
  const auto flags = QueryStatus(*drive);
  if (flags) {
    status.Supported = (*flags & DRIVE_SECURITY_SUPPORTED) != 0;
    status.Enabled = (*flags & DRIVE_SECURITY_ENABLED) != 0;
    status.Locked = (*flags & DRIVE_SECURITY_LOCKED) != 0;
    status.Frozen = (*flags & DRIVE_SECURITY_FROZEN) != 0;
  }
  UINT32 extended = 0;
  if (!EFI_ERROR(drive->Interface->GetExtendedStatus(drive->Interface, &extended))) {
    status.SataMode = (extended & DRIVE_SECURITY_SATA_MODE) != 0;
    status.MasterSet = (extended & DRIVE_SECURITY_MASTER_SET) != 0;
    const bool quietlyUnlocked = !status.Locked && !drive->UnlockedWithMaster && status.MasterSet;
    status.PromptNeeded = !quietlyUnlocked;
  }
}

DRIVE_SECURITY_DEVICE* GetDriveSecurityDevice(UINTN index) {
  if (!DriveSecurityDevices) BuildDriveSecurityList();
  return DriveSecurityDevices.At(index);
}

void ReleaseDriveSecurity() {
  DriveSecurityReleased = true;
  ForgetPasswords();
  for (EFI_HANDLE handle : HandlesWith<DRIVE_SECURITY_PROTOCOL>()) {
    void* interface = nullptr;
    if (EFI_ERROR(ProgramBootServices->OpenProtocol(handle, &DRIVE_SECURITY_PROTOCOL::Guid, &interface,
                                                    ProgramImageHandle, nullptr,
                                                    EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
      continue;
    }
    auto* security = static_cast<DRIVE_SECURITY_PROTOCOL*>(interface);
    security->FinishBeforeBoot(security);
    ProgramBootServices->CloseProtocol(handle, &DRIVE_SECURITY_PROTOCOL::Guid, ProgramImageHandle, nullptr);
  }
}
