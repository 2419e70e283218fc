#include "browser/variable_cache.h"

#include <algorithm>

#include "boot/boot_manager.h"
#include "boot/hooks.h"
#include "boot/legacy.h"
#include "browser/routing.h"
#include "browser/special_items.h"
#include "browser/upcalls.h"
#include "support/language.h"

constinit VARIABLE_ARRAY VariableCache;
constinit VARIABLE_ARRAY VariableSnapshot;
constinit VARIABLE_ARRAY CacheBaseline;
constinit bool CacheModified = false;

namespace {

VARIABLE_RECORD* Record(UINT32 index) { return GetVariableRecord(index); }

// For the variable services, which take the name by pointer.
struct VARIABLE_NAME_AND_ID {
  explicit VARIABLE_NAME_AND_ID(const VARIABLE_RECORD& record)
      : Name(record), Id{Name.c_str(), record.Guid} {}
  VARIABLE_NAME Name;
  VARIABLE_ID Id;
};

// The snapshot of the stores is kept from the start of a setup run to its end.
bool IsSetupUnderway() { return PostState > POST_STATE_ENTERING_SETUP; }

// A variable that has never been read has no attributes yet; it is stored as a non-volatile one, since
// SetVariable with no attributes would delete it.
UINT32 StoredAttributes(VARIABLE_RECORD& record) {
  if (record.Attributes == 0) record.Attributes = VARIABLE_NV_BS_RT;
  return record.Attributes;
}

// The cache holds inactive options and disabled devices as markers, so that the order editor can show
// them as "Disabled" slots.
void MarkInactiveOptions(MutableBytes order, std::span<const BOOT_OPTION> options, UINT16 marker) {
  if (options.empty()) return;
  for (UINTN offset = 0; offset + sizeof(UINT16) <= order.size(); offset += sizeof(UINT16)) {
    const UINT16 number = *ByteView(order).Read<UINT16>(offset);
    const auto option = std::find_if(options.begin(), options.end(),
                                     [&](const BOOT_OPTION& o) { return o.OptionNumber == number; });
    if (option != options.end() && !(option->Attributes & (LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN))) {
      StoreAt(order, offset, marker);
    }
  }
}

void MarkDisabledDevices(MutableBytes order) {
  LegacyGroupWalker groups(order);
  while (const auto group = groups.Next()) {
    for (UINTN i = 0; i < group->EntryCount(); ++i) {
      if (group->Entry(i) > 0xFF)
        StoreAt(order, group->End() - 2 * (group->EntryCount() - i), DisabledBootOption);
    }
  }
}

void MarkDisabledEntries(UINT32 index, VARIABLE_BUFFER& entry) {
  switch (index) {
    case VARIABLE_INDEX_BOOT_ORDER: MarkInactiveOptions(entry.Data, BootOptions, DisabledBootOption); break;
    case VARIABLE_INDEX_DRIVER_ORDER:
      MarkInactiveOptions(entry.Data, DriverOptions, DisabledDriverOption);
      break;
    case VARIABLE_INDEX_LEGACY_DEV_ORDER: MarkDisabledDevices(entry.Data); break;
    default: break;
  }
}

EFI_STATUS CopyEntry(const VARIABLE_BUFFER& from, VARIABLE_BUFFER& to) {
  auto copy = PoolBuffer::CopyOf(from.Data);
  if (!copy) return EFI_OUT_OF_RESOURCES;
  to.Data = std::move(copy);
  return EFI_SUCCESS;
}

// Writing these does not count as a change of the user's settings.
bool IsBookkeepingVariable(UINT32 index) {
  return index == 4 || (index >= 9 && index <= 15) || (index >= 17 && index <= 20) || index == 22 ||
         (index >= 24 && index <= 30);
}

constexpr AsciiView PrimaryLanguage(AsciiView tag) {
  return tag.substr(0, std::min(tag.find('-'), tag.size()));
}

// A question of the language sees the position of the tag in LanguageList. A tag of the firmware's own
// for a language on offer ("en" for "en-US") finds the first entry of the same language.
std::optional<UINT16> LanguagePosition(ByteView tag) {
  const AsciiView stored = TerminatedAsciiView(tag);
  std::optional<UINT16> sameLanguage;
  for (UINTN i = 0; i < LanguageList.size(); ++i) {
    const AsciiView code = LanguageList[i].AsciiCode.view();
    if (code == stored) return static_cast<UINT16>(i);
    if (!sameLanguage && !stored.empty() && PrimaryLanguage(code) == PrimaryLanguage(stored)) {
      sameLanguage = static_cast<UINT16>(i);
    }
  }
  return sameLanguage;
}

}  // namespace

