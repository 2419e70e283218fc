// The hook table: which functions run at each hook point, in the order they run. This is the one place
// that names the handlers of every folder.
//
// Every hook has a record, so a hook's default runs only where its record lists it. A record whose
// list is empty silences its hook. The platform's handlers take their places in the lists as they are
// written; a comment marks each place.
#include "boot/boot_menus.h"
#include "boot/drive_security.h"
#include "boot/hooks.h"
#include "boot/keys.h"
#include "boot/passwords.h"
#include "platform/post/hot_keys.h"
#include "platform/post/message_mode.h"
#include "platform/post/password_prompts.h"
#include "platform/post/post_flow.h"
#include "platform/post/post_screen.h"
#include "platform/post/small_hooks.h"
#include "platform/post/system_summary.h"
#include "platform/services/defaults.h"
#include "platform/services/diagnostics.h"
#include "platform/services/identity.h"
#include "platform/services/information_popup.h"
#include "platform/services/platform_channels.h"
#include "platform/services/recovery.h"
#include "platform/services/secure_boot.h"
#include "platform/services/system_info.h"
#include "platform/services/update_launch.h"
#include "platform/setup/controls.h"
#include "platform/setup/look.h"
#include "screen/graphics.h"
#include "support/system.h"

namespace {

template <auto... Functions>
inline constexpr std::array<HOOK_HANDLER, sizeof...(Functions)> Handlers{Handler<Functions>...};

constexpr auto DRAW_LOGO = Handlers<DrawPostLogo, DrawPostPrompts>;
constexpr auto CHECK_POST_PASSWORD =
    Handlers<CheckPowerOnPassword, RegisterKeyFilterNotifies, ReturnFalse<>, RegisterDriveSecurityNotify,
             ReturnFalse<>, InstallSystemInformationPopup, ShowCrisisRecoveryNotice>;
constexpr auto CHECK_SETUP_PASSWORD = Handlers<DoNothing<>, SnapshotSetupForWakeCheck, NotifySetupEntered,
                                               PublishSmartDeviceCount, WritePasswordStatus, ClearControlA>;
constexpr auto BEFORE_BOOT = Handlers<ReportFirstBootDevice, RunPostFlowActions, DoNothing<>>;
constexpr auto INITIALIZE =
    Handlers<InstallControlOverrides, InstallPostFlowProtocol, InstallPasswordGlyphFont,
             RegisterNetworkDevicePolicy, ClearStartupKeyCmos>;
constexpr auto BOOT_MANAGER_START =
    Handlers<DisableLegacyBootOptions, PublishDiagnosticsServices, DoNothing<>, DetectRecoveryPartition,
             RegisterPostPrinter, ReportBiosFlagStatus, ShowPendingNetworkBootName, ProcessUpdateRequest,
             RunRequestedDiagnostics, ShowHardDiskErrorScreen, ShowSmartErrorScreen,
             RegisterPostKeyTimerCancel, ReadPostModeFlags>;
constexpr auto MAP_KEY_TO_ACTION = Handlers<MapKeyToActionDefault>;
constexpr auto CHECK_POST_KEYS = Handlers<InstallPostKeyFilter, PollPostHotKeys, RemovePostKeyFilter>;
constexpr auto BEFORE_LEGACY_BOOT = Handlers<DoNothing<>, NotifyBootStartOnce, LockConsoleBeforeBoot>;
constexpr auto AFTER_LEGACY_BOOT = Handlers<DoNothing<>>;
constexpr auto BEFORE_EFI_BOOT =
    Handlers<CancelSetupTimer, HandOverRsdp, HandOverSmbiosEntryPoint, NotifyImageStart, NotifyBootStartOnce,
             LockConsoleBeforeBoot, RestorePostGraphicsMode>;
constexpr auto AFTER_EFI_BOOT = Handlers<DoNothing<>, NotifyImageReturn, ClearScreenBufferAfterBoot>;
constexpr auto AFTER_SAVE_CHANGES = Handlers<DoNothing<>, PushPlatformSettings, NotifySettingsSaved,
                                             SaveSystemIds, SaveBootOrder, ClearLegacyBootFlag>;
constexpr auto AFTER_LOAD_DEFAULTS =
    Handlers<DoNothing<>, PublishSecureBootState, KeepSetupBytesOnDefaults, ApplyProductDefaults,
             InitCmosFlagsOnDefaults, LoadPlatformDefaults>;
constexpr auto POST_WAIT = Handlers<DoNothing<>>;
constexpr auto SPARE_16 = Handlers<ReturnZero<>>;
constexpr auto SPARE_17 = Handlers<ReturnZero<>>;
constexpr auto HOT_KEY_ACTION_1 = Handlers<ReturnZero<>, RunUefiApplication>;
constexpr auto HOT_KEY_ACTION_2 = Handlers<ReturnZero<>, LaunchSystemRecovery>;
constexpr auto ENCODE_PASSWORD = Handlers<EncodePassword>;
constexpr auto GET_COLOR_SCHEME = Handlers<GetColorSchemeDefault>;
constexpr auto KEY_NOT_HANDLED = Handlers<DoNothing<>>;
constexpr auto AFTER_RESTORE_USER_DEFAULTS = Handlers<DoNothing<>>;
constexpr auto AFTER_LOAD_DEFAULT_CACHES = Handlers<DoNothing<>, ReleaseVariableSnapshot>;
constexpr auto AFTER_LOAD_PREVIOUS_VALUES = Handlers<DoNothing<>, PublishSecureBootState>;
constexpr auto SETUP_VALUE_CHANGED = Handlers<DoNothing<>>;
constexpr auto SHOW_BOOT_NOW_MENU = Handlers<ShowBootNowPostMenu>;
constexpr auto BOOT_NOW_SELECTION = Handlers<BootChosenMenuOption>;
constexpr auto LOAD_DEFAULTS_ACTION = Handlers<DoNothing<>, LoadStandardDefaults>;
constexpr auto BEFORE_SETUP_RESET =
    Handlers<DoNothing<>, PowerCycleOnWakeSettingChange, ApplyUsbPortSettings>;
constexpr auto MAP_MOUSE_TO_ACTION = Handlers<MapMouseToActionDefault>;
constexpr auto BEFORE_BOOT_NOW_BOOT = Handlers<DoNothing<>>;
constexpr auto CONSOLE_READY =
    Handlers<TrimPostHotKeyTable, PublishSystemInfoVariable, ShowPostSystemSummary, InstallPostMessageArea,
             RegisterOptionRomDisplayPolicy, DoNothing<>, InstallInformationPopupProtocol>;
constexpr auto SETUP_START = Handlers<AdjustSetupPages>;
constexpr auto POST_SCREEN_DRAWN = Handlers<DoNothing<>>;
constexpr auto SPARE_36 = Handlers<DoNothing<>>;
constexpr auto LOGO_DISMISSED = Handlers<DoNothing<>>;

constexpr HOOK_RECORD HOOK_RECORDS[] = {
    {HOOK_DRAW_LOGO, DRAW_LOGO},
    {HOOK_CHECK_POST_PASSWORD, CHECK_POST_PASSWORD},
    {HOOK_CHECK_SETUP_PASSWORD, CHECK_SETUP_PASSWORD},
    {HOOK_BEFORE_BOOT, BEFORE_BOOT},
    {HOOK_INITIALIZE, INITIALIZE},
    {HOOK_BOOT_MANAGER_START, BOOT_MANAGER_START},
    {HOOK_MAP_KEY_TO_ACTION, MAP_KEY_TO_ACTION},
    {HOOK_CHECK_POST_KEYS, CHECK_POST_KEYS},
    {HOOK_BEFORE_LEGACY_BOOT, BEFORE_LEGACY_BOOT},
    {HOOK_AFTER_LEGACY_BOOT, AFTER_LEGACY_BOOT},
    {HOOK_BEFORE_EFI_BOOT, BEFORE_EFI_BOOT},
    {HOOK_AFTER_EFI_BOOT, AFTER_EFI_BOOT},
    {HOOK_AFTER_SAVE_CHANGES, AFTER_SAVE_CHANGES},
    {HOOK_AFTER_LOAD_DEFAULTS, AFTER_LOAD_DEFAULTS},
    {HOOK_POST_WAIT, POST_WAIT},
    {HOOK_SPARE_16, SPARE_16},
    {HOOK_SPARE_17, SPARE_17},
    {HOOK_HOT_KEY_ACTION_1, HOT_KEY_ACTION_1},
    {HOOK_HOT_KEY_ACTION_2, HOT_KEY_ACTION_2},
    {HOOK_ENCODE_PASSWORD, ENCODE_PASSWORD},
    {HOOK_GET_COLOR_SCHEME, GET_COLOR_SCHEME},
    {HOOK_KEY_NOT_HANDLED, KEY_NOT_HANDLED},
    {HOOK_AFTER_RESTORE_USER_DEFAULTS, AFTER_RESTORE_USER_DEFAULTS},
    {HOOK_AFTER_LOAD_DEFAULT_CACHES, AFTER_LOAD_DEFAULT_CACHES},
    {HOOK_AFTER_LOAD_PREVIOUS_VALUES, AFTER_LOAD_PREVIOUS_VALUES},
    {HOOK_SETUP_VALUE_CHANGED, SETUP_VALUE_CHANGED},
    {HOOK_SHOW_BOOT_NOW_MENU, SHOW_BOOT_NOW_MENU},
    {HOOK_BOOT_NOW_SELECTION, BOOT_NOW_SELECTION},
    {HOOK_LOAD_DEFAULTS_ACTION, LOAD_DEFAULTS_ACTION},
    {HOOK_BEFORE_SETUP_RESET, BEFORE_SETUP_RESET},
    {HOOK_MAP_MOUSE_TO_ACTION, MAP_MOUSE_TO_ACTION},
    {HOOK_BEFORE_BOOT_NOW_BOOT, BEFORE_BOOT_NOW_BOOT},
    {HOOK_CONSOLE_READY, CONSOLE_READY},
    {HOOK_SETUP_START, SETUP_START},
    {HOOK_POST_SCREEN_DRAWN, POST_SCREEN_DRAWN},
    {HOOK_SPARE_36, SPARE_36},
    {HOOK_LOGO_DISMISSED, LOGO_DISMISSED},
    {HOOK_TABLE_END, {}},
};
static_assert(std::size(HOOK_RECORDS) == HOOK_LOGO_DISMISSED - HOOK_TABLE_END + 1);

}  // namespace

