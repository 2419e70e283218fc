// The board's hardware accesses: every one goes to the processor's own instructions, except the upper
// CMOS bank (index 0x72, data 0x73), which this machine lacks. Its 256 bytes are kept in a
// non-volatile variable instead, so that they survive a reset as a real bank does.
#include <array>

#include "board/board.h"
#include "support/hardware.h"
#include "support/protocol.h"
#include "support/variable.h"
#include "uefi/oem/board_io.h"

namespace {

constexpr UINT16 UPPER_CMOS_INDEX = 0x72;
constexpr UINT16 UPPER_CMOS_DATA = 0x73;

// Boot-service access only: the operating system reaches the bank through no one.
constexpr VARIABLE_ID UPPER_CMOS_VARIABLE{u"UpperCmos", "A3C5E0D2-7B14-4F9A-8E36-1D2F4B6C8A90"_guid};

struct UPPER_CMOS {
  std::array<UINT8, 256> Bytes{};
  UINT8 Index = 0;
};
constinit UPPER_CMOS UpperCmos{};

bool IsUpperCmos(UINT16 port) { return port == UPPER_CMOS_INDEX || port == UPPER_CMOS_DATA; }

// Whether any byte of the access falls on the upper bank's ports; such an access goes byte by byte.
bool TouchesUpperCmos(UINT16 port, UINTN width) {
  for (UINTN i = 0; i < width; ++i)
    if (IsUpperCmos(static_cast<UINT16>(port + i))) return true;
  return false;
}

UINT8 ReadUpperCmos(UINT16 port) {
  return port == UPPER_CMOS_INDEX ? UpperCmos.Index : UpperCmos.Bytes[UpperCmos.Index];
}

void WriteUpperCmos(UINT16 port, UINT8 value) {
  if (port == UPPER_CMOS_INDEX) {
    UpperCmos.Index = value;
    return;
  }
  UINT8& cell = UpperCmos.Bytes[UpperCmos.Index];
  if (cell == value) return;
  cell = value;
  WriteVariable(UPPER_CMOS_VARIABLE, VARIABLE_NV_BS, UpperCmos.Bytes);
}

UINT32 ReadPort(BOARD_IO_PROTOCOL*, UINT16 port, UINTN width) {
  if (!TouchesUpperCmos(port, width)) return native::ReadPort(port, width);
  UINT32 value = 0;
  for (UINTN i = 0; i < width; ++i) {
    const auto each = static_cast<UINT16>(port + i);
    const UINT32 byte = IsUpperCmos(each) ? ReadUpperCmos(each) : native::ReadPort(each, 1) & 0xFF;
    value |= byte << (8 * i);
  }
  return value;
}

void WritePort(BOARD_IO_PROTOCOL*, UINT16 port, UINTN width, UINT32 value) {
  if (!TouchesUpperCmos(port, width)) return native::WritePort(port, width, value);
  for (UINTN i = 0; i < width; ++i) {
    const auto each = static_cast<UINT16>(port + i);
    const auto byte = static_cast<UINT8>(value >> (8 * i));
    if (IsUpperCmos(each))
      WriteUpperCmos(each, byte);
    else
      native::WritePort(each, 1, byte);
  }
}

void ReadMemory(BOARD_IO_PROTOCOL*, EFI_PHYSICAL_ADDRESS address, UINTN size, void* buffer) {
  native::ReadMemory(address, size, buffer);
}

void WriteMemory(BOARD_IO_PROTOCOL*, EFI_PHYSICAL_ADDRESS address, UINTN size, const void* buffer) {
  native::WriteMemory(address, size, buffer);
}

void RaiseSmi(BOARD_IO_PROTOCOL*, UINT8 code, UINT64 rbx, UINT64 rcx) { native::RaiseSmi(code, rbx, rcx); }

constinit BOARD_IO_PROTOCOL BoardIo{ReadPort, WritePort, ReadMemory, WriteMemory, RaiseSmi};

}  // namespace

// A bank that was never written, or whose variable is not whole, reads as zeros.
EFI_STATUS InstallBoardIo() {
  const PoolBuffer saved = ReadVariable(UPPER_CMOS_VARIABLE);
  if (saved.size() == UpperCmos.Bytes.size()) std::copy(saved.begin(), saved.end(), UpperCmos.Bytes.begin());
  return InstallProtocol(BoardIo);
}
