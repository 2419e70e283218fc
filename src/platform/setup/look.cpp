// The platform's look of the setup screen: what start-up stores into the core's method tables, what
// every setup entry sets, the application's hot keys, and the shared frame helpers.
#include "platform/setup/look.h"

#include <algorithm>
#include <cstring>

#include "browser/exit_actions.h"
#include "browser/form_browser.h"
#include "browser/load_save.h"
#include "browser/upcalls.h"
#include "browser/variable_cache.h"
#include "forms/ifr_walk.h"
#include "generated/foyer_strings.h"
#include "platform/post/date_language.h"
#include "platform/post/hot_keys.h"
#include "platform/setup/controls.h"
#include "platform/setup/custom_pages.h"
#include "screen/draw.h"
#include "screen/post_area.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "support/print.h"
#include "uefi/oem/setup_variable.h"
#include "uefi/system_table.h"
#include "ui/controls/date_time.h"
#include "ui/controls/edit.h"
#include "ui/controls/one_of.h"
#include "ui/controls/page_tab.h"
#include "ui/controls/text_area.h"
#include "ui/controls/text_controls.h"
#include "ui/message_box.h"
#include "ui/popup_services.h"
#include "ui/upcalls.h"

constinit UINT8 SystemIdsSnapshot[SYSTEM_IDS_SIZE] = {};
constinit PAGE_SCREENS PageSavedScreens;

namespace {

// The version that the version line's conversions print: 2.16.1242.
constexpr UINT64 VERSION_MAJOR = 2;
constexpr UINT64 VERSION_MINOR = 0x16;
constexpr UINT64 VERSION_BUILD = 0x1242;

constexpr UINT64 CONTROL_MARGIN = 2;
constexpr UINT64 LABEL_WIDTH_NARROW = 24;
constexpr UINT64 LABEL_WIDTH_WIDE = 37;
constexpr UINT64 WIDE_SCREEN_COLUMNS = 100;

constexpr UINT32 POST_AREA_BOTTOM_ROW = 24;
constexpr UINT32 POST_AREA_RIGHT_COLUMN = 80;

// Sent to the console key filter at setup entry.
constexpr UINT8 KEY_FILTER_SETUP_COMMAND = KEY_FILTER_RESERVED;

constexpr VARIABLE_ID CONTROL_A_VARIABLE{u"ControlA", EFI_GLOBAL_VARIABLE};

constexpr UINT8 SCROLL_MARK_ATTRIBUTE = 0x5F;
constexpr CHAR16 SCROLL_UP_MARK = u'\u2191';
constexpr CHAR16 SCROLL_DOWN_MARK = u'\u2193';

// The box outline of a frame: a doubled top edge over single sides and bottom.
constexpr CHAR16 BOX_TOP_LEFT = u'\u2552';
constexpr CHAR16 BOX_TOP = u'\u2550';
constexpr CHAR16 BOX_TOP_RIGHT = u'\u2555';
constexpr CHAR16 BOX_BOTTOM_LEFT = u'\u2514';
constexpr CHAR16 BOX_BOTTOM = u'\u2500';
constexpr CHAR16 BOX_BOTTOM_RIGHT = u'\u2518';
constexpr CHAR16 BOX_SIDE = u'\u2502';

// One replaced slot: the class table, and the Draw and HandleInput the platform puts in, null to keep.
struct CONTROL_OVERRIDE {
  OBJECT_METHODS* Class;
  EFI_STATUS (*Draw)(UI_OBJECT*);
  EFI_STATUS (*HandleInput)(UI_OBJECT*, INPUT_READER*);
};

}  // namespace

// Saved screens

EFI_STATUS PAGE_SCREENS::Reset(UINTN pageCount) {
  Screens_.Reset();
  return Screens_.Resize(std::max<UINTN>(pageCount, 1));
}

void PAGE_SCREENS::Keep(UINT32 page, SavedScreen screen) {
  if (!screen || !Exists()) return;
  if (page >= Screens_.size() && EFI_ERROR(Screens_.Resize(UINTN{page} + 1))) return;
  if (!Screens_[page]) Screens_[page] = std::move(screen);
}

void PAGE_SCREENS::Restore(UINT32 page) {
  if (!Has(page)) return;
  RestoreScreen(std::move(Screens_[page]));
  Screens_[page] = nullptr;
}

void PAGE_SCREENS::Forget(UINT32 page) {
  if (page < Screens_.size()) Screens_[page] = nullptr;
}

void PAGE_SCREENS::CopyToWorkingScreen(UINT32 page) const {
  if (Has(page) && WorkingScreen) std::memcpy(WorkingScreen, Screens_[page].get(), sizeof(SCREEN_IMAGE));
}

// Start-up and setup entry

