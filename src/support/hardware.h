// Every direct access to hardware. A board can answer all of them through BOARD_IO_PROTOCOL.
#pragma once

#include "support/bytes.h"

UINT8 ReadPort8(UINT16 port);
UINT16 ReadPort16(UINT16 port);
void WritePort8(UINT16 port, UINT8 value);
void WritePort16(UINT16 port, UINT16 value);
void WritePort32(UINT16 port, UINT32 value);

// Physical memory that is not the driver's own: registers, the flash window, the first megabyte.
void ReadPhysical(EFI_PHYSICAL_ADDRESS address, MutableBytes buffer);
void WritePhysical(EFI_PHYSICAL_ADDRESS address, ByteView bytes);

template <class T>
T ReadPhysicalAs(EFI_PHYSICAL_ADDRESS address) {
  T value;
  ReadPhysical(address, MutableBytesOf(value));
  return value;
}

inline constexpr EFI_PHYSICAL_ADDRESS PCI_CONFIG_WINDOW = 0xE0000000;

struct PCI_ADDRESS {
  UINT8 Bus;
  UINT8 Device;
  UINT8 Function;
};

// All ones when no device answers.
UINT32 ReadPciConfig32(PCI_ADDRESS function, UINT16 offset);

// Writes the code to the SMI command port with RBX and RCX loaded.
void RaiseSoftwareSmi(UINT8 code, UINT64 rbx = 0, UINT64 rcx = 0);

// Each bank is named by its index port; the data port is the next one.
enum CMOS_BANK : UINT16 { CMOS_LOWER_BANK = 0x70, CMOS_UPPER_BANK = 0x72 };

struct CMOS_REGISTER {
  CMOS_BANK Bank;
  UINT8 Index;
};

UINT8 ReadCmos(CMOS_REGISTER where);
void WriteCmos(CMOS_REGISTER where, UINT8 value);

void WritePostCode(UINT8 code);

UINT64 ReadTimeStampCounter();

// The end of every path that waits for a reset or for the power to go.
[[noreturn]] void WaitForever();

// The processor's own instructions, for a board that passes an access on to the hardware.
namespace native {
UINT32 ReadPort(UINT16 port, UINTN width);
void WritePort(UINT16 port, UINTN width, UINT32 value);
void ReadMemory(EFI_PHYSICAL_ADDRESS address, UINTN size, void* buffer);
void WriteMemory(EFI_PHYSICAL_ADDRESS address, UINTN size, const void* buffer);
void RaiseSmi(UINT8 code, UINT64 rbx, UINT64 rcx);
}  // namespace native
