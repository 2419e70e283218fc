// What the boot manager asks of the platform, for a build whose platform layer does not answer it yet.
// Each definition is weak: the platform's own, where it is linked, takes its place.
#include "boot/upcalls.h"
#include "support/stored_setup.h"

// The POST delay of "Setup", in tenths of a second.
[[gnu::weak]] UINT16 GetPostDelay() {
  const auto setup = ReadStoredSetup();
  return setup ? static_cast<UINT16>(setup->PostDelaySeconds * 10) : 0;
}

[[gnu::weak]] void SetVersionString() {}
[[gnu::weak]] void ApplySetupLook() {}
[[gnu::weak]] void RunRequestedDiagnostics() {}
[[gnu::weak]] void RaisePromptStateSmi(UINT8) {}
