#include "ui/page.h"

#include "boot/drive_security.h"
#include "boot/keys.h"
#include "browser/load_save.h"
#include "browser/special_items.h"
#include "browser/variable_cache.h"
#include "generated/foyer_strings.h"
#include "screen/draw.h"
#include "support/hii_string.h"
#include "ui/application.h"
#include "ui/controls/text_area.h"
#include "ui/upcalls.h"

// clang-format off
constinit FRAME_LAYOUT_TABLE FrameLayout100x31 = {{
    {FRAME_TITLE,      1, 0, 100,  1,  0,  0, 0x0F, 0x10, {}},
    {FRAME_SUBTITLE,   1, 0, 100,  1,  1,  0, 0x00, 0x70, {}},
    {FRAME_MAIN,       1, 0,  64, 26,  3,  1, 0x00, 0x70, {}},
    {FRAME_HELP,       0, 0,  32, 11,  3, 67, 0x00, 0x10, {}},
    {FRAME_NAVIGATION, 1, 0,  32,  7, 16, 67, 0x00, 0x00, {}},
    {FRAME_STATUS,     1, 0, 100,  1, 30,  0, 0x00, 0x70, {}},
}};

constinit FRAME_LAYOUT_TABLE FrameLayout80x25 = {{
    {FRAME_TITLE,      1, 0,  80,  1,  0,  0, 0x0F, 0x10, {}},
    {FRAME_SUBTITLE,   1, 0,  80,  1,  1,  0, 0x00, 0x70, {}},
    {FRAME_MAIN,       1, 0,  51, 20,  3,  1, 0x00, 0x70, {}},
    {FRAME_HELP,       0, 0,  25,  9,  3, 54, 0x00, 0x10, {}},
    {FRAME_NAVIGATION, 1, 0,  25,  5, 13, 54, 0x00, 0x00, {}},
    {FRAME_STATUS,     1, 0,  80,  1, 23,  0, 0x00, 0x70, {}},
}};
// clang-format on

constinit FRAME_LAYOUT_TABLE* CurrentFrameLayout = &FrameLayout80x25;

constinit CONTROL_LAYOUT ControlLayout = {2, 24, 2, 27};

constinit FRAME_METHODS FrameClass = {
    {CreateFrame, DestroyFrame, InitializeFrame, DrawFrame, HandleFrameInput, CallObjectSetNotify},
    AddFrameControl,
};

constinit OBJECT_METHODS PageClass = {
    CreatePage, DestroyPage, InitializePage, DrawPage, HandlePageInput, CallObjectSetNotify,
};

