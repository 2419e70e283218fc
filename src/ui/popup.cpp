#include "ui/popup.h"

#include "boot/keys.h"
#include "screen/draw.h"
#include "screen/text_screen.h"
#include "support/colors.h"
#include "support/hii_string.h"
#include "ui/page.h"
#include "ui/upcalls.h"

constinit CONTROL_METHODS PopupWindowClass = ControlClassMethods({.Create = CreatePopupWindow,
                                                                  .Destroy = DestroyPopupWindow,
                                                                  .Initialize = InitializePopupWindow,
                                                                  .Draw = DrawPopupWindow,
                                                                  .HandleInput = ReturnUnsupported,
                                                                  .SetFocus = ReturnZero,
                                                                  .MeasureHeight = ReturnUnsupported});

constinit POPUP_LIST_METHODS PopupListClass = {
    ControlClassMethods({.Create = CreatePopupList,
                         .Destroy = DestroyPopupList,
                         .Initialize = InitializePopupList,
                         .Draw = DrawPopupList,
                         .HandleInput = HandlePopupListInput,
                         .SetFocus = SetFocusFlag,
                         .MeasureHeight = ReturnUnsupported}),
    LoadPopupListItems,
};

namespace {

constexpr CHAR16 ELLIPSIS[] = u"...";

void ReleasePopupWindow(POPUP_WINDOW& window) {
  window.Title.Reset();
  window.Help.Reset();
}

void ReleasePopupList(POPUP_LIST& list) {
  // The screen under the list comes back and is shown.
  RestoreScreen(std::move(list.Saved));
  list.OptionIds.Reset();
  list.Items.Reset();
}

// A copy of the text cut to `cells`, with "..." behind it when it is wider than `limit`.
PoolString CutWithEllipsis(StringView text, UINTN limit, UINTN cells) {
  if (DisplayCells(text) <= limit) return DuplicateString(text);
  PoolString cut = DuplicateString(text.substr(0, GetFittingLength(text, cells)));
  cut.Append(ELLIPSIS);
  return cut;
}

bool IsSelectable(const POPUP_LIST& list, UINT16 index) {
  if (!list.ListMode) return true;
  const POPUP_LIST_ITEM& item = list.Items[index];
  return item.StringId != 0 && item.State == POPUP_ITEM_NORMAL;
}

// Up and Down pass over separators and unselectable items, and wrap at the ends. A list in which
// nothing can be selected keeps its selection.
void StepSelection(POPUP_LIST& list, bool down) {
  const UINT16 shown = list.ShownCount();
  if (shown == 0) return;
  UINT16 index = list.Selected;
  for (UINT16 step = 0; step < shown; ++step) {
    index = down ? (index + 1 >= shown ? 0 : index + 1) : (index == 0 ? shown - 1 : index - 1);
    if (IsSelectable(list, index)) {
      list.Selected = index;
      return;
    }
  }
}

bool HotKeyMatches(const POPUP_LIST_ITEM& item, const KEY_CODE_DATA& key) {
  return item.HasHotKey() && item.ScanCode == key.ScanCode && item.UnicodeChar == key.UnicodeChar &&
         MatchShiftState(key.ShiftState, item.ShiftPattern);
}

void ReportHotKeyItem(POPUP_LIST& list, const KEY_CODE_DATA& key) {
  for (UINT16 step = 0; step < list.ItemCount; ++step) {
    UINT16 index = static_cast<UINT16>((list.Selected + step) % list.ItemCount);
    const POPUP_LIST_ITEM& item = list.Items[index];
    if (item.State == POPUP_ITEM_UNSELECTABLE || item.State == POPUP_ITEM_HIDDEN ||
        !HotKeyMatches(item, key)) {
      continue;
    }
    if (item.State == POPUP_ITEM_NORMAL) {
      list.Selected = index;
      list.Report(&list.Selected);
    } else {
      list.Report(&index);  // a hidden item is reported, and the highlight stays
    }
    return;
  }
}

}  // namespace

// Windows

EFI_STATUS CreatePopupWindow(UI_OBJECT** object) {
  return CreateOfClass<POPUP_WINDOW>(object, &UiControlClass, PopupWindowClass);
}

