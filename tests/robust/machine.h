// The whole machine on the host: the board's parts, the driver started from its firmware volume with the
// board's compiled setup data, and a disk with a loader on it. Tests script the user at the keyboard with
// steps that run whenever the driver looks for a key and finds none.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/firmware.h"
#include "uefi/oem/setup_variable.h"

namespace robust {

inline constexpr UINTN CMOS_BANK = 128;
inline constexpr UINT16 CMOS_LOWER = 0x70;  // banks are named by their index ports
inline constexpr UINT16 CMOS_UPPER = 0x72;

// Thrown out of the loader when the driver starts it: the road ends there.
struct LoaderStarted {};

// The variables that the road must leave whole: the boot order, the settings, and the setup password
// record, which also holds Quiet Boot.
struct WATCHED_VARIABLE {
  const char16_t* Name;
  EFI_GUID Guid;
};
inline constexpr WATCHED_VARIABLE WATCHED[] = {
    {u"BootOrder", EFI_GLOBAL_VARIABLE},
    {u"Setup", SETUP_GUID},
    {u"SetupPassword", "6C3E0D55-7A19-4F2B-8E4D-1B9A2C7F5E08"_guid},  // the board's setup passwords
};
inline constexpr UINTN WATCHED_COUNT = std::size(WATCHED);

// Their values now, empty for one that is not stored.
std::array<std::vector<UINT8>, WATCHED_COUNT> WatchedValues();

// What a reset keeps: the non-volatile variables and the two CMOS banks.
struct KEPT {
  std::vector<host::StoredVariable> Variables;
  std::array<UINT8, 2 * CMOS_BANK> Cmos{};
};
KEPT KeptOverReset();

// Powers on a machine with a disk that holds the loader of Boot0001, and starts the board's parts; the
// driver is not started yet. With what a reset kept, it is the machine after that reset.
//
// A reset is a power-on in a new process: the driver's globals live as long as the process does, and
// after a real reset the driver starts afresh.
void PowerOnBoard(const KEPT* kept = nullptr);

// Starts the driver as the firmware's dispatcher would.
EFI_STATUS StartFoyer();

// What a step sees and does. Press answers true, so that a step that presses a key is over.
bool Press(UINT16 scanCode, CHAR16 character = 0);
bool PressEnter();
// Moves the highlight down to the item of this text; true once it is there.
bool FocusOn(std::u16string_view item);

// A step waits at most 15 seconds of the clock, and once the script is done the driver may look for keys
// only so often; then the script throws this to the test.
struct ScriptStuck : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A script of steps: each waits until its text is on the screen, then acts, and the next one takes over.
// It acts while it lives.
class Script {
 public:
  struct Step {
    std::u16string Until;       // shown on the screen; empty: at once
    std::function<bool()> Act;  // false: the step is not over, and acts again once the screen settles
  };
  explicit Script(std::vector<Step> steps);
  ~Script();
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace robust
