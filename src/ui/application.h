// The running setup screen, its hot keys and its click areas.
#pragma once

#include "ui/page.h"

struct HOT_KEY_ENTRY {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftPattern;  // for MatchShiftState
  UI_NOTIFY Notify;
  UINT64 Flag;
};

inline constexpr UINTN SETUP_HOT_KEY_COUNT = 7;

struct HOT_KEY : UI_OBJECT {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftPattern;
  UINT32 Flag;
};

struct CLICK_AREA_ENTRY {
  UINT32 Left;
  UINT32 Top;
  UINT32 Right;  // inclusive, as the bottom
  UINT32 Bottom;
  UI_NOTIFY Notify;
  UINT32 Flag;
};

struct CLICK_AREA : UI_OBJECT {
  UINT32 Left;
  UINT32 Top;
  UINT32 Right;
  UINT32 Bottom;
  UINT32 Flag;
};

enum PAGE_CHANGE : UINT32 {
  PAGE_CHANGE_NONE = 0,
  PAGE_CHANGE_TAB = 1,   // chosen through a page tab
  PAGE_CHANGE_JUMP = 2,  // a reference, the parent page, a platform page key
};

struct UI_APPLICATION : UI_OBJECT {
  INPUT_READER* Reader;
  UINT32 CurrentPage;         // index into the setup data's page list
  PoolArray<UI_PAGE*> Pages;  // one per page record; null for a removed page
  PoolArray<HOT_KEY*> HotKeys;
  PoolArray<CLICK_AREA*> ClickAreas;
  UINT8 Redraw;     // the main loop redraws the whole page
  UINT8 FullClear;  // before that redraw it clears the console
  UINT8 Exit;       // the main loop ends after this turn
  PAGE_CHANGE PageChange;

  UINT32 PageCount() const { return static_cast<UINT32>(Pages.size()); }
  UI_PAGE* Current() const { return CurrentPage < PageCount() ? Pages[CurrentPage] : nullptr; }
  EFI_STATUS AddPage(const PAGE_RECORD* record);
};

struct APPLICATION_METHODS : OBJECT_METHODS {
  EFI_STATUS (*AddPage)(UI_APPLICATION* application, const PAGE_RECORD* record);
};

extern constinit APPLICATION_METHODS ApplicationClass;
extern constinit OBJECT_METHODS HotKeyClass;
extern constinit OBJECT_METHODS ClickAreaClass;

inline EFI_STATUS UI_APPLICATION::AddPage(const PAGE_RECORD* record) {
  return MethodsOf<APPLICATION_METHODS>(this).AddPage(this, record);
}

// The one running setup screen; null outside setup.
extern constinit UI_APPLICATION* SetupApplication;

EFI_STATUS CreateApplication(UI_OBJECT** object);
EFI_STATUS DestroyApplication(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS InitializeApplication(UI_OBJECT* object, const void* setupData);
EFI_STATUS HandleApplicationInput(UI_OBJECT* object, INPUT_READER* reader);
EFI_STATUS AddApplicationPage(UI_APPLICATION* application, const PAGE_RECORD* record);

EFI_STATUS CreateHotKey(UI_OBJECT** object);
EFI_STATUS DestroyHotKey(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS InitializeHotKey(UI_OBJECT* object, const void* entry);
EFI_STATUS HandleHotKeyInput(UI_OBJECT* object, INPUT_READER* reader);

EFI_STATUS CreateClickArea(UI_OBJECT** object);
EFI_STATUS InitializeClickArea(UI_OBJECT* object, const void* entry);
EFI_STATUS HandleClickAreaInput(UI_OBJECT* object, INPUT_READER* reader);

bool IsApplicationHotKey(const KEY_CODE_DATA* key);
