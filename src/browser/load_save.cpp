#include "browser/load_save.h"

#include <algorithm>

#include "boot/hooks.h"
#include "boot/legacy.h"
#include "browser/routing.h"
#include "browser/upcalls.h"
#include "generated/foyer_strings.h"
#include "support/hii_string.h"
#include "support/print.h"
#include "support/protocol.h"
#include "uefi/oem/post_services.h"

constinit bool ResetRequired = false;
constinit bool ChangesSaved = false;
constinit PoolBuffer SetupEntryLanguage;

namespace {

constinit std::optional<UINT16> SelectedBbsOptionNumber;

bool Confirmed(MESSAGE_BOX_DESCRIPTOR* prompt) {
  return RunMessageBox(prompt, BOX_BUTTONS_YES_NO) == BOX_ANSWER_YES;
}

bool Confirmed(SYSTEM_MESSAGE_BOX box) { return Confirmed(GetSystemMessageBox(box)); }

// The device count of the chosen BBS group, which the device list's questions are sized by.
void PublishSelectedBbsDeviceCount() {
  if (const BOOT_OPTION* option = SelectedBbsOption()) {
    UINT16 count = option->GroupDeviceCount;
    WriteVariableCache(VARIABLE_INDEX_BBS_DEVICE_COUNT, 0, sizeof(count), &count);
  }
}

// After values were reloaded: the whole page is drawn again and no field goes on editing.
void RefreshScreenAfterReload() {
  if (!IsSetupApplicationRunning()) return;
  RequestSetupRedraw();
  EndSetupFieldEditing();
}

void EmptyOrderEntries(VARIABLE_ARRAY& set) {
  for (const UINT32 index :
       {VARIABLE_INDEX_BOOT_ORDER, VARIABLE_INDEX_LEGACY_DEV_ORDER, VARIABLE_INDEX_DRIVER_ORDER}) {
    if (VARIABLE_BUFFER* entry = set.At(index)) entry->Data.Reset();
  }
}

void TakeDefaultOrder(UINT32 index, PoolBuffer value) {
  if (VARIABLE_BUFFER* entry = StandardDefaults.At(index)) entry->Data = std::move(value);
}

// The size in bytes of a group: its type, length and entries.
UINTN GroupBytes(const LEGACY_DEV_ORDER_GROUP& group) { return group.End() - group.Offset; }

// How an order variable is kept: by the boot manager's records of its options.
struct ORDER_KIND {
  const CHAR16* OptionPrefix;  // "Boot" or "Driver"
  PoolArray<BOOT_OPTION>& Options;
  UINT16 Marker;
  const VARIABLE_ID& Variable;
  bool SignalsChange;
};

PoolString OptionVariableName(const ORDER_KIND& kind, UINT16 number) {
  return Format(u"%s%04X", kind.OptionPrefix, number);
}

// The cached order, with markers, becomes the stored order and the options' active bits.
EFI_STATUS SaveOrder(const ORDER_KIND& kind, ByteView cached) {
  auto order = ArrayFromBytes<UINT16>(cached);
  if (!order) return EFI_OUT_OF_RESOURCES;

  // An option is active exactly when the order lists it; hidden options keep their bit.
  for (BOOT_OPTION& option : kind.Options) {
    if (!option.IsHidden()) option.Attributes &= ~LOAD_OPTION_ACTIVE;
  }
  for (const UINT16 number : order) {
    for (BOOT_OPTION& option : kind.Options) {
      if (option.OptionNumber == number && !option.IsHidden()) option.Attributes |= LOAD_OPTION_ACTIVE;
    }
  }
  for (const BOOT_OPTION& option : kind.Options) {
    const PoolString name = OptionVariableName(kind, option.OptionNumber);
    const VARIABLE_ID id{name.c_str(), EFI_GLOBAL_VARIABLE};
    PoolBuffer stored = ReadVariable(id);
    if (!name || !StoreAt(MutableBytes(stored), 0, option.Attributes)) continue;
    WriteVariable(id, VARIABLE_NV_BS_RT, stored);
  }

  // Each disabled slot names one inactive option again, in table order.
  const BOOT_OPTION* next = kind.Options.begin();
  for (UINT16& number : order) {
    if (number != kind.Marker) continue;
    while (next != kind.Options.end() && (next->IsActive() || next->IsHidden())) ++next;
    if (next == kind.Options.end()) break;
    number = (next++)->OptionNumber;
  }
  // A marker without an inactive option left names no option, and is not stored.
  order.EraseIf([&kind](UINT16 number) { return number == kind.Marker; });

  const ByteView value = ElementBytes(order);
  if (kind.SignalsChange && ByteView(ReadVariable(kind.Variable)) != value) {
    NotifyProtocolListeners(BOOT_ORDER_CHANGED_SIGNAL);
  }
  return WriteVariable(kind.Variable, VARIABLE_NV_BS_RT, value);
}

// Writes every cached variable; false when an edited value could not be stored. A refused write of a
// value that the user did not edit is no loss: read-only stores are normal. A variable whose stored value
// could not be read is not written, since its entry holds defaults in place of that value; an edit of it is
// a value not stored.
bool WriteEveryVariable() {
  bool lost = false;
  const auto note = [&lost](EFI_STATUS status, UINT32 index) {
    lost |= EFI_ERROR(status) && IsCachedVariableEdited(index);
  };
  for (UINT32 index = 0; index < VariableCache.size(); ++index) {
    VARIABLE_BUFFER& entry = VariableCache[index];
    if (entry.Unread) {
      lost |= IsCachedVariableEdited(index);
      continue;
    }
    switch (index) {
      case VARIABLE_INDEX_BOOT_ORDER: {
        if (entry.Data.empty()) break;
        const ORDER_KIND kind{u"Boot", BootOptions, DisabledBootOption, BOOT_ORDER_VARIABLE, true};
        note(SaveOrder(kind, entry.Data), index);
        break;
      }
      case VARIABLE_INDEX_DRIVER_ORDER: {
        if (entry.Data.empty()) break;
        const ORDER_KIND kind{u"Driver", DriverOptions, DisabledDriverOption, DRIVER_ORDER_VARIABLE, false};
        note(SaveOrder(kind, entry.Data), index);
        break;
      }
      case VARIABLE_INDEX_LEGACY_DEV_ORDER:
        if (!entry.Data.empty()) note(SaveLegacyDevOrder(entry), index);
        break;
      default:
        if (entry.Data.empty()) break;
        note(WriteSetupVariable(index, entry.Data), index);
        break;
    }
  }
  return !lost;
}

void ShowSaveFailure() {
  auto* post = Locate<POST_SERVICES_PROTOCOL>();
  if (!post) return;
  const PoolString title = GetOwnPackageString(STR_ERROR);
  const PoolString message = GetOwnPackageString(STR_SETTINGS_NOT_SAVED);
  UINT8 selection = 0;
  post->ShowMessageBox(title.c_str(), message.c_str(), BOX_BUTTONS_OK, &selection);
}

}  // namespace

