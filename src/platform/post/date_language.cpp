#include "platform/post/date_language.h"

#include <algorithm>

#include "boot/boot_manager.h"
#include "boot/post_services.h"
#include "browser/variable_cache.h"
#include "generated/foyer_strings.h"
#include "support/colors.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "ui/application.h"
#include "ui/controls/date_time.h"
#include "ui/page.h"
#include "ui/popup.h"

constinit UINT8 LanguageChangedOnSubPage = 0;

namespace {

constexpr StringView DAY_FIRST_FORMATS[] = {u"pv.kk.vvvv", u"dd/mm/yyyy", u"dd.mm.yyyy", u"dd-mm-yyyy"};
constexpr StringView YEAR_FIRST_FORMATS[] = {u"yyyy/mm/dd", u"yyyy-mm-dd", u"yyyy.mm.dd"};

// The cursor's column in the value of a date control, by field.
constexpr UINT64 DateFieldColumn(UINT8 field, DATE_ORDER order) {
  switch (field) {
    case 0: return order == DATE_YEAR_FIRST ? 4 : 2;
    case 1: return order == DATE_YEAR_FIRST ? 7 : 5;
    case 2: return 10;
    default: return 0;
  }
}

}  // namespace

DATE_ORDER ClassifyDateFormat(StringView format) {
  const auto matches = [&](const auto& list) {
    return std::find(std::begin(list), std::end(list), format) != std::end(list);
  };
  if (matches(DAY_FIRST_FORMATS)) return DATE_DAY_FIRST;
  if (matches(YEAR_FIRST_FORMATS)) return DATE_YEAR_FIRST;
  return DATE_MONTH_FIRST;
}

DATE_FIELD_OFFSETS DateFieldOffsets(DATE_ORDER order) {
  switch (order) {
    case DATE_DAY_FIRST: return {.Day = 0, .Month = 3, .Year = 6};
    case DATE_YEAR_FIRST: return {.Day = 8, .Month = 5, .Year = 0};
    default: return {.Day = 3, .Month = 0, .Year = 6};
  }
}

void SetDateTimeFieldCursor(UI_CONTROL* control) {
  if (!control || !ConOut()) return;
  const UINT16 type = control->Record.ControlType;
  if (type != CONTROL_TYPE_DATE && type != CONTROL_TYPE_TIME) return;
  const auto* field = static_cast<const DATE_TIME_CONTROL*>(control);

  UINT64 offset;
  if (type == CONTROL_TYPE_TIME) {
    offset = field->CurrentField == TIME_FIELD_HOUR ? 2 : 5;
  } else {
    if (field->Editing != 1 && field->Focused != 1) return;
    ConOut()->SetAttribute(ConOut(), static_cast<UINTN>(field->ValueColor | EFI_WHITE));
    const PoolString format = GetOwnPackageString(STR_DATE_FORMAT);
    offset = DateFieldColumn(field->CurrentField, ClassifyDateFormat(format));
  }
  ConOut()->SetCursorPosition(ConOut(), control->Column + field->LabelWidth + offset, control->Row);
  ConOut()->EnableCursor(ConOut(), true);
}

EFI_STATUS StartChangeLanguage() { return ShowChangeLanguage(); }

EFI_STATUS ShowChangeLanguage() {
  LanguageChangedOnSubPage = 0;
  if (LanguageList.empty()) return EFI_NOT_FOUND;
  auto items = PoolArray<POPUP_LIST_ITEM>::Zeroed(LanguageList.size());
  if (!items) return EFI_OUT_OF_RESOURCES;
  for (UINTN index = 0; index < LanguageList.size(); ++index) {
    // The list keeps each name in every language of the program's package.
    items[index].StringId = LanguageList[index].NameId;
  }

  UINT16 selection = 0;
  ReadVariableCache(VARIABLE_INDEX_LANGUAGE, 0, sizeof(selection), &selection);
  const EFI_STATUS status = PostServices.ShowPostMenu(OWN_HII_PACKAGE, 0, 0, items.data(),
                                                      static_cast<UINT16>(items.size()), &selection);
  if (EFI_ERROR(status)) return status;

  WriteVariableCache(VARIABLE_INDEX_LANGUAGE, 0, sizeof(selection), &selection);
  RefreshCurrentLanguage();
  if (SetupApplication) {
    if (const UI_PAGE* page = SetupApplication->Current(); page && page->Info.ParentPageNumber != 0) {
      LanguageChangedOnSubPage = 1;
    }
    SetupApplication->Redraw = PostState == POST_STATE_SETUP;
  }
  return status;
}
