#include "boot/boot_manager.h"

#include "boot/boot_menus.h"
#include "boot/entry.h"
#include "boot/hooks.h"
#include "boot/keys.h"
#include "boot/launch.h"
#include "boot/legacy.h"
#include "boot/load_options.h"
#include "boot/passwords.h"
#include "boot/screen_interface.h"
#include "boot/upcalls.h"
#include "generated/foyer_strings.h"
#include "support/colors.h"
#include "support/event.h"
#include "support/hardware.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "support/protocol.h"
#include "uefi/console.h"
#include "uefi/oem/post_skip_flag.h"

constinit POST_STATE PostState = POST_STATE_INITIALIZING;
constinit UINT8 SetupRequested = 0;
constinit UINT32 CurrentBootFlow = BOOT_FLOW_NORMAL;
constinit UINT64 BootManagerNesting = 0;
constinit UINT8 BootDisallowed = 0;
constinit UINT8 PostExtrasSkipped = 0;
constinit UINT8 InSetup = 0;
constinit UINT8 PostOutputAllowed = 1;

namespace {

constexpr VARIABLE_ID TPM_BOOT_FLOW_VARIABLE{u"TPMBootFlow", "B6460A49-0AC1-484F-AE58-F16EB239DB3D"_guid};

// The built-in shell's firmware file.
constexpr EFI_GUID BUILT_IN_SHELL_FILE = "C57AD6B7-0515-40A8-9D21-551652854E37"_guid;

// The POST delay that means no time-out.
constexpr UINT64 WAIT_WITHOUT_END = 0xFFFF;

// The disk-error screens' request to the diagnostics, in the CMOS upper bank.
constexpr CMOS_REGISTER CMOS_DIAGS_REQUEST{CMOS_UPPER_BANK, 0xC8};
constexpr UINT8 DIAGS_REQUEST_DISK_ERROR = 0x0B;

// The state of an interactive wait, for the platform's firmware.
constexpr UINT8 PROMPT_WAITING = 0;
constexpr UINT8 PROMPT_DONE = 1;

// Its message string stays in place, so a later pass reuses it.
constinit EFI_STRING_ID NoBootDeviceMessageId = 0;
constinit void* BootFlowMessageBox = nullptr;

EFI_STATUS WriteBootFlow(UINT32 value) {
  return WriteVariable(BOOT_FLOW_VARIABLE, VARIABLE_BS, BytesOf(value));
}

UINT32 ReadBootFlowValue() {
  UINT32 value = ReadVariableAs<UINT32>(BOOT_FLOW_VARIABLE).value_or(0);
  if (const auto tpm = ReadVariableAs<UINT32>(TPM_BOOT_FLOW_VARIABLE); tpm && *tpm != 0) value = *tpm;
  return value;
}

BOOT_FLOW_ENTRY* FindBootFlowRow() {
  const UINT32 value = ReadBootFlowValue();
  for (BOOT_FLOW_ENTRY* row = CurrentBootFlowTable; row->FlowValue != BOOT_FLOW_TABLE_END; ++row)
    if (row->FlowValue == value) return row;
  return nullptr;
}

void ShowBootFlowMessage(const BOOT_FLOW_ENTRY& row) {
  if (ConsoleControl) ConsoleControl->SetMode(ConsoleControl, EfiConsoleControlScreenText);
  auto* out = ConOut();
  if (!out) return;
  out->Reset(out, false);
  UINTN columns = 80;
  UINTN rows = 24;
  if (EFI_ERROR(out->QueryMode(out, out->Mode->Mode, &columns, &rows))) {
    columns = 80;
    rows = 24;
  }
  ScreenColumns = columns;
  ScreenRows = rows;
  ClearTextScreen(GRAY_ON_BLACK);
  BootFlowMessageBox = ShowStaticMessageBox(OWN_HII_PACKAGE, 0, row.MessageId);
  if (BootFlowMessageBox && row.MessageSeconds != 0) {
    Event timer;
    if (!EFI_ERROR(CreateTimerEvent(timer, CloseBootFlowMessage, nullptr, TimerRelative,
                                    Seconds(row.MessageSeconds)))) {
      timer.Release();  // CloseBootFlowMessage closes it
    }
  }
}

// The POST wait: ends when the delay ran out, or a key asked for setup or a boot flow.
void WaitPostDelay(UINT64 delayTenths, volatile bool& noWait) {
  Event timer;
  if (delayTenths != WAIT_WITHOUT_END) {
    CreateTimerEvent(timer, SetFlagOnSignal, const_cast<bool*>(&noWait), TimerRelative,
                     Milliseconds(delayTenths * 100));
  }
  while (!noWait) {
    if (SetupRequested != 0 || CurrentBootFlow != 0) {
      noWait = true;
    } else {
      InvokeCheckPostKeysHook(nullptr, nullptr);
      InvokePostWaitHook();
    }
  }
}

EFI_STATUS RunSetupFromBootManager() {
  PostOutputAllowed = 0;
  if (auto* in = ConIn()) in->Reset(in, false);
  PostState = POST_STATE_ENTERING_SETUP;
  InSetup = 1;
  const EFI_STATUS status = RunSetup();
  InSetup = 0;
  PostOutputAllowed = 1;
  return status;
}

void WaitForKey() {
  auto* in = ConIn();
  if (!in) return;
  UINTN index = 0;
  ProgramBootServices->WaitForEvent(1, &in->WaitForKey, &index);
}

void PrintOwnString(EFI_STRING_ID id) {
  auto* out = ConOut();
  const PoolString text = GetOwnPackageString(id);
  if (out && text) out->OutputString(out, text.c_str());
}

// Whether every device of a legacy option is disabled in its LegacyDevOrder group, or the group is gone.
bool IsLegacyOptionUnbootable(const BOOT_OPTION& option) {
  const PoolBuffer image = GetSetupVariable(BOOT_VARIABLE_LEGACY_DEV_ORDER);
  const auto group = ReadLegacyGroup(image, option.GroupOffset);
  if (!group) return true;
  const UINTN count = std::min<UINTN>(option.GroupDeviceCount, group->EntryCount());
  for (UINTN i = 0; i < count; ++i)
    if ((group->Entry(i) & LEGACY_ENTRY_DISABLED) != LEGACY_ENTRY_DISABLED) return false;
  return true;
}

[[noreturn]] void ShowNoBootDeviceScreens() {
  SelectTextMode();
  ClearTextScreen(GRAY_ON_BLACK);
  ClearGraphicsScreen();
  if (ConOut()) {
    const PoolString message = GetOwnPackageString(STR_NO_BOOT_DEVICE);
    if (NoBootDeviceMessageId == 0) NoBootDeviceMessageId = AddStringInAllLanguages(OWN_HII_PACKAGE, u"");
    static constinit EFI_STRING_ID titleId = 0;
    if (titleId == 0) titleId = AddStringInAllLanguages(OWN_HII_PACKAGE, u"");
    SetStringInAllLanguages(OWN_HII_PACKAGE, NoBootDeviceMessageId, message.c_str());
    ShowStaticMessageBox(OWN_HII_PACKAGE, titleId, NoBootDeviceMessageId);
  }
  RaisePromptStateSmi(PROMPT_WAITING);
  if (auto* in = ConIn()) {
    for (EFI_INPUT_KEY key{};;) {
      if (!EFI_ERROR(in->ReadKeyStroke(in, &key)) && key.ScanCode == SCAN_F2) break;
    }
  }
  WriteCmos(CMOS_DIAGS_REQUEST, DIAGS_REQUEST_DISK_ERROR);
  RunRequestedDiagnostics();
  RaisePromptStateSmi(PROMPT_DONE);
  SelectTextMode();
  ClearTextScreen(GRAY_ON_BLACK);
  for (;;) {
    PrintOwnString(STR_NO_BOOT_DISK);
    WaitForKey();
    if (auto* in = ConIn()) {
      EFI_INPUT_KEY key{};
      in->ReadKeyStroke(in, &key);
    }
  }
}

// What became of a pass over BootOrder.
enum BOOT_PASS_RESULT : UINT8 { PASS_SETUP, PASS_RETURN, PASS_NOTHING_BOOTED };

BOOT_PASS_RESULT BootFromOrder(EFI_STATUS& status) {
  for (;;) {
    const PoolArray<UINT16> order = ArrayFromBytes<UINT16>(ReadVariable(BOOT_ORDER_VARIABLE));
    const UINTN count = static_cast<UINT16>(order.size());
    if (count == 0) {
      status = RunBootFlowFallback();
      while (status == EFI_NOT_STARTED) {
        PrintOwnString(STR_NO_OPTION_TO_BOOT);
        WaitForKey();
        InvokeCheckPostKeysHook(nullptr, nullptr);
        if (SetupRequested == 1) return PASS_SETUP;
        status = RunBootFlowFallback();
        CurrentBootFlow = 0;
      }
      return PASS_NOTHING_BOOTED;
    }

    bool attempted = false;
    bool passAgain = false;
    bool resumeFound = BootNowResumeOption == 0xFFFF;
    for (UINTN i = 0; i < count && !passAgain; ++i) {
      const UINT16 number = order[i];
      const BOOT_OPTION* option = FindBootOption(number);
      if (!option || !option->IsActive()) continue;
      if (option->IsLegacy() && IsLegacyOptionUnbootable(*option)) continue;
      if (!resumeFound) {
        resumeFound = number == BootNowResumeOption;
        continue;
      }
      status = BootOptionByNumber(number, &order[i], count - i);
      if (!attempted) {
        attempted = true;
        NotifyProtocolListeners(BOOT_ATTEMPT_SIGNAL);
        if (CurrentBootFlow == BOOT_FLOW_PLATFORM_BOOT) {
          BootFlowReset();
          return PASS_RETURN;
        }
      }
      if (i + 1 == count) {
        status = RunBootFlowFallback();
        if (status != EFI_NOT_STARTED) return PASS_NOTHING_BOOTED;
        InvokeCheckPostKeysHook(nullptr, nullptr);
        if (SetupRequested == 1) return PASS_SETUP;
        passAgain = true;  // the whole order again, with one key poll per pass
      }
    }
    if (!passAgain) return PASS_NOTHING_BOOTED;
  }
}

}  // namespace

