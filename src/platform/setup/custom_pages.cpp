// Sub-pages of setup are pop-ups over their parent page: Esc leaves one and undoes what was changed in it,
// F10 keeps the changes. A few pages of the firmware's own form set add keys of their own.
#include "platform/setup/custom_pages.h"

#include <cstring>

#include "boot/keys.h"
#include "boot/post_services.h"
#include "browser/variable_cache.h"
#include "forms/ifr_walk.h"
#include "generated/foyer_strings.h"
#include "platform/post/date_language.h"
#include "platform/post/password_prompts.h"
#include "platform/setup/controls.h"
#include "platform/setup/look.h"
#include "screen/draw.h"
#include "support/hii_string.h"
#include "uefi/oem/setup_password.h"
#include "uefi/oem/setup_variable.h"
#include "ui/controls/page_tab.h"
#include "ui/controls/text_area.h"
#include "ui/popup_services.h"
#include "ui/upcalls.h"

struct SYSTEM_IDS_RECORD;
// The checks of the System IDs page's input, which the platform services give.
BOOLEAN ValidateUuidText(CHAR16* text);
BOOLEAN ValidateFeatureByteLines(SYSTEM_IDS_RECORD* record);

constinit UINT8 NoSecureBootMessageValue = 0;
constinit UINT8 SystemIdsValidated = 0;
constinit CHAR8 BuildIdText[BUILD_ID_TEXT_SIZE] = {};

