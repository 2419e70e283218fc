/*
 * Powers on a fresh simulated host, fills it with variables, a disk and the board's parts, and
 * plays the user by hooking the host's idle wait. PowerOnBoard comes first, then StartFoyer; a
 * Script must be alive before the driver waits for keys. From then on each wait calls back into
 * the script, which reads the screen and types or advances the clock. A script that gets stuck
 * throws out of that callback, through the driver, to the test.
 */
#include "tests/robust/machine.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "board/board.h"
#include "boot/load_options.h"
#include "forms/setup_data.h"
#include "support/system.h"
#include "tests/boot/fixture.h"
#include "tools/setup_data/compile.h"

namespace robust {
namespace {

const std::vector<UINT8> LOADER = {'M', 'Z', 'l', 'o', 'a', 'd', 'e', 'r'};
constexpr UINT8 DISK_DEVICE = 3;
// The focused item: in other colours than the rows above and below it on a page, pointed at in a pop-up.
constexpr CHAR16 POINTER = u'\u25BA';

// The board's setup data, compiled once on a machine of its own, as the build does.
const std::vector<UINT8>& SetupDataSection() {
  static const std::vector<UINT8> section = [] {
    host::PowerOn();
    ProgramSystemTable = nullptr;
    InitializeSupportLibrary(host::FirmwareImage(), host::SystemTable());
    COMPILED_SETUP compiled;
    if (EFI_ERROR(PublishSetupForms()) || EFI_ERROR(CompileSetupData(compiled)))
      throw std::runtime_error("the board's setup data does not compile");
    std::vector<UINT8> bytes(sizeof(EFI_GUID));
    std::memcpy(bytes.data(), &SETUP_DATA_SECTION_GUID, sizeof(EFI_GUID));
    bytes.insert(bytes.end(), compiled.Blob.begin(), compiled.Blob.end());
    return bytes;
  }();
  return section;
}

struct BOARD_PART {
  const char* Name;
  EFI_STATUS (*Start)();
};

// What the board installs before it starts the driver, less what the host's firmware has already.
constexpr std::array<BOARD_PART, 9> BOARD_PARTS{{
    {"key-code input", InstallKeyCodeInput},
    {"hot-key requests", InstallHotKeyRequests},
    {"password guard", InstallPasswordGuard},
    {"setup passwords", InstallSetupPasswords},
    {"system information", InstallSystemInformation},
    {"extra glyphs", InstallExtraGlyphs},
    {"languages", OfferLanguages},
    {"setup forms", PublishSetupForms},
    {"boot options", CreateBootOptions},
}};

std::vector<UINT8> Stored(std::u16string_view name, const EFI_GUID& guid) {
  const auto variable = host::FindVariable(name, guid);
  return variable ? variable->Data : std::vector<UINT8>{};
}

}  // namespace

void PowerOnBoard(const KEPT* kept) {
  // Compiling powers on a machine of its own, so it has to be over before this one is set up;
  // StartFoyer later gets the cached bytes and leaves this machine alone.
  SetupDataSection();
  host::PowerOn();
  ProgramSystemTable = nullptr;
  InitializeSupportLibrary(host::FirmwareImage(), host::SystemTable());
  host::SetIdleLimit(30 * host::SECOND);
  const std::string language = "en-US";
  // end() + 1 takes in the terminating null: five characters are stored as six bytes.
  host::PutVariable(u"PlatformLang", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT,
                    std::vector<UINT8>(language.begin(), language.end() + 1));

  host::RegisterImage(LOADER, [](EFI_HANDLE, EFI_SYSTEM_TABLE*) -> EFI_STATUS { throw LoaderStarted{}; });
  host::Volume& disk = host::AddVolume(boot_test::PciNode(DISK_DEVICE));
  disk.AddFile(u"\\loader.efi", LOADER);
  std::vector<UINT8> path = boot_test::PciNode(DISK_DEVICE);
  // Type, subtype, then the node's length, low byte first. It counts the 4 header bytes and the
  // name, 12 characters with its null at 2 bytes each: 4 + 24 = 28. A file name of another length
  // needs another number here.
  const std::vector<UINT8> file = {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 4 + 24, 0};
  path.insert(path.end(), file.begin(), file.end());
  const std::vector<UINT8> name = boot_test::Bytes(u"\\loader.efi");
  path.insert(path.end(), name.begin(), name.end());
  host::PutVariable(u"Boot0001", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT,
                    boot_test::LoadOption(LOAD_OPTION_ACTIVE, u"Disk", host::TerminatedPath(path)));
  host::PutVariable(u"BootOrder", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, boot_test::Order({1}));

  if (kept) {
    // What was kept goes in after the defaults, so that a kept Boot0001 or BootOrder replaces the
    // one just written, and before the parts start, so that they start on the kept values.
    for (const host::StoredVariable& variable : kept->Variables)
      host::PutVariable(variable.Name, variable.Guid, variable.Attributes, variable.Data);
    for (UINTN index = 0; index < CMOS_BANK; ++index) {
      host::SetCmosByte(CMOS_LOWER, static_cast<UINT8>(index), kept->Cmos[index]);
      host::SetCmosByte(CMOS_UPPER, static_cast<UINT8>(index), kept->Cmos[CMOS_BANK + index]);
    }
  }
  for (const BOARD_PART& part : BOARD_PARTS) {
    // A part that fails marks the test as failed but does not stop the parts after it.
    if (EFI_ERROR(part.Start())) ADD_FAILURE() << "the board's " << part.Name << " failed";
  }
}

KEPT KeptOverReset() {
  KEPT kept;
  for (host::StoredVariable& variable : host::AllVariables())
    if (variable.Attributes & EFI_VARIABLE_NON_VOLATILE) kept.Variables.push_back(std::move(variable));
  for (UINTN index = 0; index < CMOS_BANK; ++index) {
    kept.Cmos[index] = host::CmosByte(CMOS_LOWER, static_cast<UINT8>(index));
    kept.Cmos[CMOS_BANK + index] = host::CmosByte(CMOS_UPPER, static_cast<UINT8>(index));
  }
  return kept;
}

EFI_STATUS StartFoyer() {
  // On firmware the board and the driver are images of their own; here they share the support library,
  // which the driver's entry sets up for its own image.
  ProgramSystemTable = nullptr;
  return host::StartDriver({.Sections = {{EFI_SECTION_FREEFORM_SUBTYPE_GUID, SetupDataSection()}}});
}

std::array<std::vector<UINT8>, WATCHED_COUNT> WatchedValues() {
  std::array<std::vector<UINT8>, WATCHED_COUNT> values;
  for (UINTN i = 0; i < WATCHED_COUNT; ++i) values[i] = Stored(WATCHED[i].Name, WATCHED[i].Guid);
  return values;
}

bool Press(UINT16 scanCode, CHAR16 character) {
  host::TypeKey(scanCode, character);
  return true;
}

bool PressEnter() { return Press(SCAN_NULL, CHAR_CARRIAGE_RETURN); }

// Each call that does not find the item focused presses Down once. As a step's Act, its false has
// the script call it again after the screen settles, until the item is reached or the script gives
// up.
bool FocusOn(std::u16string_view item) {
  const host::ScreenSize size = host::TextScreenSize();
  for (UINTN row = 1; row + 1 < size.Height; ++row) {
    const std::u16string line = host::ScreenLine(row);
    const UINTN at = line.find(item);
    if (at == std::u16string::npos) continue;
    const UINT8 colour = host::ScreenAttribute(at, row);
    // Differing from one neighbour is not enough: a plain item at the edge of a coloured area does
    // that too.
    const bool highlighted =
        colour != host::ScreenAttribute(at, row - 1) && colour != host::ScreenAttribute(at, row + 1);
    if (highlighted || line.find(POINTER, at) != std::u16string::npos) return true;
  }
  Press(SCAN_DOWN);
  return false;
}

struct Script::State {
  // 150 waiting looks at 100 ms each make 15 seconds. A step that answers false does not reset
  // Waited, so all its tries share this budget.
  static constexpr UINTN MOST_LOOKS = 150;
  static constexpr UINTN SETTLE_LOOKS = 3;

