// What the folders before this one ask of the screen objects: the forms engine, the setup browser and
// the boot manager reach the setup application and the boxes through these.
#include "boot/keys.h"
#include "boot/upcalls.h"
#include "browser/upcalls.h"
#include "forms/upcalls.h"
#include "screen/draw.h"
#include "support/hii_string.h"
#include "ui/application.h"
#include "ui/controls/order_popup.h"
#include "ui/controls/text_controls.h"
#include "ui/popup_services.h"
#include "ui/upcalls.h"

namespace {

UI_PAGE* PageObject(UINT32 pageNumber) {
  return SetupApplication && pageNumber < SetupApplication->PageCount() ? SetupApplication->Pages[pageNumber]
                                                                        : nullptr;
}

bool TakeFlag(UINT8& flag) { return std::exchange(flag, 0) != 0; }

}  // namespace

// The forms engine

bool GetScreenCurrentPage(UINT32& pageNumber) {
  if (!SetupApplication) return false;
  pageNumber = SetupApplication->CurrentPage;
  return true;
}

void RefreshScreenPages(EFI_HII_HANDLE handle, UINT32 previousVariableCount) {
  RefreshFormPages(handle, previousVariableCount);
}

void RequestPageRedraw(UINT32 pageNumber) {
  if (SetupApplication && SetupApplication->CurrentPage == pageNumber) SetupApplication->Redraw = 1;
}

bool RunConditionMessageBox(EFI_HII_HANDLE handle, EFI_STRING_ID title, EFI_STRING_ID message) {
  MESSAGE_BOX_DESCRIPTOR box = {0, 0, title, 0, reinterpret_cast<UINTN>(handle), message};
  return RunMessageBox(&box, MESSAGE_BOX_OK) != MESSAGE_BOX_NOT_SHOWN;
}

EFI_STATUS ShowTimedMessageBox(const CHAR16* title, const CHAR16* message, UINTN seconds) {
  if (!ConOut()) return EFI_NOT_READY;
  TRY(OpenInfoBox(title, message, 0, nullptr));
  ProgramBootServices->Stall(seconds * 1'000'000);
  DestroyAndClear(InfoBox);
  return EFI_SUCCESS;
}

UINT16 GetOrderedListItemCount() { return OrderedListItemCount; }

// The setup browser

MESSAGE_BOX_DESCRIPTOR* GetSystemMessageBox(SYSTEM_MESSAGE_BOX row) {
  return row < SYSTEM_MESSAGE_BOX_COUNT ? &MessageBoxTable[row] : nullptr;
}

bool IsSetupApplicationRunning() { return SetupApplication != nullptr; }

EFI_STATUS CreateSetupApplication() {
  if (SetupApplication) return EFI_SUCCESS;
  TRY(CreateThrough(ApplicationClass, SetupApplication));
  const EFI_STATUS status = SetupApplication->Initialize(SetupData);
  ActiveInputReader = SetupApplication->Reader;
  return status;
}

UINT32 GetSetupPageCount() { return SetupApplication ? SetupApplication->PageCount() : 0; }
bool HasSetupPageObject(UINT32 pageNumber) { return PageObject(pageNumber) != nullptr; }
UINT32 GetSetupCurrentPage() { return SetupApplication ? SetupApplication->CurrentPage : 0; }

void SetSetupCurrentPage(UINT32 pageNumber) {
  if (SetupApplication) SetupApplication->CurrentPage = pageNumber;
}

void SetSetupExitFlag(bool exit) {
  if (SetupApplication) SetupApplication->Exit = exit;
}

bool GetSetupExitFlag() { return SetupApplication && SetupApplication->Exit; }

void RequestSetupRedraw() {
  if (SetupApplication) SetupApplication->Redraw = 1;
}

bool TakeSetupRedrawRequest() { return SetupApplication && TakeFlag(SetupApplication->Redraw); }

void RequestSetupFullClear() {
  if (SetupApplication) SetupApplication->FullClear = 1;
}

bool TakeSetupFullClearRequest() { return SetupApplication && TakeFlag(SetupApplication->FullClear); }

void RedrawSetupForNewLanguage() {
  if (!SetupApplication) return;
  SetupApplication->FullClear = 1;
  SetupApplication->Redraw = 1;
  NoteSetupLanguageChanged();
}

void EndSetupFieldEditing() {
  UI_PAGE* page = SetupApplication ? SetupApplication->Current() : nullptr;
  PAGE_FRAME* main = page ? page->MainFrame() : nullptr;
  if (UI_CONTROL* selected = main ? main->SelectedControl() : nullptr) selected->Editing = 0;
}

void ExitSetupPage() { ExitPage(); }

void RebuildSetupPageObject(UINT32 pageNumber) {
  UI_PAGE* page = PageObject(pageNumber);
  PAGE_RECORD* record = nullptr;
  if (!page || EFI_ERROR(GetPageInfo(pageNumber, &record))) return;
  page->Destroy(false);
  page->Initialize(record);
}

void ClearSetupPageArea(UINT32 pageNumber) {
  UI_PAGE* page = PageObject(pageNumber);
  if (!page) return;
  for (FRAME_TYPE type : {FRAME_TITLE, FRAME_SUBTITLE}) {
    if (PAGE_FRAME* frame = page->Frame(type)) {
      ClearScreenRows(frame->Layout.Top, frame->Layout.Height, frame->Layout.Attribute());
    }
  }
  const UINT8 rows = ScreenColumns == 100 ? 28 : 21;
  ClearScreenRows(2, rows, 0x10);
  MarkRowsDirty(0, UINT64{rows} + 1);
}