namespace {

constexpr UINT32 HELP_BOX_FLAGS = 1;
constexpr UINT32 WARNING_BOX_FLAGS = 4;

// The colour table's bytes that a frame's filling takes from the frame's background.
constexpr UINTN FRAME_BACKGROUND_BYTES[] = {1, 3, 7, 8, 11};

constexpr EFI_GUID NO_SECURE_BOOT_MESSAGE_GUID = "F189629F-A25E-44BA-91E1-18AC7C7DE02C"_guid;
constexpr EFI_GUID CONTROL_A_GUID = EFI_GLOBAL_VARIABLE;

// Where the System IDs record keeps the texts that the page checks.
constexpr UINTN SYSTEM_IDS_UUID_OFFSET = 38;
constexpr UINTN SYSTEM_IDS_BUILD_ID_OFFSET = 546;
constexpr UINTN SYSTEM_IDS_FEATURE_LINE_OFFSETS[] = {628, 710, 792, 874, 956};
constexpr UINTN FEATURE_LINE_CLEARED_BYTES = 5;
constexpr UINTN BUILD_ID_CHARACTERS = BUILD_ID_TEXT_SIZE - 1;

// The page tab bar's opcode, which only gives it a control record.
constinit EFI_IFR_SUBTITLE PageTabOpcode = {{EFI_IFR_SUBTITLE_OP, sizeof(EFI_IFR_SUBTITLE)}, {0, 0}, 0};

// One value of a sub-page's main frame as it was when the page was opened.
struct PAGE_VALUE_SNAPSHOT {
  UINT32 VariableIndex = 0;
  UINT32 Offset = 0;
  UINT16 Size = 0;
  PoolBuffer Data;  // empty: nothing kept
  UINT16 ControlType = 0;
};
constinit PoolArray<PAGE_VALUE_SNAPSHOT> PageValueSnapshot;
constinit bool PageValueSnapshotTaken = false;
constinit UINT32 PageValueSnapshotPage = 0;

constinit PoolArray<BOOT_ORDER_ITEM> BootListSnapshot;
constinit bool BootListSnapshotTaken = false;

bool KeepsValue(UINT16 type) {
  switch (type) {
    case CONTROL_TYPE_DATE:
    case CONTROL_TYPE_TIME:
    case CONTROL_TYPE_ONE_OF:
    case CONTROL_TYPE_ONE_OF_ALT:  // a checkbox
    case CONTROL_TYPE_NUMERIC:
    case CONTROL_TYPE_PASSWORD:
    case CONTROL_TYPE_ORDERED_LIST:
    case CONTROL_TYPE_STRING: return true;
    default: return false;
  }
}

// A date or time question stored in the real-time clock: the clock is not rolled back by Esc.
bool IsClockQuestion(const CONTROL_RECORD& record) {
  if (record.ControlType != CONTROL_TYPE_DATE && record.ControlType != CONTROL_TYPE_TIME) return false;
  return (IFR_FIELD(record.Opcode, EFI_IFR_DATE, Flags) & QF_DATE_STORAGE_TIME) != 0;
}

std::optional<UINT32> VariableNamed(const CHAR16* name, const EFI_GUID& guid) {
  UINT32 index = 0;
  if (EFI_ERROR(FindVariableByName(name, guid, &index))) return std::nullopt;
  return index;
}

void WriteNoSecureBootMessage(UINT8 value) {
  if (const auto index = VariableNamed(u"NoSecureBootMessage", NO_SECURE_BOOT_MESSAGE_GUID)) {
    WriteVariableCache(*index, 0, sizeof(value), &value);
  }
  NoSecureBootMessageValue = value;
}

UINT8 ReadNoSecureBootMessage() {
  UINT8 value = 0;
  if (const auto index = VariableNamed(u"NoSecureBootMessage", NO_SECURE_BOOT_MESSAGE_GUID)) {
    ReadVariableCache(*index, 0, sizeof(value), &value);
  }
  return value;
}

void SwitchCursorOff() {
  if (auto* out = ConOut()) out->EnableCursor(out, false);
}

void LeavePage() {
  if (!SetupApplication) return;
  UI_PAGE* page = SetupApplication->Current();
  if (page) SetupApplication->CurrentPage = page->Info.ParentPageNumber;
  SetupApplication->Redraw = 1;
  SetupApplication->PageChange = PAGE_CHANGE_JUMP;
}

void RestoreSavedScreen() {
  if (const UI_PAGE* page = CurrentSetupPage()) PageSavedScreens.Restore(page->Info.PageNumber);
}

void EndEditing(UI_CONTROL* control) {
  if (control) control->Editing = 0;
}

// The help of the selected control, in a box that any key closes.
bool ShowControlHelp(const UI_CONTROL* control) {
  if (!control || !control->Focused) return false;
  const PoolString help = GetHiiString(control->Record.HiiHandle, control->Record.HelpId);
  if (!help || help.empty()) return false;
  const PoolString title = GetOwnPackageString(STR_HELP);
  const PoolString legend = GetOwnPackageString(STR_PRESS_ANY_KEY);
  ShowMessageBoxEx(title.c_str(), help.c_str(), legend.c_str(), HELP_BOX_FLAGS, MESSAGE_BOX_NO_BUTTONS,
                   nullptr, 0, nullptr, 0, nullptr, nullptr);
  return true;
}

void ShowSystemIdsWarning(UINT8 kind) {
  SwitchCursorOff();
  const PoolString title = GetOwnPackageString(STR_SYSTEM_IDS_WARNING);
  const PoolString message = GetOwnPackageString(kind == 0 ? STR_INVALID_UUID : STR_INVALID_FEATURE_BYTES);
  const PoolString legend = GetOwnPackageString(STR_BAR_CONFIGURE_BACK);
  ShowMessageBoxEx(title.c_str(), message.c_str(), legend.c_str(), WARNING_BOX_FLAGS, MESSAGE_BOX_OK, nullptr,
                   0, nullptr, 0, nullptr, nullptr);
}

BOOT_ORDER_LIST_CONTROL* AsBootOrderList(UI_CONTROL* control) {
  if (!control || control->Record.ControlType != CONTROL_TYPE_ORDERED_LIST) return nullptr;
  if (control->Methods != &BootOrderListControlClass) return nullptr;
  return static_cast<BOOT_ORDER_LIST_CONTROL*>(control);
}

PASSWORD_ENTRY_CONTROL* AsPasswordEntry(UI_CONTROL* control) {
  if (!control || control->Methods != &PasswordEntryControlClass) return nullptr;
  return static_cast<PASSWORD_ENTRY_CONTROL*>(control);
}

// F10 on a setup-password page: the new password, when both fields agree, else the page stays.
bool AcceptPasswordPage(UI_CONTROL* selected) {
  PASSWORD_ENTRY_CONTROL* password = AsPasswordEntry(selected);
  if (!password) return true;
  const UINT16 question = password->Record.QuestionId;
  const StringView oldText = password->Text.view();
  const StringView newText = password->NewText.view();
  const StringView confirmText = password->ConfirmText.view();
  if (newText == confirmText &&
      (question == ADMIN_PASSWORD_QUESTION || question == POWER_ON_PASSWORD_QUESTION)) {
    const UINT64 index = question == ADMIN_PASSWORD_QUESTION ? SETUP_PASSWORD_ADMIN : SETUP_PASSWORD_POWER_ON;
    if (!EFI_ERROR(ChangeSetupPassword(index, password->Text.c_str(), password->NewText.c_str()))) {
      ResetTextEditBuffers(password);
      password->CurrentField = 0;
      password->LaidOut = 0;
      RestoreSavedScreen();
      return true;
    }
  }
  if (!oldText.empty() || !newText.empty() || !confirmText.empty()) {
    ShowPasswordMismatchError();
    return false;
  }
  return true;
}

// F10 on the System IDs page: the record is checked, and the page is left only when it is valid.
bool AcceptSystemIdsPage(PAGE_FRAME* frame, UI_CONTROL* selected) {
  const auto index = VariableNamed(u"SystemIds", SYSTEM_IDS_GUID);
  if (!index) return false;
  UINT8 record[SYSTEM_IDS_SIZE] = {};
  ReadVariableCache(*index, 0, sizeof(record), record);

  CHAR16 uuid[(SYSTEM_IDS_BUILD_ID_OFFSET - SYSTEM_IDS_UUID_OFFSET) / sizeof(CHAR16) + 1] = {};
  std::memcpy(uuid, record + SYSTEM_IDS_UUID_OFFSET, sizeof(uuid) - sizeof(CHAR16));
  if (uuid[0] == 0 || !ValidateUuidText(uuid)) {
    ShowSystemIdsWarning(0);
    return false;
  }
  // The validation upper-cases the UUID in place.
  std::memcpy(record + SYSTEM_IDS_UUID_OFFSET, uuid, sizeof(uuid) - sizeof(CHAR16));
  if (!ValidateFeatureByteLines(reinterpret_cast<SYSTEM_IDS_RECORD*>(record))) {
    ShowSystemIdsWarning(1);
    for (const UINTN offset : SYSTEM_IDS_FEATURE_LINE_OFFSETS) {
      std::memset(record + offset, 0, FEATURE_LINE_CLEARED_BYTES);
    }
    EndEditing(selected);
    WriteVariableCache(*index, 0, sizeof(record), record);
    return false;
  }
  for (UINTN character = 0; character < BUILD_ID_TEXT_SIZE; ++character) {
    CHAR16 wide = 0;
    if (character < BUILD_ID_CHARACTERS) {
      std::memcpy(&wide, record + SYSTEM_IDS_BUILD_ID_OFFSET + character * sizeof(CHAR16), sizeof(wide));
    }
    BuildIdText[character] = static_cast<CHAR8>(wide);
  }
  RestoreSavedScreen();
  EndEditing(selected);
  CommitPageValues(frame, false);
  SystemIdsValidated = 1;
  WriteVariableCache(*index, 0, sizeof(record), record);
  return true;
}

// The keys of a pop-up sub-page. True when the key was taken.
bool HandleSubPageKey(PAGE_FRAME* frame, UINT16 formId, UINT16 scanCode, UINT16 controlA,
                      std::optional<UINT32> controlAIndex) {
  UI_CONTROL* selected = frame->SelectedControl();
  BOOT_ORDER_LIST_CONTROL* list = AsBootOrderList(selected);
  bool leave = false;

  switch (scanCode) {
    case SCAN_ESC:
      if (formId == FORM_EXIT_ONLY) return false;
      if (formId == FORM_BOOT_ORDER && list) {
        list->DragMode = 0;
        RestoreBootListSnapshot(list);
      }
      if (formId == FORM_ADMIN_PASSWORD || formId == FORM_POWER_ON_PASSWORD) {
        if (PASSWORD_ENTRY_CONTROL* password = AsPasswordEntry(selected)) {
          ResetTextEditBuffers(password);
          password->CurrentField = 0;
          password->LaidOut = 0;
        }
      }
      RestoreSavedScreen();
      CommitPageValues(frame, true);
      // A Ctrl+A made inside the pop-up survives it.
      if (controlAIndex) WriteVariableCache(*controlAIndex, 0, sizeof(controlA), &controlA);
      if (formId == FORM_SECURE_BOOT_MESSAGE) WriteNoSecureBootMessage(0);
      leave = true;
      break;

    case SCAN_F5:
      if (formId == FORM_INFORMATION) {
        leave = true;
      } else if (formId == FORM_BOOT_ORDER && list) {
        CheckLegacyItemAllowed(list);
        if (!LegacyChangeRefused) ToggleBootItemEnabled(list);
      } else if (formId != FORM_CONFIGURATION_LOCKED) {
        return false;
      }
      break;

    case SCAN_F10:
      if (formId == FORM_BOOT_ORDER && list) {
        list->DragMode = 0;
        ApplyBootOrderEdits(list);
        ForgetBootListSnapshot();
        leave = true;
      } else if (formId == FORM_ADMIN_PASSWORD || formId == FORM_POWER_ON_PASSWORD) {
        leave = AcceptPasswordPage(selected);
      } else if (formId == FORM_SYSTEM_IDS) {
        leave = AcceptSystemIdsPage(frame, selected);
      } else if (formId == FORM_CONFIGURATION_LOCKED) {
        // Taken, and nothing else.
      } else if (formId == FORM_SECURE_BOOT_MESSAGE && ReadNoSecureBootMessage() == 0) {
        WriteNoSecureBootMessage(1);
      } else {
        const bool secureBootMessage = formId == FORM_SECURE_BOOT_MESSAGE;
        if (secureBootMessage) WriteNoSecureBootMessage(0);
        RestoreSavedScreen();
        EndEditing(selected);
        CommitPageValues(frame, false);
        LeavePage();
        if (secureBootMessage) SyncLegacyItemsWithSetup();
        SwitchCursorOff();
        return true;
      }
      break;

    case SCAN_F1:
      SwitchCursorOff();
      if (formId == FORM_INFORMATION) {
        leave = true;
      } else {
        ShowControlHelp(selected);
      }
      break;

    default:
      if (formId != FORM_INFORMATION) return false;
      RestoreSavedScreen();
      leave = true;
      break;
  }
  if (leave) LeavePage();
  SwitchCursorOff();
  return true;
}

}  // namespace

