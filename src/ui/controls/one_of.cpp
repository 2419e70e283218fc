#include "ui/controls/one_of.h"

#include <algorithm>
#include <limits>

#include "boot/legacy.h"
#include "boot/load_options.h"
#include "browser/variable_cache.h"
#include "ui/page.h"
#include "ui/upcalls.h"

// Draw and HandleInput are stored by the platform's look at start-up.
constinit CONTROL_METHODS OneOfControlClass = ControlClassMethods({.Create = CreateOneOfControl,
                                                                   .Destroy = DestroyOneOfControl,
                                                                   .Initialize = InitializeOneOfControl,
                                                                   .Draw = ReturnUnsupported,
                                                                   .HandleInput = ReturnUnsupported});

namespace {

constexpr UINTN VALUE_BUFFER_SIZE = 16;

void ReleaseOneOf(ONE_OF_CONTROL& control) {
  DestroyAndClear(control.OpenList);
  control.Options.Reset();
}

UINT16 StorageWidth(const UI_CONTROL& control) { return GetIfrStorageWidth(control.Record.Opcode); }
UINT16 VarOffset(const UI_CONTROL& control) { return GetIfrVarOffset(control.Record.Opcode); }

bool IsOrderVariable(UINT32 index) {
  return index == VARIABLE_INDEX_BOOT_ORDER || index == VARIABLE_INDEX_DRIVER_ORDER;
}

// Makes the option current and writes its value, in the whole width of the question, into the cache.
bool StoreOption(ONE_OF_CONTROL& control, UINT16 index) {
  control.Current = index;
  const UINT64 value = control.Options[index].Value;
  const UINTN width = std::min<UINTN>(StorageWidth(control), sizeof(value));
  return !EFI_ERROR(WriteVariableCache(control.Record.VariableIndex, VarOffset(control), width, &value));
}

// What a control shows when no option holds the stored value. The language reaches its variable at the
// moment it is written, so only the user's own choice may write it: its fallback is shown and no more.
bool ShowFallbackOption(ONE_OF_CONTROL& control, UINT16 index) {
  if (control.Record.VariableIndex != VARIABLE_INDEX_LANGUAGE) return StoreOption(control, index);
  control.Current = index;
  return true;
}

}  // namespace

EFI_STATUS CreateOneOfControl(UI_OBJECT** object) {
  return CreateOfClass<ONE_OF_CONTROL>(object, &UiControlClass, OneOfControlClass);
}

EFI_STATUS DestroyOneOfControl(UI_OBJECT* object, BOOLEAN freeObject) {
  return DestroyOfClass<ONE_OF_CONTROL>(object, freeObject, &UiControlClass, ReleaseOneOf);
}

EFI_STATUS InitializeOneOfControl(UI_OBJECT* object, const void* record) {
  TRY(UiControlClass.Initialize(object, record));
  auto& control = *static_cast<ONE_OF_CONTROL*>(object);
  control.OptionHandle = control.Record.HiiHandle;
  control.Prompt = GetIfrPrompt(control.Record.Opcode);

  OPTION_LIST options;
  TRY(GetOptionList(control.Record, options));
  if (options.HiiHandle) control.OptionHandle = options.HiiHandle;
  control.RefreshCountdown = control.Record.RefreshInterval();
  control.Options.Reset();
  // Current and OptionCount are 16-bit: options beyond their reach are not offered.
  const UINTN count = std::min<UINTN>(options.Count(), std::numeric_limits<UINT16>::max());
  TRY(control.Options.Reserve(std::max<UINTN>(count, 1)));
  for (UINTN index = 0; index < count; ++index) {
    control.Options.Append({options.StringIds[index], options.Values[index]});
  }
  control.OptionCount = static_cast<UINT16>(control.Options.size());
  if (control.Record.Flags & CONTROL_FLAG_CALLBACK) {
    control.Interactive = 1;
    control.CallbackQuestion = control.Record.QuestionId;
  }
  control.LabelWidth = static_cast<UINT16>(ControlLayout.LabelColumnWidth);
  control.OpenList = nullptr;
  control.ListClosed = 0;

  const COLOR_SCHEME scheme = ReadColorScheme();
  control.Background = scheme[0];
  control.Foreground = scheme[1];
  control.FocusedValueBackground = scheme[4];
  control.FocusedValueForeground = scheme[5];
  control.ValueColor = scheme[7];
  control.FocusedPromptColor = scheme[9];
  control.PromptColor = scheme[10];
  return EFI_SUCCESS;
}

