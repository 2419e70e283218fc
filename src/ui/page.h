// Pages and frames of the setup screen.
//
// A page has six frames, one per row of the frame layout in use: the main frame with the page's
// controls, and the title, subtitle (the page-tab bar), help, navigation and status frames, each with one
// text area. A frame is a scrolling list of controls, one per row, made from control records through the
// control registry.
#pragma once

#include <array>

#include "browser/upcalls.h"  // ExitPage, which the browser calls too
#include "ui/object.h"

struct FRAME_LAYOUT {
  FRAME_TYPE Type;
  UINT8 Drawn;  // 0: the frame's Draw never draws it (the help frame)
  UINT8 Inset;
  UINT8 Width;
  UINT8 Height;
  UINT8 Top;
  UINT8 Left;
  UINT8 Foreground;
  UINT8 Background;
  UINT8 MoreColors[6];

  UINT8 Attribute() const { return Foreground | Background; }
};

using FRAME_LAYOUT_TABLE = std::array<FRAME_LAYOUT, 6>;

extern constinit FRAME_LAYOUT_TABLE FrameLayout80x25;
extern constinit FRAME_LAYOUT_TABLE FrameLayout100x31;
extern constinit FRAME_LAYOUT_TABLE* CurrentFrameLayout;

// The row of the current layout that holds a frame type; it is also the frame's index in its page.
std::optional<UINT32> FindFrameLayoutRow(FRAME_TYPE type);

struct CONTROL_LAYOUT {
  UINT64 ControlMargin;
  UINT64 LabelColumnWidth;
  UINT64 Third;
  UINT64 Fourth;
};
extern constinit CONTROL_LAYOUT ControlLayout;

struct CONTROL_PLACE {
  UINT16 Row;
  UINT16 Column;
};

inline constexpr UINT32 NO_SELECTION = 0xFFFFFFFF;

struct PAGE_FRAME : UI_OBJECT {
  FRAME_LAYOUT Layout;
  UINT32 PageNumber;
  PoolArray<UI_CONTROL*> Controls;  // in display order
  UINT32 TypeZeroCount;             // records of type 0 offered to it, for which no object is made
  UINT32 Selected;                  // NO_SELECTION: none
  PoolString BlankLine;             // only in frames of pages other than page 0
  UINT8 Scrolled;                   // it showed more controls than fit
  UINT32 FirstVisible;
  UINT32 LastVisible;
  PoolArray<CONTROL_PLACE> Places;  // where AddControl placed each control
  PoolBuffer PlaceScratch;          // zeroed, of the places' size

  UINT32 Count() const { return static_cast<UINT32>(Controls.size()); }
  UI_CONTROL* SelectedControl() const { return Selected < Count() ? Controls[Selected] : nullptr; }
  EFI_STATUS AddControl(const CONTROL_RECORD* record);
};

struct FRAME_METHODS : OBJECT_METHODS {
  EFI_STATUS (*AddControl)(PAGE_FRAME* frame, const CONTROL_RECORD* record);
};
extern constinit FRAME_METHODS FrameClass;

inline EFI_STATUS PAGE_FRAME::AddControl(const CONTROL_RECORD* record) {
  return MethodsOf<FRAME_METHODS>(this).AddControl(this, record);
}

struct HOT_KEY;

struct UI_PAGE : UI_OBJECT {
  PAGE_RECORD Info;               // the head of its page record
  PoolArray<PAGE_FRAME*> Frames;  // index: row of CurrentFrameLayout
  PoolArray<HOT_KEY*> HotKeys;    // no page gets any in this system

  PAGE_FRAME* Frame(FRAME_TYPE type) const;
  PAGE_FRAME* MainFrame() const { return Frame(FRAME_MAIN); }
};
extern constinit OBJECT_METHODS PageClass;

EFI_STATUS CreateFrame(UI_OBJECT** object);
EFI_STATUS DestroyFrame(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS InitializeFrame(UI_OBJECT* object, const void* layout);
EFI_STATUS DrawFrame(UI_OBJECT* object);

// The steps that every frame's Draw shares, whoever lays the frame out. A control that is being edited
// draws alone; a selection that no longer takes the focus is dropped.
enum FRAME_DRAW_START : UINT8 { FRAME_EDITING, FRAME_KEEPS_FOCUS, FRAME_NEEDS_FOCUS };
FRAME_DRAW_START StartFrameDraw(PAGE_FRAME* frame);
// Gives the focus to the first visible control that takes it, or selects none.
void FocusFirstVisible(PAGE_FRAME* frame);
void DrawVisibleControls(PAGE_FRAME* frame);
EFI_STATUS HandleFrameInput(UI_OBJECT* object, INPUT_READER* reader);
EFI_STATUS AddFrameControl(PAGE_FRAME* frame, const CONTROL_RECORD* record);

bool FrameNeedsScrollBar(PAGE_FRAME* frame);
bool SelectFrameControl(PAGE_FRAME* frame, UINT32 index);
enum FRAME_DIRECTION : UINT8 { FRAME_DOWN = 0, FRAME_UP = 1 };
EFI_STATUS MoveFrameSelection(PAGE_FRAME* frame, FRAME_DIRECTION direction);
EFI_STATUS ScrollFramePageUp(PAGE_FRAME* frame);
EFI_STATUS ScrollFramePageDown(PAGE_FRAME* frame);
EFI_STATUS FillFrameControls(PAGE_FRAME* frame, const PAGE_RECORD* page);
EFI_STATUS CreateFrameTextArea(PAGE_FRAME* frame, FRAME_TYPE type);

EFI_STATUS CreatePage(UI_OBJECT** object);
EFI_STATUS DestroyPage(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS InitializePage(UI_OBJECT* object, const void* record);
EFI_STATUS DrawPage(UI_OBJECT* object);
EFI_STATUS HandlePageInput(UI_OBJECT* object, INPUT_READER* reader);

void SetPageFrameText(UI_PAGE* page, FRAME_TYPE type, EFI_HII_HANDLE handle, EFI_STRING_ID id);
void DrawPageHelp(UI_PAGE* page);
UI_CONTROL* FindMainFrameControl(UI_CONTROL* caller, UINT16 controlType, EFI_HII_HANDLE handle,
                                 UINT16 questionId);
bool IsPageEditing(const UI_PAGE* page);
void RefreshFormPages(EFI_HII_HANDLE handle, UINT32 firstNewVariable);

// The notify functions of the control registry: notify(frame, control, NOTIFY_DATA).
void NotifyGotoPage(void* frame, UI_OBJECT* control, void* data);
void NotifyPageTab(void* frame, UI_OBJECT* control, void* data);
void NotifyValueChange(void* frame, UI_OBJECT* control, void* data);
void NotifyPasswordChange(void* frame, UI_OBJECT* control, void* data);
