#include "support/event.h"
#include "support/protocol.h"
#include "uefi/services.h"

namespace {

constinit EFI_STATUS_CODE_PROTOCOL* StatusCodeProtocol = nullptr;
constinit bool BootServicesEnded = false;

// How many modules follow each transition; the last one to see it changes the library's pointers.
constinit UINTN ExitBootServicesRegistrations = 0;
constinit UINTN AddressChangeRegistrations = 0;

void CallChained(EFI_EVENT event, void* chainedNotify) {
  if (chainedNotify) reinterpret_cast<EFI_EVENT_NOTIFY>(chainedNotify)(event, nullptr);
}

template <class T>
void Convert(T*& pointer) {
  if (!pointer) return;
  void* address = pointer;
  ProgramRuntimeServices->ConvertPointer(0, &address);
  pointer = static_cast<T*>(address);
}

}  // namespace

EFI_STATUS LocateStatusCodeProtocol() {
  if (BootServicesEnded || !ProgramBootServices) return EFI_UNSUPPORTED;
  if (!StatusCodeProtocol) StatusCodeProtocol = Locate<EFI_STATUS_CODE_PROTOCOL>();
  return StatusCodeProtocol ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS SendStatusCode(STATUS_CODE_TYPE type, UINT32 value) {
  TRY(LocateStatusCodeProtocol());
  return StatusCodeProtocol->ReportStatusCode(type, value, 0, nullptr, nullptr);
}

void HandleExitBootServices(EFI_EVENT event, void* chainedNotify) {
  BootServicesEnded = true;
  CallChained(event, chainedNotify);
  if (ExitBootServicesRegistrations != 0 && --ExitBootServicesRegistrations == 0)
    ProgramBootServices = nullptr;
}

void HandleVirtualAddressChange(EFI_EVENT event, void* chainedNotify) {
  CallChained(event, chainedNotify);
  if (AddressChangeRegistrations == 0 || --AddressChangeRegistrations != 0) return;
  Convert(StatusCodeProtocol);
  Convert(ProgramSystemTable);
  Convert(ProgramRuntimeServices);
}

EFI_STATUS FollowRuntimeTransitions(Event& exitBootServices, Event& addressChange, EFI_EVENT_NOTIFY convert) {
  LocateStatusCodeProtocol();
  TRY(ProgramBootServices->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, HandleExitBootServices,
                                       nullptr, exitBootServices.Receive()));
  const EFI_STATUS status = ProgramBootServices->CreateEvent(
      EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE, TPL_CALLBACK, HandleVirtualAddressChange,
      reinterpret_cast<void*>(convert), addressChange.Receive());
  if (EFI_ERROR(status)) {
    exitBootServices.Close();
    return status;
  }
  ++ExitBootServicesRegistrations;
  ++AddressChangeRegistrations;
  return EFI_SUCCESS;
}