// Frames

EFI_STATUS FillCustomFrame(PAGE_FRAME* frame, UINT64 frameType, const PAGE_RECORD* page) {
  const std::array<UINT8, 15> saved = DefaultColorScheme;
  const UINT8 background = frame->Layout.Background;
  for (const UINTN byte : FRAME_BACKGROUND_BYTES) DefaultColorScheme[byte] = background;

  EFI_STATUS status = EFI_SUCCESS;
  switch (frameType) {
    case FRAME_MAIN: {
      // The main frame's background stays in the table from here on.
      const std::array<UINT8, 15> mainColors = DefaultColorScheme;
      if (page->ParentPageNumber != 0) {
        for (const UINTN byte : {2, 4, 6, 9, 10, 12}) DefaultColorScheme[byte] = POPUP_FOREGROUND;
        for (const UINTN byte : {1, 3, 5, 7, 8}) DefaultColorScheme[byte] = POPUP_BACKGROUND;
        DefaultColorScheme[11] = 0;
        frame->Layout.Foreground = POPUP_FOREGROUND;
        frame->Layout.Background = POPUP_BACKGROUND;
      } else {
        DefaultColorScheme[5] = 0;
      }
      status = FillFrameControls(frame, page);
      DefaultColorScheme = mainColors;
      break;
    }
    case FRAME_TITLE:
    case FRAME_NAVIGATION:
      status = CreateFrameTextArea(frame, static_cast<FRAME_TYPE>(frameType));
      if (!EFI_ERROR(status) && frame->Count() != 0) {
        auto* area = static_cast<TEXT_AREA*>(frame->Controls[frame->Count() - 1]);
        MethodsOf<TEXT_AREA_METHODS>(area).SetAlignment(area, frameType == FRAME_NAVIGATION ? 1 : 0);
      }
      break;
    case FRAME_STATUS:
      // Its text, the version line, is set before each draw of the page.
      status = CreateFrameTextArea(frame, FRAME_STATUS);
      if (!EFI_ERROR(status) && frame->Count() != 0) {
        auto* area = static_cast<TEXT_AREA*>(frame->Controls[frame->Count() - 1]);
        MethodsOf<TEXT_AREA_METHODS>(area).SetAlignment(area, 0);
      }
      break;
    case FRAME_SUBTITLE: {
      DefaultColorScheme[3] = 0;
      DefaultColorScheme[2] = 7;
      DefaultColorScheme[14] = 0x70;
      DefaultColorScheme[13] = 0;
      CONTROL_RECORD record{};
      record.HiiHandle = OWN_HII_PACKAGE;
      record.Flags = CONTROL_FLAG_VALID;
      record.ControlType = CONTROL_TYPE_PAGE_TABS;
      record.PageNumber = page->PageNumber;
      record.Opcode = &PageTabOpcode.Header;
      status = frame->AddControl(&record);
      break;
    }
    default: status = EFI_INVALID_PARAMETER; break;
  }
  DefaultColorScheme = saved;
  std::memset(frame->Layout.MoreColors, 0, sizeof(frame->Layout.MoreColors));
  for (UINTN pair = 0; pair < 3; ++pair) {
    frame->Layout.MoreColors[2 * pair] = 0x0F;
    frame->Layout.MoreColors[2 * pair + 1] = 0x10;
  }
  return status;
}

