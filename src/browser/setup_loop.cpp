// One setup run: the setup data and variable state of the run, the screen objects, and the loop that
// draws the current page and hands each input to the page and the application until one asks to leave.
#include <cstring>

#include "boot/boot_manager.h"
#include "boot/entry.h"
#include "boot/hooks.h"
#include "boot/passwords.h"
#include "boot/screen_interface.h"
#include "browser/load_save.h"
#include "browser/special_items.h"
#include "browser/upcalls.h"
#include "screen/text_screen.h"
#include "support/colors.h"
#include "support/event.h"
#include "support/language.h"

constinit UINT32 StartPageIndex = 0;

namespace {

constexpr UINTN SETUP_PASSWORD_SIZE = sizeof(SETUP_PASSWORD_RECORD);
constexpr UINT32 SETUP_STARTED_PROGRESS_CODE = 0x03050006;
constexpr UINT8 SETUP_BACKGROUND = WHITE_ON_BLUE;
// A page that only Esc goes past: other keys that it leaves are dropped.
constexpr UINT32 PAGE_FLAG_ONLY_ESC = 0x04;

// The setup password variable is kept at its full size from the first setup run on. A record that could
// not be read is left as it is: it may hold passwords.
void CompleteSetupPasswordVariable() {
  PoolBuffer stored;
  if (IsReadFailure(ReadSetupVariable(VARIABLE_INDEX_SETUP_PASSWORD, stored))) return;
  if (stored.size() >= SETUP_PASSWORD_SIZE) return;
  const VARIABLE_BUFFER* cached = VariableCache.At(VARIABLE_INDEX_SETUP_PASSWORD);
  if (cached && cached->Unread) return;
  auto value = PoolBuffer::Zeroed(SETUP_PASSWORD_SIZE);
  if (!value) return;
  if (cached) ByteView(cached->Data).CopyTo(value);
  WriteSetupVariable(VARIABLE_INDEX_SETUP_PASSWORD, value);
  for (VARIABLE_ARRAY* set : {&StandardDefaults, &ManufacturingDefaults}) {
    if (VARIABLE_BUFFER* entry = set->At(VARIABLE_INDEX_SETUP_PASSWORD)) {
      RefreshCacheEntry(*entry, VARIABLE_INDEX_SETUP_PASSWORD);
    }
  }
}

PAGE_RECORD* Page(UINT32 number) {
  PAGE_RECORD* page = nullptr;
  return EFI_ERROR(GetPageInfo(number, &page)) ? nullptr : page;
}

// The page to open with: the one asked for, unless it is no start page or has no screen object.
UINT32 ChooseStartPage() {
  UINT32 start = StartPageIndex != 0 ? StartPageIndex : 1;
  if (const PAGE_RECORD* page = Page(start); page && (page->Flags & PAGE_FLAG_NO_TAB)) {
    for (UINT32 number = 0; number < PageCount(); ++number) {
      const PAGE_RECORD* candidate = Page(number);
      if (candidate && candidate->PageNumber != 0 && candidate->ParentPageNumber == 0 &&
          !(candidate->Flags & PAGE_FLAG_NO_TAB)) {
        start = number;
        break;
      }
    }
  }
  if (!HasSetupPageObject(start)) {
    for (UINT32 number = 0; number < GetSetupPageCount(); ++number) {
      if (HasSetupPageObject(number)) return number;
    }
  }
  return start;
}

// The setup screen: 31 rows of 100 columns, every cell sent again at the first flush. The layout for
// that width is chosen before the pages are made, because their frames and controls copy it.
EFI_STATUS BuildSetupScreen() {
  ScreenRows = 31;
  ScreenColumns = 100;
  if (ShownScreen) std::memset(ShownScreen, 0, sizeof(*ShownScreen));
  SelectSetupLayout();
  ClearTextScreen(SETUP_BACKGROUND);
  return CreateSetupApplication();
}

// A page that holds an inconsistent value cannot be left.
bool MayLeavePage(UINT32 number) {
  const PAGE_RECORD* page = Page(number);
  return !page || !page->HiiHandle || page->HiiHandle == REMOVED_FORM_SET_HANDLE ||
         !CheckPageInconsistency(*page);
}

// Draws the page when something changed: the first pass, an input that was taken, or a request of the
// application (a refreshed value, a new language, a full clear).
void DrawPass(UINT32 page, bool inputTaken) {
  const bool fullClear = TakeSetupFullClearRequest();
  const bool wholePage = TakeSetupRedrawRequest() || fullClear;
  if (!inputTaken && !wholePage) return;

  RefreshCurrentLanguage();
  if (fullClear) {
    if (ShownScreen) std::memset(ShownScreen, 0, sizeof(*ShownScreen));
    ClearTextScreen(SETUP_BACKGROUND);
  }
  if (wholePage) {
    const PAGE_RECORD* record = Page(page);
    if (record && record->ParentPageNumber == 0) {
      ClearSetupPageArea(page);
    } else {
      SnapshotSetupPageValues(page);
    }
    RebuildSpecialControls(page);
  }
  DrawSetupPage(page);
  if (auto* out = ConOut()) out->EnableCursor(out, false);
  FlushScreen();
  PlaceSetupCursor();
}

void RunSetupLoop() {
  UINT32 shown = GetSetupCurrentPage();
  RequestSetupRedraw();  // the first pass draws the whole page
  bool inputTaken = false;
  while (!GetSetupExitFlag()) {
    const UINT32 wanted = GetSetupCurrentPage();
    if (wanted != shown) {
      if (HasSetupPageObject(wanted) && MayLeavePage(shown)) {
        shown = wanted;
      } else {
        SetSetupCurrentPage(shown);
      }
    }
    ClearSetupInput();
    DrawPass(shown, inputTaken);

    const PAGE_RECORD* page = Page(shown);
    const bool onlyEsc = page && (page->Flags & PAGE_FLAG_ONLY_ESC);
    const SETUP_INPUT input = HandleSetupInput(onlyEsc);
    inputTaken = input == SETUP_INPUT_TAKEN;
    if (input == SETUP_INPUT_LEFT) InvokeKeyNotHandledHook();
  }
}

}  // namespace

