// UEFI variables.
#pragma once

#include <optional>

#include "support/system.h"
#include "support/text.h"

// The attribute sets in use.
inline constexpr UINT32 VARIABLE_BS = EFI_VARIABLE_BOOTSERVICE_ACCESS;
inline constexpr UINT32 VARIABLE_BS_RT = VARIABLE_BS | EFI_VARIABLE_RUNTIME_ACCESS;
inline constexpr UINT32 VARIABLE_NV_BS = VARIABLE_BS | EFI_VARIABLE_NON_VOLATILE;
inline constexpr UINT32 VARIABLE_NV_BS_RT = VARIABLE_BS_RT | EFI_VARIABLE_NON_VOLATILE;

// Which variable: constexpr VARIABLE_ID BOOT_ORDER_VARIABLE{u"BootOrder", EFI_GLOBAL_VARIABLE};
struct VARIABLE_ID {
  const CHAR16* Name;
  EFI_GUID Guid;
};

// The value, with a zero byte behind its end so that a text is always terminated. The buffer tests false
// when the variable is missing or cannot be read.
PoolBuffer ReadVariable(const VARIABLE_ID& id, UINT32* attributes = nullptr);

// The same for a caller that goes on to write, and so must tell EFI_NOT_FOUND from a failed read.
EFI_STATUS ReadVariableInto(const VARIABLE_ID& id, PoolBuffer& value, UINT32* attributes = nullptr);

// Reads without pool. Fails when the value is larger than the buffer; zeroes the rest when it is smaller.
EFI_STATUS ReadFixedVariable(const VARIABLE_ID& id, MutableBytes buffer, UINT32* attributes = nullptr);

template <class T>
std::optional<T> ReadVariableAs(const VARIABLE_ID& id, UINT32* attributes = nullptr) {
  T value;
  if (EFI_ERROR(ReadFixedVariable(id, MutableBytesOf(value), attributes))) return std::nullopt;
  return value;
}

bool VariableExists(const VARIABLE_ID& id);

// An empty value deletes the variable.
EFI_STATUS WriteVariable(const VARIABLE_ID& id, UINT32 attributes, ByteView value);
EFI_STATUS DeleteVariable(const VARIABLE_ID& id);

// Walks the names in the store:
//   VariableWalker names;
//   while (names.Next()) Visit(names.Id());
class VariableWalker {
 public:
  bool Next();
  VARIABLE_ID Id() const { return {name_.c_str(), guid_}; }

  // After the walk: EFI_SUCCESS when it saw every name.
  EFI_STATUS Status() const { return status_; }

 private:
  PoolString name_;
  EFI_GUID guid_{};
  EFI_STATUS status_ = EFI_SUCCESS;
  bool ended_ = false;
};