BOOT_OPTION* SelectedBbsOption() {
  return SelectedBbsOptionNumber ? FindBootOption(*SelectedBbsOptionNumber) : nullptr;
}

void SelectBbsOption(const BOOT_OPTION* option) {
  SelectedBbsOptionNumber = option ? std::optional<UINT16>(option->OptionNumber) : std::nullopt;
}

EFI_STATUS LoadDefaultSets() {
  EFI_STATUS status = BuildDefaultBuffers();
  if (status == EFI_UNSUPPORTED) {
    TRY(WriteControlDefaults(ManufacturingDefaults, EFI_IFR_OPTION_DEFAULT_MFG));
    status = WriteControlDefaults(StandardDefaults, EFI_IFR_OPTION_DEFAULT);
    TRY(status);
  }
  EmptyOrderEntries(ManufacturingDefaults);
  EmptyOrderEntries(StandardDefaults);
  SetupEntryLanguage = ReadSetupVariable(VARIABLE_INDEX_LANGUAGE);

  if (PoolBuffer order = ReadVariable(DEFAULT_BOOT_ORDER_VARIABLE)) {
    TakeDefaultOrder(VARIABLE_INDEX_BOOT_ORDER, std::move(order));
  }
  if (PoolBuffer order = ReadVariable(DEFAULT_DRIVER_ORDER_VARIABLE)) {
    TakeDefaultOrder(VARIABLE_INDEX_DRIVER_ORDER, std::move(order));
  }
  if (const PoolBuffer order = ReadVariable(DEFAULT_LEGACY_DEV_ORDER_VARIABLE)) {
    TakeDefaultOrder(VARIABLE_INDEX_LEGACY_DEV_ORDER, FilterDefaultLegacyDevOrder(order));
  }
  InvokeAfterLoadDefaultCachesHook();
  return status;
}