EFI_STATUS AddBuiltInLabelEntry(PAGE_FRAME* frame, UINT64, const void* pseudoOpcode, UINT32* count,
                                UINT8* focusGiven) {
  CONTROL_RECORD record{};
  record.HiiHandle = OWN_HII_PACKAGE;
  record.Flags = CONTROL_FLAG_VALID;
  record.ControlType = CONTROL_TYPE_LABEL;
  record.Opcode = static_cast<const EFI_IFR_OP_HEADER*>(pseudoOpcode);
  TRY(frame->AddControl(&record));
  if (!*focusGiven && SelectFrameControl(frame, frame->Count() - 1)) *focusGiven = 1;
  ++*count;
  return EFI_SUCCESS;
}

void LayoutCustomPage(PAGE_FRAME* frame) {
  const FRAME_TYPE type = frame->Layout.Type;
  if (type == FRAME_HELP || type == FRAME_NAVIGATION) frame->Layout.Drawn = 0;
  if (type != FRAME_MAIN) return;

  const bool subPage = OnSubPage();
  const UINT16 formId = CurrentSetupFormId();
  const UINT32 top = frame->Layout.Top;
  const UINT32 limit = subPage ? top + 15 : top + static_cast<UINT32>(ScreenRows) - 5;
  UINT32 rows = top;
  frame->LastVisible = frame->FirstVisible;
  for (UINT32 index = frame->FirstVisible; index < frame->Count(); ++index) {
    UI_CONTROL* control = frame->Controls[index];
    if (!control) continue;
    if (subPage) {
      if (PASSWORD_ENTRY_CONTROL* password = AsPasswordEntry(control)) {
        if (!password->LaidOut && (formId == FORM_ADMIN_PASSWORD || formId == FORM_POWER_ON_PASSWORD)) {
          EFI_STRING_ID oldLabel = 0;
          EFI_STRING_ID newLabel = 0;
          EFI_STRING_ID confirmLabel = 0;
          GetPasswordLabelIds(formId, password->Record.QuestionId, &oldLabel, &newLabel, &confirmLabel);
          password->OldLabel = oldLabel;
          password->NewLabel = newLabel;
          password->ConfirmLabel = confirmLabel;
          if (oldLabel == 0) {
            password->Mode = PASSWORD_MODE_NEW;
            password->FieldCount = 2;
          } else if (newLabel == 0 && confirmLabel == 0) {
            password->Mode = PASSWORD_MODE_SINGLE;
            password->FieldCount = 1;
          } else {
            password->Mode = PASSWORD_MODE_CHANGE;
            password->FieldCount = 3;
          }
          ResetTextEditBuffers(password);
          password->LaidOut = 1;
        }
        if (password->Mode == PASSWORD_MODE_NEW) rows += 1;
        if (password->Mode == PASSWORD_MODE_CHANGE) rows += 2;
      }
      if (BOOT_ORDER_LIST_CONTROL* list = AsBootOrderList(control)) {
        UINT32 extra = list->ItemCount() > 0 ? list->ItemCount() - 1u : 0;
        for (const BOOT_ORDER_ITEM& item : list->Items) {
          if (item.Has(BOOT_ITEM_USB) && item.BbsIndex != ALL_USB_HARD_DRIVES_BBS_INDEX && extra > 0) --extra;
        }
        rows += extra;
        if (formId == FORM_BOOT_ORDER && !BootListSnapshotTaken) SaveBootListSnapshot(list);
      }
    }
    if (subPage) {
      if (const UINT16 lines = NoticeRows(*control); lines != 0) control->Height = lines;
    }
    const UINT8 condition = control->Condition();
    if (condition == COND_NORMAL || condition == COND_GRAYED) rows += control->Height;
    if (frame->Count() > 1 && rows + 1 > limit) break;
    frame->LastVisible = index;
  }
  frame->Layout.Height = static_cast<UINT8>(rows - top + 1);
  if (subPage) frame->Layout.Top = static_cast<UINT8>((ScreenRows - frame->Layout.Height) / 3);
}

