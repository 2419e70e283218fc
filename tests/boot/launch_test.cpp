#include "boot/launch.h"

#include "boot/load_options.h"
#include "fixture.h"
#include "host/stand_ins.h"
#include "screen/text_screen.h"

namespace boot_test {
namespace {

const std::vector<UINT8> LOADER = {'M', 'Z', 'l', 'o', 'a', 'd', 'e', 'r'};
const std::vector<UINT8> DEFAULT_LOADER = {'M', 'Z', 'd', 'e', 'f', 'a', 'u', 'l', 't'};

std::vector<UINT8> FileNode(std::u16string_view name) {
  std::vector<UINT8> node(4);
  node[0] = MEDIA_DEVICE_PATH;
  node[1] = MEDIA_FILEPATH_DP;
  const std::vector<UINT8> text = Bytes(name);
  const auto length = static_cast<UINT16>(4 + text.size());
  std::memcpy(node.data() + 2, &length, 2);
  node.insert(node.end(), text.begin(), text.end());
  return node;
}

std::vector<UINT8> Join(std::vector<UINT8> first, const std::vector<UINT8>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

HARDDRIVE_DEVICE_PATH Partition(UINT8 signatureType) {
  return {HEADER_OF<HARDDRIVE_DEVICE_PATH>,
          1,
          2048,
          4096,
          "8E6C2F4A-19B3-4D70-A5E2-3C9F1B7D6A08"_guid,
          MBR_TYPE_GPT,
          signatureType};
}

EFI_BLOCK_IO_PROTOCOL* ProtocolOn(EFI_HANDLE handle) {
  void* interface = nullptr;
  host::BootServices()->HandleProtocol(handle, &EFI_BLOCK_IO_PROTOCOL::Guid, &interface);
  return static_cast<EFI_BLOCK_IO_PROTOCOL*>(interface);
}

UINTN LoadedImageCount() {
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  host::BootServices()->LocateHandleBuffer(ByProtocol, &EFI_LOADED_IMAGE_PROTOCOL::Guid, nullptr, &count,
                                           &handles);
  host::BootServices()->FreePool(handles);
  return count;
}

class Launch : public BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    UseOwnStrings();
    ASSERT_EQ(AllocateScreenBuffers(), EFI_SUCCESS);
    host::RegisterImage(LOADER, [](EFI_HANDLE, EFI_SYSTEM_TABLE*) { return EFI_SUCCESS; });
    host::RegisterImage(DEFAULT_LOADER, [](EFI_HANDLE, EFI_SYSTEM_TABLE*) { return EFI_SUCCESS; });
  }

  // A disk whose file system holds the default file and a loader of its own.
  host::Volume& Disk(const std::vector<UINT8>& nodes) {
    host::Volume& disk = host::AddVolume(nodes);
    disk.AddFile(u"\\EFI\\BOOT\\BOOTX64.EFI", DEFAULT_LOADER);
    disk.AddFile(u"\\EFI\\demo\\loader.efi", LOADER);
    return disk;
  }

