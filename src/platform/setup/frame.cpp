// The page frames of the setup look. A main frame is sized to its contents: under a top-level page's tab
// it hangs like a drop-down menu, and a sub-page's is a centred pop-up with the title in its top border
// and the key help in its bottom border, drawn over a saved copy of the screen behind it.
#include <algorithm>
#include <cstring>

#include "boot/keys.h"
#include "forms/ifr_walk.h"
#include "platform/post/date_language.h"
#include "platform/setup/controls.h"
#include "platform/setup/custom_pages.h"
#include "platform/setup/look.h"
#include "screen/draw.h"
#include "support/hii_string.h"
#include "support/print.h"
#include "ui/controls/date_time.h"
#include "ui/controls/one_of.h"
#include "ui/controls/text_controls.h"
#include "ui/upcalls.h"

constinit UINT8 PageTabColumn = 0;

namespace {

constinit PAGE_FRAME* TopPageFrame = nullptr;
constinit UINT16 TopPageFrameLeft = 0;
constinit UINT32 TopPageIndex = 0;
constinit UINT16 PopupBackgroundPage = 0;
constinit UINT16 PopupBackgroundWidth = 0;
constinit UINT16 PopupBackgroundHeight = 0;

constexpr UINT8 SECURE_BOOT_WARNING_ATTRIBUTE = 0x4F;
constexpr UINT8 CLEARED_SCROLL_ATTRIBUTE = 0x1F;
constexpr UINT8 TAB_BAR_ATTRIBUTE = 0x77;
constexpr UINT8 MENU_AREA_ATTRIBUTE = 0x17;
constexpr UINT8 PASSWORD_LABEL_COLUMNS = 30;
constexpr UINT16 DATE_TIME_VALUE_COLUMNS = 10;

// The colour table outputs that take the frame's background and foreground while its controls draw.
constexpr UINTN SCHEME_BACKGROUNDS[] = {0, 2, 4, 6, 8};
constexpr UINTN SCHEME_FOREGROUNDS[] = {1, 3, 5, 7, 9, 10, 12};

constexpr CHAR16 POPUP_TOP_LEFT[] = u"\u2552";
constexpr CHAR16 POPUP_TOP_RIGHT[] = u"\u2555";
constexpr CHAR16 POPUP_BOTTOM_LEFT[] = u"\u2514";
constexpr CHAR16 POPUP_BOTTOM_RIGHT[] = u"\u2518";
constexpr CHAR16 POPUP_SIDE[] = u"\u2502";

bool TakesRows(const UI_CONTROL* control) {
  const UINT8 condition = control->Condition();
  return condition == COND_NORMAL || condition == COND_GRAYED;
}

// The frame's colour; the Secure Boot message page is white on red until its message is acknowledged.
UINT8 FrameColor(const PAGE_FRAME* frame) {
  if (CurrentSetupFormId() == FORM_SECURE_BOOT_MESSAGE && NoSecureBootMessageValue == 0) {
    return SECURE_BOOT_WARNING_ATTRIBUTE;
  }
  return frame->Layout.Attribute();
}

UINTN TextCells(EFI_HII_HANDLE handle, EFI_STRING_ID id) {
  if (id == INVALID_STRING_ID) return 0;
  const PoolString text = GetHiiString(handle, id);
  return text ? DisplayCells(text.view()) : 0;
}

UINTN WidestOption(const CONTROL_RECORD& record, EFI_HII_HANDLE handle) {
  OPTION_LIST options;
  if (EFI_ERROR(GetOptionList(record, options))) return 0;
  UINTN widest = 0;
  for (const EFI_STRING_ID id : options.StringIds) widest = std::max(widest, TextCells(handle, id));
  return widest;
}

UINTN DigitCells(UINT64 magnitude, UINT64 base) {
  UINTN cells = 1;
  for (; magnitude >= base; magnitude /= base) ++cells;
  return cells;
}

// The cells a numeric needs for the widest value of its range, in the base it is shown in.
UINTN NumericValueCells(const NUMERIC_CONTROL& numeric) {
  const UINT64 base = numeric.DisplayMode == NUMERIC_HEX ? 16 : 10;
  const unsigned shift = 64 - 8 * std::clamp<unsigned>(numeric.ValueWidth, 1, 8);
  UINTN widest = 0;
  for (const UINT64 bound : {numeric.Minimum, numeric.Maximum}) {
    UINT64 magnitude = (bound << shift) >> shift;
    UINTN sign = 0;
    if (numeric.DisplayMode == NUMERIC_SIGNED) {
      const INT64 value = static_cast<INT64>(bound << shift) >> shift;
      if (value < 0) {
        magnitude = 0 - static_cast<UINT64>(value);
        sign = 1;
      }
    }
    widest = std::max(widest, DigitCells(magnitude, base) + sign);
  }
  return widest;
}

// The widest label and the widest value of the frame's controls, in cells.
EFI_STATUS ComputeCustomFrameColumns(PAGE_FRAME* frame, UINT16* labelColumns, UINT16* valueColumns) {
  UINTN label = 0;
  UINTN value = 0;
  for (UI_CONTROL* control : frame->Controls) {
    if (!control || !TakesRows(control)) continue;
    const CONTROL_RECORD& record = control->Record;
    const EFI_HII_HANDLE handle = record.HiiHandle;
    const EFI_IFR_OP_HEADER* opcode = record.Opcode;
    UINTN labelCells = 0;
    UINTN valueCells = 0;
    switch (record.ControlType) {
      case CONTROL_TYPE_SUBTITLE: labelCells = TextCells(handle, GetIfrTitle(opcode)); break;
      case CONTROL_TYPE_LABEL:
        labelCells = TextCells(handle, IFR_FIELD(opcode, LABEL_PSEUDO_OPCODE, TextId));
        break;
      case CONTROL_TYPE_TEXT:
        // A text is a statement, not a question: its prompt is read from the TEXT opcode itself.
        if (opcode && opcode->OpCode == EFI_IFR_TEXT_OP) {
          labelCells = TextCells(handle, IFR_FIELD(opcode, EFI_IFR_TEXT, Statement.Prompt));
          valueCells = TextCells(handle, IFR_FIELD(opcode, EFI_IFR_TEXT, TextTwo));
          // A text without a second one is a notice: it wraps rather than widen its pop-up past the screen.
          if (valueCells == 0) labelCells = std::min(labelCells, NoticeColumns());
        }
        break;
      case CONTROL_TYPE_REF: labelCells = TextCells(handle, GetIfrPrompt(opcode)); break;
      case CONTROL_TYPE_NUMERIC:
        labelCells = TextCells(handle, GetIfrPrompt(opcode));
        valueCells = NumericValueCells(*static_cast<NUMERIC_CONTROL*>(control));
        break;
      case CONTROL_TYPE_ONE_OF:
      case CONTROL_TYPE_ONE_OF_ALT:  // a checkbox: a one-of of Disabled and Enabled
        labelCells = TextCells(handle, GetIfrPrompt(opcode));
        valueCells = WidestOption(record, static_cast<ONE_OF_CONTROL*>(control)->OptionHandle);
        break;
      case CONTROL_TYPE_ORDERED_LIST:
        labelCells = TextCells(handle, GetIfrPrompt(opcode));
        if (control->Methods == &BootOrderListControlClass) {
          for (const BOOT_ORDER_ITEM& item : static_cast<BOOT_ORDER_LIST_CONTROL*>(control)->Items) {
            valueCells = std::max(valueCells, TextCells(handle, item.StringId));
          }
        } else {
          valueCells = WidestOption(record, handle);
        }
        break;
      case CONTROL_TYPE_STRING:
        labelCells = TextCells(handle, GetIfrPrompt(opcode));
        valueCells = GetControlStorageWidth(record) / 2u;
        break;
      case CONTROL_TYPE_PASSWORD:
        label = PASSWORD_LABEL_COLUMNS;
        labelCells = TextCells(handle, GetIfrPrompt(opcode));
        valueCells = GetControlStorageWidth(record) / 2u;
        break;
      case CONTROL_TYPE_DATE:
      case CONTROL_TYPE_TIME:
        labelCells = TextCells(handle, GetIfrPrompt(opcode));
        valueCells = DATE_TIME_VALUE_COLUMNS;
        break;
      default: break;
    }
    label = std::max(label, labelCells);
    value = std::max(value, valueCells);
  }

  // Other drivers' prompts may be wider than the screen: the frame stays on it.
  const UINTN columns = ScreenColumns;
  if (label + value + 8 > columns) {
    label = std::min<UINTN>(label, columns > 24 ? columns - 24 : 0);
    value = columns > label + 12 ? columns - label - 12 : 0;
  }
  const UINTN total = label + value + 8;
  if (OnSubPage()) {
    const UI_PAGE* page = CurrentSetupPage();
    const UINTN title = TextCells(page->Info.HiiHandle, page->Info.TitleId) + 8;
    const PoolString help = GetPageHelpBar(page);
    const UINTN helpCells = (help ? DisplayCells(help.view()) : 0) + 8;
    const UINTN wanted = std::min<UINTN>(std::max(title, helpCells), columns > 2 ? columns - 2 : 0);
    if (total + 1 < wanted) {
      const UINTN grow = (wanted - total + 1) / 2;
      label += grow;
      value += grow;
    }
  }
  *labelColumns = static_cast<UINT16>(label);
  *valueColumns = static_cast<UINT16>(value);
  return EFI_SUCCESS;
}

// Reads a control's colours again from the frame's scheme, by control type, and gives it the frame's
// label column. Controls are made with the screen's blue colours; in a frame they take the frame's. On a
// top-level page a reference keeps its prompt colour, which the special items set before every draw.
void RefreshControlColors(UI_CONTROL* control, const COLOR_SCHEME& scheme, UINT16 labelWidth,
                          UINT16 valueColumns, bool subPage) {
  switch (control->Record.ControlType) {
    case CONTROL_TYPE_REF: {
      auto& ref = *static_cast<REF_CONTROL*>(control);
      ref.Background = scheme[0];
      ref.Foreground = scheme[1];
      ref.FocusedBackground = scheme[4];
      ref.FocusedForeground = scheme[5];
      ref.LineBackground = scheme[6];
      ref.LineForeground = scheme[7];
      ref.FocusedPromptColor = scheme[9];
      if (subPage) ref.PromptColor = scheme[10];
      break;
    }
    case CONTROL_TYPE_LABEL: {
      auto& label = *static_cast<LABEL_CONTROL*>(control);
      label.FocusedBackground = scheme[4];
      label.FocusedForeground = scheme[5];
      label.Background = scheme[6];
      label.Foreground = scheme[7];
      break;
    }
    case CONTROL_TYPE_TEXT: static_cast<TEXT_CONTROL*>(control)->LabelWidth = labelWidth; [[fallthrough]];
    case CONTROL_TYPE_SUBTITLE:
      control->Background = scheme[0];
      control->Foreground = scheme[1];
      break;
    case CONTROL_TYPE_DATE:
    case CONTROL_TYPE_TIME: {
      auto& date = *static_cast<DATE_TIME_CONTROL*>(control);
      date.LabelWidth = static_cast<UINT8>(labelWidth);
      date.Foreground = scheme[3];
      date.FocusedFieldBackground = scheme[4];
      date.FocusedFieldForeground = scheme[5];
      date.Background = scheme[6];
      date.ValueColor = scheme[7];
      date.FocusedPromptColor = scheme[9];
      date.PromptColor = scheme[10];
      break;
    }
    case CONTROL_TYPE_ONE_OF:
    case CONTROL_TYPE_ONE_OF_ALT:
    case CONTROL_TYPE_ORDERED_LIST: {
      auto& oneOf = *static_cast<ONE_OF_CONTROL*>(control);
      oneOf.LabelWidth = labelWidth;
      oneOf.Background = scheme[0];
      oneOf.Foreground = scheme[1];
      oneOf.FocusedValueBackground = scheme[4];
      oneOf.FocusedValueForeground = scheme[5];
      oneOf.ValueColor = scheme[7];
      oneOf.FocusedPromptColor = scheme[9];
      oneOf.PromptColor = scheme[10];
      break;
    }
    case CONTROL_TYPE_NUMERIC:
    case CONTROL_TYPE_STRING: {
      auto& edit = *static_cast<EDIT_CONTROL*>(control);
      edit.LabelWidth = labelWidth;
      edit.FocusedValueColor = scheme[5];
      edit.Background = scheme[6];
      edit.Foreground = scheme[7];
      edit.FocusedPromptColor = scheme[9];
      edit.PromptColor = scheme[10];
      edit.FocusedValueBackground = scheme[11];
      edit.EditingValueColor = scheme[12];
      if (control->Record.ControlType == CONTROL_TYPE_STRING) {
        edit.VisibleWidth =
            static_cast<UINT16>(std::min<UINTN>(GetControlStorageWidth(control->Record) / 2u, valueColumns));
      }
      break;
    }
    case CONTROL_TYPE_PASSWORD: {
      auto& password = *static_cast<EDIT_CONTROL*>(control);
      password.FocusedValueBackground = scheme[4];
      password.FocusedValueColor = scheme[5];
      password.Background = scheme[6];
      password.Foreground = scheme[7];
      password.PromptColor = scheme[7];
      password.FocusedPromptColor = scheme[5];
      password.EditingValueColor = scheme[5];
      break;
    }
    default: break;
  }
}

// The side borders of a pop-up go straight to the console, after the flush of its controls.
void WritePopupSides(UINT16 left, UINT16 width, UINT16 top, UINT16 height, UINT8 attribute) {
  auto* out = ConOut();
  if (!out) return;
  out->EnableCursor(out, false);
  FlushScreen();
  out->SetAttribute(out, attribute);
  const UINT16 first = top >= 2 ? top - 2 : 0;
  const UINT16 last = top + height;
  for (UINT16 row = first; row <= last; ++row) {
    const CHAR16* leftMark = row == first ? POPUP_TOP_LEFT : row == last ? POPUP_BOTTOM_LEFT : POPUP_SIDE;
    const CHAR16* rightMark = row == first ? POPUP_TOP_RIGHT : row == last ? POPUP_BOTTOM_RIGHT : POPUP_SIDE;
    out->SetCursorPosition(out, left, row);
    out->OutputString(out, const_cast<CHAR16*>(leftMark));
    out->SetCursorPosition(out, UINTN{left} + width - 1, row);
    out->OutputString(out, const_cast<CHAR16*>(rightMark));
  }
}

EFI_STATUS DrawCustomFrameBorder(PAGE_FRAME* frame, bool fill) {
  if (frame->Layout.Type != FRAME_MAIN) return EFI_UNSUPPORTED;
  const UINT8 color = FrameColor(frame);
  const FRAME_LAYOUT& layout = frame->Layout;
  const UINT64 left = layout.Left;
  const UINT64 width = layout.Width;
  if (!OnSubPage()) {
    const UINT64 top = layout.Top > 0 ? layout.Top - 1u : 0;
    if (fill) {
      FillFrameBox(left, top, width, UINT64{layout.Height} + 1, color, true);
    } else {
      DrawFrameBox(left, top, width, UINT64{layout.Height} + 1);
    }
    return EFI_SUCCESS;
  }

  const UINT64 top = layout.Top >= 2 ? layout.Top - 2u : 0;
  if (fill) {
    FillFrameBox(left, top, width, UINT64{layout.Height} + 3, color, true);
  } else {
    DrawFrameBox(left, top, width, UINT64{layout.Height} + 3);
  }
  const UI_PAGE* page = CurrentSetupPage();
  if (PoolString title = GetHiiString(page->Info.HiiHandle, page->Info.TitleId)) {
    if (DisplayCells(title.view()) > width) title.Truncate(GetFittingLength(title.view(), width));
    const PoolString line = Format(u" %s ", title);
    DrawAlignedString(left, left + width - 1, top, TEXT_ALIGN_CENTER, line.view(), 0);
  }
  if (const PoolString help = GetPageHelpBar(page)) {
    const PoolString shown = width >= 5 ? FitWithEllipsis(help.view(), width - 2, width - 5) : PoolString();
    const bool bootOrder = SetupFormIdOf(page->Info) == FORM_BOOT_ORDER;
    const PoolString line = Format(bootOrder ? u"%s" : u" %s ", shown);
    DrawAlignedString(left, left + width - 2, UINT64{layout.Top} + layout.Height, TEXT_ALIGN_RIGHT,
                      line.view(), 0);
  }
  return EFI_SUCCESS;
}

// After a language change on a sub-page, its top-level page is drawn again behind it.
EFI_STATUS RedrawBackgroundInNewLanguage(PAGE_FRAME* frame) {
  LanguageChangedOnSubPage = 0;
  const UI_PAGE* page = CurrentSetupPage();
  const UINT32 pageNumber = page->Info.PageNumber;
  PageSavedScreens.Forget(pageNumber);
  ClearScreenRows(frame->Layout.Top, frame->Layout.Height, TAB_BAR_ATTRIBUTE);
  if (TopPageFrame) {
    const UINT8 menuTop = TopPageFrame->Layout.Top > 0 ? TopPageFrame->Layout.Top - 1 : 0;
    ClearScreenRows(menuTop, static_cast<UINT8>(ScreenRows - 3), MENU_AREA_ATTRIBUTE);
  }
  DrawFrame(frame);
  EFI_STATUS status = EFI_SUCCESS;
  if (TopPageFrame) {
    const UINT32 current = SetupApplication->CurrentPage;
    const UINT16 keptPage = PopupBackgroundPage;
    const UINT16 keptWidth = PopupBackgroundWidth;
    const UINT16 keptHeight = PopupBackgroundHeight;
    SetupApplication->CurrentPage = TopPageIndex;
    status = DrawCustomPageFrame(TopPageFrame);
    SetupApplication->CurrentPage = current;
    PopupBackgroundPage = keptPage;
    PopupBackgroundWidth = keptWidth;
    PopupBackgroundHeight = keptHeight;
  }
  PageSavedScreens.Keep(pageNumber, SaveScreen());
  return status;
}

// Where a main frame stands: under its tab, or centred over the page it pops up from.
void PlaceMainFrame(PAGE_FRAME* frame, UINT16 width) {
  FRAME_LAYOUT& layout = frame->Layout;
  const UINT16 columns = static_cast<UINT16>(ScreenColumns);
  if (!OnSubPage()) {
    UINT16 left = PageTabColumn;
    if (left + width > columns) left = columns > width ? columns - width : 0;
    layout.Left = static_cast<UINT8>(left);
    TopPageFrame = frame;
    TopPageFrameLeft = left;
    TopPageIndex = SetupApplication ? SetupApplication->CurrentPage : 0;
    return;
  }
  UINT16 left = columns > width ? (columns - width) / 2 : 0;
  const int offset = static_cast<int>(left) - static_cast<int>(TopPageFrameLeft);
  if ((offset & 1) != 0 && left + width < columns) ++left;
  layout.Left = static_cast<UINT8>(left);

  const UI_PAGE* page = CurrentSetupPage();
  const UINT16 pageNumber = page->Info.PageNumber;
  if (!PageSavedScreens.Has(pageNumber)) {
    PageSavedScreens.Keep(pageNumber, SaveScreen());
    PopupBackgroundPage = pageNumber;
    PopupBackgroundHeight = layout.Height;
    PopupBackgroundWidth = width;
  } else if (pageNumber == PopupBackgroundPage &&
             (PopupBackgroundHeight != layout.Height || PopupBackgroundWidth != width)) {
    // A pop-up that shrank leaves no trace.
    PopupBackgroundHeight = layout.Height;
    PopupBackgroundWidth = width;
    PageSavedScreens.CopyToWorkingScreen(pageNumber);
  }
}

}  // namespace