PoolBuffer FilterDefaultLegacyDevOrder(ByteView defaults) {
  const PoolBuffer stored = ReadVariable(LEGACY_DEV_ORDER_VARIABLE);
  if (!stored || defaults.empty() || stored.size() != defaults.size()) return {};

  PoolBuffer filtered;
  LegacyGroupWalker groups(stored);
  while (const auto group = groups.Next()) {
    LegacyGroupWalker candidates(defaults);
    while (const auto candidate = candidates.Next()) {
      if (candidate->DeviceType != group->DeviceType) continue;
      if (filtered.size() + GroupBytes(*candidate) > stored.size()) break;
      if (EFI_ERROR(filtered.AppendAll(defaults.Clip(candidate->Offset, GroupBytes(*candidate))))) return {};
      break;
    }
    if (candidates.Invalid()) return {};
  }
  return filtered.size() == stored.size() ? std::move(filtered) : PoolBuffer::CopyOf(stored);
}

void StorePageDefaults(const PAGE_RECORD& page, UINT32 firstNewIndex) {
  for (UINT32 n = 0; n < page.ControlCount; ++n) {
    CONTROL_RECORD* control = PageControl(page, n);
    if (!control || !control->Opcode || control->DefaultWidth == 0) continue;
    const UINT32 index = control->VariableIndex;
    if (index == VARIABLE_INDEX_LANGUAGE || index == VARIABLE_INDEX_BOOT_ORDER ||
        index == VARIABLE_INDEX_LEGACY_DEV_ORDER) {
      continue;
    }
    // Only the bytes that the record holds: a question without a default has none.
    const UINTN offset = GetIfrVarOffset(control->Opcode);
    const UINTN width = control->DefaultWidth;
    CopyCacheEntry(true, ManufacturingDefaults, index, offset, width, control->ManufacturingDefault());
    CopyCacheEntry(true, StandardDefaults, index, offset, width, control->StandardDefault());
    if (index > firstNewIndex)
      CopyCacheEntry(true, VariableCache, index, offset, width, control->StandardDefault());
  }
}

void LoadPreviousValues(bool ask) {
  if (ask && !Confirmed(SYSTEM_BOX_LOAD_PREVIOUS_VALUES)) return;
  FreeVariableSnapshot();
  LoadVariableCache(nullptr);
  if (!SetupEntryLanguage.empty()) WriteSetupVariable(VARIABLE_INDEX_LANGUAGE, SetupEntryLanguage);
  InvokeAfterLoadPreviousValuesHook();
  PublishSelectedBbsDeviceCount();
  if (!ChangesSaved) ResetRequired = false;
  RunAllControlCallbacks(EFI_BROWSER_ACTION_RETRIEVE);
  RefreshScreenAfterReload();
}

