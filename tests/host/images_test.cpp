// Images and the driver's start on the in-process firmware.
#include <gtest/gtest.h>

#include "host/firmware.h"
#include "uefi/hii.h"

namespace host {
namespace {

using ImagesTest = FirmwareTest;

// A single PCI node without an end node, so that FilePath can append a file node behind it before
// the path is terminated.
constexpr UINT8 DISK[] = {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 0, 4};
constexpr UINT8 LOADER[] = {'M', 'Z', 'l', 'o', 'a', 'd', 'e', 'r'};

// Builds a full device path by copying the device's nodes, appending one file-path node with the
// name, and letting TerminatedPath close it.
std::vector<UINT8> FilePath(std::span<const UINT8> device, std::u16string_view name) {
  std::vector<UINT8> nodes(device.begin(), device.end());
  // The node length covers the 4-byte header and the name with its terminator, two bytes per
  // character: "\nothing.efi" has 12 characters, so 4 + 13 * 2 = 30.
  const UINT16 length = static_cast<UINT16>(4 + (name.size() + 1) * 2);
  // Only the low byte of the length is stored and the high byte is fixed at 0, so a name can have
  // at most 124 characters (4 + 125 * 2 = 254).
  nodes.insert(nodes.end(), {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, static_cast<UINT8>(length), 0});
  // Each character goes in as UTF-16 with the low byte first, whatever the alignment of the byte
  // vector.
  for (CHAR16 c : name) nodes.insert(nodes.end(), {static_cast<UINT8>(c), static_cast<UINT8>(c >> 8)});
  nodes.insert(nodes.end(), {0, 0});
  return TerminatedPath(nodes);
}

// Follows one image from the volume through LoadImage and StartImage to Exit. The volume's file
// holds the same LOADER bytes that RegisterImage ties to the lambda, which is how loading the file
// leads to that code.
TEST_F(ImagesTest, AFileOnAVolumeStartsAndExitsWithItsData) {
  Volume& disk = AddVolume(DISK, {.Removable = true});
  disk.AddFile(u"\\EFI\\BOOT\\BOOTX64.EFI", LOADER);
  EFI_HANDLE seenDevice = nullptr;
  RegisterImage(LOADER, [&](EFI_HANDLE image, EFI_SYSTEM_TABLE* system) -> EFI_STATUS {
    void* interface = nullptr;
    system->BootServices->HandleProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL::Guid, &interface);
    seenDevice = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(interface)->DeviceHandle;
    void* exitData = nullptr;
    // Exit data has to come from the pool because the caller of StartImage frees it. Six bytes
    // hold "no" and its terminator, three CHAR16 in all.
    system->BootServices->AllocatePool(EfiBootServicesData, 6, &exitData);
    std::copy_n(u"no", 3, static_cast<CHAR16*>(exitData));
    system->BootServices->Exit(image, EFI_ABORTED, 6, static_cast<CHAR16*>(exitData));
    return EFI_SUCCESS;  // never reached
  });

  const std::vector<UINT8> path = FilePath(DISK, u"\\efi\\boot\\bootx64.efi");  // FAT names have no case
  EFI_HANDLE image = nullptr;
  // With no source buffer, LoadImage has to find the file through the device path.
  ASSERT_EQ(
      BootServices()->LoadImage(0, FirmwareImage(), reinterpret_cast<const EFI_DEVICE_PATH*>(path.data()),
                                nullptr, 0, &image),
      EFI_SUCCESS);
  UINTN size = 0;
  CHAR16* data = nullptr;
  // The status and data given to Exit come out here; the lambda's own return value plays no part.
  EXPECT_EQ(BootServices()->StartImage(image, &size, &data), EFI_ABORTED);
  EXPECT_EQ(seenDevice, disk.Handle());
  EXPECT_EQ(std::u16string_view(data), u"no");
  BootServices()->FreePool(data);
  ASSERT_EQ(StartedImages().size(), 1u);
  void* interface = nullptr;
  // The exited image has been unloaded, so its handle no longer gives a loaded-image protocol.
  EXPECT_NE(BootServices()->HandleProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL::Guid, &interface), EFI_SUCCESS);

