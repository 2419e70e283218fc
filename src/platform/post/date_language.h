// The date and time field cursor of setup, the localised date order, and the language dialog.
#pragma once

#include "support/text.h"

struct UI_CONTROL;

// Set when the language changed while a sub-page was current.
extern constinit UINT8 LanguageChangedOnSubPage;

// The order of the fields in the localised date format.
enum DATE_ORDER : UINT8 { DATE_MONTH_FIRST, DATE_DAY_FIRST, DATE_YEAR_FIRST };

DATE_ORDER ClassifyDateFormat(StringView format);

// Where each number stands in a date written in that order.
struct DATE_FIELD_OFFSETS {
  UINT8 Day;
  UINT8 Month;
  UINT8 Year;
};
DATE_FIELD_OFFSETS DateFieldOffsets(DATE_ORDER order);

void SetDateTimeFieldCursor(UI_CONTROL* control);
EFI_STATUS StartChangeLanguage();
EFI_STATUS ShowChangeLanguage();
