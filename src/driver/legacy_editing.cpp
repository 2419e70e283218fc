// The setup controls of the legacy device order reach the order through here: the control knows its
// question, the browser the option whose devices setup lists, and the boot manager the order.
#include "boot/legacy.h"
#include "browser/load_save.h"
#include "browser/upcalls.h"
#include "browser/variable_cache.h"
#include "forms/setup_data.h"
#include "ui/upcalls.h"

void StepLegacyDeviceValue(UI_CONTROL* control, BOOLEAN previous, UINT16* value) {
  const BOOT_OPTION* option = SelectedBbsOption();
  const CONTROL_RECORD* record = control ? ControlRecordOf(control) : nullptr;
  if (!option || !record || !value || !VariableTable ||
      VariableTable->Count <= VARIABLE_INDEX_LEGACY_DEV_ORDER) {
    return;
  }
  UINTN size = 0;
  const PoolBuffer image = GetCachedVariableCopy(VARIABLE_INDEX_LEGACY_DEV_ORDER, size);
  *value = StepLegacyGroupValue(*option, image, GetIfrVarOffset(record->Opcode), previous != 0, *value);
}