  // The device part still matches the volume, so it is the file that cannot be found.
  const std::vector<UINT8> missing = FilePath(DISK, u"\\nothing.efi");
  EXPECT_EQ(
      BootServices()->LoadImage(0, FirmwareImage(), reinterpret_cast<const EFI_DEVICE_PATH*>(missing.data()),
                                nullptr, 0, &image),
      EFI_NOT_FOUND);
}

// A security violation from LoadImage differs from other load errors: the image handle is still
// created, and the caller must unload it.
TEST_F(ImagesTest, AnImageThatFailsItsCheckIsLoadedButNotStarted) {
  bool ran = false;
  // The comma expression records the run and still returns EFI_SUCCESS, so a wrongly started image
  // would show in both the flag and the status.
  RegisterImage(LOADER, [&](EFI_HANDLE, EFI_SYSTEM_TABLE*) { return ran = true, EFI_SUCCESS; },
                {.Verdict = EFI_SECURITY_VIOLATION});
  EFI_HANDLE image = nullptr;
  EXPECT_EQ(BootServices()->LoadImage(0, FirmwareImage(), nullptr, LOADER, sizeof(LOADER), &image),
            EFI_SECURITY_VIOLATION);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(BootServices()->StartImage(image, nullptr, nullptr), EFI_SECURITY_VIOLATION);
  EXPECT_FALSE(ran);
  EXPECT_EQ(BootServices()->UnloadImage(image), EFI_SUCCESS);
}

EFI_HANDLE startedImage = nullptr;

// Stands in for the driver's entry point and checks what it depends on: the string package list on
// its own image handle, and a firmware volume on the device it was loaded from that holds its
// freeform section.
EFI_STATUS FakeDriver(EFI_HANDLE image, EFI_SYSTEM_TABLE* system) {
  startedImage = image;
  void* interface = nullptr;
  EFI_STATUS status =
      system->BootServices->OpenProtocol(image, &EFI_HII_PACKAGE_LIST_PROTOCOL::Guid, &interface, image,
                                         nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(status)) return status;
  void* loaded = nullptr;
  system->BootServices->HandleProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL::Guid, &loaded);
  // The status of the HandleProtocol call below is dropped, so a volume that is still null is the
  // sign that the device has none.
  auto* volume = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL*>(nullptr);
  system->BootServices->HandleProtocol(static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(loaded)->DeviceHandle,
                                       &EFI_FIRMWARE_VOLUME2_PROTOCOL::Guid,
                                       reinterpret_cast<void**>(&volume));
  void* section = nullptr;
  UINTN size = 0;
  UINT32 authentication = 0;
  if (!volume) return EFI_NOT_FOUND;
  TRY(volume->ReadSection(volume, &DRIVER_FILE, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0, &section, &size,
                          &authentication));
  // ReadSection was given a null buffer pointer and so allocated the section from the pool; the
  // caller must free it.
  return system->BootServices->FreePool(section);
}

TEST_F(ImagesTest, TheDriverStartsFromItsVolumeWithItsStrings) {
  EXPECT_EQ(StartDriver({.Entry = FakeDriver}), EFI_NOT_FOUND);  // no setup-data section yet
  // The first start leaves its state behind, so the firmware is reset before the driver is started
  // again with a section.
  Reset();
  ASSERT_EQ(StartDriver({.Entry = FakeDriver, .Sections = {{EFI_SECTION_FREEFORM_SUBTYPE_GUID, {1, 2, 3}}}}),
            EFI_SUCCESS);
  EXPECT_EQ(DriverImage(), startedImage);
  void* interface = nullptr;
  ASSERT_EQ(BootServices()->HandleProtocol(startedImage, &EFI_HII_PACKAGE_LIST_PROTOCOL::Guid, &interface),
            EFI_SUCCESS);
  EXPECT_EQ(static_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(interface)->PackageLength,
            DriverStringsResource().size());
}

}  // namespace
}  // namespace host