constinit const std::span<const HOOK_RECORD> HookTable = HOOK_RECORDS;

// The dispatch entries: each hook with its default filled in. A default runs only for a hook that the
// table leaves out.

namespace {

// For the hooks whose default lies in the platform and is not yet there.
constexpr HOOK_HANDLER NO_DEFAULT = Handler<DoNothing<>>;

template <class Result = UINT64, class... Arguments>
Result Invoke(HOOK_ID id, HOOK_HANDLER fallback, Arguments... arguments) {
  return static_cast<Result>(InvokeHook(id, fallback, arguments...));
}

}  // namespace

void InvokeDrawLogoHook() { Invoke(HOOK_DRAW_LOGO, Handler<ShowDefaultLogo>); }

bool InvokeCheckPostPasswordHook() {
  const UINT64 drew = DispatchHook(HookTable, HOOK_CHECK_POST_PASSWORD, Handler<CheckPostPasswordDefault>, {},
                                   HOOK_RESULT_OR);
  return (drew & 0xFF) != 0;
}

void InvokeCheckSetupPasswordHook() { Invoke(HOOK_CHECK_SETUP_PASSWORD, Handler<CheckSetupPasswordDefault>); }
void InvokeBeforeBootHook() { Invoke(HOOK_BEFORE_BOOT, Handler<DoNothing<>>); }
void InvokeInitializeHook() { Invoke(HOOK_INITIALIZE, NO_DEFAULT); }
void InvokeBootManagerStartHook() { Invoke(HOOK_BOOT_MANAGER_START, Handler<DoNothing<>>); }

