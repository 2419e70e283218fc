// Drives with ATA security: each has the drive-security interface, disk info and a device path, and
// keeps its passwords, its lock and a count of the calls it got.
#include <deque>

#include "host/internal.h"
#include "host/stand_ins.h"
#include "uefi/oem/drive_security.h"

namespace host {
namespace {

// Each drive is one object that holds its two interfaces and its simulated state. AddSecureDrive
// builds it and installs the interfaces on a handle, and the protocol functions get back to the
// state from the interface pointer they are called with. The caller of AddSecureDrive receives a
// reference to that same state, so it sees each change the protocol makes and can alter the state
// itself. The references last until ResetDrives drops the drives.
struct DriveStandIn {
  DRIVE_SECURITY_PROTOCOL Protocol;  // first, so that the interface is the stand-in
  EFI_DISK_INFO_PROTOCOL DiskInfo;
  SecureDrive State;
};

// A deque, because adding at its end does not move existing elements: the installed interfaces and
// the returned state references point into them.
std::deque<DriveStandIn> drives;

// The cast holds only while Protocol is the first member of DriveStandIn.
SecureDrive& StateOf(DRIVE_SECURITY_PROTOCOL* self) { return reinterpret_cast<DriveStandIn*>(self)->State; }

std::string Text(const CHAR8* password) {
  // The length is bounded, so a password that fills its whole field needs no terminator.
  return std::string(password, strnlen(password, DRIVE_PASSWORD_BYTES));
}

EFI_STATUS GetStatus(DRIVE_SECURITY_PROTOCOL* self, UINT16* flags) {
  const SecureDrive& drive = StateOf(self);
  *flags = DRIVE_SECURITY_SUPPORTED;
  // Only the user password turns security on; a master password alone shows up in
  // GetExtendedStatus.
  if (!drive.UserPassword.empty()) *flags |= DRIVE_SECURITY_ENABLED;
  if (drive.Locked) *flags |= DRIVE_SECURITY_LOCKED;
  if (drive.Frozen) *flags |= DRIVE_SECURITY_FROZEN;
  if (drive.CountExpired) *flags |= DRIVE_SECURITY_COUNT_EXPIRED;
  return EFI_SUCCESS;
}

EFI_STATUS SetPassword(DRIVE_SECURITY_PROTOCOL* self, UINT8 identifier, const CHAR8* password, UINTN) {
  SecureDrive& drive = StateOf(self);
  // A locked drive must be unlocked first, while a frozen one refuses changes until its state is
  // reset.
  if (drive.Locked || drive.Frozen) return EFI_ACCESS_DENIED;
  (identifier == DRIVE_USER_PASSWORD ? drive.UserPassword : drive.MasterPassword) = Text(password);
  return EFI_SUCCESS;
}

EFI_STATUS Unlock(DRIVE_SECURITY_PROTOCOL* self, UINT8 identifier, const CHAR8* password) {
  SecureDrive& drive = StateOf(self);
  // Counted before the checks, so failed attempts are included.
  drive.UnlockAttempts += 1;
  const std::string& expected = identifier == DRIVE_USER_PASSWORD ? drive.UserPassword : drive.MasterPassword;
  // An expired count refuses even the right password. The test for an empty one keeps an empty
  // input from matching a password that was never set.
  if (drive.CountExpired || expected.empty() || Text(password) != expected) return EFI_DEVICE_ERROR;
  drive.Locked = false;
  return EFI_SUCCESS;
}

EFI_STATUS DisablePassword(DRIVE_SECURITY_PROTOCOL* self, UINT8 identifier, const CHAR8* password) {
  SecureDrive& drive = StateOf(self);
  if (drive.Locked || drive.Frozen || Text(password) != drive.UserPassword) return EFI_ACCESS_DENIED;
  if (identifier == DRIVE_USER_PASSWORD) drive.UserPassword.clear();
  return EFI_SUCCESS;
}

EFI_STATUS FinishBeforeBoot(DRIVE_SECURITY_PROTOCOL* self) {
  SecureDrive& drive = StateOf(self);
  drive.FinishCalls += 1;
  // From here on SetPassword and DisablePassword are denied. Unlock does not look at this flag,
  // and no service here clears it.
  drive.Frozen = true;
  return EFI_SUCCESS;
}

EFI_STATUS GetExtendedStatus(DRIVE_SECURITY_PROTOCOL* self, UINT32* flags) {
  *flags = StateOf(self).MasterPassword.empty() ? 0 : DRIVE_SECURITY_MASTER_SET;
  return EFI_SUCCESS;
}

EFI_STATUS WhichIde(EFI_DISK_INFO_PROTOCOL*, UINT32* channel, UINT32* device) {
  *channel = 0;
  *device = 0;
  return EFI_SUCCESS;
}

void ResetDrives(bool) { drives.clear(); }
const detail::ResetRegistration registration(82, ResetDrives);

}  // namespace

SecureDrive& AddSecureDrive(const SecureDriveOptions& options) {
  DriveStandIn& drive = drives.emplace_back();
  drive.Protocol = {GetStatus, SetPassword,       Unlock, DisablePassword, FinishBeforeBoot,
                    nullptr,   GetExtendedStatus, {}};
  // Copies at most what the field holds. The field was zeroed by the empty braces above, so a
  // shorter name is followed by zeros.
  std::memcpy(drive.Protocol.ModelName, options.Model.data(),
              std::min(options.Model.size(), sizeof(drive.Protocol.ModelName)));
  drive.DiskInfo.Interface = EFI_DISK_INFO_PROTOCOL::AhciInterface;
  drive.DiskInfo.WhichIde = WhichIde;
  drive.State = {.Locked = options.Locked,
                 .UserPassword = options.UserPassword,
                 .MasterPassword = options.MasterPassword,
                 .CountExpired = options.CountExpired};
  // The device path creates the handle, and both interfaces go onto it, so that a search by either
  // protocol leads to the same drive.
  EFI_HANDLE handle = InstallDevicePath(options.PathNodes);
  Install(DRIVE_SECURITY_PROTOCOL::Guid, &drive.Protocol, handle);
  Install(EFI_DISK_INFO_PROTOCOL::Guid, &drive.DiskInfo, handle);
  // Set after the state was assigned as a whole, which would have overwritten it.
  drive.State.Handle = handle;
  return drive.State;
}

void SignalDrivesReady() {
  // Static, because the installed interface must stay valid after this function returns.
  static DRIVE_SECURITY_READY_PROTOCOL ready;
  Install(DRIVE_SECURITY_READY_PROTOCOL::Guid, &ready);
}

}  // namespace host
