#include "support/system.h"

#include <span>

#include "support/hardware.h"

constinit EFI_HANDLE ProgramImageHandle = nullptr;
constinit EFI_SYSTEM_TABLE* ProgramSystemTable = nullptr;
constinit EFI_BOOT_SERVICES* ProgramBootServices = nullptr;
constinit EFI_RUNTIME_SERVICES* ProgramRuntimeServices = nullptr;

void InitializeSupportLibrary(EFI_HANDLE image, EFI_SYSTEM_TABLE* system) {
  if (ProgramSystemTable || !system) return;
  ProgramImageHandle = image;
  ProgramSystemTable = system;
  ProgramBootServices = system->BootServices;
  ProgramRuntimeServices = system->RuntimeServices;
}

void* FindConfigurationTable(const EFI_GUID& guid) {
  if (!ProgramSystemTable || !ProgramSystemTable->ConfigurationTable) return nullptr;
  for (const EFI_CONFIGURATION_TABLE& entry :
       std::span(ProgramSystemTable->ConfigurationTable, ProgramSystemTable->NumberOfTableEntries)) {
    if (entry.VendorGuid == guid) return entry.VendorTable;
  }
  return nullptr;
}

void ResetCold() {
  ProgramRuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  WaitForever();
}