EFI_STATUS InstallControlOverrides() {
  PostAreaBottom = POST_AREA_BOTTOM_ROW;
  PostAreaRight = POST_AREA_RIGHT_COLUMN;

  const CONTROL_OVERRIDE overrides[] = {
      {&DateControlClass, DrawCustomDateControl, HandleCustomDateControlInput},
      {&TimeControlClass, DrawCustomTimeControl, HandleCustomTimeControlInput},
      {&EditControlClass, DrawCustomEditControl, nullptr},
      {&TextAreaClass, DrawCustomTextArea, HandleCustomTextAreaInput},
      {&OneOfControlClass, DrawCustomOneOfControl, HandleCustomOneOfControlInput},
      {&RefControlClass, DrawCustomRefControl, nullptr},
      {&TextControlClass, DrawCustomTextControl, nullptr},
      {&ActionControlClass, DrawCustomActionControl, nullptr},
      {&PageTabControlClass, DrawCustomPageTabControl, nullptr},
      {&NumericControlClass, nullptr, HandleCustomNumericControlInput},
  };
  for (const CONTROL_OVERRIDE& row : overrides) {
    if (row.Draw) row.Class->Draw = row.Draw;
    if (row.HandleInput) row.Class->HandleInput = row.HandleInput;
  }

  PostAreaLeft = 0;
  PostAreaTop = 0;
  PostCursorColumn = 0;
  PostCursorRow = 0;
  return EFI_SUCCESS;
}

// Setup's own names for the setup-entry look, and for letting go of what it holds while another program
// has the console.
void SelectSetupLayout() { ApplySetupLook(); }
void ReleaseSetupLayout() { PageSavedScreens.Release(); }

namespace {

void SetControlLayout() {
  ControlLayout.ControlMargin = CONTROL_MARGIN;
  ControlLayout.LabelColumnWidth = LABEL_WIDTH_NARROW;
  FrameClass.Draw = DrawCustomPageFrame;
  if (ScreenColumns == WIDE_SCREEN_COLUMNS) {
    ControlLayout.LabelColumnWidth = LABEL_WIDTH_WIDE;
    CurrentFrameLayout = &FrameLayout100x31;
  }
}

}  // namespace

void ApplySetupLook() {
  SelectTextMode();
  const KEY_FILTER_COMMAND command = {KEY_FILTER_SETUP_COMMAND, 0, 0, 0, 0};
  ControlKeyFilter(nullptr, &command);

  UINT32 systemIds = 0;
  if (!EFI_ERROR(FindVariableByName(u"SystemIds", SYSTEM_IDS_GUID, &systemIds))) {
    ReadVariableCache(systemIds, 0, sizeof(SystemIdsSnapshot), SystemIdsSnapshot);
  }
  SetControlLayout();

  PageSavedScreens.Reset(PageCount());
  ForgetBootListSnapshot();
}

void SetVersionString() {
  for (const LANGUAGE_ENTRY& language : LanguageList) {
    const PoolString format = GetHiiString(OWN_HII_PACKAGE, STR_VERSION_LINE, language.AsciiCode.view());
    if (!format) break;
    auto text = PoolArray<CHAR16>::Zeroed(format.size() + 10);
    if (!text) continue;
    BufferPrint(std::span<CHAR16>(text.data(), text.size()), format.c_str(), VERSION_MAJOR, VERSION_MINOR,
                VERSION_BUILD);
    StoreStringForLanguage(OWN_HII_PACKAGE, STR_VERSION_LINE, language.AsciiCode.view(), text.data());
  }
}

