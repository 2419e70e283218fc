// Lets a board answer the driver's direct hardware accesses, where the machine has no such hardware or
// has it elsewhere. Without this protocol the driver uses the processor's own instructions.
#pragma once

#include "uefi/base.h"

struct BOARD_IO_PROTOCOL {
  static constexpr EFI_GUID Guid = "5D0C7B1E-6F43-4A8E-9B27-C3E1A04F72D6"_guid;

  // Widths are in bytes: 1, 2 or 4.
  UINT32 (*ReadPort)(BOARD_IO_PROTOCOL* self, UINT16 port, UINTN width);
  void (*WritePort)(BOARD_IO_PROTOCOL* self, UINT16 port, UINTN width, UINT32 value);

  // Physical addresses: memory-mapped registers and flash, and the first megabyte.
  void (*ReadMemory)(BOARD_IO_PROTOCOL* self, EFI_PHYSICAL_ADDRESS address, UINTN size, void* buffer);
  void (*WriteMemory)(BOARD_IO_PROTOCOL* self, EFI_PHYSICAL_ADDRESS address, UINTN size, const void* buffer);

  // The code goes to the SMI command port with the two registers loaded.
  void (*RaiseSmi)(BOARD_IO_PROTOCOL* self, UINT8 code, UINT64 rbx, UINT64 rcx);
};