namespace {

// Copies one question's default from the set into the cache.
void LoadControlDefault(const CONTROL_RECORD& control, VARIABLE_ARRAY& set) {
  UINTN width = GetIfrStorageWidth(control.Opcode);
  if (control.ControlType == CONTROL_TYPE_ORDERED_LIST) width = GetControlStorageWidth(control);
  const UINT32 index = control.VariableIndex;

  if (width == 0) {
    if (!(control.Flags & CONTROL_FLAG_DEFAULT_EXPRESSION)) return;
    UINT8 value[sizeof(EFI_IFR_TYPE_VALUE)] = {};
    const UINTN valueWidth = GetExpressionDefault(control, value);
    if (valueWidth == 0 || valueWidth > sizeof(value)) return;
    const UINTN offset = GetIfrVarOffset(control.Opcode);
    WriteVariableCache(index, offset, valueWidth, value);
    CopyCacheEntry(true, StandardDefaults, index, offset, valueWidth, value);
    return;
  }
  if (!EFI_ERROR(RunControlCallback(control, control.QuestionId, 0, EFI_BROWSER_ACTION_DEFAULT_STANDARD)))
    return;

  static constexpr UINT32 Kept[] = {1, 3, 6, 9, 10, 13, 15, 24, 25};
  if (std::find(std::begin(Kept), std::end(Kept), index) != std::end(Kept)) return;
  const VARIABLE_BUFFER* defaults = set.At(index);
  VARIABLE_BUFFER* cached = VariableCache.At(index);
  if (!defaults || defaults->Data.empty() || !cached) return;

  switch (index) {
    case VARIABLE_INDEX_BOOT_ORDER:
    case VARIABLE_INDEX_DRIVER_ORDER:
      if (auto copy = PoolBuffer::CopyOf(defaults->Data)) cached->Data = std::move(copy);
      break;
    case VARIABLE_INDEX_LEGACY_DEV_ORDER:
      if (auto copy = PoolBuffer::CopyOf(defaults->Data)) {
        RebuildLegacyDevOrder(copy);
        cached->Data = std::move(copy);
      }
      break;
    default: {
      // The bytes of the question that the set holds; a question beyond the set's entry keeps its value.
      const UINTN offset = GetIfrVarOffset(control.Opcode);
      const ByteView bytes = ByteView(defaults->Data).Clip(offset, width);
      if (!bytes.empty()) {
        CopyCacheEntry(true, VariableCache, index, offset, bytes.size(), const_cast<UINT8*>(bytes.data()));
      }
      break;
    }
  }
}

}  // namespace

EFI_STATUS LoadDefaults(VARIABLE_BUFFER* defaultSet, MESSAGE_BOX_DESCRIPTOR* prompt) {
  if (prompt) {
    if (const UINT8 answer = RunMessageBox(prompt, BOX_BUTTONS_YES_NO); answer != BOX_ANSWER_YES) {
      return static_cast<EFI_STATUS>(answer);
    }
  }
  VARIABLE_ARRAY* set = FindDefaultSet(defaultSet);
  if (set && VariableCache) {
    ScopedValue loading(BrowserDataActive, true);
    for (UINT32 pageNumber = 0; pageNumber < PageCount(); ++pageNumber) {
      PAGE_RECORD* page = nullptr;
      if (EFI_ERROR(GetPageInfo(pageNumber, &page)) || !page->HiiHandle) continue;
      for (UINT32 n = 0; n < page->ControlCount; ++n) {
        if (const CONTROL_RECORD* control = PageControl(*page, n); control && control->Opcode) {
          LoadControlDefault(*control, *set);
        }
      }
    }
  }
  PublishSelectedBbsDeviceCount();
  ResetRequired = true;
  InvokeAfterLoadDefaultsHook();
  RefreshScreenAfterReload();
  return EFI_SUCCESS;
}