EFI_STATUS FindVariableByName(const CHAR16* name, const EFI_GUID& guid, UINT32* index) {
  const StringView wanted = name;
  for (UINT32 position = 0; position < VariableCount(); ++position) {
    const VARIABLE_RECORD* record = GetVariableRecord(position);
    if (!record || record->Guid != guid) continue;
    if (VARIABLE_NAME(*record).view() == wanted) {
      *index = position;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS ClearControlA() {
  const UINT16 off = 0;
  return WriteVariable(CONTROL_A_VARIABLE, VARIABLE_BS, ByteView(&off, sizeof(off)));
}

// Frame helpers

void FindFittingItem(PAGE_FRAME* frame, UINT32* result) {
  const UINT32 count = frame->Count();
  const UINT32 height = frame->Layout.Height;
  const bool forward = result == &frame->LastVisible;
  UINT32 rows = 0;
  const auto fits = [&](UINT32 index) {
    UI_CONTROL* control = frame->Controls[index];
    if (!control) return true;
    const UINT8 condition = control->Record.Conditional ? control->Condition() : UINT8{COND_NORMAL};
    if (condition != COND_NORMAL && condition != COND_GRAYED) {
      *result = index;
      return true;
    }
    if (rows + control->Height >= height) return false;
    *result = index;
    rows += control->Height;
    return true;
  };
  if (forward) {
    for (UINT32 index = frame->FirstVisible; index < count; ++index) {
      if (!fits(index)) break;
    }
  } else {
    for (UINT32 index = std::min(frame->LastVisible + 1, count); index-- > 0;) {
      if (!fits(index)) break;
    }
  }
}

void DrawFrameScrollMarks(PAGE_FRAME* frame, BOOLEAN clear) {
  const FRAME_LAYOUT& layout = frame->Layout;
  if (!OnSubPage() || frame->Count() == 0 || layout.Height < 2) return;
  const UINT64 column = UINT64{layout.Left} + layout.Width - 2;
  const UINT64 first = layout.Top;
  const UINT64 last = UINT64{layout.Top} + layout.Height - 2;
  if (frame->Scrolled) {
    DrawString(column, first, StringView(&SCROLL_UP_MARK, 1), SCROLL_MARK_ATTRIBUTE);
    DrawString(column, last, StringView(&SCROLL_DOWN_MARK, 1), SCROLL_MARK_ATTRIBUTE);
  } else if (clear) {
    for (UINT64 row = first; row <= last; ++row) DrawString(column, row, u" ", SCROLL_MARK_ATTRIBUTE);
  }
}

PoolString FitWithEllipsis(StringView text, UINTN limit, UINTN cells) {
  if (DisplayCells(text) <= limit) return DuplicateString(text);
  PoolString cut = DuplicateString(text.substr(0, GetFittingLength(text, cells)));
  cut.Append(u"...");
  return cut;
}

void FillFrameBox(UINT64 column, UINT64 row, UINT64 width, UINT64 height, UINT8 attribute, bool outline) {
  FillRectangle(column, row, width, height, attribute);
  if (outline) DrawFrameBox(column, row, width, height);
}

void DrawFrameBox(UINT64 column, UINT64 row, UINT64 width, UINT64 height) {
  if (width == 0 || height == 0) return;
  auto line = PoolArray<CHAR16>::Zeroed(width + 6);
  if (!line) return;
  const UINT64 inner = width >= 3 ? width - 2 : 0;
  const auto edge = [&](CHAR16 left, CHAR16 middle, CHAR16 right, UINT64 at) {
    UINTN length = 0;
    line[length++] = left;
    for (UINT64 cell = 0; cell < inner; ++cell) line[length++] = middle;
    line[length++] = right;
    DrawString(column, at, StringView(line.data(), length), 0);
  };
  edge(BOX_TOP_LEFT, BOX_TOP, BOX_TOP_RIGHT, row);
  for (UINT64 side = row + 1; side + 1 < row + height; ++side) {
    DrawString(column, side, StringView(&BOX_SIDE, 1), 0);
    DrawString(column + width - 1, side, StringView(&BOX_SIDE, 1), 0);
  }
  if (height > 1) edge(BOX_BOTTOM_LEFT, BOX_BOTTOM, BOX_BOTTOM_RIGHT, row + height - 1);
}

// The running setup

UI_PAGE* CurrentSetupPage() { return SetupApplication ? SetupApplication->Current() : nullptr; }

UINTN NoticeColumns() {
  // Room for the pop-up's borders, margins and scroll marks.
  constexpr UINTN POPUP_FRAME_COLUMNS = 11;
  return ScreenColumns > POPUP_FRAME_COLUMNS ? ScreenColumns - POPUP_FRAME_COLUMNS : 1;
}

UINT16 NoticeRows(const UI_CONTROL& control) {
  const EFI_IFR_OP_HEADER* opcode = control.Record.Opcode;
  if (control.Record.ControlType != CONTROL_TYPE_TEXT || !opcode || opcode->OpCode != EFI_IFR_TEXT_OP)
    return 0;
  const EFI_HII_HANDLE handle = control.Record.HiiHandle;
  const EFI_STRING_ID second = IFR_FIELD(opcode, EFI_IFR_TEXT, TextTwo);
  if (second != 0 && second != INVALID_STRING_ID && !GetHiiString(handle, second).empty()) return 0;
  const PoolString prompt = GetHiiString(handle, IFR_FIELD(opcode, EFI_IFR_TEXT, Statement.Prompt));
  if (!prompt || prompt.empty()) return 0;
  UINT16 lines = 0;
  WrapString(prompt.view(), static_cast<UINT16>(NoticeColumns()), &lines);
  return std::max<UINT16>(lines, 1);
}

bool OnSubPage() {
  const UI_PAGE* page = CurrentSetupPage();
  return page && page->Info.ParentPageNumber != 0;
}

UINT16 SetupFormIdOf(const PAGE_RECORD& page) {
  const PAGE_ID_RECORD* id = GetPageIdRecord(page.PageIdIndex);
  return id && id->FormSetGuid == SETUP_FORM_SET_GUID ? page.FormId : 0;
}

UINT16 CurrentSetupFormId() {
  const UI_PAGE* page = CurrentSetupPage();
  return page ? SetupFormIdOf(page->Info) : 0;
}
