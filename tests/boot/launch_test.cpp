#include "boot/launch.h"

#include "boot/load_options.h"
#include "fixture.h"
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
  return {HEADER_OF<HARDDRIVE_DEVICE_PATH>, 1, 2048, 4096, "8E6C2F4A-19B3-4D70-A5E2-3C9F1B7D6A08"_guid,
          MBR_TYPE_GPT, signatureType};
}

EFI_BLOCK_IO_PROTOCOL* ProtocolOn(EFI_HANDLE handle) {
  void* interface = nullptr;
  host::BootServices()->HandleProtocol(handle, &EFI_BLOCK_IO_PROTOCOL::Guid, &interface);
  return static_cast<EFI_BLOCK_IO_PROTOCOL*>(interface);
}

UINTN LoadedImageCount() {
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  host::BootServices()->LocateHandleBuffer(ByProtocol, &EFI_LOADED_IMAGE_PROTOCOL::Guid, nullptr, &count, &handles);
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

TEST_F(Launch, AnImageRefusedByTheSecurityCheckIsUnloaded) {
  const std::vector<UINT8> unsigned_ = {'M', 'Z', 'u', 'n', 's', 'i', 'g', 'n', 'e', 'd'};
  host::RegisterImage(unsigned_, [](EFI_HANDLE, EFI_SYSTEM_TABLE*) { return EFI_SUCCESS; },
                      {.Verdict = EFI_SECURITY_VIOLATION});
  host::Volume& disk = host::AddVolume(PciNode(2));
  disk.AddFile(u"\\unsigned.efi", unsigned_);
  const UINTN before = LoadedImageCount();
  host::WhenIdleUntil([] {
    host::TypeText(u"\n");
    return true;
  });
  EXPECT_TRUE(EFI_ERROR(Boot(1, Join(PciNode(2), FileNode(u"\\unsigned.efi")))));
  EXPECT_TRUE(host::StartedImages().empty());
  EXPECT_EQ(LoadedImageCount(), before);
}

}  // namespace
}  // namespace boot_test
