#include "browser/exit_actions.h"

#include "boot/boot_manager.h"
#include "boot/drive_security.h"
#include "boot/keys.h"
#include "boot/launch.h"
#include "boot/load_options.h"
#include "browser/driver_health.h"
#include "browser/load_save.h"
#include "browser/routing.h"
#include "browser/upcalls.h"
#include "browser/user_defaults.h"
#include "screen/text_screen.h"
#include "support/colors.h"
#include "support/device_path.h"

namespace {

bool Confirmed(SYSTEM_MESSAGE_BOX box) {
  return RunMessageBox(GetSystemMessageBox(box), BOX_BUTTONS_YES_NO) == BOX_ANSWER_YES;
}

// Before something else takes the console: setup repaints everything when it has it back.
void HandConsoleOver() {
  RequestSetupFullClear();
  if (auto* out = ConOut()) {
    out->EnableCursor(out, false);
    out->SetAttribute(out, WHITE_ON_BLACK);
    out->ClearScreen(out);
  }
  ReleaseSetupLayout();
}

// A launch item: a firmware-volume file, or the first file of a list found on any file system.
bool RunLaunchItem(const SPECIAL_GUID_ENTRY& entry, SavedScreen saved) {
  bool handled = false;
  bool failed = false;
  bool consoleGiven = false;
  const auto saveFirst = [&handled] {
    SetSetupExitFlag(SaveChangesWithReset());
    handled = true;
  };

  if (entry.Flags & SPECIAL_FLAG_LAUNCH_FV_FILE) {
    if (ResetRequired) {
      saveFirst();
    } else if (!BootDisallowed) {
      HandConsoleOver();
      consoleGiven = true;
      failed = EFI_ERROR(LaunchFirmwareVolumeFile(entry.Guid));
      if (!failed) RequestSetupFullClear();
      handled = !failed;
    }
  }
  if ((entry.Flags & SPECIAL_FLAG_LAUNCH_PATH) && !handled) {
    if (ResetRequired) {
      saveFirst();
    } else if (!BootDisallowed) {
      CHAR16 text[sizeof(entry.Text) / sizeof(CHAR16) + 1] = {};
      std::memcpy(text, reinterpret_cast<const UINT8*>(&entry) + offsetof(SPECIAL_GUID_ENTRY, Text),
                  sizeof(entry.Text));
      for (StringView paths = text; !paths.empty() && !handled;) {
        const PoolString path = DuplicateString(TakeUntil(paths, u'|'));
        if (!consoleGiven) HandConsoleOver();
        consoleGiven = true;
        if (path && !EFI_ERROR(LaunchFileOnAnyFileSystem(path))) {
          RequestSetupFullClear();
          handled = true;
          failed = false;
        } else {
          failed = true;
        }
      }
    }
  }
  if (consoleGiven) SelectSetupLayout();
  if (failed) {
    if (saved) RestoreScreen(std::move(saved));
    RunMessageBox(GetSystemMessageBox(SYSTEM_BOX_NOT_FOUND), BOX_BUTTONS_OK);
  }
  return handled;
}

void BootBootNowItem(UINT16 n) {
  if (ResetRequired) {
    SetSetupExitFlag(SaveChangesWithReset());
    return;
  }
  if (BootDisallowed) return;
  HandConsoleOver();
  BootBootNowEntry(n);
  SelectSetupLayout();
}

// The n-th Boot#### record, counting from 0, that is a visible legacy option.
void SelectBbsGroup(UINT16 n) {
  for (const BOOT_OPTION& option : BootOptions) {
    if (option.IsHidden() || !option.IsLegacy()) continue;
    if (n-- != 0) continue;
    SelectBbsOption(&option);
    UINT16 count = option.GroupDeviceCount;
    WriteVariableCache(VARIABLE_INDEX_BBS_DEVICE_COUNT, 0, sizeof(count), &count);
    return;
  }
}

void RefreshDriveSecurityItem(UINT16 n) {
  if (VariableCount() <= VARIABLE_INDEX_DRIVE_SECURITY) return;
  DRIVE_SECURITY_STATUS status{};
  ReadVariableCache(VARIABLE_INDEX_DRIVE_SECURITY, 0, sizeof(status), &status);
  GetDriveSecurityStatus(status, n);
  WriteVariableCache(VARIABLE_INDEX_DRIVE_SECURITY, 0, sizeof(status), &status);
}

}  // namespace

