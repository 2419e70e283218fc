// USB devices with a disk: the device descriptor, a serial-number string, and the disk I/O that the
// volume's file system is opened on.
#include <deque>

#include "host/internal.h"
#include "host/stand_ins.h"

namespace host {
namespace {

constexpr UINT16 ENGLISH = 0x0409;
constexpr UINT8 SERIAL_NUMBER_STRING = 3;

struct UsbStandIn {
  EFI_USB_IO_PROTOCOL Protocol;  // first, so that the interface is the stand-in
  EFI_DISK_IO_PROTOCOL DiskIo;
  UsbDeviceOptions Options;
  UINT16 Languages[1] = {ENGLISH};
};

std::deque<UsbStandIn> devices;

UsbStandIn& StandInOf(EFI_USB_IO_PROTOCOL* self) { return *reinterpret_cast<UsbStandIn*>(self); }

EFI_STATUS GetDeviceDescriptor(EFI_USB_IO_PROTOCOL* self, EFI_USB_DEVICE_DESCRIPTOR* descriptor) {
  const UsbDeviceOptions& options = StandInOf(self).Options;
  *descriptor = EFI_USB_DEVICE_DESCRIPTOR{
      .Length = sizeof(EFI_USB_DEVICE_DESCRIPTOR),
      .DescriptorType = 1,
      .DeviceClass = options.DeviceClass,
      .DeviceSubClass = options.DeviceSubClass,
      .DeviceProtocol = options.DeviceProtocol,
      .IdVendor = options.VendorId,
      .IdProduct = options.ProductId,
      .StrSerialNumber = options.SerialNumber.empty() ? UINT8{0} : SERIAL_NUMBER_STRING,
      .NumConfigurations = 1,
  };
  return EFI_SUCCESS;
}

EFI_STATUS GetSupportedLanguages(EFI_USB_IO_PROTOCOL* self, UINT16** languages, UINT16* size) {
  UsbStandIn& device = StandInOf(self);
  *languages = device.Languages;
  *size = sizeof(device.Languages);
  return EFI_SUCCESS;
}

EFI_STATUS GetStringDescriptor(EFI_USB_IO_PROTOCOL* self, UINT16 language, UINT8 id, CHAR16** text) {
  const UsbDeviceOptions& options = StandInOf(self).Options;
  if (language != ENGLISH || id != SERIAL_NUMBER_STRING || options.SerialNumber.empty()) return EFI_NOT_FOUND;
  const UINTN bytes = (options.SerialNumber.size() + 1) * sizeof(CHAR16);
  auto* copy = static_cast<CHAR16*>(detail::AllocateForDriver(bytes));
  std::memcpy(copy, options.SerialNumber.c_str(), bytes);
  *text = copy;
  return EFI_SUCCESS;
}

void ResetUsb(bool) { devices.clear(); }
const detail::ResetRegistration registration(84, ResetUsb);

}  // namespace

EFI_HANDLE AddUsbDisk(const UsbDeviceOptions& options, Volume& volume) {
  UsbStandIn& device = devices.emplace_back();
  device.Protocol.UsbGetDeviceDescriptor = GetDeviceDescriptor;
  device.Protocol.UsbGetSupportedLanguages = GetSupportedLanguages;
  device.Protocol.UsbGetStringDescriptor = GetStringDescriptor;
  device.Options = options;
  EFI_HANDLE handle = InstallDevicePath(options.PathNodes);
  Install(EFI_USB_IO_PROTOCOL::Guid, &device.Protocol, handle);
  Install(EFI_DISK_IO_PROTOCOL::Guid, &device.DiskIo, handle);
  // The volume's file system is the child that sits on the device's disk.
  void* interface = nullptr;
  BootServices()->OpenProtocol(handle, &EFI_DISK_IO_PROTOCOL::Guid, &interface, volume.Handle(),
                               volume.Handle(), EFI_OPEN_PROTOCOL_BY_DRIVER);
  return handle;
}

}  // namespace host
