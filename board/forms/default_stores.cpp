// The default stores that the build compiles from the board's setup forms, carried inside board.efi as
// read-only data. Only the firmware image has them: the setup-data compiler, which makes them, runs
// without.
#include "board/forms/setup_forms.h"

// The build names the files in FOYER_STANDARD_DEFAULTS_FILE and FOYER_MANUFACTURING_DEFAULTS_FILE.
asm(".section .rdata,\"dr\"\n"
    ".balign 16\n"
    "StandardDefaultsStart:\n"
    ".incbin \"" FOYER_STANDARD_DEFAULTS_FILE
    "\"\n"
    "StandardDefaultsEnd:\n"
    ".balign 16\n"
    "ManufacturingDefaultsStart:\n"
    ".incbin \"" FOYER_MANUFACTURING_DEFAULTS_FILE
    "\"\n"
    "ManufacturingDefaultsEnd:\n"
    ".text\n");

extern "C" const UINT8 StandardDefaultsStart[];
extern "C" const UINT8 StandardDefaultsEnd[];
extern "C" const UINT8 ManufacturingDefaultsStart[];
extern "C" const UINT8 ManufacturingDefaultsEnd[];

DEFAULT_STORE_IMAGES CompiledDefaultStores() {
  return {{StandardDefaultsStart, StandardDefaultsEnd},
          {ManufacturingDefaultsStart, ManufacturingDefaultsEnd}};
}