EFI_STATUS DestroyPopupWindow(UI_OBJECT* object, BOOLEAN freeObject) {
  return DestroyOfClass<POPUP_WINDOW>(object, freeObject, &UiControlClass, ReleasePopupWindow);
}

EFI_STATUS InitializePopupWindow(UI_OBJECT* object, const void* record) {
  return UiControlClass.Initialize(object, record);
}

EFI_STATUS CallPopupWindowSetPosition(UI_CONTROL* control, UINT16 column, UINT16 row) {
  return PopupWindowClass.SetPosition(control, column, row);
}

EFI_STATUS DrawPopupWindow(UI_OBJECT* object) {
  auto& window = *static_cast<POPUP_WINDOW*>(object);
  // A box larger than the screen is cut to it, and its position never wraps round.
  window.Width = static_cast<UINT16>(std::min<UINTN>(window.Width, ScreenColumns));
  window.Height = static_cast<UINT16>(std::min<UINTN>(window.Height, ScreenRows));
  window.Row = static_cast<UINT16>((ScreenRows - window.Height) / 2);
  window.Column = static_cast<UINT16>((ScreenColumns - window.Width) / 2);
  const UINT16 column = window.Column;
  const UINT16 row = window.Row;
  const UINT16 width = window.Width;
  const UINT16 height = window.Height;

  if (!window.ListMode) {
    DrawBox(column, row, width, height, window.Attribute(), window.FrameFlag, true);
    // An empty title would put two blanks into the top border.
    if (!window.Title.empty()) DrawCenteredPopupLine(&window, window.Title.c_str(), row);
  } else {
    const UINT16 titleRows = window.Title && row >= 2 ? 2 : 0;
    UINT8 widest = 0;
    const UINT16 helpLines = window.Help ? static_cast<UINT16>(MeasureTextLines(window.Help, &widest)) : 0;
    const UINT16 helpRows = window.Help ? helpLines + 1 : 0;
    const UINT16 top = row - titleRows;
    FillRectangle(column, top, width, height + titleRows + helpRows, window.Attribute());
    if (titleRows) DrawBorder(column, top, width, titleRows + 1);
    if (helpRows) DrawBorder(column, row + height - 1, width, helpRows + 1);
    DrawBorder(column, top, width, height + titleRows + helpRows);
    if (titleRows) DrawCenteredPopupLine(&window, window.Title.c_str(), row - 1);
    if (window.Help) {
      StringView rest = window.Help.view();
      for (UINT16 line = 0; line < helpLines && !rest.empty(); ++line) {
        StringView text = TakeUntil(rest, u'\n');
        if (!text.empty() && text.back() == u'\r') text.remove_suffix(1);
        const PoolString shown = CutWithEllipsis(text, width - 2u, width - 5u);
        DrawAlignedString(column, column + width, row + height + line, TEXT_ALIGN_CENTER, shown.c_str(), 0);
      }
    }
  }
  return UiControlClass.Draw(object);
}

// Lists

EFI_STRING_ID POPUP_LIST::ItemString(UINT16 index) const {
  if (ListMode) return index < Items.size() ? Items[index].StringId : 0;
  return index < OptionIds.size() ? OptionIds[index] : 0;
}

EFI_STATUS CreatePopupList(UI_OBJECT** object) {
  return CreateOfClass<POPUP_LIST>(object, &PopupWindowClass, PopupListClass);
}

EFI_STATUS DestroyPopupList(UI_OBJECT* object, BOOLEAN freeObject) {
  return DestroyOfClass<POPUP_LIST>(object, freeObject, &PopupWindowClass, ReleasePopupList);
}

EFI_STATUS InitializePopupList(UI_OBJECT* object, const void* data) {
  TRY(PopupWindowClass.Initialize(object, data));
  auto& list = *static_cast<POPUP_LIST*>(object);
  const auto& record = *static_cast<const CONTROL_RECORD*>(data);
  list.Handle = record.HiiHandle;
  list.HiddenCount = 0;

  OPTION_LIST options;
  TRY(GetOptionList(record, options));
  list.Handle = options.HiiHandle ? options.HiiHandle : record.HiiHandle;
  list.OptionIds = std::move(options.StringIds);
  list.ItemCount = static_cast<UINT16>(list.OptionIds.size());
  UINTN widest = 0;
  for (EFI_STRING_ID id : list.OptionIds) widest = std::max(widest, GetTokenDisplayWidth(list.Handle, id));
  list.Width = static_cast<UINT16>(std::min<UINTN>(widest, ScreenColumns - 6));
  list.Height = list.ItemCount + 2;
  if (const EFI_STRING_ID help = GetIfrHelp(record.Opcode); help != 0)
    list.Help = GetHiiString(list.Handle, help);
  SetPopupListTitle(&list, list.Title, GetIfrPrompt(record.Opcode));
  FitPopupList(&list);
  return EFI_SUCCESS;
}