namespace {

// The texts of the title, help, navigation, subtitle and status frames are the prompts of these pseudo
// opcodes, shared by every page and set again before each draw.
constexpr EFI_IFR_SUBTITLE FrameText(EFI_STRING_ID prompt) {
  return {{EFI_IFR_SUBTITLE_OP, sizeof(EFI_IFR_SUBTITLE)}, {prompt, 0}, 0};
}
constinit EFI_IFR_SUBTITLE FrameTextOpcodes[] = {
    FrameText(0), FrameText(0), FrameText(0), FrameText(0), FrameText(0), FrameText(STR_ITEM_HELP),
};

EFI_IFR_SUBTITLE* OwnFrameText(const EFI_IFR_OP_HEADER* opcode) {
  for (EFI_IFR_SUBTITLE& text : FrameTextOpcodes) {
    if (opcode == &text.Header) return &text;
  }
  return nullptr;
}

// Page 0 lists the exit actions instead of controls: TEXT-shaped pseudo opcodes of label and help.
constexpr EFI_IFR_TEXT ExitEntry(EFI_STRING_ID label, EFI_STRING_ID help) {
  return {{EFI_IFR_TEXT_OP, sizeof(EFI_IFR_TEXT)}, {label, help}, 0};
}
constinit EFI_IFR_TEXT ExitEntries[] = {
    ExitEntry(35, 36),  ExitEntry(38, 39), ExitEntry(41, 42),
    ExitEntry(49, 303), ExitEntry(44, 45), ExitEntry(51, 304),
};

bool TakesRows(UI_CONTROL* control) {
  const UINT8 condition = control->Condition();
  return condition == COND_NORMAL || condition == COND_GRAYED;
}

void SetRedraw(PAGE_CHANGE change) {
  if (!SetupApplication) return;
  SetupApplication->Redraw = 1;
  if (change != PAGE_CHANGE_NONE) SetupApplication->PageChange = change;
}

void ReleaseControls(PAGE_FRAME& frame) {
  for (UI_CONTROL*& control : frame.Controls) DestroyAndClear(control);
  frame.Controls.Reset();
}

void ReleaseFrame(PAGE_FRAME& frame) {
  ReleaseControls(frame);
  frame.BlankLine.Reset();
  frame.Places.Reset();
  frame.PlaceScratch.Reset();
}

void ReleasePage(UI_PAGE& page) {
  for (HOT_KEY*& key : page.HotKeys) DestroyAndClear(key);
  page.HotKeys.Reset();
  for (PAGE_FRAME*& frame : page.Frames) DestroyAndClear(frame);
  page.Frames.Reset();
}

// The frame's last visible index when its controls are shown from index 0 on.
UINT32 LastFittingFromTop(const PAGE_FRAME& frame) {
  UINT32 rows = 0;
  for (UINT32 index = 0; index < frame.Count(); ++index) {
    rows += frame.Controls[index] ? frame.Controls[index]->Height : 0;
    if (rows >= frame.Layout.Height) return index == 0 ? 0 : index - 1;
  }
  return frame.Count() == 0 ? 0 : frame.Count() - 1;
}

// Gives the focus to the first control from `first` to `last` that takes it.
bool SelectFirstFrom(PAGE_FRAME* frame, UINT32 first, UINT32 last) {
  for (UINT32 index = first; index <= last && index < frame->Count(); ++index) {
    if (SelectFrameControl(frame, index)) return true;
  }
  return false;
}

bool SelectLastFrom(PAGE_FRAME* frame, UINT32 last, UINT32 first) {
  for (UINT32 index = std::min(last, frame->Count() - 1) + 1; index-- > first;) {
    if (SelectFrameControl(frame, index)) return true;
  }
  return false;
}

void DropSelectionOutsideView(PAGE_FRAME* frame) {
  UI_CONTROL* selected = frame->SelectedControl();
  if (selected && (frame->Selected < frame->FirstVisible || frame->Selected > frame->LastVisible)) {
    selected->SetFocus(false);
    frame->Selected = NO_SELECTION;
  }
}

PAGE_RECORD* LivePageRecord(UINT32 pageNumber) {
  PAGE_RECORD* record = nullptr;
  return EFI_ERROR(GetPageInfo(pageNumber, &record)) ? nullptr : record;
}

bool IsCurrentPageInconsistent() {
  if (!SetupApplication) return false;
  const PAGE_RECORD* record = LivePageRecord(SetupApplication->CurrentPage);
  return record && CheckPageInconsistency(*record);
}

bool HasParentPage(const UI_PAGE& page) {
  return page.Info.ParentPageNumber != 0 && page.Info.ParentPageNumber != page.Info.PageNumber;
}

// Esc on a sub-page: back to its parent, unless a question of the page is inconsistent.
void ReturnToParentPage(UI_PAGE& page) {
  if (IsCurrentPageInconsistent()) return;
  if (PAGE_FRAME* main = page.MainFrame(); main && main->Count() != 0) {
    main->FirstVisible = 0;
    SelectFirstFrom(main, 0, main->Count() - 1);
  }
  SetupApplication->CurrentPage = page.Info.ParentPageNumber;
  SetRedraw(PAGE_CHANGE_JUMP);
}

}  // namespace

std::optional<UINT32> FindFrameLayoutRow(FRAME_TYPE type) {
  for (UINT32 row = 0; row < CurrentFrameLayout->size(); ++row) {
    if ((*CurrentFrameLayout)[row].Type == type) return row;
  }
  return std::nullopt;
}

PAGE_FRAME* UI_PAGE::Frame(FRAME_TYPE type) const {
  const std::optional<UINT32> row = FindFrameLayoutRow(type);
  PAGE_FRAME* const* frame = row ? Frames.At(*row) : nullptr;
  return frame ? *frame : nullptr;
}

// Frames

EFI_STATUS CreateFrame(UI_OBJECT** object) {
  return CreateOfClass<PAGE_FRAME>(object, &UiObjectClass, FrameClass);
}

EFI_STATUS DestroyFrame(UI_OBJECT* object, BOOLEAN freeObject) {
  return DestroyOfClass<PAGE_FRAME>(object, freeObject, &UiObjectClass, ReleaseFrame);
}

EFI_STATUS InitializeFrame(UI_OBJECT* object, const void* data) {
  auto& frame = *static_cast<PAGE_FRAME*>(object);
  frame.Layout = *static_cast<const FRAME_LAYOUT*>(data);
  if (frame.PageNumber != 0) frame.BlankLine = MakeBlankLine(frame.Layout.Width);
  frame.FirstVisible = 0;
  return EFI_SUCCESS;
}

