// The application's hot keys of setup. A key reaches them after the focused control, the page keys and
// the frame's own movement keys have refused it.
#include "browser/exit_actions.h"
#include "browser/form_browser.h"
#include "browser/load_save.h"
#include "browser/upcalls.h"
#include "browser/variable_cache.h"
#include "generated/foyer_strings.h"
#include "platform/post/date_language.h"
#include "platform/setup/look.h"
#include "uefi/oem/setup_variable.h"
#include "uefi/system_table.h"
#include "ui/message_box.h"
#include "ui/popup_services.h"
#include "ui/upcalls.h"

namespace {

constexpr UINT32 EITHER_CTRL_KEY = 0x0000000C;
constexpr UINT8 HELP_BOX_TYPE = 0x11;
constexpr VARIABLE_ID CONTROL_A_VARIABLE{u"ControlA", EFI_GLOBAL_VARIABLE};

constinit MESSAGE_BOX_DESCRIPTOR HelpBox = {
    0, 0, STR_GENERAL_HELP_TITLE, 0, OWN_PACKAGE_HANDLE, STR_GENERAL_HELP};

void HandleSetupNothing(void*, UI_OBJECT*, void*) {}
void HandleSetupChangeLanguage(void*, UI_OBJECT*, void*) { StartChangeLanguage(); }

// The page of form 1025 of the firmware's own form set, whose exit entries Esc and F10 go to.
std::optional<UINT32> FindMainSetupPage() {
  for (UINT32 number = 0; number < PageCount(); ++number) {
    PAGE_RECORD* page = nullptr;
    if (EFI_ERROR(GetPageInfo(number, &page)) || !page) continue;
    const PAGE_ID_RECORD* id = GetPageIdRecord(page->PageIdIndex);
    if (id && id->FormSetGuid == SETUP_FORM_SET_GUID && id->Class == SETUP_PAGE_CLASS &&
        id->Subclass == SETUP_PAGE_SUBCLASS && page->FormId == FORM_MAIN) {
      return number;
    }
  }
  return std::nullopt;
}

// Makes the main page current with its last exit entry of the action selected. False when there is no
// such entry, so that the key asks its question instead of leaving the user on a page without a way out.
bool GoToExitEntry(UI_APPLICATION& application, EXIT_ACTION action) {
  const std::optional<UINT32> main = FindMainSetupPage();
  if (!main || *main >= application.PageCount() || !application.Pages[*main]) return false;
  PAGE_FRAME* frame = application.Pages[*main]->MainFrame();
  if (!frame) return false;
  for (UINT32 index = frame->Count(); index-- > 0;) {
    const UI_CONTROL* control = frame->Controls[index];
    if (!control || GetSuppressIfValue(control->Record.Conditional, control->Record.Opcode) != action)
      continue;
    application.CurrentPage = *main;
    SelectFrameControl(frame, index);
    application.Redraw = 1;
    return true;
  }
  return false;
}

void HandleSetupEscKey(void* container, UI_OBJECT*, void*) {
  auto& application = *static_cast<UI_APPLICATION*>(container);
  if (!SendFormHandleList().empty()) {
    application.Exit = 1;
    return;
  }
  if (!GoToExitEntry(application, EXIT_ACTION_DISCARD_AND_RESET)) application.Exit = IgnoreChangesAndExit();
}

void HandleSetupF10Key(void* container, UI_OBJECT*, void*) {
  auto& application = *static_cast<UI_APPLICATION*>(container);
  if (!SendFormHandleList().empty()) {
    application.Exit = 1;
    return;
  }
  if (GoToExitEntry(application, EXIT_ACTION_SAVE_AND_RESET)) return;
  if (SaveChanges(GetSystemMessageBox(SYSTEM_BOX_SAVE_CHANGES_AND_EXIT))) {
    ChangesSaved = true;
    application.Exit = 1;
  } else {
    application.Exit = 0;
  }
}

void HandleSetupF1Key(void* container, UI_OBJECT*, void*) {
  const auto& application = *static_cast<UI_APPLICATION*>(container);
  if (application.CurrentPage != 0) RunMessageBox(&HelpBox, HELP_BOX_TYPE);
}

void HandleSetupCtrlAKey(void* container, UI_OBJECT*, void*) {
  const auto& application = *static_cast<UI_APPLICATION*>(container);
  const UI_PAGE* page = application.Current();
  if (!page || page->Info.FormId < FORM_MAIN || page->Info.FormId > FORM_LAST_TOP_LEVEL) return;
  UINT32 index = 0;
  if (EFI_ERROR(FindVariableByName(CONTROL_A_VARIABLE.Name, CONTROL_A_VARIABLE.Guid, &index))) return;
  const UINT16 on = 1;
  WriteVariableCache(index, 0, sizeof(on), &on);
}

}  // namespace

constinit const HOT_KEY_ENTRY SetupHotKeys[SETUP_HOT_KEY_COUNT] = {
    {SCAN_F11, 0, 0, HandleSetupNothing, 0},
    {0, u'a', EITHER_CTRL_KEY, HandleSetupCtrlAKey, 0},
    {0, u'A', EITHER_CTRL_KEY, HandleSetupCtrlAKey, 0},
    {SCAN_F8, 0, 0, HandleSetupChangeLanguage, 0},
    {SCAN_F10, 0, 0, HandleSetupF10Key, 0},
    {SCAN_F1, 0, 0, HandleSetupF1Key, 1},
    {SCAN_ESC, 0, 0, HandleSetupEscKey, 0},
};