BOOT_FLOW_ENTRY DefaultBootFlowTable[] = {
    {BOOT_FLOW_NORMAL, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, nullptr},
    {1, 0xF00C, 0, 1, 0, 0, 1, 0, 0, 1, 0, nullptr},
    {BOOT_FLOW_SETUP_PAGE, 0x40, 0, 1, 0, 0, 1, 1, 0, 1, 0, nullptr},
    {9, 0x79, 0, 1, 0, 0, 1, 1, 0, 1, 0, nullptr},
    {4, 1, 0, 1030, 0, 0, 1, 1, 0, 1, 0, nullptr},
    {0xB, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, ReturnZero},
    {BOOT_FLOW_HOT_KEY_OPTION, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, BootHotKeyOption},
    {BOOT_FLOW_KEY_F1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, InvokeHotKeyAction1Hook},
    {BOOT_FLOW_KEY_F9, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, InvokeHotKeyAction2Hook},
    {BOOT_FLOW_BOOT_NOW_MENU, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, RunBootNowMenu},
    {0x1005, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, nullptr},
    {BOOT_FLOW_NO_SETUP, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, nullptr},
    {BOOT_FLOW_PLATFORM_BOOT, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, SetBootFlowPlatformBoot},
    {BOOT_FLOW_TABLE_END, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

constinit BOOT_FLOW_ENTRY* CurrentBootFlowTable = DefaultBootFlowTable;

EFI_STATUS RunBootFlow() {
  BOOT_FLOW_ENTRY* row = FindBootFlowRow();
  if (!row) return EFI_SUCCESS;
  EFI_STATUS status = row->Action ? row->Action(row) : EFI_SUCCESS;
  if (row->BootAllowed == 0) status = EFI_UNSUPPORTED;
  if (row->MessageId != 0) ShowBootFlowMessage(*row);
  if (row->OpenPage != 0 && row->PageClass != 0) RequestSetupPage(*row);
  if (row->NoWaitNoSetup != 0) {
    SetupRequested = 0;
    status = EFI_NOT_STARTED;
  }
  return status;
}

EFI_STATUS RunBootFlowFallback() {
  const BOOT_FLOW_ENTRY* row = FindBootFlowRow();
  if (!row) return EFI_SUCCESS;
  if (row->PageClass != 0) {
    RequestSetupPage(*row);
    return EFI_NOT_STARTED;
  }
  const EFI_STATUS status = row->FallbackNotStarted != 0 ? EFI_NOT_STARTED : EFI_UNSUPPORTED;
  if (row->FallbackDefaultBoot != 0) {
    LaunchFileOnAnyFileSystem(REMOVABLE_MEDIA_BOOT_FILE);
    LaunchFirmwareVolumeFile(BUILT_IN_SHELL_FILE);
  }
  return status;
}

void RequestSetupPage(const BOOT_FLOW_ENTRY& row) {
  if (const auto page = FindSetupPage(row.PageClass, row.PageSubclass, row.PageFormId)) {
    SetupRequested = 1;
    StartPageIndex = *page;
  }
}

void CloseBootFlowMessage(EFI_EVENT event, void*) {
  if (BootFlowMessageBox) CloseStaticMessageBox(std::exchange(BootFlowMessageBox, nullptr));
  ProgramBootServices->CloseEvent(event);
}

EFI_STATUS SetBootFlowPlatformBoot(BOOT_FLOW_ENTRY*) {
  CurrentBootFlow = BOOT_FLOW_PLATFORM_BOOT;
  return EFI_SUCCESS;
}

void BootFlowReset() {
  CurrentBootFlow = 0;
  BootManagerNesting -= 1;
  WriteBootFlow(0);
}

EFI_STATUS RunBootManager() {
  if (const auto* skip = Locate<POST_SKIP_FLAG_PROTOCOL>(); skip && skip->SkipExtras != 0)
    PostExtrasSkipped = 1;

  BootManagerNesting += 1;
  if (BootManagerNesting != 1) {
    // Called from inside setup: setup runs again at once, and the call returns when it is left.
    SetupRequested = 1;
    const EFI_STATUS status = RunSetupFromBootManager();
    BootManagerNesting -= 1;
    return status;
  }

  InvokeBootManagerStartHook();
  if (!ConsoleControl) {
    InitializeConsole();
    LoadKeyOptions();
    if (InvokeCheckPostPasswordHook()) InvalidateBgrt();
    StartKeyPollTimer();
  }
  if (!IsVariableCacheLoaded()) LoadVariableCache();
  CloseEventAndClear(KeyPollTimer);
  LowerToApplicationTpl();

  EnumerateLoadOptions();
  BuildLanguageList();
  SetVersionString();

  PostState = POST_STATE_BOOT_MANAGER;
  UINT64 delay = GetPostDelay();
  volatile bool noWait = delay == 0;
  InvokeCheckPostKeysHook(nullptr, nullptr);

  if (CurrentBootFlow != 0 || SetupRequested == 1) {
    const UINT32 stored = ReadVariableAs<UINT32>(BOOT_FLOW_VARIABLE).value_or(0);
    if (stored == BOOT_FLOW_PLATFORM_BOOT) {
      if (CurrentBootFlow != BOOT_FLOW_PLATFORM_BOOT || SetupRequested == 1) {
        BootFlowReset();
        return EFI_UNSUPPORTED;
      }
      CurrentBootFlow = 0;
    } else if (stored == 0) {
      WriteBootFlow(CurrentBootFlow);
    } else {
      CurrentBootFlow = 0;
    }
  }

  EFI_STATUS status = RunBootFlow();
  if (status == EFI_UNSUPPORTED) {
    BootDisallowed = 1;
    delay = WAIT_WITHOUT_END;
  } else if (status == EFI_NOT_STARTED) {
    noWait = true;
  }
  if (CurrentBootFlow == BOOT_FLOW_PLATFORM_BOOT) {
    if (PasswordLevel == PASSWORD_LEVEL_NONE && (GetInstalledPasswords() & USER_PASSWORD_INSTALLED) != 0) {
      BootFlowReset();
      return EFI_UNSUPPORTED;
    }
  } else {
    CurrentBootFlow = 0;
  }

  WaitPostDelay(delay, noWait);
  if (BootDisallowed == 0 && CurrentBootFlow != 0) {
    WriteBootFlow(CurrentBootFlow);
    RunBootFlow();
  }

  for (;;) {
    if (SetupRequested != 0) status = RunSetupFromBootManager();
    if (BootDisallowed != 0) {
      SetupRequested = 1;
      continue;
    }

    const PoolBuffer passwords = GetSetupVariable(BOOT_VARIABLE_SETUP_PASSWORD);
    if (passwords.size() < sizeof(SETUP_PASSWORD_RECORD)) status = CleanUpBrowser(PrepareSetupData());

    PostState = POST_STATE_BOOTING;
    InvokeBeforeBootHook();

    if (const auto next = ReadVariable(BOOT_NEXT_VARIABLE); next.size() == sizeof(UINT16)) {
      const UINT16 number = static_cast<UINT16>(ByteView(next).ToNumber());
      DeleteVariable(BOOT_NEXT_VARIABLE);
      if (CurrentBootFlow == BOOT_FLOW_PLATFORM_BOOT) {
        BootFlowReset();
        return status;
      }
      BootOptionByNumber(number, nullptr, 0);
    }

    switch (BootFromOrder(status)) {
      case PASS_SETUP: continue;
      case PASS_RETURN: return status;
      case PASS_NOTHING_BOOTED: ShowNoBootDeviceScreens();
    }
  }
}