EFI_STATUS AddFrameControl(PAGE_FRAME* frame, const CONTROL_RECORD* record) {
  TRY(frame->Controls.Reserve(frame->Controls.size() + 1));

  UI_CONTROL* control = nullptr;
  bool known = false;
  EFI_STATUS status = EFI_SUCCESS;
  for (const CONTROL_REGISTRY_ENTRY& row : ControlRegistry) {
    if (row.ControlType == 0) break;
    if (row.ControlType != record->ControlType) continue;
    known = true;
    status = CreateThrough(*row.Class, control);
    if (!EFI_ERROR(status) && row.HasNotify) control->SetNotify(frame, row.Notify, row.NotifyTemplate);
  }
  if (!known) {
    if (record->ControlType == CONTROL_TYPE_NONE) frame->TypeZeroCount += 1;
    return EFI_UNSUPPORTED;
  }
  TRY(status);
  status = control->Initialize(record);
  if (EFI_ERROR(status)) {
    DestroyAndClear(control);
    return status;
  }

  const UINT16 width = frame->Layout.Type == FRAME_SUBTITLE
                           ? frame->Layout.Width
                           : static_cast<UINT16>(frame->Layout.Width - ControlLayout.ControlMargin - 2);
  control->SetSize(width, 1);
  control->FrameType = frame->Layout.Type;
  const UINT32 index = frame->Count();
  frame->Controls.Append(control);
  const auto column = static_cast<UINT16>(frame->Layout.Left + ControlLayout.ControlMargin);
  const auto row = static_cast<UINT16>(frame->Layout.Top + index);
  control->SetPosition(column, row);

  frame->Scrolled = 0;
  frame->LastVisible = LastFittingFromTop(*frame);

  if (!EFI_ERROR(frame->Places.Append({row, column}))) {
    frame->PlaceScratch = PoolBuffer::Zeroed(frame->Places.size() * sizeof(CONTROL_PLACE));
  }
  return status;
}

bool FrameNeedsScrollBar(PAGE_FRAME* frame) {
  if (!frame->Scrolled) return true;
  UINTN rows = 0;
  for (UI_CONTROL* control : frame->Controls) {
    if (control && TakesRows(control)) rows += control->Height;
  }
  return frame->Layout.Height < rows + 1;
}

bool SelectFrameControl(PAGE_FRAME* frame, UINT32 index) {
  if (index >= frame->Count() || !frame->Controls[index]) return false;
  if (EFI_ERROR(frame->Controls[index]->SetFocus(true))) return false;
  for (UINT32 other = 0; other < frame->Count(); ++other) {
    if (other != index && frame->Controls[other]) frame->Controls[other]->SetFocus(false);
  }
  frame->Selected = index;
  return true;
}

FRAME_DRAW_START StartFrameDraw(PAGE_FRAME* frame) {
  UI_CONTROL* selected = frame->SelectedControl();
  if (!selected) return FRAME_NEEDS_FOCUS;
  if (selected->Editing) {
    selected->Draw();
    return FRAME_EDITING;
  }
  if (selected->Condition() == COND_NORMAL && EFI_ERROR(selected->SetFocus(true))) {
    frame->Selected = NO_SELECTION;
    return FRAME_NEEDS_FOCUS;
  }
  return FRAME_KEEPS_FOCUS;
}

void FocusFirstVisible(PAGE_FRAME* frame) {
  if (!SelectFirstFrom(frame, frame->FirstVisible, frame->LastVisible)) frame->Selected = NO_SELECTION;
}

void DrawVisibleControls(PAGE_FRAME* frame) {
  for (UINT32 index = frame->FirstVisible; index <= frame->LastVisible && index < frame->Count(); ++index) {
    frame->Controls[index]->Draw();
  }
}

EFI_STATUS DrawFrame(UI_OBJECT* object) {
  auto* frame = static_cast<PAGE_FRAME*>(object);
  const FRAME_LAYOUT& layout = frame->Layout;
  if (!layout.Drawn || layout.Type == FRAME_HELP || frame->Count() == 0) return EFI_UNSUPPORTED;

  const FRAME_DRAW_START start = StartFrameDraw(frame);
  if (start == FRAME_EDITING) return EFI_SUCCESS;
  bool giveFocus = start == FRAME_NEEDS_FOCUS;

  if (frame->BlankLine) {
    for (UINT32 row = layout.Top; row + 1 < UINT32{layout.Top} + layout.Height; ++row) {
      DrawString(layout.Left, row, frame->BlankLine.c_str(), layout.Attribute());
    }
  }
  if (!FrameNeedsScrollBar(frame)) frame->FirstVisible = 0;

  frame->LastVisible = frame->FirstVisible;
  UINT32 row = layout.Top;
  bool stopped = false;
  for (UINT32 index = frame->FirstVisible; index < frame->Count(); ++index) {
    UI_CONTROL* control = frame->Controls[index];
    if (!control) {
      SetRedraw(PAGE_CHANGE_NONE);
      return EFI_UNSUPPORTED;
    }
    const UINT32 top = row;
    if (TakesRows(control)) {
      row += control->Height;
      if (frame->Count() > 1 && UINT32{layout.Top} + layout.Height < row + 1) {
        stopped = true;
        break;
      }
      frame->LastVisible = index;
    } else if (index == frame->Selected) {
      control->SetFocus(false);
      giveFocus = true;
    }
    control->SetPosition(control->Column, static_cast<UINT16>(top));
  }

  if (giveFocus) FocusFirstVisible(frame);
  DrawVisibleControls(frame);

  if (layout.Type == FRAME_MAIN) {
    const bool wasScrolled = frame->Scrolled != 0;
    const bool fitsAll = !stopped && frame->FirstVisible == 0;
    frame->Scrolled = frame->Count() > 1 && !fitsAll;
    DrawFrameScrollMarks(frame, wasScrolled && !frame->Scrolled);
  }
  MarkRowsDirty(layout.Top, UINT64{layout.Top} + layout.Height);
  return EFI_SUCCESS;
}

