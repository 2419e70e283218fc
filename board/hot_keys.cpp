// The hot-key request service: it keeps the requests that the POST hot keys and the startup menu make,
// for the password guard to answer from.
#include "board/board.h"
#include "board/post_requests.h"
#include "support/protocol.h"
#include "uefi/oem/hot_key_request.h"

namespace {

constexpr UINTN ACTION_COUNT = 32;

constinit UINT32 Pending = 0;  // bit n: action n was asked for
constinit bool FirstBootOnboardLegacy = false;

EFI_STATUS SetRequest(UINT64 action, BOOLEAN on) {
  if (action == POST_ACTION_FIRST_BOOT_ONBOARD_LEGACY) {
    FirstBootOnboardLegacy = on != 0;
    return EFI_SUCCESS;
  }
  if (action == POST_ACTION_NONE || action >= ACTION_COUNT) return EFI_INVALID_PARAMETER;
  Pending = on != 0 ? Pending | (1U << action) : Pending & ~(1U << action);
  return EFI_SUCCESS;
}

// A key whose row was turned off is not taken.
EFI_STATUS RegisterKey(UINT64 action, UINT8 enabled, void*, HOT_KEY_HANDLER handler) {
  if (enabled == 0 || action == POST_ACTION_NONE || action >= ACTION_COUNT) return EFI_UNSUPPORTED;
  Pending |= 1U << action;
  if (handler) handler(action);
  return EFI_SUCCESS;
}

constinit HOT_KEY_REQUEST_PROTOCOL HotKeyRequests{.SetRequest = SetRequest, .RegisterKey = RegisterKey};

}  // namespace

bool IsPostRequestPending(UINT64 action) { return action < ACTION_COUNT && (Pending & (1U << action)) != 0; }

void WithdrawPostRequest(UINT64 action) {
  if (action < ACTION_COUNT) Pending &= ~(1U << action);
}

EFI_STATUS InstallHotKeyRequests() { return InstallProtocol(HotKeyRequests); }
