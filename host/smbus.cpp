// The PI SMBus host controller with the devices that a test puts on the bus, such as the SPD EEPROMs of
// the memory modules at addresses 0x50 to 0x57. A device answers byte reads of the commands below its
// size; an address without a device gives no acknowledgement.
#include <map>

#include "host/internal.h"
#include "host/stand_ins.h"
#include "uefi/oem/diagnostics.h"

namespace host {
namespace {

std::map<UINTN, std::vector<UINT8>> devices;
UINTN reads = 0;
bool installed = false;

EFI_STATUS Execute(const EFI_SMBUS_HC_PROTOCOL*, EFI_SMBUS_DEVICE_ADDRESS address, UINTN command,
                   EFI_SMBUS_OPERATION operation, BOOLEAN, UINTN* length, void* buffer) {
  if (!length || !buffer) return EFI_INVALID_PARAMETER;
  if (operation != EfiSmbusReadByte) return EFI_UNSUPPORTED;
  if (*length != 1) return EFI_INVALID_PARAMETER;
  ++reads;
  const auto device = devices.find(address.SmbusDeviceAddress);
  if (device == devices.end() || command >= device->second.size()) return EFI_DEVICE_ERROR;
  *static_cast<UINT8*>(buffer) = device->second[command];
  return EFI_SUCCESS;
}

EFI_SMBUS_HC_PROTOCOL protocol{.Execute = Execute};

void ResetSmbus(bool) {
  devices.clear();
  reads = 0;
  installed = false;
}
const detail::ResetRegistration registration(86, ResetSmbus);

}  // namespace

void AddSmbusDevice(UINT8 address, std::vector<UINT8> bytes) {
  devices[address] = std::move(bytes);
  if (!installed) Install(EFI_SMBUS_HC_PROTOCOL::Guid, &protocol);
  installed = true;
}

UINTN SmbusReads() { return reads; }

}  // namespace host