EFI_STATUS MoveFrameSelection(PAGE_FRAME* frame, FRAME_DIRECTION direction) {
  const UINT32 count = frame->Count();
  if (count == 0) return EFI_UNSUPPORTED;
  const bool down = direction == FRAME_DOWN;
  const UINT32 start =
      frame->Selected < count ? frame->Selected : (down ? frame->LastVisible : frame->FirstVisible);

  if (down) {
    if (start < frame->LastVisible && SelectFirstFrom(frame, start + 1, frame->LastVisible)) {
      DropSelectionOutsideView(frame);
      return EFI_SUCCESS;
    }
    for (UINT32 index = frame->LastVisible + 1; index < count; ++index) {
      if (!frame->Controls[index] || !TakesRows(frame->Controls[index])) continue;
      frame->LastVisible = index;
      SelectFrameControl(frame, index);
      FindFittingItem(frame, &frame->FirstVisible);
      DropSelectionOutsideView(frame);
      return EFI_SUCCESS;
    }
    // The end of the list: back to the top.
    UINT32 first = 0;
    while (first < count && !(frame->Controls[first] && TakesRows(frame->Controls[first]))) ++first;
    if (first == count) {
      frame->FirstVisible = frame->LastVisible = 0;
      return EFI_UNSUPPORTED;
    }
    frame->FirstVisible = first;
    FindFittingItem(frame, &frame->LastVisible);
    SelectFirstFrom(frame, frame->FirstVisible, frame->LastVisible);
  } else {
    if (start > frame->FirstVisible && SelectLastFrom(frame, start - 1, frame->FirstVisible)) {
      DropSelectionOutsideView(frame);
      return EFI_SUCCESS;
    }
    for (UINT32 index = frame->FirstVisible; index-- > 0;) {
      if (!frame->Controls[index] || !TakesRows(frame->Controls[index])) continue;
      frame->FirstVisible = index;
      SelectFrameControl(frame, index);
      FindFittingItem(frame, &frame->LastVisible);
      DropSelectionOutsideView(frame);
      return EFI_SUCCESS;
    }
    // The top of the list: on to the end.
    UINT32 last = count;
    while (last > 0 && !(frame->Controls[last - 1] && TakesRows(frame->Controls[last - 1]))) --last;
    if (last == 0) {
      frame->FirstVisible = frame->LastVisible = 0;
      return EFI_UNSUPPORTED;
    }
    frame->LastVisible = last - 1;
    FindFittingItem(frame, &frame->FirstVisible);
    SelectLastFrom(frame, frame->LastVisible, frame->FirstVisible);
  }
  DropSelectionOutsideView(frame);
  return EFI_SUCCESS;
}

EFI_STATUS ScrollFramePageDown(PAGE_FRAME* frame) {
  const UINT32 count = frame->Count();
  if (count == 0) return EFI_UNSUPPORTED;
  if (frame->LastVisible + 1 < count) {
    frame->FirstVisible = frame->LastVisible + 1;
    FindFittingItem(frame, &frame->LastVisible);
    if (frame->LastVisible + 1 >= count) FindFittingItem(frame, &frame->FirstVisible);
  }
  if (!SelectLastFrom(frame, frame->LastVisible, frame->FirstVisible)) frame->Selected = NO_SELECTION;
  return EFI_SUCCESS;
}

EFI_STATUS ScrollFramePageUp(PAGE_FRAME* frame) {
  const UINT32 count = frame->Count();
  if (count == 0) return EFI_UNSUPPORTED;
  if (frame->FirstVisible > 0) {
    frame->LastVisible = frame->FirstVisible - 1;
    FindFittingItem(frame, &frame->FirstVisible);
    if (frame->FirstVisible == 0) FindFittingItem(frame, &frame->LastVisible);
  }
  if (!SelectFirstFrom(frame, frame->FirstVisible, frame->LastVisible)) frame->Selected = NO_SELECTION;
  return EFI_SUCCESS;
}