EFI_STATUS PrepareSetupData() {
  PageLinkParent = 0;  // the pages are numbered anew
  TRY(BuildSetupData());
  TRY(LoadDefaultSets());
  // A variable that cannot be read starts from its standard default.
  TRY(LoadVariableCache(StandardDefaults.data()));
  CompleteSetupPasswordVariable();
  // "Load Previous Values" reads the stores again.
  FreeVariableSnapshot();
  return EFI_SUCCESS;
}

EFI_STATUS RunSetup() {
  PostState = POST_STATE_ENTERING_SETUP;
  ClearGraphicsScreen();
  InvalidateBgrt();
  SetupRequested = 0;
  PrepareSetupEntry();

  if (const EFI_STATUS status = PrepareSetupData(); EFI_ERROR(status)) return CleanUpBrowser(status);
  InvokeSetupStartHook();
  if (const EFI_STATUS status = BuildSetupScreen(); EFI_ERROR(status)) return CleanUpBrowser(status);

  UINT32 resetPending = 0;
  if (FindResetPendingVariable(resetPending)) {
    UINT16 none = 0;
    CopyCacheEntry(true, VariableCache, resetPending, 0, sizeof(none), &none);
  }
  if (GetSetupPageCount() == 0) SetSetupExitFlag(true);
  SetSetupCurrentPage(ChooseStartPage());
  SendStatusCode(STATUS_CODE_PROGRESS, SETUP_STARTED_PROGRESS_CODE);
  PostState = POST_STATE_SETUP;

  RunSetupLoop();
  ReleaseSetupLayout();

  if (!ResetRequired) return CleanUpBrowser(EFI_SUCCESS);
  CleanUpBrowser(EFI_SUCCESS);
  InvokeBeforeSetupResetHook();
  ResetCold();
  return EFI_SUCCESS;
}