VARIABLE_NAME::VARIABLE_NAME(const VARIABLE_RECORD& record) { CopyString(Text, TerminatedView(record.Name)); }

VARIABLE_ARRAY* FindDefaultSet(VARIABLE_BUFFER* first) {
  if (!first) return nullptr;
  if (StandardDefaults && first == StandardDefaults.data()) return &StandardDefaults;
  if (ManufacturingDefaults && first == ManufacturingDefaults.data()) return &ManufacturingDefaults;
  return nullptr;
}

VARIABLE_BUFFER* GetStandardDefaults() { return StandardDefaults ? StandardDefaults.data() : nullptr; }

EFI_STATUS ReadSetupVariable(UINT32 index, PoolBuffer& value) {
  PoolBuffer read;
  const EFI_STATUS status = [&]() -> EFI_STATUS {
    VARIABLE_RECORD* record = Record(index);
    if (!record) return EFI_NOT_FOUND;
    if (record->Flags & VARIABLE_FLAG_CACHE_ONLY) {
      const VARIABLE_BUFFER* entry = VariableCache.At(index);
      if (!entry || entry->Data.empty()) return EFI_NOT_FOUND;
      read = PoolBuffer::CopyOf(entry->Data);
      return read ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
    }
    if (IsDirectVariable(index, *record)) {
      StoredAttributes(*record);
      UINT32 attributes = 0;
      TRY(ReadVariableInto(VARIABLE_NAME_AND_ID(*record).Id, read, &attributes));
      if (attributes != 0) record->Attributes = attributes;
      return EFI_SUCCESS;
    }
    return ExtractVariableConfig(*record, read, 0, record->Size);
  }();
  value = EFI_ERROR(status) ? PoolBuffer() : std::move(read);
  return status;
}

PoolBuffer ReadSetupVariable(UINT32 index) {
  PoolBuffer value;
  ReadSetupVariable(index, value);
  return value;
}

bool IsReadFailure(EFI_STATUS status) { return EFI_ERROR(status) && status != EFI_NOT_FOUND; }

EFI_STATUS StoreSetupVariable(UINT32 index, ByteView data) {
  VARIABLE_RECORD* record = Record(index);
  if (!record || !data.data()) return EFI_INVALID_PARAMETER;
  if (record->Flags & VARIABLE_FLAG_NO_WRITE) return EFI_SUCCESS;
  if (IsDirectVariable(index, *record)) {
    return WriteVariable(VARIABLE_NAME_AND_ID(*record).Id, StoredAttributes(*record), data);
  }
  return RouteVariableConfig(*record, data);
}

EFI_STATUS WriteSetupVariable(UINT32 index, ByteView data) {
  TRY(StoreSetupVariable(index, data));
  ReloadCachedVariable(index);
  return EFI_SUCCESS;
}

EFI_STATUS CreateVariableCache(VARIABLE_ARRAY& cache) {
  const UINT32 count = VariableCount();
  const bool reusable = VariableSnapshot && VariableSnapshot.size() == count && IsSetupUnderway();
  if (!reusable) {
    auto snapshot = VARIABLE_ARRAY::Zeroed(count);
    if (!snapshot) return EFI_OUT_OF_RESOURCES;
    for (UINT32 index = 0; index < count; ++index) {
      snapshot[index].Unread = IsReadFailure(ReadSetupVariable(index, snapshot[index].Data));
    }
    VariableSnapshot = std::move(snapshot);
  }
  auto copy = VARIABLE_ARRAY::Zeroed(count);
  if (!copy) return EFI_OUT_OF_RESOURCES;
  for (UINT32 index = 0; index < count; ++index) {
    if (!VariableSnapshot[index].Data.empty()) TRY(CopyEntry(VariableSnapshot[index], copy[index]));
    copy[index].Unread = VariableSnapshot[index].Unread;
  }
  cache = std::move(copy);
  return EFI_SUCCESS;
}

