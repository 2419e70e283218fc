// The driver's start and the teardown of a setup run.
#pragma once

#include "support/system.h"

// Every failure of start-up is returned; the console is not up yet, so none is shown.
EFI_STATUS InitializeDriver(EFI_HANDLE image, EFI_SYSTEM_TABLE* system);

// Brings the setup side back to its unbuilt state and returns the status it was given, so that a caller
// can pass its own failure through it.
EFI_STATUS CleanUpBrowser(EFI_STATUS status);

// The handle that carries POST_SERVICES_PROTOCOL and the driver's Form Browser2.
extern constinit EFI_HANDLE PostServicesHandle;

extern "C" EFI_STATUS DriverEntryPoint(EFI_HANDLE image, EFI_SYSTEM_TABLE* system);
