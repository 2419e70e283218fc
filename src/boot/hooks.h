// The hook points: the seam between the generic core and the platform.
//
// Where behaviour differs from one platform to another, the core invokes a numbered hook instead of
// calling a function. HookTable, defined in driver/, lists each hook's handlers in the order they run;
// a hook the table leaves out runs the default that its caller names.
//
//   InvokeHook(HOOK_SETUP_START, Handler<AdjustSetupPages>);
#pragma once

#include <array>
#include <optional>
#include <span>
#include <type_traits>

#include "screen/upcalls.h"
#include "uefi/oem/key_code.h"

struct BOOT_FLOW_ENTRY;
struct MESSAGE_BOX_DESCRIPTOR;
struct VARIABLE_BUFFER;

enum HOOK_ID : UINT32 {
  HOOK_TABLE_END = 0xFFFF0000,
  HOOK_DRAW_LOGO,
  HOOK_CHECK_POST_PASSWORD,
  HOOK_CHECK_SETUP_PASSWORD,
  HOOK_BEFORE_BOOT,
  HOOK_INITIALIZE,
  HOOK_BOOT_MANAGER_START,
  HOOK_MAP_KEY_TO_ACTION,
  HOOK_CHECK_POST_KEYS,
  HOOK_BEFORE_LEGACY_BOOT,
  HOOK_AFTER_LEGACY_BOOT,
  HOOK_BEFORE_EFI_BOOT,
  HOOK_AFTER_EFI_BOOT,
  HOOK_AFTER_SAVE_CHANGES,
  HOOK_AFTER_LOAD_DEFAULTS,
  HOOK_POST_WAIT,
  HOOK_SPARE_16,
  HOOK_SPARE_17,
  HOOK_HOT_KEY_ACTION_1,
  HOOK_HOT_KEY_ACTION_2,
  HOOK_ENCODE_PASSWORD,
  HOOK_GET_COLOR_SCHEME,
  HOOK_KEY_NOT_HANDLED,
  HOOK_AFTER_RESTORE_USER_DEFAULTS,
  HOOK_AFTER_LOAD_DEFAULT_CACHES,
  HOOK_AFTER_LOAD_PREVIOUS_VALUES,
  HOOK_SETUP_VALUE_CHANGED,
  HOOK_SHOW_BOOT_NOW_MENU,
  HOOK_BOOT_NOW_SELECTION,
  HOOK_LOAD_DEFAULTS_ACTION,
  HOOK_BEFORE_SETUP_RESET,
  HOOK_MAP_MOUSE_TO_ACTION,
  HOOK_BEFORE_BOOT_NOW_BOOT,
  HOOK_CONSOLE_READY,
  HOOK_SETUP_START,
  HOOK_POST_SCREEN_DRAWN,
  HOOK_SPARE_36,
  HOOK_LOGO_DISMISSED,
};
static_assert(HOOK_LOGO_DISMISSED == 0xFFFF0025);

// A hook passes at most two arguments, each in a 64-bit slot; the slots it does not use are zero.
using HOOK_ARGUMENTS = std::array<UINT64, 2>;

// Every handler is called through this one type. Handler<F> adapts a function of any fitting signature
// to it, so no function is ever called through a pointer of another type.
using HOOK_HANDLER = UINT64 (*)(const HOOK_ARGUMENTS& arguments);

struct HOOK_RECORD {
  HOOK_ID Id;
  std::span<const HOOK_HANDLER> Handlers;
};

// In hook-number order, closed by a HOOK_TABLE_END record.
extern const std::span<const HOOK_RECORD> HookTable;

namespace hook_detail {

template <class T>
constexpr UINT64 ToSlot(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<UINTN>(value);
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    return 0;
  } else {
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "a hook argument is a number or a pointer");
    return static_cast<UINT64>(value);
  }
}

template <class T>
T FromSlot(UINT64 slot) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(static_cast<UINTN>(slot));
  } else if constexpr (std::is_same_v<T, bool>) {
    return slot != 0;
  } else {
    return static_cast<T>(slot);
  }
}

template <class Result, class... Parameters, std::size_t... Index>
UINT64 CallWithSlots(Result (*function)(Parameters...), const HOOK_ARGUMENTS& slots,
                     std::index_sequence<Index...>) {
  static_assert(sizeof...(Parameters) <= std::tuple_size_v<HOOK_ARGUMENTS>);
  if constexpr (std::is_void_v<Result>) {
    function(FromSlot<std::remove_cvref_t<Parameters>>(slots[Index])...);
    return 0;
  } else {
    return ToSlot(function(FromSlot<std::remove_cvref_t<Parameters>>(slots[Index])...));
  }
}

