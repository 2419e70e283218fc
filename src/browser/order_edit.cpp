#include "browser/order_edit.h"

#include <algorithm>

#include "boot/legacy.h"
#include "boot/load_options.h"
#include "browser/load_save.h"
#include "browser/special_items.h"

void ApplyOrderEdit(std::span<UINT16> order, UINTN position, UINT16 value, UINT16 marker,
                    IS_HIDDEN_OPTION isHidden) {
  if (position >= order.size()) return;
  const auto edited = order.begin() + static_cast<std::ptrdiff_t>(position);
  const UINT16 old = *edited;
  if (value == old) return;

  if (value != marker && old != marker) {
    // Two options trade places.
    const auto other = std::find(order.begin(), order.end(), value);
    *edited = value;
    if (other != order.end()) *other = old;
    return;
  }

  if (old == marker) {
    // An option put into a disabled slot moves behind the last enabled entry.
    const auto current = std::find(order.begin(), order.end(), value);
    if (current == order.end()) {
      const auto slot = std::find(order.begin(), order.end(), marker);
      if (slot != order.end()) *slot = value;
      return;
    }
    const auto slot = std::find(current + 1, order.end(), marker);
    std::rotate(current, current + 1, slot);
    return;
  }

  // An option disabled: the entries behind it move up, and its marker goes behind the other markers
  // but in front of the hidden options, which stay at the end.
  const auto hidden = std::count_if(edited + 1, order.end(), [&](UINT16 option) {
    return option != marker && isHidden && isHidden(option);
  });
  const auto last = order.end() - hidden;
  std::rotate(edited, edited + 1, last);
  *(last - 1) = marker;
}

namespace {

PoolBuffer EditCachedOrder(UINT32 index, std::span<const BOOT_OPTION> options, UINT16 marker, UINT16 value,
                           UINTN offset, IS_HIDDEN_OPTION isHidden) {
  auto order = PoolArray<UINT16>::Zeroed(options.size());
  if (!order) return {};
  // The order holds one entry per record. Should the cached one be shorter, the records it does not list
  // count as disabled, rather than as option 0000.
  std::fill(order.begin(), order.end(), marker);
  if (const VARIABLE_BUFFER* cached = VariableCache.At(index)) {
    ByteView(cached->Data).CopyTo({reinterpret_cast<UINT8*>(order.data()), order.size() * sizeof(UINT16)});
  }
  ApplyOrderEdit(order, offset / sizeof(UINT16), value, marker, isHidden);
  return PoolBuffer::CopyOf(ElementBytes(order));
}

bool IsHiddenBootOption(UINT16 number) {
  const BOOT_OPTION* option = FindBootOption(number);
  return option && option->IsHidden();
}

bool IsHiddenDriverOption(UINT16 number) {
  const BOOT_OPTION* option = FindDriverOption(number);
  return option && option->IsHidden();
}

}  // namespace

PoolBuffer ApplyBootOrderEdit(UINT16 value, UINTN offset) {
  return EditCachedOrder(VARIABLE_INDEX_BOOT_ORDER, {BootOptions.data(), BootOptions.size()},
                         DisabledBootOption, value, offset, IsHiddenBootOption);
}

PoolBuffer ApplyDriverOrderEdit(UINT16 value, UINTN offset) {
  return EditCachedOrder(VARIABLE_INDEX_DRIVER_ORDER, {DriverOptions.data(), DriverOptions.size()},
                         DisabledDriverOption, value, offset, IsHiddenDriverOption);
}

PoolBuffer StoreLegacyDeviceValue(UINT16 value, UINTN& offset) {
  const BOOT_OPTION* option = SelectedBbsOption();
  const VARIABLE_BUFFER* cached = VariableCache.At(VARIABLE_INDEX_LEGACY_DEV_ORDER);
  if (!option || !cached) return {};
  PoolBuffer order = PoolBuffer::CopyOf(cached->Data);
  const auto group = ReadLegacyGroup(order, option->GroupOffset);
  const UINTN first = group ? group->End() - group->EntryBytes.size() : 0;
  if (!order || !group || offset < first || (offset - first) / 2 >= group->EntryCount()) return {};

  auto entries = ArrayFromBytes<UINT16>(ByteView(order).Clip(first, group->EntryBytes.size()));
  if (!entries) return {};
  ApplyOrderEdit(entries, (offset - first) / 2, value, DisabledBootOption, nullptr);
  ElementBytes(entries).CopyTo(MutableBytes(order).subspan(first));
  offset = 0;
  return order;
}