void FindOneOfCurrentOption(ONE_OF_CONTROL* control) {
  control->Current = 0;
  if (control->Options.empty()) return;
  const UINT32 variable = control->Record.VariableIndex;
  const UINTN width = std::min<UINTN>(StorageWidth(*control), VALUE_BUFFER_SIZE);
  UINT8 stored[VALUE_BUFFER_SIZE] = {};
  if (EFI_ERROR(ReadVariableCache(variable, VarOffset(*control), width, stored))) return;
  const UINT64 value = ByteView(stored, sizeof(UINT64)).ToNumber();
  for (UINTN index = 0; index < control->Options.size(); ++index) {
    if (control->Options[index].Value == value) {
      control->Current = static_cast<UINT16>(index);
      return;
    }
  }
  if (IsOrderVariable(variable)) return;

  // No option holds the stored value: the standard default's, else the smallest option, is shown and
  // written into the cache, so that the cache holds what the user sees.
  const UINTN defaultWidth = std::min<UINTN>(control->Record.DefaultWidth, VALUE_BUFFER_SIZE);
  if (defaultWidth != 0) {
    UINT8 standard[VALUE_BUFFER_SIZE] = {};
    if (!EFI_ERROR(ReadVariableCache(variable, VarOffset(*control), defaultWidth, standard, true))) {
      const UINT64 low = ByteView(standard, 2).ToNumber();
      for (UINTN index = 0; index < control->Options.size(); ++index) {
        if (control->Options[index].Value == low) {
          if (ShowFallbackOption(*control, static_cast<UINT16>(index))) return;
          break;
        }
      }
    }
  }
  UINT16 smallest = 0;
  for (UINTN index = 1; index < control->Options.size(); ++index) {
    if (control->Options[index].Value < control->Options[smallest].Value)
      smallest = static_cast<UINT16>(index);
  }
  ShowFallbackOption(*control, smallest);
}

void ApplyOneOfSelection(ONE_OF_CONTROL** pointer) {
  ONE_OF_CONTROL* control = *pointer;
  const ONE_OF_OPTION_ENTRY* option = control->CurrentOption();
  if (!option) return;
  // The bytes from before the change are kept first: a driver that refuses the change gets them back.
  SaveCallbackValue(&control->Record);
  if (control->NotifyData) {
    ReportValue(control, VarOffset(*control), StorageWidth(*control), &option->Value);
  } else {
    control->Report(nullptr);
  }
  if (!control->Interactive) return;

  // The callback may rebuild the page and this control with it: it is found again afterwards.
  const CONTROL_RECORD record = control->Record;
  const UINT16 question = control->CallbackQuestion;
  RunControlCallback(record, question, 0, EFI_BROWSER_ACTION_CHANGED);
  *pointer = static_cast<ONE_OF_CONTROL*>(
      FindMainFrameControl(nullptr, record.ControlType, record.HiiHandle, question));
}

void SelectAdjacentOrderEntry(ONE_OF_CONTROL* control, BOOLEAN previous) {
  const UINT32 variable = control->Record.VariableIndex;
  UINT16 value = 0;
  if (IsOrderVariable(variable)) {
    const UINTN options = variable == VARIABLE_INDEX_BOOT_ORDER ? BootOptions.size() : DriverOptions.size();
    const UINTN position = VarOffset(*control) / 2;
    if (variable >= VariableCount()) return;
    UINTN size = 0;
    const PoolBuffer copy = GetCachedVariableCopy(variable, size);
    if (!copy) return;
    const auto entry = [&](UINTN index) {
      return ByteView(copy).Read<UINT16>(index * 2).value_or(DisabledBootOption);
    };
    const UINT16 current = entry(position);
    if (current == DisabledBootOption) {
      value = DisabledBootOption;
    } else if (previous) {
      value = entry(position == 0 ? 0 : position - 1);
    } else {
      const UINT16 next = entry(position + 1);
      value = position + 1 < options && next != DisabledBootOption ? next : current;
    }
  } else if (variable == VARIABLE_INDEX_LEGACY_DEV_ORDER) {
    StepLegacyDeviceValue(control, previous, &value);
  } else {
    return;
  }
  ReportValue(control, VarOffset(*control), StorageWidth(*control), &value);
}

EFI_STATUS CallOneOfSetNotify(UI_OBJECT* object, void* container, UI_NOTIFY notify, void* data) {
  return OneOfControlClass.SetNotify(object, container, notify, data);
}

EFI_STATUS CallOneOfSetFocus(UI_CONTROL* control, BOOLEAN focus) {
  return OneOfControlClass.SetFocus(control, focus);
}

EFI_STATUS CallOneOfSetPosition(UI_CONTROL* control, UINT16 column, UINT16 row) {
  return OneOfControlClass.SetPosition(control, column, row);
}

EFI_STATUS CallOneOfSetSize(UI_CONTROL* control, UINT16 width, UINT16 height) {
  return OneOfControlClass.SetSize(control, width, height);
}

EFI_STATUS CallOneOfSetColors(UI_CONTROL* control, UINT8 foreground, UINT8 background) {
  return OneOfControlClass.SetColors(control, foreground, background);
}
