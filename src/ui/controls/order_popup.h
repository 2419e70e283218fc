// An ordered list edited in a popup: the line shows the first item of the order; Enter opens the items
// in their order, '+' moves the highlighted item up and '-' down, and the order is written when the
// list closes.
#pragma once

#include "ui/controls/one_of.h"

// It adds nothing to the one-of: the options are the items in their current order, and the current
// option the highlighted one.
using ORDER_POPUP_CONTROL = ONE_OF_CONTROL;

extern constinit CONTROL_METHODS OrderPopupControlClass;

// The item count of the last ordered list written, for the driver callback's value.
extern constinit UINT16 OrderedListItemCount;

EFI_STATUS CreateOrderPopupControl(UI_OBJECT** object);
EFI_STATUS DestroyOrderPopupControl(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS InitializeOrderPopupControl(UI_OBJECT* object, const void* record);
EFI_STATUS DrawOrderPopupEntry(UI_OBJECT* object);
EFI_STATUS DrawOrderPopupControl(ORDER_POPUP_CONTROL* control);
EFI_STATUS HandleOrderPopupInput(UI_OBJECT* object, INPUT_READER* reader);

void SortOrderPopupItems(ORDER_POPUP_CONTROL* control);
EFI_STATUS MoveOrderPopupItem(ORDER_POPUP_CONTROL* control, BOOLEAN up);
void SaveOrderPopupValue(ORDER_POPUP_CONTROL* control);
void CloseOrderPopupList(void* control, UI_OBJECT* list, void* selected);