void FreeVariableSnapshot() { VariableSnapshot.Reset(); }

EFI_STATUS LoadVariableCache(VARIABLE_BUFFER* fallbackSet) {
  const VARIABLE_ARRAY* fallback = FindDefaultSet(fallbackSet);
  if (VariableCache) FreeVariableSnapshot();
  VariableCache.Reset();
  TRY(CreateVariableCache(VariableCache));

  // A variable that could not be read shows its default too, but stays marked so that no save stores it.
  EFI_STATUS status = EFI_SUCCESS;
  for (UINT32 index = 0; index < VariableCache.size(); ++index) {
    VARIABLE_BUFFER& entry = VariableCache[index];
    if (entry.Data.empty() && fallback && index < fallback->size() && !(*fallback)[index].Data.empty()) {
      if (EFI_ERROR(CopyEntry((*fallback)[index], entry))) status = EFI_OUT_OF_RESOURCES;
    }
    if (!entry.Data.empty()) MarkDisabledEntries(index, entry);
  }
  TakeCacheBaseline();
  return status;
}

void TakeCacheBaseline() {
  CacheBaseline = VARIABLE_ARRAY::Zeroed(VariableCache.size());
  for (UINT32 index = 0; CacheBaseline && index < VariableCache.size(); ++index) {
    CacheBaseline[index].Data = PoolBuffer::CopyOf(VariableCache[index].Data);
  }
}

bool IsCachedVariableEdited(UINT32 index) {
  const VARIABLE_BUFFER* cached = VariableCache.At(index);
  const VARIABLE_BUFFER* loaded = CacheBaseline.At(index);
  if (!cached) return false;
  return !loaded || ByteView(cached->Data) != ByteView(loaded->Data);
}

EFI_STATUS CopyCacheEntry(bool write, VARIABLE_ARRAY& array, UINT32 index, UINTN offset, UINTN size,
                          void* data) {
  if (index >= VariableCount() || index >= array.size() || !data || size == 0) return EFI_INVALID_PARAMETER;
  if (offset > ~UINTN{0} - size) return EFI_INVALID_PARAMETER;
  const MutableBytes buffer(static_cast<UINT8*>(data), size);
  VARIABLE_BUFFER& entry = array[index];
  const UINTN end = offset + buffer.size();
  if (write && entry.Data.empty()) {
    auto block = PoolBuffer::Zeroed(end);
    if (!block) return EFI_INVALID_PARAMETER;
    entry.Data = std::move(block);
  }
  if (entry.Data.empty()) {
    if (EFI_ERROR(ReadSetupVariable(index, entry.Data)) || entry.Data.empty()) return EFI_INVALID_PARAMETER;
    entry.Unread = false;
  }
  if (write) {
    if (entry.Data.size() < end && EFI_ERROR(entry.Data.Resize(end))) return EFI_INVALID_PARAMETER;
    ByteView(buffer).CopyTo(MutableBytes(entry.Data).subspan(offset));
  } else {
    std::fill(buffer.begin(), buffer.end(), UINT8{0});
    ByteView(entry.Data).Clip(offset).CopyTo(buffer);
  }
  return EFI_SUCCESS;
}