EFI_STATUS LoadPopupListItems(POPUP_LIST* list, const POPUP_LIST_PARAMS* params) {
  list->ListMode = 1;
  if (params->Record) list->Record = *params->Record;
  list->Handle = list->Record.HiiHandle;
  list->ItemCount = params->ItemCount;
  list->HiddenCount = std::min(params->HiddenCount, params->ItemCount);
  list->Height = list->ShownCount() + 2;
  list->Items = PoolArray<POPUP_LIST_ITEM>::CopyOf({params->Items, params->ItemCount});
  if (!list->Items) return EFI_OUT_OF_RESOURCES;

  UINTN widest = 0;
  for (const POPUP_LIST_ITEM& item : list->Items) {
    if (item.State == POPUP_ITEM_HIDDEN_HOT_KEY || item.State == POPUP_ITEM_HIDDEN || item.StringId == 0)
      continue;
    widest = std::max(widest, GetTokenDisplayWidth(list->Handle, item.StringId));
  }
  list->Width = static_cast<UINT16>(std::min<UINTN>(widest, ScreenColumns - 6));
  if (params->TitleId != 0) SetPopupListTitle(list, list->Title, params->TitleId);
  if (params->HelpId != 0) {
    list->Help = GetHiiString(list->Handle, params->HelpId);
    UINT8 widestLine = 0;
    MeasureTextLines(list->Help, &widestLine);
    list->Width = std::max<UINT16>(list->Width, widestLine + 4);
  }
  FitPopupList(list);
  return EFI_SUCCESS;
}

void SetPopupListTitle(POPUP_LIST* list, PoolString& title, EFI_STRING_ID id) {
  title.Reset();
  if (id == INVALID_STRING_ID) return;
  title = GetHiiString(list->Handle, id);
  if (!title) return;
  const UINTN room = ScreenColumns - 9;
  if (DisplayCells(title) + 3 > room) title.Truncate(GetFittingLength(title, room - 3));
  list->Width = static_cast<UINT16>(std::max<UINTN>(list->Width, DisplayCells(title) + 3 + 4));
}

void FitPopupList(POPUP_LIST* list) {
  list->Width += 4;
  list->Selected = list->FirstVisible = 0;
  if (list->Height <= ScreenRows - 10) {
    list->LastVisible = list->Height >= 3 ? list->Height - 3 : 0;
  } else {
    list->Height = static_cast<UINT16>(ScreenRows - 10);
    list->Width += 1;  // room for the scroll bar
    list->LastVisible = static_cast<UINT16>(ScreenRows - 13);
  }
  const COLOR_SCHEME scheme = ReadColorScheme();
  list->Foreground = scheme[13];
  list->Background = scheme[14];
  list->FrameFlag = 1;
  if (!list->Saved) list->Saved = SaveScreen();
}

UINT64 MeasureTextLines(StringView text, UINT8* widest) {
  UINT64 lines = 0;
  UINTN widestCells = 0;
  while (!text.empty()) {
    StringView line = TakeUntil(text, u'\n');
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    // A lone CR goes back to the start of the line: the line is as wide as its widest part.
    while (!line.empty()) widestCells = std::max(widestCells, DisplayCells(TakeUntil(line, u'\r')));
    ++lines;
  }
  *widest = static_cast<UINT8>(std::min<UINTN>(widestCells, 0xFF));
  return lines;
}

