// The row of page tabs: one per top-level page, the current page's (or its ancestor's) marked.
#pragma once

#include "ui/object.h"

struct PAGE_TAB_ENTRY {
  EFI_HII_HANDLE HiiHandle;
  UINT16 PageNumber;
  EFI_STRING_ID TitleId;
};

struct PAGE_TAB_CONTROL : UI_CONTROL {
  UINT8 CurrentForeground;
  UINT8 CurrentBackground;
  UINT16 TabCount;
  UINT16 CurrentTab;
  // The control's page is a sub-page: its ancestor's tab is current, and Left and Right do nothing.
  UINT8 SubPage;
  UINT8 UsableWidth;
  UINT16 FirstShownTab;  // these four are set by Draw
  UINT16 ShownRow;
  UINT16 RowBreaks;
  UINT16 ShownCount;
  PoolArray<PAGE_TAB_ENTRY> Tabs;
};

struct PAGE_TAB_METHODS : CONTROL_METHODS {
  EFI_STATUS (*SetTabWidth)(PAGE_TAB_CONTROL* tab, UINT8 width);
};
extern constinit PAGE_TAB_METHODS PageTabControlClass;

EFI_STATUS CreatePageTabControl(UI_OBJECT** object);
EFI_STATUS InitializePageTabControl(UI_OBJECT* object, const void* record);
EFI_STATUS HandlePageTabControlInput(UI_OBJECT* object, INPUT_READER* reader);
EFI_STATUS SetPageTabControlFocus(UI_CONTROL* control, BOOLEAN focus);
EFI_STATUS SetPageTabControlSize(UI_CONTROL* control, UINT16 width, UINT16 height);
EFI_STATUS SetPageTabWidth(PAGE_TAB_CONTROL* tab, UINT8 width);
void NotifyPageTabChoice(PAGE_TAB_CONTROL* tab, UINT16 index);
void ReleasePageTabs(PAGE_TAB_CONTROL& tab);