EFI_STATUS ReadVariableCache(UINT32 index, UINTN offset, UINTN size, void* buffer, bool fromDefaults) {
  VARIABLE_ARRAY& array = fromDefaults || !VariableCache ? StandardDefaults : VariableCache;
  TRY(CopyCacheEntry(false, array, index, offset, size, buffer));
  if (index == VARIABLE_INDEX_LANGUAGE) {
    if (const auto position = LanguagePosition(array[index].Data)) {
      const MutableBytes bytes(static_cast<UINT8*>(buffer), size);
      std::fill(bytes.begin(), bytes.end(), UINT8{0});
      BytesOf(*position).CopyTo(bytes);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS WriteVariableCache(UINT32 index, UINTN offset, UINTN size, const void* bytes) {
  const ByteView data(bytes, bytes ? size : 0);
  // An edit of one position of an order, or a language position, becomes the whole new value.
  PoolBuffer converted;
  switch (index) {
    case VARIABLE_INDEX_BOOT_ORDER:
    case VARIABLE_INDEX_DRIVER_ORDER:
      if (const auto value = data.Read<UINT16>()) {
        converted = index == VARIABLE_INDEX_BOOT_ORDER ? ApplyBootOrderEdit(*value, offset)
                                                       : ApplyDriverOrderEdit(*value, offset);
        if (converted) offset = 0;
      }
      break;
    case VARIABLE_INDEX_LEGACY_DEV_ORDER:
      if (const auto value = data.Read<UINT16>()) {
        UINTN wholeOffset = offset;
        converted = StoreLegacyDeviceValue(*value, wholeOffset);
        if (converted) offset = wholeOffset;
      }
      break;
    case VARIABLE_INDEX_LANGUAGE:
      if (const auto position = data.Read<UINT16>(); position && *position < LanguageList.size()) {
        const AsciiView tag = LanguageList[*position].AsciiCode.view();
        converted = PoolBuffer::CopyOf(ByteView(tag.data(), tag.size() + 1));
      }
      break;
    default: break;
  }
  const ByteView value = converted ? ByteView(converted) : data;
  if (value.empty()) return EFI_INVALID_PARAMETER;

  EFI_STATUS status =
      CopyCacheEntry(true, VariableCache, index, offset, value.size(), const_cast<UINT8*>(value.data()));
  if (index == VARIABLE_INDEX_LANGUAGE && !EFI_ERROR(status)) {
    RedrawSetupForNewLanguage();
    status = WriteSetupVariable(index, value);
  }
  if (!IsBookkeepingVariable(index)) {
    InvokeSetupValueChangedHook();
    CacheModified = true;
  }
  return status;
}

void RefreshCacheEntry(VARIABLE_BUFFER& entry, UINT32 index) {
  PoolBuffer fresh;
  if (EFI_ERROR(ReadSetupVariable(index, fresh)) || !fresh) return;
  entry.Data = std::move(fresh);
  entry.Unread = false;
}

EFI_STATUS ReloadCachedVariable(UINT32 index) {
  if (!VariableCache) TRY(LoadVariableCache(nullptr));
  VARIABLE_BUFFER* entry = VariableCache.At(index);
  if (!entry) return EFI_SUCCESS;
  RefreshCacheEntry(*entry, index);
  // What the store holds now is no edit of the user's.
  if (VARIABLE_BUFFER* loaded = CacheBaseline.At(index)) loaded->Data = PoolBuffer::CopyOf(entry->Data);
  return EFI_SUCCESS;
}

void ReloadCachedVariable(UINTN index) { ReloadCachedVariable(static_cast<UINT32>(index)); }

EFI_STATUS GrowVariableCache(UINTN count) {
  if (!VariableCache || VariableCache.size() >= count) return EFI_SUCCESS;
  TRY(VariableCache.Resize(count));
  if (CacheBaseline) CacheBaseline.Resize(count);
  return EFI_SUCCESS;
}

bool IsVariableCacheLoaded() { return static_cast<bool>(VariableCache); }

void FreeVariableCache() {
  VariableCache.Reset();
  CacheBaseline.Reset();
  FreeVariableSnapshot();
}

PoolBuffer GetCachedVariableCopy(UINT32 index, UINTN& size) {
  const VARIABLE_BUFFER* entry = VariableCache.At(index);
  if (!entry || entry->Data.empty()) return {};
  if (size == 0 || size > entry->Data.size()) size = entry->Data.size();
  return PoolBuffer::CopyOf(ByteView(entry->Data).Clip(0, size));
}

PoolBuffer GetSetupVariable(UINTN index) {
  if (index >= VariableCount()) return {};
  // An entry that stands in for an unreadable value is no answer: the store may answer now.
  const VARIABLE_BUFFER* entry = VariableCache.At(index);
  UINTN size = 0;
  if (entry && !entry->Unread) {
    if (PoolBuffer cached = GetCachedVariableCopy(static_cast<UINT32>(index), size)) return cached;
  }
  return ReadSetupVariable(static_cast<UINT32>(index));
}

const VARIABLE_RECORD* FindResetPendingVariable(UINT32& index) {
  for (UINT32 i = 0; i < VariableCount(); ++i) {
    if (Record(i)->VarStoreId == RESET_PENDING_VARSTORE_ID) {
      index = i;
      return Record(i);
    }
  }
  return nullptr;
}