void DrawSetupPage(UINT32 pageNumber) {
  if (UI_PAGE* page = PageObject(pageNumber)) page->Draw();
}

void ClearSetupInput() {
  if (SetupApplication && SetupApplication->Reader && SetupApplication->Reader->Pending.Kind != INPUT_NONE) {
    SetupApplication->Reader->Clear();
  }
}

SETUP_INPUT HandleSetupInput(bool onlyEsc) {
  UI_APPLICATION* application = SetupApplication;
  INPUT_READER* reader = application ? application->Reader : nullptr;
  if (!reader || EFI_ERROR(reader->Read())) return SETUP_INPUT_NONE;
  if (UI_PAGE* page = application->Current(); page && !EFI_ERROR(page->HandleInput(reader))) {
    return SETUP_INPUT_TAKEN;
  }
  if (onlyEsc && reader->HasKey() && MapKeyToAction(&reader->Pending.Key) != UI_CMD_ABORT) {
    reader->Clear();
    return SETUP_INPUT_LEFT;
  }
  if (reader->Pending.Kind == INPUT_NONE) return SETUP_INPUT_LEFT;
  if (!EFI_ERROR(application->HandleInput(reader))) return SETUP_INPUT_TAKEN;
  if (reader->HasKey()) InvokeKeyNotHandledHook();
  return SETUP_INPUT_LEFT;
}

void DestroySetupApplication() { DestroyAndClear(SetupApplication); }

PAGE_FRAME* GetSetupMainFrame(UINT32 pageNumber) {
  UI_PAGE* page = PageObject(pageNumber);
  return page ? page->MainFrame() : nullptr;
}

// The boot manager

void ReleaseSetupApplication(bool keepApplication) {
  if (!SetupApplication) return;
  if (keepApplication) {
    SetupApplication->Exit = 0;
  } else {
    DestroyAndClear(SetupApplication);
  }
}

void* ShowStaticMessageBox(EFI_HII_HANDLE package, EFI_STRING_ID title, EFI_STRING_ID message) {
  MESSAGE_BOX* box = nullptr;
  if (EFI_ERROR(CreateThrough(MessageBoxClass, box))) return nullptr;
  // The box keeps a pointer to its descriptor for its whole life.
  static constinit MESSAGE_BOX_DESCRIPTOR descriptor = {};
  descriptor = {0, 0, title, 0, reinterpret_cast<UINTN>(package), message};
  const CONTROL_RECORD record = MessageBoxRecord(&descriptor);
  if (EFI_ERROR(box->Initialize(&record))) {
    DestroyAndClear(box);
    return nullptr;
  }
  box->SetBoxType(MESSAGE_BOX_NO_BUTTONS);
  box->Draw();
  return box;
}

void CloseStaticMessageBox(void* box) {
  if (box) static_cast<MESSAGE_BOX*>(box)->Destroy(true);
}

// The main frame of a page, in which the browser rebuilds the special items

MAIN_FRAME_STATE EmptySetupMainFrame(UINT32 pageNumber) {
  PAGE_FRAME* main = GetSetupMainFrame(pageNumber);
  if (!main) return {};
  const MAIN_FRAME_STATE state = {main->Count(), main->Selected, main->FirstVisible};
  for (UI_CONTROL*& control : main->Controls) DestroyAndClear(control);
  main->Controls.Reset();
  main->TypeZeroCount = 0;
  main->Selected = NO_SELECTION;
  main->FirstVisible = main->LastVisible = 0;
  main->Places.Reset();
  main->PlaceScratch.Reset();
  return state;
}

UINT32 SetupMainFrameControlCount(UINT32 pageNumber) {
  PAGE_FRAME* main = GetSetupMainFrame(pageNumber);
  return main ? main->Count() : 0;
}

void RestoreSetupMainFrameState(UINT32 pageNumber, const MAIN_FRAME_STATE& state) {
  PAGE_FRAME* main = GetSetupMainFrame(pageNumber);
  if (!main) return;
  main->FirstVisible = state.FirstVisible < main->Count() ? state.FirstVisible : 0;
  if (state.Selection < main->Count()) SelectFrameControl(main, state.Selection);
}

UI_CONTROL* AddSetupMainFrameControl(UINT32 pageNumber, const CONTROL_RECORD& record, bool& focus) {
  PAGE_FRAME* main = GetSetupMainFrame(pageNumber);
  if (!main) return nullptr;
  const UINT32 before = main->Count();
  main->AddControl(&record);
  if (main->Count() == before) return nullptr;
  if (focus && SelectFrameControl(main, main->Count() - 1)) focus = false;
  return main->Controls.back();
}

CONTROL_RECORD* ControlRecordOf(UI_CONTROL* control) { return control ? &control->Record : nullptr; }

void SetControlUnfocusedColor(UI_CONTROL* control, UINT8 attribute) {
  if (!control) return;
  // A reference shows its prompt, which is what an unfocused special item colours.
  if (control->Methods == &RefControlClass) {
    static_cast<REF_CONTROL*>(control)->PromptColor = attribute;
  } else {
    control->Foreground = attribute;
  }
}

UINT8* GetSharedControlColors() { return DefaultColorScheme.data(); }