void SaveAndExitAction() {
  const bool saved = SaveChanges(GetSystemMessageBox(SYSTEM_BOX_SAVE_CHANGES_AND_EXIT));
  if (saved) ChangesSaved = true;
  SetSetupExitFlag(saved);
}

void DiscardAndExitAction() { SetSetupExitFlag(IgnoreChangesAndExit()); }

void SaveAndResetAction() { SetSetupExitFlag(SaveChangesWithReset()); }

void DiscardAndResetAction() {
  const bool yes = Confirmed(SYSTEM_BOX_IGNORE_CHANGES_AND_RESET);
  if (yes) {
    ChangesSaved = false;
    ResetRequired = true;
  }
  SetSetupExitFlag(yes);
}

void SaveValuesAction() {
  if (SaveChanges(GetSystemMessageBox(SYSTEM_BOX_SAVE_SETUP_VALUES))) ChangesSaved = true;
}

void LoadPreviousValuesAction() { LoadPreviousValues(true); }

void LoadDefaultsAction() {
  InvokeLoadDefaultsActionHook(StandardDefaults.data(),
                               GetSystemMessageBox(SYSTEM_BOX_APPLY_DEFAULTS_AND_EXIT));
}

void SaveUserDefaultsAction() {
  if (Confirmed(SYSTEM_BOX_SAVE_USER_DEFAULTS)) SaveUserDefaults();
}

void RestoreUserDefaultsAction() {
  if (Confirmed(SYSTEM_BOX_RESTORE_USER_DEFAULTS)) RestoreUserDefaults();
}

bool RunSpecialControlAction(CONTROL_RECORD& control) {
  SavedScreen saved = SaveScreen();
  SPECIAL_GUID_ENTRY* entry = nullptr;
  const UINT16 n = GetConditionCompareValue(control, &entry);
  if (n == NOT_SPECIAL_CONTROL || !entry) return false;
  if (!(entry->Flags & SPECIAL_FLAG_KIND)) return RunLaunchItem(*entry, std::move(saved));

  switch (entry->Kind) {
    case SPECIAL_KIND_BOOT_OPTION: BootBootNowItem(n); break;
    case SPECIAL_KIND_EXIT_ACTION:
      for (const EXIT_ACTION_ENTRY& row : ExitActionTable) {
        if (row.Id == n) {
          row.Handler();
          break;
        }
      }
      break;
    case SPECIAL_KIND_CALLBACK: SendChangedCallback(control.HiiHandle, n, n); break;
    case SPECIAL_KIND_BBS_GROUP: SelectBbsGroup(n); break;
    case SPECIAL_KIND_DRIVE_SECURITY: RefreshDriveSecurityItem(n); break;
    case SPECIAL_KIND_DRIVER_HEALTH: SelectDriverHealthDriver(n); break;
    case SPECIAL_KIND_DRIVER_HEALTH_CONTROLLER: RunDriverHealthAction(control, n); break;
    default: break;
  }
  return true;
}

EFI_STATUS ProcessBrowserActionRequest(EFI_BROWSER_ACTION_REQUEST request) {
  switch (request) {
    case EFI_BROWSER_ACTION_REQUEST_RESET: {
      const bool yes = Confirmed(SYSTEM_BOX_IGNORE_CHANGES_AND_RESET);
      if (yes) {
        ResetRequired = true;
        ChangesSaved = false;
      }
      SetSetupExitFlag(yes);
      break;
    }
    case EFI_BROWSER_ACTION_REQUEST_SUBMIT: SaveAndExitAction(); break;
    case EFI_BROWSER_ACTION_REQUEST_EXIT: SetSetupExitFlag(IgnoreChangesAndExit()); break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT:
      SubmitPageValues(GetSetupCurrentPage());
      ExitPage();
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT:
      DiscardCallbackValue = true;
      DiscardPageValues(GetSetupCurrentPage());
      ExitPage();
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_APPLY: SubmitPageValues(GetSetupCurrentPage()); break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD:
      DiscardCallbackValue = true;
      DiscardPageValues(GetSetupCurrentPage());
      break;
    default: break;
  }
  VisitedPages.Reset();
  return EFI_SUCCESS;
}
