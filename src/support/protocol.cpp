#include "support/protocol.h"

namespace {

PoolArray<EFI_HANDLE> LocateHandles(EFI_LOCATE_SEARCH_TYPE search, const EFI_GUID* protocol) {
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  if (EFI_ERROR(ProgramBootServices->LocateHandleBuffer(search, protocol, nullptr, &count, &handles)))
    return {};
  return PoolArray<EFI_HANDLE>::Adopt(handles, count);
}

}  // namespace

PoolArray<EFI_HANDLE> HandlesWith(const EFI_GUID& protocol) { return LocateHandles(ByProtocol, &protocol); }

PoolArray<EFI_HANDLE> EveryHandle() { return LocateHandles(AllHandles, nullptr); }

EFI_HANDLE NextNotifiedHandle(void* registration) {
  EFI_HANDLE handle = nullptr;
  UINTN size = sizeof(handle);
  const EFI_STATUS status =
      ProgramBootServices->LocateHandle(ByRegisterNotify, nullptr, registration, &size, &handle);
  return EFI_ERROR(status) ? nullptr : handle;
}

void NotifyProtocolListeners(const EFI_GUID& signal) {
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(
          ProgramBootServices->InstallProtocolInterface(&handle, &signal, EFI_NATIVE_INTERFACE, nullptr))) {
    return;
  }
  ProgramBootServices->UninstallProtocolInterface(handle, &signal, nullptr);
}
