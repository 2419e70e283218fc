#include "support/variable.h"

namespace {

EFI_STATUS GetVariable(const VARIABLE_ID& id, UINT32* attributes, UINTN& size, void* data) {
  if (!ProgramRuntimeServices) return EFI_UNSUPPORTED;
  return ProgramRuntimeServices->GetVariable(id.Name, &id.Guid, attributes, &size, data);
}

// Reads into the room that the buffer has, and on success leaves a zero byte behind the value.
EFI_STATUS ReadInto(const VARIABLE_ID& id, PoolBuffer& value, UINT32* attributes, UINTN& size) {
  size = value.size();
  TRY(GetVariable(id, attributes, size, value.empty() ? nullptr : value.data()));
  TRY(value.Resize(size + 1));
  value[size] = 0;
  value.Resize(size);
  return EFI_SUCCESS;
}

}  // namespace

PoolBuffer ReadVariable(const VARIABLE_ID& id, UINT32* attributes) {
  UINTN size = 0;
  if (GetVariable(id, nullptr, size, nullptr) != EFI_BUFFER_TOO_SMALL) return {};
  PoolBuffer value = PoolBuffer::Zeroed(size + 1);
  if (!value) return {};
  value.Resize(size);
  if (EFI_ERROR(ReadInto(id, value, attributes, size))) return {};
  return value;
}

EFI_STATUS ReadVariableInto(const VARIABLE_ID& id, PoolBuffer& value, UINT32* attributes) {
  UINTN size = 0;
  const EFI_STATUS status = ReadInto(id, value, attributes, size);
  if (status != EFI_BUFFER_TOO_SMALL) return status;
  value = PoolBuffer::Zeroed(size + 1);
  if (!value) return EFI_OUT_OF_RESOURCES;
  value.Resize(size);
  return ReadInto(id, value, attributes, size);
}

EFI_STATUS ReadFixedVariable(const VARIABLE_ID& id, MutableBytes buffer, UINT32* attributes) {
  UINTN size = buffer.size();
  TRY(GetVariable(id, attributes, size, buffer.data()));
  std::fill(buffer.begin() + std::min(size, buffer.size()), buffer.end(), UINT8{0});
  return EFI_SUCCESS;
}

bool VariableExists(const VARIABLE_ID& id) {
  UINTN size = 0;
  const EFI_STATUS status = GetVariable(id, nullptr, size, nullptr);
  return status == EFI_BUFFER_TOO_SMALL || status == EFI_SUCCESS;
}

EFI_STATUS WriteVariable(const VARIABLE_ID& id, UINT32 attributes, ByteView value) {
  if (!ProgramRuntimeServices) return EFI_UNSUPPORTED;
  return ProgramRuntimeServices->SetVariable(id.Name, &id.Guid, value.empty() ? 0 : attributes, value.size(),
                                             value.empty() ? nullptr : value.data());
}

EFI_STATUS DeleteVariable(const VARIABLE_ID& id) { return WriteVariable(id, 0, {}); }

bool VariableWalker::Next() {
  if (ended_) return false;
  const auto end = [this](EFI_STATUS status) {
    ended_ = true;
    status_ = status;
    return false;
  };
  if (!ProgramRuntimeServices) return end(EFI_UNSUPPORTED);
  if (!name_) name_ = PoolString::WithRoomFor(63);
  if (!name_) return end(EFI_OUT_OF_RESOURCES);
  for (;;) {
    UINTN size = (name_.room() + 1) * sizeof(CHAR16);
    const EFI_STATUS status = ProgramRuntimeServices->GetNextVariableName(&size, name_.data(), &guid_);
    if (status == EFI_BUFFER_TOO_SMALL) {
      auto larger = PoolString::WithRoomFor(size / sizeof(CHAR16));
      if (!larger) return end(EFI_OUT_OF_RESOURCES);
      CopyString({larger.data(), larger.room() + 1}, name_);
      name_ = std::move(larger);
      continue;
    }
    if (EFI_ERROR(status)) return end(status == EFI_NOT_FOUND ? EFI_SUCCESS : status);
    return true;
  }
}
