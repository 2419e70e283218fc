// The driver's firmware volume, carried inside board.efi as read-only data.
#include "board/board.h"

// The build names the file in FOYER_VOLUME_FILE, as a string literal.
asm(".section .rdata,\"dr\"\n"
    ".balign 16\n"
    "DriverVolumeStart:\n"
    ".incbin \"" FOYER_VOLUME_FILE
    "\"\n"
    "DriverVolumeEnd:\n"
    ".text\n");

extern "C" const UINT8 DriverVolumeStart[];
extern "C" const UINT8 DriverVolumeEnd[];

std::span<const UINT8> DriverVolume() { return {DriverVolumeStart, DriverVolumeEnd}; }
