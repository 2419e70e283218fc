#include <gmock/gmock.h>

#include <vector>

#include "fixture.h"
#include "support/device_path.h"
#include "support/protocol.h"

namespace {

using DevicePathTest = SupportTest;
using Bytes = std::vector<UINT8>;

const Bytes End = {0x7F, 0xFF, 4, 0};
const Bytes Pci = {1, 1, 6, 0, 2, 0x1F};                               // PCI(0x1F, 2)
const Bytes Sata = {3, 18, 10, 0, 1, 0, 0xFF, 0xFF, 0, 0};             // SATA(1)
const Bytes Acpi = {2, 1, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0};  // PciRoot(0)

Bytes Join(std::initializer_list<Bytes> pieces) {
  Bytes joined;
  for (const Bytes& piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
  return joined;
}

Bytes Copy(const PoolBuffer& path) { return Bytes(path.begin(), path.end()); }

TEST_F(DevicePathTest, Sizes) {
  EXPECT_EQ(GetDevicePathSize({}), 0u);
  EXPECT_EQ(GetDevicePathSize(End), 4u);
  EXPECT_EQ(GetDevicePathSize(Join({Pci, End})), 10u);
  EXPECT_EQ(GetDevicePathSize(Join({Pci, {0, 0, 4, 0}, End})), 6u);  // a node of type 0 ends the walk
  EXPECT_EQ(GetDevicePathSize(Join({Pci, {1, 1, 0, 0}, End})), 6u);  // so does one of length 0
  EXPECT_EQ(GetValidDevicePathSize(Join({Acpi, Pci, End})), 22u);
  EXPECT_EQ(GetValidDevicePathSize({}), 0u);
}

TEST_F(DevicePathTest, CheckRefusesShortOverlongAndUnterminatedPaths) {
  EXPECT_TRUE(CheckDevicePath(End));
  EXPECT_TRUE(CheckDevicePath(Join({Acpi, Pci, End})));
  EXPECT_FALSE(CheckDevicePath(Join({{1, 1, 2, 0}, End})));        // a node of length 2
  EXPECT_FALSE(CheckDevicePath(Join({Pci, {0x7F, 0xFF, 8, 0}})));  // an end node of 8 bytes
  EXPECT_FALSE(CheckDevicePath(Pci));
  EXPECT_FALSE(CheckDevicePath({}));
  EXPECT_EQ(AsDevicePath(Pci), nullptr);
}

// A path read from a variable may claim more than the variable holds.
TEST_F(DevicePathTest, NoWalkPassesTheEndOfItsBytes) {
  const Bytes stored = Join({Pci, End, Sata});
  const ByteView truncated = ByteView(stored).Clip(0, 8);  // the end node is cut short
  EXPECT_EQ(GetDevicePathSize(truncated), 6u);
  EXPECT_FALSE(CheckDevicePath(truncated));
  const Bytes overlong = {1, 1, 60, 0, 2, 0x1F};
  EXPECT_EQ(GetDevicePathSize(overlong), 0u);
  EXPECT_EQ(FirstNode(overlong), nullptr);
  EXPECT_EQ(Copy(DuplicateDevicePath(truncated)), Join({Pci, End}));
  EXPECT_FALSE(AppendValidDevicePaths(truncated, End));
}

TEST_F(DevicePathTest, AppendJoinsTheNodesUnderOneEndNode) {
  const Bytes tenBytes = Join({Pci, End});
  const Bytes fourteenBytes = Join({Sata, End});
  const PoolBuffer joined = AppendDevicePath(tenBytes, fourteenBytes);
  EXPECT_EQ(joined.size(), 20u);
  EXPECT_EQ(Copy(joined), Join({Pci, Sata, End}));
  EXPECT_EQ(Copy(AppendDevicePath({}, fourteenBytes)), fourteenBytes);
  EXPECT_EQ(Copy(AppendDevicePath(tenBytes, {})), tenBytes);
  EXPECT_EQ(Copy(AppendDevicePath({}, {})), End);
  EXPECT_EQ(Copy(AppendValidDevicePaths(tenBytes, fourteenBytes)), Join({Pci, Sata, End}));
  EXPECT_EQ(Copy(AppendDeviceNode(tenBytes, *ByteView(Sata).As<EFI_DEVICE_PATH>())), Join({Pci, Sata, End}));
  EXPECT_EQ(Copy(AppendDeviceNode({}, *ByteView(Sata).As<EFI_DEVICE_PATH>())), Join({Sata, End}));

  host::FailAllocation(1);
  EXPECT_FALSE(AppendDevicePath(tenBytes, fourteenBytes));
}

TEST_F(DevicePathTest, FileAndFirmwareFilePaths) {
  const PoolBuffer file = BuildFileDevicePath(nullptr, u"\\EFI\\BOOT\\BOOTX64.EFI");
  ASSERT_EQ(file.size(), 48u + 4u);
  const EFI_DEVICE_PATH* node = FirstNode(file);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->Is(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP));
  EXPECT_EQ(node->Length, 48);
  EXPECT_EQ(StringFromBytes(ByteView(file).Clip(4, 44)), StringView(u"\\EFI\\BOOT\\BOOTX64.EFI"));
  EXPECT_TRUE(CheckDevicePath(file));

  // On a device, the device's own path comes first.
  const Bytes devicePath = Join({Acpi, Pci, End});
  EFI_HANDLE device = nullptr;
  ASSERT_EQ(ProgramBootServices->InstallProtocolInterface(
                &device, &EFI_DEVICE_PATH::Guid, EFI_NATIVE_INTERFACE, const_cast<UINT8*>(devicePath.data())),
            EFI_SUCCESS);
  EXPECT_EQ(GetHandleDevicePath(device), ByteView(devicePath));
  const PoolBuffer onDevice = BuildFileDevicePath(device, u"a");
  EXPECT_EQ(Copy(onDevice), Join({Acpi, Pci, {4, 4, 8, 0, 'a', 0, 0, 0}, End}));

  constexpr EFI_GUID File = "00112233-4455-6677-8899-AABBCCDDEEFF"_guid;
  const PoolBuffer firmwareFile = BuildFirmwareFilePath(device, File);
  const auto* fileNode = FindNode<FIRMWARE_FILE_DEVICE_PATH>(firmwareFile);
  ASSERT_NE(fileNode, nullptr);
  EXPECT_EQ(fileNode->Guid, File);
  EXPECT_EQ(LastNode(firmwareFile), &fileNode->Header);
  EXPECT_EQ(GetHandleDevicePath(nullptr), ByteView());
}

}  // namespace