  std::vector<Step> Steps;
  UINTN Next = 0;
  UINTN Waited = 0;
  UINTN Settled = 0;
  bool Ended = false;

  [[noreturn]] void Stuck(const char* what) const {
    throw ScriptStuck("step " + std::to_string(Next) + " " + what + " on\n" + host::ScreenText());
  }

  // One look of the driver for a key; true when the script has ended.
  bool Look() {
    if (Ended) return true;
    if (Next == Steps.size()) {
      if (++Waited > MOST_LOOKS) Stuck("done, and the driver still waits for keys");
      return false;
    }
    // Pending keys hold up the count of settled looks; a missing text does not. With no keys
    // pending, a step acts on the third look at the earliest, or on the first one after that which
    // shows its text.
    const Step& step = Steps[Next];
    // The user waits for the screen to settle before the next key.
    if (host::PendingKeys() != 0 || ++Settled < SETTLE_LOOKS ||
        (!step.Until.empty() && !host::ScreenShows(step.Until))) {
      if (++Waited > MOST_LOOKS) Stuck("waited in vain");
      host::AdvanceTime(100 * host::MILLISECOND);
      return false;
    }
    Settled = 0;
    if (step.Act()) {
      Waited = 0;
      ++Next;
    }
    return false;
  }
};

Script::Script(std::vector<Step> steps) : state_(std::make_shared<State>()) {
  state_->Steps = std::move(steps);
  // The callback shares ownership of the state, so a call after the Script is gone still finds it,
  // sees Ended and answers true without running a step.
  host::WhenIdleUntil([state = state_] { return state->Look(); });
}

Script::~Script() { state_->Ended = true; }

}  // namespace robust