EFI_STATUS HandleFrameInput(UI_OBJECT* object, INPUT_READER* reader) {
  auto* frame = static_cast<PAGE_FRAME*>(object);
  if (frame->Count() == 0) return EFI_UNSUPPORTED;

  if (reader->HasTicks()) {
    bool taken = false;
    for (UI_CONTROL* control : frame->Controls) {
      if (control && !EFI_ERROR(control->HandleInput(reader))) taken = true;
    }
    return taken ? EFI_SUCCESS : EFI_UNSUPPORTED;
  }
  if (!reader->HasKey()) return EFI_UNSUPPORTED;

  if (UI_CONTROL* selected = frame->SelectedControl()) {
    const EFI_STATUS status = selected->HandleInput(reader);
    if (!EFI_ERROR(status)) return status;
  }
  const KEY_CODE_DATA key = reader->Pending.Key;
  if (!EFI_ERROR(HandleCustomPageKey(frame, key.ScanCode | static_cast<UINT32>(key.UnicodeChar) << 16))) {
    return EFI_SUCCESS;
  }
  const UINT32 command = MapKeyToAction(&key);
  if ((command != UI_CMD_NONE || IsApplicationHotKey(&key)) && IsCurrentPageInconsistent()) {
    // The page keeps the user until the inconsistency is mended: the key is dropped.
    if (reader->Pending.Kind != INPUT_NONE) reader->Clear();
    return EFI_SUCCESS;
  }
  switch (command) {
    case UI_CMD_UP: return MoveFrameSelection(frame, FRAME_UP);
    case UI_CMD_DOWN: return MoveFrameSelection(frame, FRAME_DOWN);
    case UI_CMD_PAGE_UP: return ScrollFramePageUp(frame);
    case UI_CMD_PAGE_DOWN: return ScrollFramePageDown(frame);
    case UI_CMD_HOME:
      // A page up at least once, so that a list already at its top still selects its first item. Each
      // page moves the view up; a view that no longer moves ends the walk as well.
      for (UINT32 previous = ~UINT32{0}; frame->FirstVisible != previous;) {
        previous = frame->FirstVisible;
        ScrollFramePageUp(frame);
        if (frame->FirstVisible == 0) break;
      }
      return EFI_SUCCESS;
    case UI_CMD_END:
      for (UINT32 previous = ~UINT32{0}; frame->LastVisible != previous;) {
        previous = frame->LastVisible;
        ScrollFramePageDown(frame);
        if (frame->LastVisible + 1 >= frame->Count()) break;
      }
      return EFI_SUCCESS;
    default: return EFI_UNSUPPORTED;
  }
}

EFI_STATUS FillFrameControls(PAGE_FRAME* frame, const PAGE_RECORD* page) {
  bool focusGiven = false;
  for (UINT32 index = 0; index < page->ControlCount; ++index) {
    const CONTROL_RECORD* record = PageControl(*page, index);
    if (!record || EFI_ERROR(frame->AddControl(record))) continue;
    if (!focusGiven) focusGiven = SelectFrameControl(frame, frame->Count() - 1);
  }
  if (frame->PageNumber != 0) return EFI_SUCCESS;

  // Page 0 shows the exit actions in place of its controls.
  ReleaseControls(*frame);
  frame->TypeZeroCount = 0;
  frame->Selected = NO_SELECTION;
  UINT32 count = 0;
  UINT8 entryFocused = 0;
  EFI_STATUS status = EFI_SUCCESS;
  for (const EFI_IFR_TEXT& entry : ExitEntries) {
    status = AddBuiltInLabelEntry(frame, frame->Layout.Type, &entry, &count, &entryFocused);
    TRY(status);
  }
  return status;
}

EFI_STATUS CreateFrameTextArea(PAGE_FRAME* frame, FRAME_TYPE type) {
  TRY(frame->Controls.Reserve(1));
  UI_CONTROL* area = nullptr;
  TRY(CreateThrough(TextAreaClass, area));
  if (type == FRAME_MAIN || type > FRAME_STATUS) {
    DestroyAndClear(area);
    return EFI_UNSUPPORTED;
  }
  CONTROL_RECORD record{};
  record.HiiHandle = OWN_HII_PACKAGE;
  record.Flags = CONTROL_FLAG_VALID;
  record.ControlType = CONTROL_TYPE_SUBTITLE;
  record.Opcode = &FrameTextOpcodes[type].Header;
  area->FrameType = type;
  area->Initialize(&record);
  const FRAME_LAYOUT& layout = frame->Layout;
  area->SetPosition(layout.Left, layout.Top);
  area->SetSize(type == FRAME_HELP ? layout.Width - 1 : layout.Width, layout.Height);
  area->SetColors(layout.Foreground, layout.Background);
  return frame->Controls.Append(area);
}

// Pages

EFI_STATUS CreatePage(UI_OBJECT** object) {
  return CreateOfClass<UI_PAGE>(object, &UiObjectClass, PageClass);
}

EFI_STATUS DestroyPage(UI_OBJECT* object, BOOLEAN freeObject) {
  return DestroyOfClass<UI_PAGE>(object, freeObject, &UiObjectClass, ReleasePage);
}

EFI_STATUS InitializePage(UI_OBJECT* object, const void* data) {
  auto& page = *static_cast<UI_PAGE*>(object);
  const auto* record = static_cast<const PAGE_RECORD*>(data);
  page.Info = *record;
  TRY(page.Frames.Resize(CurrentFrameLayout->size()));
  EFI_STATUS status = EFI_SUCCESS;
  for (UINT32 row = 0; row < CurrentFrameLayout->size(); ++row) {
    PAGE_FRAME* frame = nullptr;
    if (EFI_ERROR(CreateThrough(FrameClass, frame))) continue;
    page.Frames[row] = frame;
    frame->PageNumber = record->PageNumber;
    frame->Initialize(&(*CurrentFrameLayout)[row]);
    status = FillCustomFrame(frame, frame->Layout.Type, record);
  }
  return status;
}

