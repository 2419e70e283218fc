// The two default sets: every variable as it would be with all questions at their standard or their
// manufacturing defaults, laid over the stored values and then under the platform's default stores.
#include <cstddef>

#include "forms/engine.h"
#include "forms/upcalls.h"
#include "support/nvar_store.h"

constinit VARIABLE_ARRAY StandardDefaults;
constinit VARIABLE_ARRAY ManufacturingDefaults;

namespace {

constexpr UINTN PASSWORD_RECORD_SIZE = sizeof(SETUP_PASSWORD_RECORD);
constexpr UINTN PASSWORD_FIELDS_SIZE = offsetof(SETUP_PASSWORD_RECORD, QuietBoot);  // the two password fields

// The browser's own variables, whose contents are no question values.
bool HoldsNoQuestionValues(UINT32 index) {
  return index == VARIABLE_INDEX_LANGUAGE || index == VARIABLE_INDEX_BOOT_ORDER ||
         index == VARIABLE_INDEX_LEGACY_DEV_ORDER;
}

void MergeDefaultsVariable(UINT32 index, const NVAR_STORE& store, VARIABLE_BUFFER& entry) {
  const VARIABLE_RECORD* variable = GetVariableRecord(index);
  if (!variable) return;
  const auto stored = ReadStoreVariable(store, {variable->Name, variable->Guid});
  if (!stored || stored->empty()) return;
  PoolBuffer copy = PoolBuffer::CopyOf(*stored);
  if (!copy) return;
  // Loading defaults never changes the passwords.
  if (index == VARIABLE_INDEX_SETUP_PASSWORD && copy.size() >= PASSWORD_RECORD_SIZE &&
      entry.Size() >= PASSWORD_RECORD_SIZE) {
    ByteView(entry.Data).Clip(0, PASSWORD_FIELDS_SIZE).CopyTo(copy);
  }
  if (entry.Size() < copy.size()) {
    entry.Data = std::move(copy);
  } else {
    ByteView(copy).CopyTo(entry.Data);
  }
}

void MergeDefaultsStore(const CHAR16* name, VARIABLE_ARRAY& set) {
  UINT32 attributes = 7;
  const PoolBuffer image = ReadVariable({name, DEFAULTS_STORE_GUID}, &attributes);
  if (image.empty()) return;
  const NVAR_STORE store = OpenNvarStore(image);
  for (UINT32 index = 0; index < set.size(); ++index) MergeDefaultsVariable(index, store, set[index]);
}

bool IsLivePage(const PAGE_RECORD& page) {
  return page.HiiHandle && page.HiiHandle != REMOVED_FORM_SET_HANDLE;
}

}  // namespace

EFI_STATUS GrowDefaultBuffers(UINTN count) {
  if (count > StandardDefaults.size()) TRY(StandardDefaults.Resize(count));
  if (count > ManufacturingDefaults.size()) TRY(ManufacturingDefaults.Resize(count));
  return EFI_SUCCESS;
}

void FreeDefaultBuffers() {
  StandardDefaults.Reset();
  ManufacturingDefaults.Reset();
}

EFI_STATUS BuildDefaultBuffers() {
  const UINT32 count = VariableCount();
  StandardDefaults = VARIABLE_ARRAY::Zeroed(count);
  ManufacturingDefaults = VARIABLE_ARRAY::Zeroed(count);
  if (!StandardDefaults || !ManufacturingDefaults) return EFI_OUT_OF_RESOURCES;

  for (UINT32 index = 0; index < count; ++index) {
    StandardDefaults[index].Data = ReadSetupVariable(index);
    ManufacturingDefaults[index].Data = PoolBuffer::CopyOf(StandardDefaults[index].Data);
  }

  const UINT32 previousPage = AccessorCurrentPage;
  for (UINT32 number = 0; number < PageCount(); ++number) {
    PAGE_RECORD* page = nullptr;
    GetPageInfo(number, &page);
    if (!IsLivePage(*page)) continue;
    AccessorCurrentPage = number;
    for (UINT32 i = 0; i < page->ControlCount; ++i) {
      CONTROL_RECORD& control = *PageControl(*page, i);
      if (control.DefaultWidth == 0 || !control.Opcode || HoldsNoQuestionValues(control.VariableIndex))
        continue;
      const UINT16 offset = GetIfrVarOffset(control.Opcode);
      CopyCacheEntry(true, ManufacturingDefaults, control.VariableIndex, offset, control.DefaultWidth,
                     control.ManufacturingDefault());
      CopyCacheEntry(true, StandardDefaults, control.VariableIndex, offset, control.DefaultWidth,
                     control.StandardDefault());
    }
  }
  AccessorCurrentPage = previousPage;

  MergeDefaultsStore(u"StdDefaults", StandardDefaults);
  MergeDefaultsStore(u"MfgDefaults", ManufacturingDefaults);
  return EFI_SUCCESS;
}

EFI_STATUS WriteControlDefaults(VARIABLE_ARRAY& array, UINT32 flags) {
  TRY(CreateVariableCache(array));
  for (UINT32 number = 0; number < PageCount(); ++number) {
    PAGE_RECORD* page = nullptr;
    GetPageInfo(number, &page);
    if (!IsLivePage(*page)) continue;
    for (UINT32 i = 0; i < page->ControlCount; ++i) {
      CONTROL_RECORD& control = *PageControl(*page, i);
      const VARIABLE_RECORD* variable = GetVariableRecord(control.VariableIndex);
      if (control.DefaultWidth == 0 || !variable || IsDirectVariable(control.VariableIndex, *variable))
        continue;
      UINT8* value =
          flags & EFI_IFR_OPTION_DEFAULT_MFG ? control.ManufacturingDefault() : control.StandardDefault();
      const UINTN width = std::min<UINTN>(GetIfrStorageWidth(control.Opcode), control.DefaultWidth);
      CopyCacheEntry(true, array, control.VariableIndex, GetIfrVarOffset(control.Opcode), width, value);
    }
  }
  return EFI_SUCCESS;
}
