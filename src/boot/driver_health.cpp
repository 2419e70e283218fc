#include "boot/driver_health.h"

#include "support/protocol.h"
#include "uefi/hii.h"
#include "uefi/services.h"

namespace {

constexpr UINT32 MANAGING_OPEN = EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER;

// Calls visit(entry) for every open of every protocol on the handle by a driver or a child controller,
// until visit returns true. Nothing when the handle's protocols cannot be listed.
template <class Visit>
std::optional<bool> AnyManagingOpen(EFI_HANDLE handle, Visit visit) {
  EFI_GUID** protocols = nullptr;
  UINTN protocolCount = 0;
  if (EFI_ERROR(ProgramBootServices->ProtocolsPerHandle(handle, &protocols, &protocolCount)))
    return std::nullopt;
  const auto guids = PoolArray<EFI_GUID*>::Adopt(protocols, protocolCount);
  for (const EFI_GUID* protocol : guids) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* entries = nullptr;
    UINTN count = 0;
    if (EFI_ERROR(ProgramBootServices->OpenProtocolInformation(handle, protocol, &entries, &count))) continue;
    const auto opens = PoolArray<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY>::Adopt(entries, count);
    for (const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY& entry : opens)
      if ((entry.Attributes & MANAGING_OPEN) != 0 && visit(entry)) return true;
  }
  return false;
}

// The agents already on the way down. Open-protocol records can form a cycle (a driver that opens
// protocols of its own child), and the walk must end there.
struct VISITED_AGENTS {
  PoolArray<EFI_HANDLE> Handles;
};

bool IsManagedBelow(EFI_HANDLE agent, EFI_HANDLE device, VISITED_AGENTS& visited) {
  if (visited.Handles.Contains(agent) || EFI_ERROR(visited.Handles.Append(agent))) return false;
  const auto found = AnyManagingOpen(agent, [&](const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY& entry) {
    return entry.AgentHandle == device || entry.ControllerHandle == device ||
           IsManagedBelow(entry.AgentHandle, device, visited);
  });
  return found.value_or(false);
}

}  // namespace

bool IsManagedBelow(EFI_HANDLE agent, EFI_HANDLE device) {
  VISITED_AGENTS visited;
  return IsManagedBelow(agent, device, visited);
}

EFI_HANDLE FindHealthDriverOf(EFI_HANDLE device) {
  for (EFI_HANDLE driver : HandlesWith<EFI_DRIVER_HEALTH_PROTOCOL>()) {
    const auto found = AnyManagingOpen(driver, [&](const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY& entry) {
      return entry.AgentHandle == device || entry.ControllerHandle == device ||
             IsManagedBelow(entry.AgentHandle, device);
    });
    if (!found) return nullptr;
    if (*found) return driver;
  }
  return nullptr;
}

EFI_STATUS RepairBootDeviceHealth(ByteView path) {
  const EFI_DEVICE_PATH* remaining = AsDevicePath(path);
  if (!remaining) return EFI_INVALID_PARAMETER;
  EFI_HANDLE device = nullptr;
  TRY(ProgramBootServices->LocateDevicePath(&EFI_DEVICE_PATH::Guid, &remaining, &device));
  const EFI_HANDLE driver = FindHealthDriverOf(device);
  if (!driver) return EFI_UNSUPPORTED;

  void* interface = nullptr;
  TRY(ProgramBootServices->HandleProtocol(driver, &EFI_DRIVER_HEALTH_PROTOCOL::Guid, &interface));
  auto* health = static_cast<EFI_DRIVER_HEALTH_PROTOCOL*>(interface);
  EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
  TRY(health->GetHealthStatus(health, device, nullptr, &status, nullptr, nullptr));
  // A repair may show forms, which needs a browser.
  if (!Locate<EFI_FORM_BROWSER2_PROTOCOL>()) return EFI_NOT_FOUND;
  if (status == EfiDriverHealthStatusRepairRequired &&
      EFI_ERROR(health->Repair(health, device, nullptr, nullptr))) {
    return EFI_UNSUPPORTED;
  }
  if (!EFI_ERROR(health->GetHealthStatus(health, device, nullptr, &status, nullptr, nullptr)) &&
      status == EfiDriverHealthStatusHealthy) {
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}