void SetPageFrameText(UI_PAGE* page, FRAME_TYPE type, EFI_HII_HANDLE handle, EFI_STRING_ID id) {
  PAGE_FRAME* frame = page->Frame(type);
  if (id == 0 || !frame || frame->Count() == 0 || !frame->Controls[0]) return;
  UI_CONTROL* text = frame->Controls[0];
  text->Record.HiiHandle = handle;
  if (text->Record.ControlType != CONTROL_TYPE_SUBTITLE) return;
  if (EFI_IFR_SUBTITLE* subtitle = OwnFrameText(text->Record.Opcode)) subtitle->Statement.Prompt = id;
}

void DrawPageHelp(UI_PAGE* page) {
  SetPageFrameText(page, FRAME_HELP, OWN_HII_PACKAGE, STR_EMPTY);
  PAGE_FRAME* main = page->MainFrame();
  UI_CONTROL* selected = main ? main->SelectedControl() : nullptr;
  if (selected && selected->Focused) {
    SetPageFrameText(page, FRAME_HELP, selected->Record.HiiHandle, selected->Record.HelpId);
  }
}

EFI_STATUS DrawPage(UI_OBJECT* object) {
  auto* page = static_cast<UI_PAGE*>(object);
  PAGE_FRAME* main = page->MainFrame();
  if (main) LayoutCustomPage(main);
  DrawPageHelp(page);

  const EFI_STRING_ID title = ScreenStrings ? ScreenStrings->TitleId : 0;
  const EFI_STRING_ID version = ScreenStrings ? ScreenStrings->VersionId : 0;
  if (page->Info.TitleFrameId != 0) {
    SetPageFrameText(page, FRAME_TITLE, page->Info.HiiHandle, page->Info.TitleFrameId);
  } else {
    SetPageFrameText(page, FRAME_TITLE, OWN_HII_PACKAGE, title);
  }
  if (page->Info.TitleId != 0) {
    SetPageFrameText(page, FRAME_SUBTITLE, page->Info.HiiHandle, page->Info.TitleId);
  } else {
    SetPageFrameText(page, FRAME_SUBTITLE, OWN_HII_PACKAGE, version);
  }
  SetPageFrameText(page, FRAME_NAVIGATION, OWN_HII_PACKAGE, STR_KEY_HELP);
  if (main && main->Count() != 0) SetPageFrameText(page, FRAME_STATUS, OWN_HII_PACKAGE, version);

  // The main loop takes the redraw request before it draws: the page change that led here ends now.
  if (SetupApplication) SetupApplication->PageChange = PAGE_CHANGE_NONE;

  UI_CONTROL* selected = main ? main->SelectedControl() : nullptr;
  if (selected && selected->Editing) {
    LayoutCustomPage(main);
    main->Draw();
    return EFI_SUCCESS;
  }
  // A main frame that moves its selection while it draws shows the new control's help: the frames
  // are drawn again. A few rounds settle any page.
  for (UINTN round = 0; round < 4; ++round) {
    bool changed = false;
    for (PAGE_FRAME* frame : page->Frames) {
      if (!frame) continue;
      const UINT32 selectedBefore = frame->Selected;
      LayoutCustomPage(frame);
      frame->Draw();
      if (frame == main && frame->Selected != selectedBefore) {
        DrawPageHelp(page);
        changed = true;
        break;
      }
    }
    if (!changed) break;
  }
  return EFI_SUCCESS;
}

EFI_STATUS HandlePageInput(UI_OBJECT* object, INPUT_READER* reader) {
  auto* page = static_cast<UI_PAGE*>(object);
  EFI_STATUS status = EFI_UNSUPPORTED;
  for (FRAME_TYPE type :
       {FRAME_MAIN, FRAME_TITLE, FRAME_HELP, FRAME_NAVIGATION, FRAME_SUBTITLE, FRAME_STATUS}) {
    PAGE_FRAME* frame = page->Frame(type);
    if (frame && !EFI_ERROR(frame->HandleInput(reader))) {
      status = EFI_SUCCESS;
      break;
    }
  }

  if (EFI_ERROR(status)) {
    if (IsPageModal(page->Info.PageNumber)) {
      if (reader->HasKey()) reader->Clear();
    } else {
      for (HOT_KEY* key : page->HotKeys) {
        if (key && !EFI_ERROR(static_cast<UI_OBJECT*>(key)->HandleInput(reader))) {
          status = EFI_SUCCESS;
          break;
        }
      }
      UINT32 command = UI_CMD_NONE;
      if (reader->HasKey()) command = MapKeyToAction(&reader->Pending.Key);
      if (reader->Pending.Kind == INPUT_MOUSE) command = MapMouseToAction(&reader->Pending.Pointer);
      if (EFI_ERROR(status) && command == UI_CMD_ABORT && HasParentPage(*page) && SetupApplication) {
        ReturnToParentPage(*page);
        status = EFI_SUCCESS;
      }
    }
  }

  if (PackageNotificationsPending && !IsPageEditing(page)) status = ProcessPackageNotifications();
  return status;
}