UINT32 MapKeyToAction(const KEY_CODE_DATA* key) {
  UINT64 command = UI_CMD_NONE;
  ForEachHookHandler(HookTable, HOOK_MAP_KEY_TO_ACTION, Handler<MapKeyToActionDefault>,
                     [&](HOOK_HANDLER handler) {
                       // A handler may change its copy; the caller and the next handler see the key as it
                       // came.
                       KEY_CODE_DATA copy = key ? *key : KEY_CODE_DATA{};
                       command = handler({reinterpret_cast<UINTN>(key ? &copy : nullptr), 0});
                     });
  return static_cast<UINT32>(command);
}

void InvokeCheckPostKeysHook(EFI_EVENT event, void* context) {
  Invoke(HOOK_CHECK_POST_KEYS, Handler<CheckPostKeysDefault>, event, context);
}

void InvokeBeforeLegacyBootHook() { Invoke(HOOK_BEFORE_LEGACY_BOOT, Handler<DoNothing<>>); }
void InvokeAfterLegacyBootHook() { Invoke(HOOK_AFTER_LEGACY_BOOT, Handler<DoNothing<>>); }
void InvokeBeforeEfiBootHook() { Invoke(HOOK_BEFORE_EFI_BOOT, Handler<CancelSetupTimer>); }
void InvokeAfterEfiBootHook() { Invoke(HOOK_AFTER_EFI_BOOT, Handler<DoNothing<>>); }
void InvokeAfterSaveChangesHook() { Invoke(HOOK_AFTER_SAVE_CHANGES, Handler<DoNothing<>>); }
void InvokeAfterLoadDefaultsHook() { Invoke(HOOK_AFTER_LOAD_DEFAULTS, Handler<DoNothing<>>); }
void InvokePostWaitHook() { Invoke(HOOK_POST_WAIT, Handler<DoNothing<>>); }
UINT64 InvokeSpare16Hook(UINT64 value) { return Invoke(HOOK_SPARE_16, Handler<ReturnZero<>>, value); }
UINT64 InvokeSpare17Hook(UINT64 value) { return Invoke(HOOK_SPARE_17, Handler<ReturnZero<>>, value); }

