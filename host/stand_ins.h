// Stand-ins for what QEMU has no model of: a compatibility support module's Legacy BIOS, drives with ATA
// security, drivers that report their health, USB devices, the embedded controller and the SMBus. Each
// is gone at power-on.
#pragma once

#include <string>
#include <vector>

#include "host/firmware.h"
#include "uefi/legacy_bios.h"
#include "uefi/services.h"

namespace host {

// Legacy BIOS

struct LegacyDevice {
  UINT16 DeviceType = BBS_TYPE_HARDDRIVE;
  std::string Description;  // empty: none
  EFI_HANDLE Handle = nullptr;
  UINT16 BootPriority = BBS_UNPRIORITIZED_ENTRY;
};

// Installs the Legacy BIOS protocol with a BBS table of these devices, their descriptions in low memory.
void InstallLegacyBios(const std::vector<LegacyDevice>& devices);
std::span<const BBS_TABLE> BbsTable();

struct LegacyBootCall {
  UINT16 DeviceType;               // of the BBS node booted
  std::vector<UINT16> Priorities;  // of the BBS table at the moment of the boot
};
const std::vector<LegacyBootCall>& LegacyBoots();
void SetLegacyBootResult(EFI_STATUS status);  // EFI_DEVICE_ERROR until set: the device did not boot

// Key-code input

// The platform's key-code input on the console's input handle, reading the console's extended text input.
void InstallKeyCodeInput();

// Drive security

struct SecureDriveOptions {
  std::vector<UINT8> PathNodes;  // with a PCI node
  std::string Model = "QEMU HARDDISK";
  std::string UserPassword;  // upper case, as the drive keeps it
  std::string MasterPassword;
  bool Locked = false;
  bool CountExpired = false;
};

struct SecureDrive {
  EFI_HANDLE Handle = nullptr;
  bool Locked = false;
  bool Frozen = false;
  UINTN UnlockAttempts = 0;
  UINTN FinishCalls = 0;
  std::string UserPassword;
  std::string MasterPassword;
  bool CountExpired = false;
};

// A drive with its drive-security interface, disk info and device path on a new handle.
SecureDrive& AddSecureDrive(const SecureDriveOptions& options);
// The platform says its drives are ready: the drive-security ready protocol arrives.
void SignalDrivesReady();

// Driver health

struct HealthDriver {
  EFI_HANDLE Handle = nullptr;
  EFI_DRIVER_HEALTH_STATUS Status = EfiDriverHealthStatusHealthy;
  EFI_DRIVER_HEALTH_STATUS StatusAfterRepair = EfiDriverHealthStatusHealthy;
  UINTN Repairs = 0;
};

// A driver that manages the device and reports its health.
HealthDriver& AddHealthDriver(EFI_HANDLE device, EFI_DRIVER_HEALTH_STATUS status,
                              EFI_DRIVER_HEALTH_STATUS statusAfterRepair = EfiDriverHealthStatusHealthy);

// USB

struct UsbDeviceOptions {
  std::vector<UINT8> PathNodes;
  UINT16 VendorId = 0x46F4;
  UINT16 ProductId = 0x0001;
  UINT8 DeviceClass = 0;
  UINT8 DeviceSubClass = 0;
  UINT8 DeviceProtocol = 0;
  std::u16string SerialNumber;  // empty: the device has none
};

// A USB device whose disk is the volume: the volume's file system sits on the device's disk I/O.
EFI_HANDLE AddUsbDisk(const UsbDeviceOptions& options, Volume& volume);

// Embedded controller

// A byte the controller was given: a command through port 0x6E, or data through port 0x6A.
struct EcByte {
  bool Command;
  UINT8 Value;
  bool operator==(const EcByte&) const = default;
};

// The controller answers its ports until the next reset; the protocol's rules are the platform's.
void InstallEmbeddedController();
const std::vector<EcByte>& EmbeddedControllerInput();
bool EmbeddedControllerInBurstMode();

// SMBus

// A device at the 7-bit address whose byte reads give the bytes, by command; the first one installs the
// SMBus host controller.
void AddSmbusDevice(UINT8 address, std::vector<UINT8> bytes);
UINTN SmbusReads();  // byte reads that reached the bus

}  // namespace host