void ExitPage() {
  if (!SetupApplication) return;
  UI_PAGE* page = SetupApplication->Current();
  if (!page) return;
  if (HasParentPage(*page)) {
    ReturnToParentPage(*page);
  } else {
    SetupApplication->Exit = IgnoreChangesAndExit();
  }
}

UI_CONTROL* FindMainFrameControl(UI_CONTROL*, UINT16 controlType, EFI_HII_HANDLE handle, UINT16 questionId) {
  UI_PAGE* page = SetupApplication ? SetupApplication->Current() : nullptr;
  PAGE_FRAME* main = page ? page->MainFrame() : nullptr;
  if (!main) return nullptr;
  for (UI_CONTROL* control : main->Controls) {
    if (control && control->Record.HiiHandle == handle && control->Record.ControlType == controlType &&
        control->Record.QuestionId == questionId) {
      return control;
    }
  }
  return nullptr;
}

bool IsPageEditing(const UI_PAGE* page) {
  for (PAGE_FRAME* frame : page->Frames) {
    UI_CONTROL* selected = frame ? frame->SelectedControl() : nullptr;
    if (selected && selected->Editing) return true;
  }
  return false;
}

// The registry's notify functions

void NotifyGotoPage(void*, UI_OBJECT* object, void* data) {
  auto* goTo = static_cast<NOTIFY_PAGE_DATA*>(data);
  if (!SetupApplication || !goTo || goTo->Kind != NOTIFY_GOTO_PAGE) return;
  SetupApplication->CurrentPage = goTo->Page;
  const UINT16 focus = object ? static_cast<UI_CONTROL*>(object)->Record.FocusQuestionId : 0;
  UI_PAGE* destination = SetupApplication->Current();
  PAGE_FRAME* main = destination ? destination->MainFrame() : nullptr;
  if (focus != 0 && main) {
    // The question the reference names gets the selection on its page.
    for (UINT32 index = 0; index < main->Count(); ++index) {
      if (main->Controls[index] && main->Controls[index]->Record.QuestionId == focus) {
        SelectFrameControl(main, index);
        break;
      }
    }
  }
  SetRedraw(PAGE_CHANGE_JUMP);
}

void NotifyPageTab(void*, UI_OBJECT*, void* data) {
  auto* tab = static_cast<NOTIFY_PAGE_DATA*>(data);
  if (!SetupApplication || !tab || tab->Kind != NOTIFY_PAGE_TAB) return;
  SetupApplication->CurrentPage = tab->Page;
  SetRedraw(PAGE_CHANGE_TAB);
}

void NotifyValueChange(void*, UI_OBJECT* object, void* data) {
  auto* value = static_cast<NOTIFY_VALUE_DATA*>(data);
  if (!value || value->Kind != NOTIFY_VALUE || value->VariableIndex >= VariableCount()) return;
  WriteVariableCache(value->VariableIndex, value->Offset, value->Width, value->Value);
  if (static_cast<UI_CONTROL*>(object)->Record.Flags & CONTROL_FLAG_RESET_REQUIRED) ResetRequired = 1;
}

void NotifyPasswordChange(void*, UI_OBJECT* object, void* data) {
  auto* password = static_cast<NOTIFY_VALUE_DATA*>(data);
  if (!password || password->Kind != NOTIFY_PASSWORD || password->VariableIndex >= VariableCount()) return;
  const CONTROL_RECORD& record = static_cast<UI_CONTROL*>(object)->Record;
  const StringView text = password->Value ? static_cast<const CHAR16*>(password->Value) : u"";
  if (record.VariableIndex == VARIABLE_INDEX_DRIVE_SECURITY) {
    // The drive-security page sets the drive's user password, or its master password at offset 16.
    SetDrivePassword(static_cast<UINT32>(SelectedDriveIndex), text, GetIfrVarOffset(record.Opcode) != 16);
  } else {
    PoolString encoded;
    if (IsEncodedPasswordQuestion(record)) encoded = EncodePasswordCopy(text, password->Width);
    const StringView stored = encoded ? encoded.view() : text;
    // The question's whole width is written, and no byte is read past the end of the text.
    PoolBuffer bytes = PoolBuffer::Zeroed(password->Width);
    if (bytes) {
      ByteView(stored.data(), stored.size() * sizeof(CHAR16)).CopyTo(bytes);
      WriteVariableCache(password->VariableIndex, password->Offset, password->Width, bytes.data());
      Wipe(bytes.data(), bytes.size());
    }
    WipeAndFreeString(encoded);
  }
  if (record.Flags & CONTROL_FLAG_RESET_REQUIRED) ResetRequired = 1;
}