  static EFI_STATUS Boot(UINT16 number, std::vector<UINT8> path, std::vector<UINT8> optionalData = {}) {
    StoreBoot(number, LoadOption(LOAD_OPTION_ACTIVE, u"Option", host::TerminatedPath(path), optionalData));
    EXPECT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    return BootOptionByNumber(number, nullptr, 0);
  }
};

TEST_F(Launch, StartsTheOptionsImageWithItsOptionalData) {
  Disk(PciNode(2));
  const std::vector<UINT8> arguments = Bytes(u"console=ttyS0");
  EXPECT_EQ(Boot(1, Join(PciNode(2), FileNode(u"\\EFI\\demo\\loader.efi")), arguments), EFI_SUCCESS);
  ASSERT_EQ(host::StartedImages().size(), 1U);
  EXPECT_EQ(host::StartedImages()[0].LoadOptions, arguments);
  EXPECT_FALSE(Exists(u"BootCurrent"));
}

TEST_F(Launch, AnOptionNamingAWholeFileSystemStartsItsDefaultFile) {
  Disk(PciNode(2));
  EXPECT_EQ(Boot(1, PciNode(2)), EFI_SUCCESS);
  ASSERT_EQ(host::StartedImages().size(), 1U);
  EXPECT_EQ(host::StartedImages()[0].FilePath, host::TerminatedPath(FileNode(u"\\EFI\\BOOT\\BOOTX64.EFI")));
}

TEST_F(Launch, AFileThatDoesNotLoadHasNoFallback) {
  Disk(PciNode(2));
  EXPECT_EQ(Boot(1, Join(PciNode(2), FileNode(u"\\EFI\\gone.efi"))), EFI_NOT_FOUND);
  EXPECT_TRUE(host::StartedImages().empty());
}

TEST_F(Launch, AHardDriveShortFormIsExpandedOnlyForItsPartition) {
  host::Volume& disk = Disk(Join(PciNode(4), NodeBytes(Partition(SIGNATURE_TYPE_GUID))));
  ProtocolOn(disk.Handle())->Media->LogicalPartition = true;
  const std::vector<UINT8> loader = FileNode(u"\\EFI\\demo\\loader.efi");
  EXPECT_EQ(Boot(1, Join(NodeBytes(Partition(SIGNATURE_TYPE_MBR)), loader)), EFI_NOT_FOUND);
  EXPECT_EQ(Boot(2, Join(NodeBytes(Partition(SIGNATURE_TYPE_GUID)), loader)), EFI_SUCCESS);
  ASSERT_EQ(host::StartedImages().size(), 1U);
  EXPECT_EQ(host::StartedImages()[0].Device, disk.Handle());
}

TEST_F(Launch, AWholeDiskBootsTheDefaultFileOfAPartitionAndLeavesNoProbeLoaded) {
  host::AddVolume(PciNode(5), {.FileSystem = false});
  Disk(Join(PciNode(5), NodeBytes(Partition(SIGNATURE_TYPE_GUID))));
  const UINTN before = LoadedImageCount();
  EXPECT_EQ(Boot(1, PciNode(5)), EFI_SUCCESS);
  ASSERT_EQ(host::StartedImages().size(), 1U);
  EXPECT_EQ(host::StartedImages()[0].FilePath, host::TerminatedPath(FileNode(u"\\EFI\\BOOT\\BOOTX64.EFI")));
  EXPECT_EQ(LoadedImageCount(), before);
}

TEST_F(Launch, AUsbClassPathFindsTheDefaultFileOnAnyMatchingDevice) {
  host::Volume& stick = Disk(PciNode(7, 1));
  host::AddUsbDisk({.PathNodes = Join(PciNode(0x1D), PciNode(1)), .DeviceClass = 8}, stick);
  const USB_CLASS_DEVICE_PATH anyDevice{HEADER_OF<USB_CLASS_DEVICE_PATH>, 0xFFFF, 0xFFFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(FindRemovableMediaBootFile(host::TerminatedPath(NodeBytes(anyDevice))), stick.Handle());
  const USB_CLASS_DEVICE_PATH otherClass{HEADER_OF<USB_CLASS_DEVICE_PATH>, 0xFFFF, 0xFFFF, 3, 0xFF, 0xFF};
  EXPECT_EQ(FindRemovableMediaBootFile(host::TerminatedPath(NodeBytes(otherClass))), nullptr);
}

TEST_F(Launch, AUsbWwidPathMatchesOnlyTheSerialNumber) {
  host::Volume& stick = Disk(PciNode(7, 1));
  host::AddUsbDisk(
      {.PathNodes = PciNode(0x1D), .VendorId = 0x1234, .ProductId = 0x5678, .SerialNumber = u"A1"}, stick);
  const auto wwid = [](std::u16string_view serial) {
    std::vector<UINT8> node =
        NodeBytes(USB_WWID_DEVICE_PATH{HEADER_OF<USB_WWID_DEVICE_PATH>, 0, 0x1234, 0x5678});
    const auto* bytes = reinterpret_cast<const UINT8*>(serial.data());
    node.insert(node.end(), bytes, bytes + serial.size() * 2);
    node[2] = static_cast<UINT8>(node.size());
    return host::TerminatedPath(node);
  };
  EXPECT_EQ(FindRemovableMediaBootFile(wwid(u"A1")), stick.Handle());
  EXPECT_EQ(FindRemovableMediaBootFile(wwid(u"B2")), nullptr);
  EXPECT_EQ(FindRemovableMediaBootFile(wwid(u"")), nullptr);  // the device has one, the path none
}

}  // namespace
}  // namespace boot_test
