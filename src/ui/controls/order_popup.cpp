#include "ui/controls/order_popup.h"

#include "boot/keys.h"
#include "browser/variable_cache.h"
#include "screen/draw.h"
#include "support/colors.h"
#include "support/hii_string.h"
#include "support/print.h"
#include "ui/application.h"

constinit CONTROL_METHODS OrderPopupControlClass =
    ControlClassMethods({.Create = CreateOrderPopupControl,
                         .Destroy = DestroyOrderPopupControl,
                         .Initialize = InitializeOrderPopupControl,
                         .Draw = DrawOrderPopupEntry,
                         .HandleInput = HandleOrderPopupInput,
                         .SetNotify = CallOneOfSetNotify,
                         .SetFocus = CallOneOfSetFocus,
                         .SetPosition = CallOneOfSetPosition,
                         .SetSize = CallOneOfSetSize,
                         .SetColors = CallOneOfSetColors});

constinit UINT16 OrderedListItemCount = 0;

namespace {

UINT8 ElementSize(const ORDER_POPUP_CONTROL& control) {
  UINT8 type = 0;
  UINT8 size = 1;
  GetOptionValueType(control.Record, type, size);
  return size == 0 ? 1 : size;
}

UINT8 MaxContainers(const ORDER_POPUP_CONTROL& control) {
  const EFI_IFR_OP_HEADER* opcode = control.Record.Opcode;
  return ByteView(opcode, opcode->Length & 0x7F).Read<UINT8>(13).value_or(0);
}

UINT64 LowBytes(UINT64 value, UINT8 size) {
  return size >= 8 ? value : value & ((UINT64{1} << (8 * size)) - 1);
}

// The list shows the items in the control's order.
void ShowOrderInList(ORDER_POPUP_CONTROL& control) {
  POPUP_LIST& list = *control.OpenList;
  list.OptionIds.Reset();
  for (const ONE_OF_OPTION_ENTRY& item : control.Options) list.OptionIds.Append(item.StringId);
  list.ItemCount = static_cast<UINT16>(list.OptionIds.size());
}

bool LoadItems(ORDER_POPUP_CONTROL& control) {
  OPTION_LIST options;
  if (EFI_ERROR(GetOptionList(control.Record, options))) return false;
  if (options.Count() != control.Options.size() && EFI_ERROR(control.Options.Resize(options.Count())))
    return false;
  for (UINTN index = 0; index < options.Count(); ++index) {
    control.Options[index] = {options.StringIds[index], options.Values[index]};
  }
  control.OptionCount = static_cast<UINT16>(control.Options.size());
  SortOrderPopupItems(&control);
  return true;
}

}  // namespace

EFI_STATUS CreateOrderPopupControl(UI_OBJECT** object) {
  return CreateOfClass<ORDER_POPUP_CONTROL>(object, &OneOfControlClass, OrderPopupControlClass);
}

EFI_STATUS DestroyOrderPopupControl(UI_OBJECT* object, BOOLEAN freeObject) {
  return DestroyOfClass<ORDER_POPUP_CONTROL>(object, freeObject, &OneOfControlClass);
}

EFI_STATUS InitializeOrderPopupControl(UI_OBJECT* object, const void* record) {
  const EFI_STATUS status = OneOfControlClass.Initialize(object, record);
  auto& control = *static_cast<ORDER_POPUP_CONTROL*>(object);
  control.Record.HelpId = GetIfrHelp(control.Record.Opcode);
  return status;
}

void SortOrderPopupItems(ORDER_POPUP_CONTROL* control) {
  const UINT8 size = ElementSize(*control);
  PoolBuffer stored = PoolBuffer::Zeroed(UINTN{MaxContainers(*control)} * size);
  if (!stored ||
      EFI_ERROR(ReadVariableCache(control->Record.VariableIndex, GetIfrVarOffset(control->Record.Opcode),
                                  stored.size(), stored.data()))) {
    return;
  }
  const ByteView bytes(stored);
  auto& items = control->Options;
  for (UINTN position = 0; position + 1 < items.size(); ++position) {
    const UINT64 wanted = bytes.Clip(position * size, size).ToNumber();
    for (UINTN later = position; later < items.size(); ++later) {
      if (LowBytes(items[later].Value, size) != wanted) continue;
      std::swap(items[position], items[later]);
      break;
    }
  }
}

EFI_STATUS DrawOrderPopupEntry(UI_OBJECT* object) {
  return DrawOrderPopupControl(static_cast<ORDER_POPUP_CONTROL*>(object));
}

EFI_STATUS DrawOrderPopupControl(ORDER_POPUP_CONTROL* control) {
  if (control->OpenList) {
    control->OpenList->Draw();
    return EFI_SUCCESS;
  }
  UINT8 promptColor = control->Focused ? control->FocusedPromptColor : control->PromptColor;
  UINT8 valueColor = control->ValueColor;
  switch (control->Condition()) {
    case COND_NORMAL: break;
    case COND_GRAYED: promptColor = valueColor = EFI_DARKGRAY; break;
    default: return EFI_UNSUPPORTED;
  }
  if (!LoadItems(*control)) return EFI_OUT_OF_RESOURCES;

  // The label column and the room between the brackets are measured from the control's own column, as
  // its width is: where the control stands on the screen does not change them.
  if (control->Prompt != INVALID_STRING_ID) {
    PoolString prompt = GetHiiString(control->Record.HiiHandle, control->Prompt);
    prompt.Truncate(GetFittingLength(prompt, control->LabelWidth));
    DrawString(control->Column, control->Row, prompt, control->Background | promptColor);
  }
  PoolString item;
  if (!control->Options.empty()) item = GetHiiString(control->OptionHandle, control->Options[0].StringId);
  const UINTN used = UINTN{control->LabelWidth} + 2;
  const UINTN room = control->Width > used ? control->Width - used : 0;
  if (DisplayCells(item) > room) {
    item.Truncate(GetFittingLength(item, room > 2 ? room - 2 : 0));
    item.Append(u"...");
  }
  const PoolString value = Format(u"[%s]", item.c_str());
  const UINT8 attribute = control->Focused
                              ? (control->FocusedValueBackground | control->FocusedValueForeground)
                              : (control->Background | valueColor);
  DrawString(control->Column + control->LabelWidth, control->Row, value, attribute);
  MarkRowsDirty(control->Row, control->Row);
  return EFI_SUCCESS;
}