bool SaveChanges(MESSAGE_BOX_DESCRIPTOR* prompt) {
  if (prompt && !Confirmed(prompt)) return false;
  if (CheckNoSubmit()) return false;
  if (IsSetupApplicationRunning()) {
    PAGE_RECORD* page = nullptr;
    if (!EFI_ERROR(GetPageInfo(GetSetupCurrentPage(), &page)) && CheckPageInconsistency(*page)) return false;
  }
  UINT32 resetPending = 0;
  if (ResetRequired && FindResetPendingVariable(resetPending)) {
    const UINT16 pending = 1;
    WriteVariableCache(resetPending, 0, sizeof(pending), &pending);
  }

  const bool saved = WriteEveryVariable();
  InvokeAfterSaveChangesHook();
  NotifyProtocolListeners(SETUP_SAVED_SIGNAL);
  if (!saved) ShowSaveFailure();
  return saved;
}

EFI_STATUS SaveLegacyDevOrder(VARIABLE_BUFFER& entry) {
  const auto bootOrder = ArrayFromBytes<UINT16>(ReadVariable(BOOT_ORDER_VARIABLE));
  if (bootOrder.empty()) return EFI_SUCCESS;
  const ByteView cached = entry.Data;
  auto stored = PoolBuffer::Zeroed(cached.size());
  auto kept = PoolBuffer::Zeroed(cached.size());
  if (!stored || !kept) return EFI_OUT_OF_RESOURCES;

  UINTN place = 0;
  for (const UINT16 number : bootOrder) {
    BOOT_OPTION* option = FindBootOption(number);
    if (!option) break;
    if (!option->IsLegacy()) continue;
    const auto group = ReadLegacyGroup(cached, option->GroupOffset);
    if (!group) break;
    const UINTN size = std::min(GroupBytes(*group), 2 * UINTN{option->GroupDeviceCount} + 6);
    if (place + size > cached.size()) break;
    const ByteView bytes = cached.Clip(group->Offset, size);
    bytes.CopyTo(MutableBytes(stored).subspan(place));
    bytes.CopyTo(MutableBytes(kept).subspan(place));

    // A device that the order does not list is stored in a disabled slot, disabled.
    const UINTN entries = (size - 6) / 2;
    const auto listed = [&](UINT16 bbsIndex) {
      for (UINTN i = 0; i < entries; ++i) {
        if (*bytes.Read<UINT16>(6 + 2 * i) == bbsIndex) return true;
      }
      return false;
    };
    for (const BBS_DEVICE_NAME& device : option->GroupDevices) {
      if (listed(device.BbsIndex)) continue;
      for (UINTN i = 0; i < entries; ++i) {
        const UINTN at = place + 6 + 2 * i;
        if (*ByteView(stored).Read<UINT16>(at) != DisabledBootOption) continue;
        StoreAt(MutableBytes(stored), at, static_cast<UINT16>(device.BbsIndex | LEGACY_ENTRY_DISABLED));
        break;
      }
    }
    option->GroupOffset = place;
    place += size;
  }

  entry.Data = std::move(kept);
  if (ByteView(ReadVariable(LEGACY_DEV_ORDER_VARIABLE)) != ByteView(stored)) {
    NotifyProtocolListeners(BOOT_ORDER_CHANGED_SIGNAL);
  }
  return WriteVariable(LEGACY_DEV_ORDER_VARIABLE, VARIABLE_NV_BS_RT, stored);
}

bool SaveChangesWithReset() {
  if (!SaveChanges(GetSystemMessageBox(SYSTEM_BOX_SAVE_CHANGES_AND_RESET))) return false;
  ChangesSaved = true;
  ResetRequired = true;
  return true;
}

bool IgnoreChangesAndExit() {
  if (!Confirmed(SYSTEM_BOX_IGNORE_CHANGES_AND_EXIT)) return false;
  if (!ChangesSaved) ResetRequired = false;
  LoadPreviousValues(false);
  ChangesSaved = false;
  return true;
}
