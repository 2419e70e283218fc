#include "browser/user_defaults.h"

#include <cstring>

#include "boot/hooks.h"
#include "browser/load_save.h"

namespace {

// These hold no question values, or are orders that the user defaults do not change.
bool IsLeftOut(UINT32 index) {
  return index == VARIABLE_INDEX_USER_DEFAULTS || index == VARIABLE_INDEX_SPECIAL_PAGES ||
         index == VARIABLE_INDEX_BOOT_ORDER || index == VARIABLE_INDEX_LEGACY_DEV_ORDER || index == 11 ||
         index == 12;
}

USER_DEFAULTS_RECORD HeadOf(UINT32 index, const VARIABLE_RECORD& variable, UINT16 size) {
  USER_DEFAULTS_RECORD head{index, size, variable.Guid, {}};
  std::memcpy(head.Name, VARIABLE_NAME(variable).c_str(), sizeof(head.Name));
  return head;
}

bool SameVariable(const USER_DEFAULTS_RECORD& head, const VARIABLE_RECORD& variable) {
  return head.VariableGuid == variable.Guid &&
         TerminatedView(std::span<const CHAR16>(head.Name)) == VARIABLE_NAME(variable).view();
}

// Where a record's data goes: its own index when that still is the same variable of the same size, else
// the first variable of that name, GUID and size.
std::optional<UINT32> FindTarget(const USER_DEFAULTS_RECORD& head) {
  const auto fits = [&head](UINT32 index) {
    const VARIABLE_RECORD* variable = GetVariableRecord(index);
    const VARIABLE_BUFFER* cached = VariableCache.At(index);
    return variable && cached && cached->Size() == head.DataSize && SameVariable(head, *variable);
  };
  if (fits(head.VariableIndex)) return head.VariableIndex;
  for (UINT32 index = 0; index < VariableCount(); ++index) {
    if (fits(index)) return index;
  }
  return std::nullopt;
}

}  // namespace

EFI_STATUS SaveUserDefaults() {
  if (VARIABLE_BUFFER* entry = VariableCache.At(VARIABLE_INDEX_USER_DEFAULTS)) entry->Data.Reset();

  PoolBuffer value = PoolBuffer::Zeroed(sizeof(UINT32));
  if (!value) return EFI_OUT_OF_RESOURCES;
  UINT32 count = 0;
  for (UINT32 index = 0; index < VariableCache.size() && index < VariableCount(); ++index) {
    const ByteView cached = VariableCache[index].Data;
    if (IsLeftOut(index) || cached.size() > 0xFFFF) continue;
    const USER_DEFAULTS_RECORD head =
        HeadOf(index, *GetVariableRecord(index), static_cast<UINT16>(cached.size()));
    TRY(value.AppendAll(BytesOf(head)));
    TRY(value.AppendAll(cached));
    ++count;
  }
  StoreAt(MutableBytes(value), 0, count);
  TRY(CopyCacheEntry(true, VariableCache, VARIABLE_INDEX_USER_DEFAULTS, 0, value.size(), value.data()));
  return WriteSetupVariable(VARIABLE_INDEX_USER_DEFAULTS, value);
}

void RestoreUserDefaults() {
  const VARIABLE_BUFFER* entry = VariableCache.At(VARIABLE_INDEX_USER_DEFAULTS);
  if (!entry || entry->Data.empty()) return;
  // A copy, because restoring writes into the cache that holds the records.
  const PoolBuffer saved = PoolBuffer::CopyOf(entry->Data);
  const ByteView records(saved);

  const UINT32 count = records.Read<UINT32>().value_or(0);
  UINTN offset = sizeof(UINT32);
  for (UINT32 n = 0; n < count; ++n) {
    // A damaged variable restores its whole records and nothing behind them.
    const auto head = records.Read<USER_DEFAULTS_RECORD>(offset);
    if (!head || !records.Holds(offset + sizeof(*head), head->DataSize)) break;
    const ByteView data = records.Clip(offset + sizeof(*head), head->DataSize);
    offset += sizeof(*head) + head->DataSize;
    if (const auto target = FindTarget(*head); target && !data.empty()) {
      CopyCacheEntry(true, VariableCache, *target, 0, data.size(), const_cast<UINT8*>(data.data()));
    }
  }
  InvokeAfterRestoreUserDefaultsHook();
  ResetRequired = true;
}
