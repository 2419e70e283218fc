// The variable store. Non-volatile variables survive a reset; a test can make writes fail.
#include <algorithm>

#include "host/firmware.h"
#include "host/internal.h"

namespace host {
namespace {

constexpr UINT32 HARDWARE_ERROR_RECORD = 0x08;
constexpr UINT32 AUTHENTICATED_WRITE_ACCESS = 0x10;
constexpr UINT32 APPEND_WRITE = 0x40;
constexpr UINT32 KNOWN_ATTRIBUTES = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                    EFI_VARIABLE_RUNTIME_ACCESS | HARDWARE_ERROR_RECORD |
                                    AUTHENTICATED_WRITE_ACCESS |
                                    EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS | APPEND_WRITE;

struct Refusal {
  std::u16string Name;
  EFI_GUID Guid;
  EFI_STATUS Status;
};

std::vector<StoredVariable> store;  // in the order of creation, which GetNextVariableName follows
std::vector<StoredVariable> writes;
std::vector<Refusal> refusals;
std::optional<UINTN> writesLeft;
EFI_STATUS failedWriteStatus = EFI_DEVICE_ERROR;

bool Visible(const StoredVariable& variable) {
  return !detail::BootServicesEnded || (variable.Attributes & EFI_VARIABLE_RUNTIME_ACCESS);
}

std::vector<StoredVariable>::iterator Find(std::u16string_view name, const EFI_GUID& guid) {
  return std::find_if(store.begin(), store.end(), [&](const StoredVariable& v) {
    return v.Name == name && v.Guid == guid && Visible(v);
  });
}

EFI_STATUS GetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size,
                       void* data) {
  detail::RequireTplAtMost(TPL_CALLBACK, "GetVariable");
  if (!name || !guid || !size) return EFI_INVALID_PARAMETER;
  const auto variable = Find(name, *guid);
  if (variable == store.end()) return EFI_NOT_FOUND;
  if (attributes) *attributes = variable->Attributes;
  if (*size < variable->Data.size()) {
    *size = variable->Data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!data && !variable->Data.empty()) return EFI_INVALID_PARAMETER;
  std::copy(variable->Data.begin(), variable->Data.end(), static_cast<UINT8*>(data));
  *size = variable->Data.size();
  return EFI_SUCCESS;
}

EFI_STATUS GetNextVariableName(UINTN* nameSize, CHAR16* name, EFI_GUID* guid) {
  detail::RequireTplAtMost(TPL_CALLBACK, "GetNextVariableName");
  if (!nameSize || !name || !guid) return EFI_INVALID_PARAMETER;
  const std::u16string_view given(name, std::find(name, name + *nameSize / 2, u'\0') - name);
  if (given.size() == *nameSize / 2) return EFI_INVALID_PARAMETER;  // not terminated inside its buffer
  auto next = store.begin();
  if (!given.empty()) {
    const auto current = Find(given, *guid);
    if (current == store.end()) return EFI_INVALID_PARAMETER;
    next = current + 1;
  }
  next = std::find_if(next, store.end(), Visible);
  if (next == store.end()) return EFI_NOT_FOUND;
  const UINTN needed = (next->Name.size() + 1) * sizeof(CHAR16);
  if (*nameSize < needed) {
    *nameSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::copy(next->Name.c_str(), next->Name.c_str() + next->Name.size() + 1, name);
  *guid = next->Guid;
  *nameSize = needed;
  return EFI_SUCCESS;
}

EFI_STATUS SetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes, UINTN size,
                       const void* data) {
  detail::RequireTplAtMost(TPL_CALLBACK, "SetVariable");
  if (!name || !*name || !guid || (size != 0 && !data)) return EFI_INVALID_PARAMETER;
  if ((attributes & ~KNOWN_ATTRIBUTES) != 0) return EFI_INVALID_PARAMETER;
  if ((attributes & EFI_VARIABLE_RUNTIME_ACCESS) && !(attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS)) {
    return EFI_INVALID_PARAMETER;
  }
  if (attributes & AUTHENTICATED_WRITE_ACCESS) return EFI_UNSUPPORTED;
  if (detail::BootServicesEnded && attributes != 0 && !(attributes & EFI_VARIABLE_RUNTIME_ACCESS)) {
    return EFI_INVALID_PARAMETER;
  }
  const std::u16string_view key(name);
  for (const Refusal& refusal : refusals) {
    if (refusal.Name == key && refusal.Guid == *guid) return refusal.Status;
  }
  if (writesLeft && *writesLeft == 0) return failedWriteStatus;

  const auto* bytes = static_cast<const UINT8*>(data);
  const bool append = attributes & APPEND_WRITE;
  const UINT32 kept = attributes & ~APPEND_WRITE;
  auto variable = Find(key, *guid);
  if (kept == 0 || (size == 0 && !append)) {
    if (variable == store.end()) return EFI_NOT_FOUND;
    store.erase(variable);
    writes.push_back({std::u16string(key), *guid, attributes, {}});
  } else {
    if (variable != store.end() && variable->Attributes != kept) return EFI_INVALID_PARAMETER;
    if (variable == store.end()) {
      store.push_back({std::u16string(key), *guid, kept, {}});
      variable = store.end() - 1;
    }
    if (!append) variable->Data.clear();
    variable->Data.insert(variable->Data.end(), bytes, bytes + size);
    writes.push_back({std::u16string(key), *guid, attributes, {bytes, bytes + size}});
  }
  if (writesLeft) --*writesLeft;
  return EFI_SUCCESS;
}

}  // namespace

std::optional<StoredVariable> FindVariable(std::u16string_view name, const EFI_GUID& guid) {
  const auto variable = std::find_if(
      store.begin(), store.end(), [&](const StoredVariable& v) { return v.Name == name && v.Guid == guid; });
  if (variable == store.end()) return std::nullopt;
  return *variable;
}

void PutVariable(std::u16string_view name, const EFI_GUID& guid, UINT32 attributes,
                 std::span<const UINT8> data) {
  std::erase_if(store, [&](const StoredVariable& v) { return v.Name == name && v.Guid == guid; });
  if (!data.empty()) store.push_back({std::u16string(name), guid, attributes, {data.begin(), data.end()}});
}

std::vector<StoredVariable> AllVariables() { return store; }
const std::vector<StoredVariable>& VariableWrites() { return writes; }

void RefuseVariable(std::u16string_view name, const EFI_GUID& guid, EFI_STATUS status) {
  refusals.push_back({std::u16string(name), guid, status});
}

void MakeVariableReadOnly(std::u16string_view name, const EFI_GUID& guid) {
  RefuseVariable(name, guid, EFI_WRITE_PROTECTED);
}

void FailVariableWritesAfter(UINTN count, EFI_STATUS status) {
  writesLeft = count;
  failedWriteStatus = status;
}

namespace detail {

void ResetVariables(bool powerOn) {
  if (powerOn) {
    store.clear();
  } else {
    std::erase_if(store, [](const auto& v) { return !(v.Attributes & EFI_VARIABLE_NON_VOLATILE); });
  }
  writes.clear();
  refusals.clear();
  writesLeft.reset();
}

void FillVariableServices(EFI_RUNTIME_SERVICES& services) {
  services.GetVariable = GetVariable;
  services.GetNextVariableName = GetNextVariableName;
  services.SetVariable = SetVariable;
}

}  // namespace detail
}  // namespace host
