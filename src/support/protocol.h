// Typed protocol lookup. A protocol is a struct with a static Guid.
#pragma once

#include "support/pool.h"
#include "support/system.h"

// Any instance of the protocol, or null.
template <class Protocol>
Protocol* Locate() {
  void* interface = nullptr;
  const EFI_STATUS status = ProgramBootServices->LocateProtocol(&Protocol::Guid, nullptr, &interface);
  return EFI_ERROR(status) ? nullptr : static_cast<Protocol*>(interface);
}

// The handle's instance of the protocol, or null.
template <class Protocol>
Protocol* ProtocolOn(EFI_HANDLE handle) {
  void* interface = nullptr;
  const EFI_STATUS status = ProgramBootServices->HandleProtocol(handle, &Protocol::Guid, &interface);
  return EFI_ERROR(status) ? nullptr : static_cast<Protocol*>(interface);
}

// All three are empty on failure.
PoolArray<EFI_HANDLE> HandlesWith(const EFI_GUID& protocol);
PoolArray<EFI_HANDLE> EveryHandle();

template <class Protocol>
PoolArray<EFI_HANDLE> HandlesWith() {
  return HandlesWith(Protocol::Guid);
}

// The next handle that a RegisterProtocolNotify registration has to report, or null.
EFI_HANDLE NextNotifiedHandle(void* registration);

// Installs on the handle, or on a new one when the handle is null.
template <class Protocol>
EFI_STATUS InstallProtocol(EFI_HANDLE& handle, Protocol& interface) {
  return ProgramBootServices->InstallProtocolInterface(&handle, &Protocol::Guid, EFI_NATIVE_INTERFACE,
                                                       &interface);
}

template <class Protocol>
EFI_STATUS InstallProtocol(Protocol& interface) {
  EFI_HANDLE handle = nullptr;
  return InstallProtocol(handle, interface);
}

template <class Protocol>
EFI_STATUS UninstallProtocol(EFI_HANDLE handle, Protocol& interface) {
  return ProgramBootServices->UninstallProtocolInterface(handle, &Protocol::Guid, &interface);
}

// Tells other drivers about a moment of the run: an empty protocol is installed and at once removed.
void NotifyProtocolListeners(const EFI_GUID& signal);