template <auto Function>
UINT64 Adapt(const HOOK_ARGUMENTS& slots) {
  return [&]<class Result, class... Parameters>(Result (*function)(Parameters...)) {
    return CallWithSlots(function, slots, std::index_sequence_for<Parameters...>{});
  }(Function);
}

}  // namespace hook_detail

// The uniform handler of a function: Handler<EncodePassword>. A function template names its
// instance: Handler<DoNothing<>>.
template <auto Function>
inline constexpr HOOK_HANDLER Handler = &hook_detail::Adapt<Function>;

// The handlers that the table lists for the hook, or nothing when the table leaves the hook out. An
// empty list is a hook silenced on purpose: its default does not run either.
std::optional<std::span<const HOOK_HANDLER>> FindHook(std::span<const HOOK_RECORD> table, UINT32 id);
inline std::optional<std::span<const HOOK_HANDLER>> FindHook(UINT32 id) { return FindHook(HookTable, id); }

// Calls visit(handler) for every handler of the hook in order, or for the default when the table has no
// record for it. No handler can stop the ones after it.
template <class Visit>
void ForEachHookHandler(std::span<const HOOK_RECORD> table, UINT32 id, HOOK_HANDLER fallback, Visit visit) {
  if (const auto handlers = FindHook(table, id)) {
    for (const HOOK_HANDLER handler : *handlers) visit(handler);
  } else {
    visit(fallback);
  }
}

// How the results of a hook's handlers make the hook's result.
enum HOOK_RESULT : UINT8 { HOOK_RESULT_LAST, HOOK_RESULT_OR };

// The hook's result: the last handler's, or the OR of all of them. 0 when the record lists none.
UINT64 DispatchHook(std::span<const HOOK_RECORD> table, UINT32 id, HOOK_HANDLER fallback,
                    const HOOK_ARGUMENTS& arguments, HOOK_RESULT rule = HOOK_RESULT_LAST);

template <class... Arguments>
UINT64 InvokeHook(UINT32 id, HOOK_HANDLER fallback, Arguments... arguments) {
  static_assert(sizeof...(Arguments) <= std::tuple_size_v<HOOK_ARGUMENTS>);
  return DispatchHook(HookTable, id, fallback, HOOK_ARGUMENTS{hook_detail::ToSlot(arguments)...});
}

// The colour scheme's outputs; a null output is not wanted.
struct COLOR_SCHEME_REQUEST {
  std::array<UINT8*, 15> Outputs{};
};

// The dispatch entry of each hook, in hook-number order: the hook's id and default filled in. The
// console start-up calls five of them, which screen/upcalls.h declares.
//   InvokeDrawLogoHook, InvokeCheckPostPasswordHook
void InvokeCheckSetupPasswordHook();
void InvokeBeforeBootHook();
void InvokeInitializeHook();
void InvokeBootManagerStartHook();
UINT32 MapKeyToAction(const KEY_CODE_DATA* key);  // a UI_COMMAND; each handler gets its own copy
//   InvokeCheckPostKeysHook
void InvokeBeforeLegacyBootHook();
void InvokeAfterLegacyBootHook();
void InvokeBeforeEfiBootHook();
void InvokeAfterEfiBootHook();
void InvokeAfterSaveChangesHook();
void InvokeAfterLoadDefaultsHook();
void InvokePostWaitHook();
UINT64 InvokeSpare16Hook(UINT64 value);
UINT64 InvokeSpare17Hook(UINT64 value);
EFI_STATUS InvokeHotKeyAction1Hook(BOOT_FLOW_ENTRY* row);
EFI_STATUS InvokeHotKeyAction2Hook(BOOT_FLOW_ENTRY* row);
void InvokeEncodePasswordHook(CHAR16* buffer, UINT64 size);
UINT64 GetColorScheme(COLOR_SCHEME_REQUEST& request);
void InvokeKeyNotHandledHook();
void InvokeAfterRestoreUserDefaultsHook();
void InvokeAfterLoadDefaultCachesHook();
void InvokeAfterLoadPreviousValuesHook();
void InvokeSetupValueChangedHook();
void InvokeShowBootNowMenuHook();
void InvokeBootNowSelectionHook();
UINT64 InvokeLoadDefaultsActionHook(VARIABLE_BUFFER* defaultSet, MESSAGE_BOX_DESCRIPTOR* prompt);
void InvokeBeforeSetupResetHook();
UINT32 MapMouseToAction(const void* pointerEvent);  // a UI_COMMAND
void InvokeBeforeBootNowBootHook();
//   InvokeConsoleReadyHook
void InvokeSetupStartHook();
//   InvokePostScreenDrawnHook
void InvokeSpare36Hook(UINT64 first, UINT64 second);
void InvokeLogoDismissedHook();
