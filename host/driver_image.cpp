// Starting the driver as the firmware's dispatcher does: from a file of a firmware volume.
#include <string>

#include "host/firmware.h"
#include "host/internal.h"

namespace host {
namespace {

EFI_HANDLE driverImage = nullptr;
UINTN starts = 0;

}  // namespace

EFI_STATUS StartDriver(const DriverOptions& options) {
  if (!options.Entry) throw std::logic_error("the driver has no entry point");
  // Each start is an image of its own, found by bytes that no other image has.
  const std::string marker = "driver image " + std::to_string(++starts);
  FirmwareSection image{EFI_SECTION_PE32, {marker.begin(), marker.end()}};
  FirmwareFile file{DRIVER_FILE, EFI_FV_FILETYPE_DRIVER, {image}};
  file.Sections.insert(file.Sections.end(), options.Sections.begin(), options.Sections.end());
  const EFI_HANDLE volume = AddFirmwareVolume(DRIVER_VOLUME, {file});
  RegisterImage(image.Data, options.Entry, {true, EFI_SUCCESS, options.Strings});

  const std::vector<UINT8> path = FirmwareFilePath(volume, DRIVER_FILE);
  EFI_HANDLE loaded = nullptr;
  TRY(BootServices()->LoadImage(0, FirmwareImage(), reinterpret_cast<const EFI_DEVICE_PATH*>(path.data()),
                                nullptr, 0, &loaded));
  driverImage = loaded;
  return BootServices()->StartImage(loaded, nullptr, nullptr);
}

EFI_HANDLE DriverImage() { return driverImage; }

namespace detail {

void ResetDriverImage(bool) { driverImage = nullptr; }

}  // namespace detail
}  // namespace host