EFI_STATUS HandleOrderPopupInput(UI_OBJECT* object, INPUT_READER* reader) {
  auto& control = *static_cast<ORDER_POPUP_CONTROL*>(object);
  if (reader->HasTicks()) {
    UI_PAGE* page = SetupApplication ? SetupApplication->Current() : nullptr;
    if (control.OpenList || control.RefreshCountdown == 0 || (page && IsPageEditing(page)))
      return EFI_UNSUPPORTED;
    if (--control.RefreshCountdown != 0) return EFI_UNSUPPORTED;
    control.RefreshCountdown = control.Record.RefreshInterval();
    return RefreshQuestionValue(control.Record);
  }
  if ((control.Record.Flags & CONTROL_FLAG_READ_ONLY) || !control.Focused || !reader->HasKey()) {
    return EFI_UNSUPPORTED;
  }
  const UINT32 command = MapKeyToAction(&reader->Pending.Key);

  if (control.OpenList) {
    const EFI_STATUS status = control.OpenList->HandleInput(reader);
    control.Current = control.OpenList->Selected;
    if (control.ListClosed) {
      DestroyAndClear(control.OpenList);
      control.ListClosed = 0;
      control.Editing = 0;
      SaveOrderPopupValue(&control);
      return status;
    }
    if (command == UI_CMD_INCREASE && !EFI_ERROR(MoveOrderPopupItem(&control, true))) {
      if (control.Current > 0) --control.Current;
    } else if (command == UI_CMD_DECREASE && !EFI_ERROR(MoveOrderPopupItem(&control, false))) {
      if (control.Current + 1u < control.Options.size()) ++control.Current;
    }
    return EFI_SUCCESS;
  }
  if (command != UI_CMD_SELECT) return EFI_UNSUPPORTED;

  TRY(CreateThrough(PopupListClass, control.OpenList));
  control.Editing = 1;
  EFI_STATUS status = control.OpenList->Initialize(&control.Record);
  if (EFI_ERROR(status)) {
    DestroyAndClear(control.OpenList);
    control.Editing = 0;
    return status;
  }
  ShowOrderInList(control);
  for (const ONE_OF_OPTION_ENTRY& item : control.Options) {
    const UINTN width = GetTokenDisplayWidth(control.OptionHandle, item.StringId) + 5;
    control.OpenList->Width = static_cast<UINT16>(std::max<UINTN>(control.OpenList->Width, width));
  }
  if (control.Current >= control.Options.size()) control.Current = 0;
  control.OpenList->Selected = control.Current;
  control.OpenList->SetNotify(&control, CloseOrderPopupList, nullptr);
  control.OpenList->Draw();
  return EFI_SUCCESS;
}

EFI_STATUS MoveOrderPopupItem(ORDER_POPUP_CONTROL* control, BOOLEAN up) {
  const UINT16 current = control->Current;
  if (up ? current == 0 : current + 1u >= control->Options.size()) return EFI_NOT_FOUND;
  std::swap(control->Options[current], control->Options[up ? current - 1 : current + 1]);
  if (control->OpenList) {
    ShowOrderInList(*control);
    control->OpenList->Selected = static_cast<UINT16>(up ? current - 1 : current + 1);
    OneOfControlClass.Draw(control);
  }
  return EFI_SUCCESS;
}

void CloseOrderPopupList(void* container, UI_OBJECT*, void* selected) {
  auto& control = *static_cast<ORDER_POPUP_CONTROL*>(container);
  control.ListClosed = 1;
  if (selected) control.Current = *static_cast<UINT16*>(selected);
}

void SaveOrderPopupValue(ORDER_POPUP_CONTROL* control) {
  const UINT32 variable = control->Record.VariableIndex;
  const bool bootOrder = variable == VARIABLE_INDEX_BOOT_ORDER || variable == VARIABLE_INDEX_LEGACY_DEV_ORDER;
  const UINT8 size = bootOrder ? 2 : ElementSize(*control);
  const UINTN count = control->Options.size();
  const UINTN total =
      bootOrder ? count * 2 : std::max<UINTN>(UINTN{MaxContainers(*control)} * size, count * size);
  PoolBuffer value = PoolBuffer::Zeroed(total);
  if (!value) return;
  for (UINTN index = 0; index < count; ++index) {
    const UINT64 item = control->Options[index].Value;
    BytesOf(item).Clip(0, size).CopyTo(MutableBytes(value).subspan(index * size));
  }
  OrderedListItemCount = static_cast<UINT16>(count);
  const UINTN width = bootOrder ? count * 2 : UINTN{MaxContainers(*control)} * size;
  SaveCallbackValue(&control->Record);
  const CONTROL_RECORD record = control->Record;
  if (control->NotifyData) {
    ReportValue(control, GetIfrVarOffset(record.Opcode), static_cast<UINT32>(width), value.data());
  }
  if (record.Flags & CONTROL_FLAG_CALLBACK)
    RunControlCallback(record, record.QuestionId, 0, EFI_BROWSER_ACTION_CHANGED);
}