// After a driver's forms changed while setup runs

namespace {

UI_PAGE* FindPageObject(EFI_HII_HANDLE handle, UINT16 formId, UINT32* index = nullptr) {
  for (UINT32 i = 0; i < SetupApplication->PageCount(); ++i) {
    UI_PAGE* page = SetupApplication->Pages[i];
    if (page && page->Info.HiiHandle == handle && page->Info.FormId == formId) {
      if (index) *index = i;
      return page;
    }
  }
  return nullptr;
}

bool IsDeadPage(const UI_PAGE* page) { return !page || !page->Info.HiiHandle; }

void GrowVariablesFrom(UINT32 firstNewVariable) {
  const UINT32 count = VariableCount();
  if (count <= firstNewVariable) return;
  GrowVariableCache(count);
  GrowDefaultBuffers(count);
  for (UINT32 index = firstNewVariable; index < count; ++index) {
    PoolBuffer value = ReadSetupVariable(index);
    if (value.empty()) continue;
    for (VARIABLE_ARRAY* defaults : {&StandardDefaults, &ManufacturingDefaults}) {
      if (VARIABLE_BUFFER* entry = defaults->At(index))
        entry->Data = PoolBuffer::CopyOf({value.data(), value.size()});
    }
  }
}

}  // namespace

void RefreshFormPages(EFI_HII_HANDLE handle, UINT32 firstNewVariable) {
  if (!SetupApplication) return;
  UI_APPLICATION& application = *SetupApplication;
  GrowVariablesFrom(firstNewVariable);

  const UINT32 currentBefore = application.CurrentPage;
  UI_PAGE* current = application.Current();
  const EFI_HII_HANDLE currentHandle = current ? current->Info.HiiHandle : nullptr;
  const UINT16 currentForm = current ? current->Info.FormId : 0;
  PAGE_FRAME* main = current ? current->MainFrame() : nullptr;
  const UINT32 countBefore = main ? main->Count() : 0;
  const UINT32 selectedBefore = main ? main->Selected : NO_SELECTION;
  const UINT32 firstVisibleBefore = main ? main->FirstVisible : 0;

  for (UINT32 number = 1; number < PageCount(); ++number) {
    PAGE_RECORD* record = LivePageRecord(number);
    if (!record || (record->HiiHandle != handle && record->HiiHandle != REMOVED_FORM_SET_HANDLE)) continue;
    // A re-parsed form set's linked page comes without the parent that its link gave it.
    if ((record->Flags & PAGE_FLAG_LINK) && record->ParentPageNumber == 0)
      record->ParentPageNumber = PageLinkParent;
    if (UI_PAGE* page = FindPageObject(handle, record->FormId)) {
      page->Destroy(false);
      if (record->HiiHandle == REMOVED_FORM_SET_HANDLE) {
        page->Info.HiiHandle = nullptr;
      } else {
        page->Initialize(record);
        StorePageDefaults(*record, firstNewVariable);
      }
    } else if (record->HiiHandle != REMOVED_FORM_SET_HANDLE) {
      const UINT32 remembered = application.CurrentPage;
      application.CurrentPage = application.PageCount();
      application.AddPage(record);
      application.CurrentPage = remembered;
      StorePageDefaults(*record, firstNewVariable);
    }
  }

  if (IsDeadPage(application.Current())) {
    UINT32 index = 0;
    if (FindPageObject(currentHandle, currentForm, &index)) {
      application.CurrentPage = index;
    } else {
      std::optional<UINT32> topLevel, live;
      for (UINT32 i = 0; i < application.PageCount(); ++i) {
        UI_PAGE* page = application.Pages[i];
        if (IsDeadPage(page)) continue;
        if (!live) live = i;
        if (!topLevel && page->Info.HiiHandle == handle && page->Info.ParentPageNumber == 0) topLevel = i;
      }
      application.CurrentPage = topLevel ? *topLevel : live.value_or(0);
    }
    application.Redraw = 1;
  }

  // The page tabs follow the pages that came and went.
  for (UINT32 i = 1; i < application.PageCount(); ++i) {
    UI_PAGE* page = application.Pages[i];
    PAGE_FRAME* tabs = IsDeadPage(page) ? nullptr : page->Frame(FRAME_SUBTITLE);
    PAGE_RECORD* record = tabs ? LivePageRecord(page->Info.PageNumber) : nullptr;
    if (!record) continue;
    ReleaseControls(*tabs);
    FillCustomFrame(tabs, FRAME_SUBTITLE, record);
  }

  UI_PAGE* now = application.Current();
  PAGE_FRAME* mainNow = now ? now->MainFrame() : nullptr;
  if (application.CurrentPage == currentBefore && mainNow && mainNow->Count() == countBefore) {
    mainNow->FirstVisible = firstVisibleBefore;
    mainNow->Selected = selectedBefore;
    if (UI_CONTROL* selected = mainNow->SelectedControl()) selected->SetFocus(true);
  }
}