EFI_STATUS HandleCustomPageKey(PAGE_FRAME* frame, UINT32 key) {
  if (frame->Count() == 0) return EFI_UNSUPPORTED;
  const auto scanCode = static_cast<UINT16>(key & 0xFFFF);

  UINT16 controlA = 0;
  const auto controlAIndex = VariableNamed(u"ControlA", CONTROL_A_GUID);
  if (controlAIndex) ReadVariableCache(*controlAIndex, 0, sizeof(controlA), &controlA);

  const UI_PAGE* page = CurrentSetupPage();
  if (page && page->Info.ParentPageNumber != 0) {
    const UINT16 formId = SetupFormIdOf(page->Info);
    return HandleSubPageKey(frame, formId, scanCode, controlA, controlAIndex) ? EFI_SUCCESS : EFI_UNSUPPORTED;
  }
  if (scanCode != SCAN_F1) return EFI_UNSUPPORTED;
  SwitchCursorOff();
  return ShowControlHelp(frame->SelectedControl()) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

// Page values

EFI_STATUS SnapshotPageValues(PAGE_FRAME* frame) {
  PageValueSnapshot.Reset();
  PageValueSnapshotTaken = false;
  TRY(PageValueSnapshot.Resize(frame->Count()));
  for (UINT32 index = 0; index < frame->Count(); ++index) {
    const UI_CONTROL* control = frame->Controls[index];
    if (!control) continue;
    PAGE_VALUE_SNAPSHOT& entry = PageValueSnapshot[index];
    const CONTROL_RECORD& record = control->Record;
    entry.ControlType = record.ControlType;
    if (!KeepsValue(record.ControlType) || !record.Opcode || IsClockQuestion(record)) continue;
    entry.VariableIndex = record.VariableIndex;
    entry.Offset = GetIfrVarOffset(record.Opcode);
    entry.Size = GetControlStorageWidth(record);
    entry.Data = PoolBuffer::Zeroed(entry.Size);
    if (entry.Data &&
        EFI_ERROR(ReadVariableCache(entry.VariableIndex, entry.Offset, entry.Size, entry.Data.data()))) {
      entry.Data = PoolBuffer();
    }
  }
  PageValueSnapshotTaken = true;
  PageValueSnapshotPage = frame->PageNumber;
  return EFI_SUCCESS;
}

namespace {

// Whether the cache still holds the value the snapshot kept; the current value is wiped after the look.
bool HoldsSnapshot(const PAGE_VALUE_SNAPSHOT& entry) {
  PoolBuffer current = PoolBuffer::Zeroed(entry.Data.size());
  if (!current) return false;
  const bool same =
      !EFI_ERROR(ReadVariableCache(entry.VariableIndex, entry.Offset, entry.Size, current.data())) &&
      ByteView(current) == ByteView(entry.Data);
  Wipe(current.data(), current.size());
  return same;
}

}  // namespace

EFI_STATUS CommitPageValues(PAGE_FRAME*, BOOLEAN restore) {
  if (!OnSubPage()) return EFI_UNSUPPORTED;
  if (!PageValueSnapshotTaken) return EFI_OUT_OF_RESOURCES;
  if (restore) {
    // Only what changed goes back: the language reaches its variable at every write.
    for (const PAGE_VALUE_SNAPSHOT& entry : PageValueSnapshot) {
      if (entry.Data && !HoldsSnapshot(entry)) {
        WriteVariableCache(entry.VariableIndex, entry.Offset, entry.Size, entry.Data.data());
      }
    }
  }
  // Password values are wiped before their copies go.
  for (PAGE_VALUE_SNAPSHOT& entry : PageValueSnapshot) {
    if (entry.Data) Wipe(entry.Data.data(), entry.Data.size());
  }
  PageValueSnapshot.Reset();
  PageValueSnapshotTaken = false;
  return EFI_SUCCESS;
}

void SnapshotSetupPageValues(UINT32 pageNumber) {
  if (!SetupApplication || pageNumber >= SetupApplication->PageCount()) return;
  // A pop-up drawn again while it stays open (after a new language or a driver's refresh) keeps the
  // values it was opened with, so that Esc still undoes everything changed in it.
  if (PageValueSnapshotTaken && PageValueSnapshotPage == pageNumber &&
      SetupApplication->PageChange == PAGE_CHANGE_NONE) {
    return;
  }
  const UI_PAGE* page = SetupApplication->Pages[pageNumber];
  if (PAGE_FRAME* main = page ? page->MainFrame() : nullptr) SnapshotPageValues(main);
}

// The boot list

EFI_STATUS SaveBootListSnapshot(BOOT_ORDER_LIST_CONTROL* control) {
  if (BootListSnapshotTaken) return EFI_UNSUPPORTED;
  BootListSnapshot = PoolArray<BOOT_ORDER_ITEM>::CopyOf({control->Items.data(), control->Items.size()});
  if (!BootListSnapshot && !control->Items.empty()) return EFI_OUT_OF_RESOURCES;
  BootListSnapshotTaken = true;
  return EFI_SUCCESS;
}

void RestoreBootListSnapshot(BOOT_ORDER_LIST_CONTROL* control) {
  if (!BootListSnapshotTaken) return;
  for (UINTN index = 0; index < control->Items.size() && index < BootListSnapshot.size(); ++index) {
    control->Items[index] = BootListSnapshot[index];
  }
  ForgetBootListSnapshot();
}

void ForgetBootListSnapshot() {
  BootListSnapshot.Reset();
  BootListSnapshotTaken = false;
}

// The cursor after a flush: on the field of a date or time being edited.
void PlaceSetupCursor() {
  const UI_PAGE* page = CurrentSetupPage();
  const PAGE_FRAME* main = page ? page->MainFrame() : nullptr;
  UI_CONTROL* selected = main ? main->SelectedControl() : nullptr;
  if (!selected) return;
  const UINT16 type = selected->Record.ControlType;
  if (type == CONTROL_TYPE_DATE || type == CONTROL_TYPE_TIME) SetDateTimeFieldCursor(selected);
}
