// The setup look of the platform: the layout and frame drawing that replace the core's, the application's
// hot keys, and the helpers that the custom pages and the control drawing share.
#pragma once

#include "screen/text_screen.h"
#include "ui/application.h"
#include "ui/page.h"

// The form ids of the firmware's own setup pages that get behaviour of their own.
enum SETUP_FORM_ID : UINT16 {
  FORM_MAIN = 1025,  // the first top-level page, with the exit entries
  FORM_LAST_TOP_LEVEL = 1029,
  FORM_INFORMATION = 1044,
  FORM_EXIT_ONLY = 1045,
  FORM_BOOT_ORDER = 1048,
  FORM_ADMIN_PASSWORD = 1049,
  FORM_POWER_ON_PASSWORD = 1050,
  FORM_SYSTEM_IDS = 1061,
  FORM_SECURE_BOOT_MESSAGE = 1067,
  FORM_CONFIGURATION = 1124,
  FORM_CONFIGURATION_LOCKED = 1187,
};

// The page-id class and subclass of the firmware's own setup pages.
inline constexpr UINT16 SETUP_PAGE_CLASS = 1;
inline constexpr UINT16 SETUP_PAGE_SUBCLASS = 0;

inline constexpr EFI_GUID SYSTEM_IDS_GUID = "B088F8C5-D551-4908-98B9-D3D8B90A05AC"_guid;
inline constexpr UINTN SYSTEM_IDS_SIZE = 1042;

// Pop-up sub-pages are white on magenta.
inline constexpr UINT8 POPUP_FOREGROUND = 0x0F;
inline constexpr UINT8 POPUP_BACKGROUND = 0x50;
inline constexpr UINT8 POPUP_ATTRIBUTE = POPUP_FOREGROUND | POPUP_BACKGROUND;

// A copy of the cached "SystemIds", taken at every setup entry.
extern constinit UINT8 SystemIdsSnapshot[SYSTEM_IDS_SIZE];

// One saved screen per page of the page table: what lay under a pop-up sub-page when it was drawn.
// Pages added while setup runs get their slots when they are first asked for.
class PAGE_SCREENS {
 public:
  EFI_STATUS Reset(UINTN pageCount);
  void Release() { Screens_.Reset(); }
  bool Exists() const { return Screens_.data() != nullptr; }
  // Keeps the screen for the page; one already kept stays.
  void Keep(UINT32 page, SavedScreen screen);
  bool Has(UINT32 page) const { return page < Screens_.size() && Screens_[page]; }
  // Puts the page's screen back and forgets it; nothing when none was kept.
  void Restore(UINT32 page);
  void Forget(UINT32 page);
  // Copies the page's screen into the working screen and keeps it.
  void CopyToWorkingScreen(UINT32 page) const;

 private:
  PoolArray<SavedScreen> Screens_;
};
extern constinit PAGE_SCREENS PageSavedScreens;

EFI_STATUS InstallControlOverrides();
void ApplySetupLook();
void SetVersionString();
EFI_STATUS FindVariableByName(const CHAR16* name, const EFI_GUID& guid, UINT32* index);
EFI_STATUS ClearControlA();

// A copy of the text; when it is wider than `limit` cells, cut to `cells` and "..." appended.
PoolString FitWithEllipsis(StringView text, UINTN limit, UINTN cells);

void FillFrameBox(UINT64 column, UINT64 row, UINT64 width, UINT64 height, UINT8 attribute, bool outline);
void DrawFrameBox(UINT64 column, UINT64 row, UINT64 width, UINT64 height);

// A text statement without a second text is a notice. A pop-up gives a notice at most NoticeColumns()
// cells a line and wraps it at word boundaries; NoticeRows is the number of its lines, 0 for a control
// that is no notice.
UINTN NoticeColumns();
UINT16 NoticeRows(const UI_CONTROL& control);

// The running setup's current page, and its record; null outside setup.
UI_PAGE* CurrentSetupPage();
// Whether the current page is a pop-up sub-page.
bool OnSubPage();
// The form id of a page of the firmware's own form set, 0 for any other page.
UINT16 SetupFormIdOf(const PAGE_RECORD& page);
UINT16 CurrentSetupFormId();