void NoteSetupLanguageChanged() {
  if (OnSubPage()) LanguageChangedOnSubPage = 1;
}

EFI_STATUS DrawCustomPageFrame(UI_OBJECT* object) {
  auto* frame = static_cast<PAGE_FRAME*>(object);
  FRAME_LAYOUT& layout = frame->Layout;
  if (layout.Type == FRAME_SUBTITLE && OnSubPage() && LanguageChangedOnSubPage == 1) {
    return RedrawBackgroundInNewLanguage(frame);
  }
  if (layout.Type != FRAME_MAIN) return DrawFrame(frame);
  if (!layout.Drawn) return EFI_UNSUPPORTED;
  // A pop-up with nothing in it still shows its frame, with its title and its help bar.
  const bool subPage = OnSubPage();
  if (frame->Count() == 0 && !subPage) return EFI_UNSUPPORTED;

  const FRAME_DRAW_START start = StartFrameDraw(frame);
  if (start == FRAME_EDITING) return EFI_SUCCESS;
  bool needFocus = start == FRAME_NEEDS_FOCUS;

  UINT16 labelColumns = 0;
  UINT16 valueColumns = 0;
  if (EFI_ERROR(ComputeCustomFrameColumns(frame, &labelColumns, &valueColumns))) return EFI_UNSUPPORTED;
  UINT16 width = static_cast<UINT16>(std::min<UINTN>(labelColumns + valueColumns + 9u, ScreenColumns));
  const UINT16 labelWidth = labelColumns + 2;
  PlaceMainFrame(frame, width);
  layout.Width = static_cast<UINT8>(width);
  const UINT16 left = layout.Left;

  if (!FrameNeedsScrollBar(frame)) frame->FirstVisible = 0;
  frame->LastVisible = frame->FirstVisible;
  UINT32 row = layout.Top;

  const UINT8 color = FrameColor(frame);
  const std::array<UINT8, 15> savedScheme = DefaultColorScheme;
  for (const UINTN output : SCHEME_BACKGROUNDS) DefaultColorScheme[output] = color & 0xF0;
  for (const UINTN output : SCHEME_FOREGROUNDS) DefaultColorScheme[output] = color & 0x0F;
  DefaultColorScheme[11] = 0;
  const COLOR_SCHEME scheme = ReadColorScheme();

  for (UINT32 index = frame->FirstVisible; index < frame->Count(); ++index) {
    UI_CONTROL* control = frame->Controls[index];
    if (!control) {
      DefaultColorScheme = savedScheme;
      if (SetupApplication) SetupApplication->Redraw = 1;
      return EFI_UNSUPPORTED;
    }
    RefreshControlColors(control, scheme, labelWidth, valueColumns, subPage);
    const UINT32 top = row;
    if (TakesRows(control)) {
      row += control->Height;
      if (control->Record.ControlType == CONTROL_TYPE_ORDERED_LIST && subPage &&
          control->Methods != &BootOrderListControlClass) {
        row += static_cast<ONE_OF_CONTROL*>(control)->OptionCount;
      }
      if (frame->Count() > 1 && UINT32{layout.Top} + layout.Height < row + 1) break;
      frame->LastVisible = index;
    }
    if (control->Condition() != COND_NORMAL && index == frame->Selected) {
      control->SetFocus(false);
      needFocus = true;
    }
    control->SetPosition(left + 2, static_cast<UINT16>(top));
    control->SetSize(width - 2, control->Height);
  }
  DefaultColorScheme = savedScheme;

  if (needFocus) FocusFirstVisible(frame);

  const bool fits = UINT32{layout.Top} + layout.Height >= row + 1;
  bool clearScrollColumn = false;
  if (frame->Scrolled && fits) {
    frame->Scrolled = 0;
    clearScrollColumn = true;
  } else if (frame->Count() > 1 && !frame->Scrolled && !fits) {
    frame->Scrolled = 1;
  }
  if (frame->Scrolled) {
    width = static_cast<UINT16>(std::min<UINTN>(width + 2u, ScreenColumns));
    layout.Width = static_cast<UINT8>(width);
  } else if (clearScrollColumn) {
    FillRectangle(left, layout.Top >= 2 ? layout.Top - 2u : 0, UINT64{width} + 2, UINT64{layout.Height} + 3,
                  CLEARED_SCROLL_ATTRIBUTE);
  }

  if (frame->BlankLine) DrawCustomFrameBorder(frame, true);
  DrawVisibleControls(frame);
  DrawFrameScrollMarks(frame, clearScrollColumn);
  const UINT64 firstDirty = layout.Top > 0 ? layout.Top - 1u : 0;
  MarkRowsDirty(firstDirty, UINT64{layout.Top} + layout.Height + 1);

  if (subPage) {
    const UI_CONTROL* first =
        frame->FirstVisible < frame->Count() ? frame->Controls[frame->FirstVisible] : nullptr;
    WritePopupSides(left, width, layout.Top, layout.Height, first ? first->Attribute() : color);
    if (UI_CONTROL* selected = frame->SelectedControl()) SetDateTimeFieldCursor(selected);
    MarkRowsDirty(firstDirty, UINT64{layout.Top} + layout.Height + 1);
  }
  return DrawCustomFrameBorder(frame, false);
}