EFI_STATUS DrawPopupList(UI_OBJECT* object) {
  auto& list = *static_cast<POPUP_LIST*>(object);
  DrawPopupWindow(object);
  const UINT16 top = list.Row;
  const UINT16 left = list.Column;
  const UINT16 shown = list.ShownCount();

  list.ScrollBar = shown > ScreenRows - 12;
  const UINT16 margin = list.ScrollBar ? 5 : 4;
  const UINT16 window = list.Height >= 3 ? list.Height - 3 : 0;
  if (list.Selected < list.FirstVisible) list.FirstVisible = list.Selected;
  if (list.Selected > list.FirstVisible + window) list.FirstVisible = list.Selected - window;
  list.LastVisible = static_cast<UINT16>(std::min<UINT32>(list.FirstVisible + window, shown ? shown - 1 : 0));

  if (list.ScrollBar && shown != 0) {
    const UINT16 bar = left + list.Width - 2;
    DrawString(bar, top + 1, u"\u25B2", list.Attribute());
    DrawString(bar, top + list.Height - 2, u"\u25BC", list.Attribute());
    const UINT32 thumbFirst = UINT32{list.FirstVisible} * (list.Height - 2) / shown + top + 2;
    const UINT32 thumbLast = UINT32{list.LastVisible} * (list.Height - 2) / shown + top + 2;
    for (UINT32 row = top + 2; row + 3 <= UINT32{top} + list.Height; ++row) {
      const bool thumb = row >= thumbFirst && row <= thumbLast;
      DrawString(bar, row, thumb ? u"\u2588" : u"\u2591", list.Attribute());
    }
  }

  const UINTN textCells = list.Width > margin ? list.Width - margin : 0;
  for (UINT16 index = list.FirstVisible; index <= list.LastVisible && index < shown; ++index) {
    const UINT16 row = top - list.FirstVisible + index + 1;
    const EFI_STRING_ID id = list.ItemString(index);
    if (list.ListMode && id == 0) {
      if (!list.FrameFlag) continue;
      PoolString separator = PoolString::WithRoomFor(list.Width);
      if (!separator) continue;
      const UINT16 length = list.ScrollBar ? list.Width - 2 : list.Width;
      std::fill_n(separator.data(), length, BOXDRAW_HORIZONTAL);
      separator.data()[0] = BOXDRAW_VERTICAL_RIGHT;
      if (!list.ScrollBar) separator.data()[length - 1] = BOXDRAW_VERTICAL_LEFT;
      DrawString(left, row, separator.c_str(), 0);
      continue;
    }
    PoolString text = GetHiiString(list.Handle, id);
    text.Truncate(GetFittingLength(text, textCells));
    UINT8 attribute = list.Attribute();
    const bool unselectable = list.ListMode && list.Items[index].State == POPUP_ITEM_UNSELECTABLE;
    if (index == list.Selected) {
      attribute = unselectable ? (EFI_LIGHTGRAY | list.Background) : WHITE_ON_BLACK;
    } else if (unselectable) {
      attribute = EFI_LIGHTGRAY | list.Background;
    }
    DrawString(left + 2, row, text.c_str(), attribute);
  }
  MarkRowsDirty(top >= 2 ? top - 2 : 0, UINT64{top} + list.Height + 3);
  return EFI_SUCCESS;
}

EFI_STATUS HandlePopupListInput(UI_OBJECT* object, INPUT_READER* reader) {
  auto& list = *static_cast<POPUP_LIST*>(object);
  if (!reader->HasKey()) return EFI_UNSUPPORTED;
  const KEY_CODE_DATA key = reader->Pending.Key;
  const UINT16 shown = list.ShownCount();
  switch (MapKeyToAction(&key)) {
    case UI_CMD_UP: StepSelection(list, false); break;
    case UI_CMD_DOWN: StepSelection(list, true); break;
    case UI_CMD_PAGE_UP:
      if (!list.ListMode)
        list.Selected = list.Selected > list.Height - 3 ? list.Selected - (list.Height - 3) : 0;
      break;
    case UI_CMD_PAGE_DOWN:
      if (!list.ListMode && shown != 0) {
        list.Selected = static_cast<UINT16>(std::min<UINT32>(list.Selected + (list.Height - 3u), shown - 1u));
      }
      break;
    case UI_CMD_SELECT: list.Report(&list.Selected); break;
    case UI_CMD_ABORT: list.Report(nullptr); break;
    default:
      if (list.ListMode && list.ItemCount != 0) ReportHotKeyItem(list, key);
      break;
  }
  return EFI_SUCCESS;
}
