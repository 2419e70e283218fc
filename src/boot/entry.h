// The driver's start and the teardown of a setup run.
#pragma once

#include "support/system.h"
#include "uefi/hii.h"

// The driver's image carries its package list deflated (RFC 1951): the image's HII resource is a package
// list of this GUID package, followed by the stream, and the end package.
struct [[gnu::packed]] DEFLATED_PACKAGE_LIST_HEADER {
  static constexpr EFI_GUID Guid = "0DD01A84-FD21-4EB2-B202-0BC147E62F99"_guid;
  EFI_HII_GUID_PACKAGE_HDR Package;
  UINT32 InflatedLength;  // of the whole list, its header included
};
static_assert(sizeof(DEFLATED_PACKAGE_LIST_HEADER) == 24);

// Every failure of start-up is returned; the console is not up yet, so none is shown.
EFI_STATUS InitializeDriver(EFI_HANDLE image, EFI_SYSTEM_TABLE* system);

// Brings the setup side back to its unbuilt state and returns the status it was given, so that a caller
// can pass its own failure through it.
EFI_STATUS CleanUpBrowser(EFI_STATUS status);

// The handle that carries POST_SERVICES_PROTOCOL and the driver's Form Browser2.
extern constinit EFI_HANDLE PostServicesHandle;

extern "C" EFI_STATUS DriverEntryPoint(EFI_HANDLE image, EFI_SYSTEM_TABLE* system);
