// The one file that touches hardware. A board that has installed BOARD_IO_PROTOCOL answers every access
// itself; without one the processor's own instructions are used.
#include "support/hardware.h"

#include "support/protocol.h"
#include "uefi/oem/board_io.h"

namespace {

inline constexpr UINT16 SMI_COMMAND_PORT = 0xB2;
inline constexpr UINT16 POST_CODE_PORT = 0x80;

// Looked for at each access, because a board's protocol lives no longer than boot services.
BOARD_IO_PROTOCOL* Board() { return ProgramBootServices ? Locate<BOARD_IO_PROTOCOL>() : nullptr; }

UINT32 ReadPort(UINT16 port, UINTN width) {
  if (auto* board = Board()) return board->ReadPort(board, port, width);
  return native::ReadPort(port, width);
}

void WritePort(UINT16 port, UINTN width, UINT32 value) {
  if (auto* board = Board()) return board->WritePort(board, port, width, value);
  native::WritePort(port, width, value);
}

}  // namespace

UINT8 ReadPort8(UINT16 port) { return static_cast<UINT8>(ReadPort(port, 1)); }
UINT16 ReadPort16(UINT16 port) { return static_cast<UINT16>(ReadPort(port, 2)); }
void WritePort8(UINT16 port, UINT8 value) { WritePort(port, 1, value); }
void WritePort16(UINT16 port, UINT16 value) { WritePort(port, 2, value); }
void WritePort32(UINT16 port, UINT32 value) { WritePort(port, 4, value); }

void ReadPhysical(EFI_PHYSICAL_ADDRESS address, MutableBytes buffer) {
  if (auto* board = Board()) return board->ReadMemory(board, address, buffer.size(), buffer.data());
  native::ReadMemory(address, buffer.size(), buffer.data());
}

void WritePhysical(EFI_PHYSICAL_ADDRESS address, ByteView bytes) {
  if (auto* board = Board()) return board->WriteMemory(board, address, bytes.size(), bytes.data());
  native::WriteMemory(address, bytes.size(), bytes.data());
}

UINT32 ReadPciConfig32(PCI_ADDRESS function, UINT16 offset) {
  const EFI_PHYSICAL_ADDRESS address = PCI_CONFIG_WINDOW | UINT64{function.Bus} << 20 |
                                       UINT64{function.Device & 0x1Fu} << 15 |
                                       UINT64{function.Function & 0x07u} << 12 | (offset & 0xFFCu);
  return ReadPhysicalAs<UINT32>(address);
}

void RaiseSoftwareSmi(UINT8 code, UINT64 rbx, UINT64 rcx) {
  if (auto* board = Board()) return board->RaiseSmi(board, code, rbx, rcx);
  native::RaiseSmi(code, rbx, rcx);
}

UINT8 ReadCmos(CMOS_REGISTER where) {
  WritePort8(where.Bank, where.Index);
  return ReadPort8(static_cast<UINT16>(where.Bank + 1));
}

void WriteCmos(CMOS_REGISTER where, UINT8 value) {
  WritePort8(where.Bank, where.Index);
  WritePort8(static_cast<UINT16>(where.Bank + 1), value);
}

void WritePostCode(UINT8 code) { WritePort8(POST_CODE_PORT, code); }

UINT64 ReadTimeStampCounter() {
  UINT32 low = 0;
  UINT32 high = 0;
  asm volatile("rdtsc" : "=a"(low), "=d"(high));
  return UINT64{high} << 32 | low;
}

void WaitForever() {
  // While boot services last, waiting through them lets the firmware's timers run (and a test see the wait).
  for (;;) {
    if (ProgramBootServices) {
      ProgramBootServices->Stall(1000);
    } else {
      asm volatile("pause");
    }
  }
}

namespace native {

UINT32 ReadPort(UINT16 port, UINTN width) {
  UINT32 value = 0;
  switch (width) {
    case 1: {
      UINT8 byte = 0;
      asm volatile("inb %1, %0" : "=a"(byte) : "Nd"(port));
      value = byte;
      break;
    }
    case 2: {
      UINT16 word = 0;
      asm volatile("inw %1, %0" : "=a"(word) : "Nd"(port));
      value = word;
      break;
    }
    default: asm volatile("inl %1, %0" : "=a"(value) : "Nd"(port)); break;
  }
  return value;
}

void WritePort(UINT16 port, UINTN width, UINT32 value) {
  switch (width) {
    case 1: asm volatile("outb %0, %1" : : "a"(static_cast<UINT8>(value)), "Nd"(port)); break;
    case 2: asm volatile("outw %0, %1" : : "a"(static_cast<UINT16>(value)), "Nd"(port)); break;
    default: asm volatile("outl %0, %1" : : "a"(value), "Nd"(port)); break;
  }
}

namespace {

// One access of the register's own width; the caller's buffer may lie at any address.
template <class T>
void ReadRegister(EFI_PHYSICAL_ADDRESS address, void* buffer) {
  const T value = *reinterpret_cast<volatile const T*>(address);
  __builtin_memcpy(buffer, &value, sizeof(T));
}

template <class T>
void WriteRegister(EFI_PHYSICAL_ADDRESS address, const void* buffer) {
  T value;
  __builtin_memcpy(&value, buffer, sizeof(T));
  *reinterpret_cast<volatile T*>(address) = value;
}

}  // namespace

void ReadMemory(EFI_PHYSICAL_ADDRESS address, UINTN size, void* buffer) {
  switch (size) {
    case 2: return ReadRegister<UINT16>(address, buffer);
    case 4: return ReadRegister<UINT32>(address, buffer);
    case 8: return ReadRegister<UINT64>(address, buffer);
  }
  const auto* from = reinterpret_cast<volatile const UINT8*>(address);
  auto* to = static_cast<UINT8*>(buffer);
  for (UINTN at = 0; at < size; ++at) to[at] = from[at];
}

void WriteMemory(EFI_PHYSICAL_ADDRESS address, UINTN size, const void* buffer) {
  switch (size) {
    case 2: return WriteRegister<UINT16>(address, buffer);
    case 4: return WriteRegister<UINT32>(address, buffer);
    case 8: return WriteRegister<UINT64>(address, buffer);
  }
  auto* to = reinterpret_cast<volatile UINT8*>(address);
  const auto* from = static_cast<const UINT8*>(buffer);
  for (UINTN at = 0; at < size; ++at) to[at] = from[at];
}

void RaiseSmi(UINT8 code, UINT64 rbx, UINT64 rcx) {
  asm volatile("outb %b0, %w1" : : "a"(code), "d"(SMI_COMMAND_PORT), "b"(rbx), "c"(rcx) : "memory");
}

}  // namespace native
