#include <gtest/gtest.h>

#include <vector>

#include "fixture.h"
#include "support/hardware.h"
#include "support/protocol.h"
#include "uefi/oem/board_io.h"

namespace {

using HardwareTest = SupportTest;

// A board that keeps a log of what reached it, and answers every port with its number's low byte.
struct ACCESS {
  char Kind;
  UINT64 Where;
  UINT64 Value;
  bool operator==(const ACCESS&) const = default;
};
std::vector<ACCESS> Log;

UINT32 ReadPort(BOARD_IO_PROTOCOL*, UINT16 port, UINTN width) {
  Log.push_back({'r', port, width});
  return port & 0xFF;
}
void WritePort(BOARD_IO_PROTOCOL*, UINT16 port, UINTN, UINT32 value) { Log.push_back({'w', port, value}); }
void ReadMemory(BOARD_IO_PROTOCOL*, EFI_PHYSICAL_ADDRESS address, UINTN size, void* buffer) {
  Log.push_back({'m', address, size});
  std::fill_n(static_cast<UINT8*>(buffer), size, 0xAB);
}
void WriteMemory(BOARD_IO_PROTOCOL*, EFI_PHYSICAL_ADDRESS address, UINTN size, const void*) {
  Log.push_back({'M', address, size});
}
void RaiseSmi(BOARD_IO_PROTOCOL*, UINT8 code, UINT64 rbx, UINT64 rcx) {
  Log.push_back({'s', code, rbx + rcx});
}

BOARD_IO_PROTOCOL Board{ReadPort, WritePort, ReadMemory, WriteMemory, RaiseSmi};

TEST_F(HardwareTest, EveryAccessGoesToTheBoard) {
  Log.clear();
  host::RemoveFirmwareProtocol(BOARD_IO_PROTOCOL::Guid);
  host::Install(BOARD_IO_PROTOCOL::Guid, &Board);
  EXPECT_EQ(ReadCmos({CMOS_UPPER_BANK, 0x45}), 0x73);
  WriteCmos({CMOS_LOWER_BANK, 0x0E}, 0x5A);
  WritePostCode(0xC0);
  RaiseSoftwareSmi(0x0D, 1, 2);
  EXPECT_EQ(ReadPciConfig32({0, 0x1F, 3}, 0x42), 0xABABABABu);
  WritePhysical(0xFED00000, BytesOf(UINT32{1}));
  const std::vector<ACCESS> expected = {
      {'w', 0x72, 0x45},
      {'r', 0x73, 1},
      {'w', 0x70, 0x0E},
      {'w', 0x71, 0x5A},
      {'w', 0x80, 0xC0},
      {'s', 0x0D, 3},
      {'m', PCI_CONFIG_WINDOW | 0x1F << 15 | 3 << 12 | 0x40, 4},
      {'M', 0xFED00000, 4},
  };
  EXPECT_EQ(Log, expected);
}

}  // namespace
