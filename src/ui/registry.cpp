// Which class makes the object of each control type, in the order frames look them up.
#include "ui/controls/date_time.h"
#include "ui/controls/edit.h"
#include "ui/controls/one_of.h"
#include "ui/controls/page_tab.h"
#include "ui/controls/text_area.h"
#include "ui/controls/text_controls.h"
#include "ui/page.h"
#include "ui/upcalls.h"

constinit CONTROL_REGISTRY_ENTRY ControlRegistry[15] = {
    {CONTROL_TYPE_PAGE_TABS, &PageTabControlClass, 1, NotifyPageTab, &PageTabNotifyData},
    {CONTROL_TYPE_REF, &RefControlClass, 1, NotifyGotoPage, &GotoPageNotifyData},
    {CONTROL_TYPE_LABEL, &LabelControlClass, 1, DoNothing, nullptr},
    {CONTROL_TYPE_TEXT, &TextControlClass, 0, nullptr, nullptr},
    {CONTROL_TYPE_STRING, &StringEntryControlClass, 1, NotifyValueChange, &ValueNotifyData},
    {CONTROL_TYPE_DATE, &DateControlClass, 0, nullptr, nullptr},
    {CONTROL_TYPE_TIME, &TimeControlClass, 0, nullptr, nullptr},
    {CONTROL_TYPE_ONE_OF, &OneOfControlClass, 1, NotifyValueChange, &ValueNotifyData},
    {CONTROL_TYPE_ONE_OF_ALT, &OneOfControlClass, 1, NotifyValueChange, &ValueNotifyData},
    {CONTROL_TYPE_SUBTITLE, &TextAreaClass, 0, nullptr, nullptr},
    {CONTROL_TYPE_NUMERIC, &NumericControlClass, 1, NotifyValueChange, &ValueNotifyData},
    {CONTROL_TYPE_ORDERED_LIST, &BootOrderListControlClass, 1, NotifyValueChange, &ValueNotifyData},
    {CONTROL_TYPE_PASSWORD, &PasswordEntryControlClass, 1, NotifyPasswordChange, &PasswordNotifyData},
    {CONTROL_TYPE_ACTION, &ActionControlClass, 1, DoNothing, nullptr},
    {},
};
