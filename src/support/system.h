// The driver's way to the firmware: the system table and the two service tables.
#pragma once

#include "uefi/system_table.h"

extern constinit EFI_HANDLE ProgramImageHandle;
extern constinit EFI_SYSTEM_TABLE* ProgramSystemTable;
extern constinit EFI_BOOT_SERVICES* ProgramBootServices;  // null once boot services have ended
extern constinit EFI_RUNTIME_SERVICES* ProgramRuntimeServices;

// Sets the four globals above. The first caller wins.
void InitializeSupportLibrary(EFI_HANDLE image, EFI_SYSTEM_TABLE* system);

// The first configuration table with this GUID, or null.
void* FindConfigurationTable(const EFI_GUID& guid);

// Either is null while the machine has no such console.
inline EFI_SIMPLE_TEXT_INPUT_PROTOCOL* ConIn() { return ProgramSystemTable->ConIn; }
inline EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut() { return ProgramSystemTable->ConOut; }

// A cold reset. It does not return on working firmware.
void ResetCold();

// Notify function of an exit-boot-services event: from here on the library calls no boot service.
void HandleExitBootServices(EFI_EVENT event, void* chainedNotify);

// Notify function of a virtual-address-change event: converts the pointers that the library keeps.
void HandleVirtualAddressChange(EFI_EVENT event, void* chainedNotify);

// Fillers for hook lists and method tables. Each fits a slot with any parameters.
template <class... Ignored>
void DoNothing(Ignored...) {}

template <class... Ignored>
bool ReturnFalse(Ignored...) {
  return false;
}

template <class... Ignored>
EFI_STATUS ReturnZero(Ignored...) {
  return EFI_SUCCESS;
}

template <class... Ignored>
EFI_STATUS ReturnUnsupported(Ignored...) {
  return EFI_UNSUPPORTED;
}