EFI_STATUS InvokeHotKeyAction1Hook(BOOT_FLOW_ENTRY* row) {
  return Invoke<EFI_STATUS>(HOOK_HOT_KEY_ACTION_1, Handler<ReturnZero<>>, row);
}

EFI_STATUS InvokeHotKeyAction2Hook(BOOT_FLOW_ENTRY* row) {
  return Invoke<EFI_STATUS>(HOOK_HOT_KEY_ACTION_2, Handler<ReturnZero<>>, row);
}

void InvokeEncodePasswordHook(CHAR16* buffer, UINT64 size) {
  Invoke(HOOK_ENCODE_PASSWORD, Handler<EncodePassword>, buffer, size);
}

UINT64 GetColorScheme(COLOR_SCHEME_REQUEST& request) {
  return Invoke(HOOK_GET_COLOR_SCHEME, Handler<GetColorSchemeDefault>, &request);
}

void InvokeKeyNotHandledHook() { Invoke(HOOK_KEY_NOT_HANDLED, Handler<DoNothing<>>); }
void InvokeAfterRestoreUserDefaultsHook() { Invoke(HOOK_AFTER_RESTORE_USER_DEFAULTS, Handler<DoNothing<>>); }
void InvokeAfterLoadDefaultCachesHook() { Invoke(HOOK_AFTER_LOAD_DEFAULT_CACHES, Handler<DoNothing<>>); }
void InvokeAfterLoadPreviousValuesHook() { Invoke(HOOK_AFTER_LOAD_PREVIOUS_VALUES, Handler<DoNothing<>>); }
void InvokeSetupValueChangedHook() { Invoke(HOOK_SETUP_VALUE_CHANGED, Handler<DoNothing<>>); }
void InvokeShowBootNowMenuHook() { Invoke(HOOK_SHOW_BOOT_NOW_MENU, Handler<ShowDefaultBootMenu>); }
void InvokeBootNowSelectionHook() { Invoke(HOOK_BOOT_NOW_SELECTION, Handler<BootSelectedBootNowEntry>); }

UINT64 InvokeLoadDefaultsActionHook(VARIABLE_BUFFER* defaultSet, MESSAGE_BOX_DESCRIPTOR* prompt) {
  return Invoke(HOOK_LOAD_DEFAULTS_ACTION, Handler<LoadStandardDefaults>, defaultSet, prompt);
}

void InvokeBeforeSetupResetHook() { Invoke(HOOK_BEFORE_SETUP_RESET, Handler<DoNothing<>>); }

UINT32 MapMouseToAction(const void* pointerEvent) {
  return Invoke<UINT32>(HOOK_MAP_MOUSE_TO_ACTION, Handler<MapMouseToActionDefault>, pointerEvent);
}

void InvokeBeforeBootNowBootHook() { Invoke(HOOK_BEFORE_BOOT_NOW_BOOT, Handler<DoNothing<>>); }
void InvokeConsoleReadyHook() { Invoke(HOOK_CONSOLE_READY, Handler<DoNothing<>>); }
void InvokeSetupStartHook() { Invoke(HOOK_SETUP_START, Handler<AdjustSetupPages>); }
void InvokePostScreenDrawnHook() { Invoke(HOOK_POST_SCREEN_DRAWN, Handler<DoNothing<>>); }
void InvokeSpare36Hook(UINT64 first, UINT64 second) {
  Invoke(HOOK_SPARE_36, Handler<DoNothing<>>, first, second);
}
void InvokeLogoDismissedHook() { Invoke(HOOK_LOGO_DISMISSED, Handler<DoNothing<>>); }
