// The password guard: a power-on password is asked at every start, the setup password before setup,
// and the third wrong entry in a row locks the machine. The passwords themselves are the setup-password
// service's; the pending requests are the hot-key request service's.
#include <optional>
#include <utility>

#include "board/board.h"
#include "board/post_requests.h"
#include "support/protocol.h"
#include "uefi/oem/hot_key_request.h"
#include "uefi/oem/password_guard.h"
#include "uefi/oem/setup_password.h"

namespace {

constexpr UINT64 ALLOWED_TRIES = 3;
constexpr GUARD_DECISION NOTHING_TO_DO = static_cast<GUARD_DECISION>(7);

enum ACCESS : UINT8 { ACCESS_NONE, ACCESS_USER, ACCESS_ADMIN };

constinit ACCESS Access = ACCESS_NONE;
constinit bool PowerOnPassed = false;
constinit UINT64 WrongTries = 0;
// The recovery request is asked about twice: by the recovery action, and again when the recovery loader
// is about to start.
constinit bool RecoveryGranted = false;

SETUP_PASSWORD_PROTOCOL* Passwords() { return Locate<SETUP_PASSWORD_PROTOCOL>(); }

bool Installed(SETUP_PASSWORD_INDEX index) {
  auto* passwords = Passwords();
  return passwords && passwords->IsInstalled(index) == 1;
}

GUARD_DECISION GoOn() { return Access == ACCESS_USER ? GUARD_GO_ON_USER : GUARD_GO_ON_ADMIN; }

// Takes the request when it is pending.
bool Take(UINT64 action) {
  if (!IsPostRequestPending(action)) return false;
  WithdrawPostRequest(action);
  return true;
}

GUARD_DECISION CheckSetup(PASSWORD_GUARD_INFO* info) {
  if (!Take(POST_ACTION_SETUP)) return NOTHING_TO_DO;
  if (!Installed(SETUP_PASSWORD_ADMIN) || Access == ACCESS_ADMIN) return GUARD_GO_ON_ADMIN;
  info->PromptKind = GUARD_PROMPT_SETUP;
  return GUARD_PROMPT_TEXT;
}

GUARD_DECISION Check(GUARD_CODE code, UINT64, PASSWORD_GUARD_INFO* info) {
  if (!info) return NOTHING_TO_DO;
  switch (code) {
    case GUARD_POWER_ON:
      if (PowerOnPassed || !Installed(SETUP_PASSWORD_POWER_ON)) return GUARD_GO_ON_ADMIN;
      info->PromptKind = GUARD_PROMPT_POWER_ON;
      return GUARD_PROMPT_TEXT;
    case GUARD_SETUP: return CheckSetup(info);
    case GUARD_BOOT_MENU: return Take(POST_ACTION_BOOT_MENU) ? GoOn() : NOTHING_TO_DO;
    case GUARD_NETWORK_BOOT: return Take(POST_ACTION_NETWORK_BOOT) ? GoOn() : NOTHING_TO_DO;
    case GUARD_STARTUP_MENU: return Take(POST_ACTION_STARTUP_MENU) ? GoOn() : NOTHING_TO_DO;
    case GUARD_SYSTEM_INFORMATION: return Take(POST_ACTION_SYSTEM_INFORMATION) ? GoOn() : NOTHING_TO_DO;
    case GUARD_SYSTEM_RECOVERY:
      if (Take(POST_ACTION_SYSTEM_RECOVERY)) {
        RecoveryGranted = true;
        return GoOn();
      }
      return std::exchange(RecoveryGranted, false) ? GoOn() : NOTHING_TO_DO;
    case GUARD_SMBIOS_DIAGNOSTICS: {
      bool asked = false;
      for (const UINT64 action :
           {POST_ACTION_SMBIOS_DIAGNOSTICS, POST_ACTION_DIAGNOSTICS, POST_ACTION_DIAGNOSTICS_CTRL,
            POST_ACTION_DIAGNOSTICS_ALT, POST_ACTION_DIAGNOSTICS_SHIFT}) {
        asked = Take(action) || asked;
      }
      return asked ? GoOn() : NOTHING_TO_DO;
    }
    default: return NOTHING_TO_DO;
  }
}

// The setup password gives administrator rights, the power-on password user rights.
std::optional<ACCESS> AccessOf(const CHAR16* password) {
  auto* passwords = Passwords();
  if (!passwords || !password || *password == 0) return std::nullopt;
  if (passwords->Verify(SETUP_PASSWORD_ADMIN, password)) return ACCESS_ADMIN;
  if (passwords->Verify(SETUP_PASSWORD_POWER_ON, password)) return ACCESS_USER;
  return std::nullopt;
}

GUARD_DECISION Verify(GUARD_CODE code, void* input, PASSWORD_GUARD_INFO* info, UINT64* message) {
  if (!info || !message) return GUARD_LOCK;
  if (info->PromptKind != GUARD_PROMPT_POWER_ON && info->PromptKind != GUARD_PROMPT_SETUP) {
    *message = GUARD_MESSAGE_OK;
    return GoOn();
  }
  const auto access = AccessOf(static_cast<const CHAR16*>(input));
  if (!access) {
    *message = GUARD_MESSAGE_WRONG;
    return ++WrongTries >= ALLOWED_TRIES ? GUARD_LOCK : GUARD_TRY_AGAIN;
  }
  WrongTries = 0;
  *message = GUARD_MESSAGE_OK;
  if (*access > Access) Access = *access;
  // At power-on the rights only matter later; decision 2 puts the POST screen back.
  if (code == GUARD_POWER_ON) {
    PowerOnPassed = true;
    return GUARD_GO_ON_ADMIN;
  }
  return *access == ACCESS_ADMIN ? GUARD_GO_ON_ADMIN : GUARD_GO_ON_USER;
}

constinit PASSWORD_GUARD_PROTOCOL Guard{.Check = Check, .Verify = Verify};

}  // namespace

EFI_STATUS InstallPasswordGuard() { return InstallProtocol(Guard); }
