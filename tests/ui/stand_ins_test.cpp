// The platform's setup look, as far as the screen objects call it, for the tests of this folder: frames
// filled with their controls and text areas, no page keys, and the seven hot keys on keys that no test
// types. Every definition is weak: the platform's own takes its place wherever it is linked.
#include <optional>

#include "boot/upcalls.h"
#include "browser/upcalls.h"
#include "screen/draw.h"
#include "support/hii_string.h"
#include "support/print.h"
#include "ui/controls/edit.h"
#include "ui/controls/one_of.h"
#include "ui/controls/text_controls.h"
#include "ui/upcalls.h"

namespace {

constexpr HOT_KEY_ENTRY UnusedHotKey(UINT16 scanCode) { return {scanCode, 0, 0, nullptr, 0}; }

bool TakesRows(UI_CONTROL* control) {
  const UINT8 condition = control->Condition();
  return condition == COND_NORMAL || condition == COND_GRAYED;
}

}  // namespace

[[gnu::weak]] extern const HOT_KEY_ENTRY SetupHotKeys[SETUP_HOT_KEY_COUNT] = {
    UnusedHotKey(0x60), UnusedHotKey(0x61), UnusedHotKey(0x62), UnusedHotKey(0x63),
    UnusedHotKey(0x64), UnusedHotKey(0x65), UnusedHotKey(0x66),
};

[[gnu::weak]] EFI_STATUS FillCustomFrame(PAGE_FRAME* frame, UINT64 frameType, const PAGE_RECORD* page) {
  if (frameType == FRAME_MAIN) return FillFrameControls(frame, page);
  return CreateFrameTextArea(frame, static_cast<FRAME_TYPE>(frameType));
}

[[gnu::weak]] EFI_STATUS AddBuiltInLabelEntry(PAGE_FRAME* frame, UINT64, const void* pseudoOpcode,
                                              UINT32* count, UINT8* focusGiven) {
  CONTROL_RECORD record{};
  record.HiiHandle = OWN_HII_PACKAGE;
  record.Flags = CONTROL_FLAG_VALID;
  record.ControlType = CONTROL_TYPE_LABEL;
  record.Opcode = static_cast<const EFI_IFR_OP_HEADER*>(pseudoOpcode);
  TRY(frame->AddControl(&record));
  if (!*focusGiven && SelectFrameControl(frame, frame->Count() - 1)) *focusGiven = 1;
  *count += 1;
  return EFI_SUCCESS;
}

[[gnu::weak]] void LayoutCustomPage(PAGE_FRAME*) {}

[[gnu::weak]] EFI_STATUS HandleCustomPageKey(PAGE_FRAME*, UINT32) { return EFI_UNSUPPORTED; }

[[gnu::weak]] void FindFittingItem(PAGE_FRAME* frame, UINT32* result) {
  const bool down = result == &frame->LastVisible;
  UINT32 rows = 0;
  if (down) {
    for (UINT32 index = frame->FirstVisible; index < frame->Count(); ++index) {
      UI_CONTROL* control = frame->Controls[index];
      if (!TakesRows(control)) {
        *result = index;
        continue;
      }
      if (rows + control->Height >= frame->Layout.Height) break;
      *result = index;
      rows += control->Height;
    }
  } else {
    for (UINT32 index = frame->LastVisible + 1; index-- > 0;) {
      UI_CONTROL* control = frame->Controls[index];
      if (!TakesRows(control)) {
        *result = index;
        continue;
      }
      if (rows + control->Height >= frame->Layout.Height) break;
      *result = index;
      rows += control->Height;
    }
  }
}

[[gnu::weak]] void DrawFrameScrollMarks(PAGE_FRAME*, BOOLEAN) {}

[[gnu::weak]] void DrawCenteredPopupLine(UI_CONTROL* control, const CHAR16* text, UINT16 row) {
  PoolString cut = DuplicateString(text);
  cut.Truncate(GetFittingLength(cut, control->Width));
  const PoolString line = Format(u" %s ", cut.c_str());
  DrawAlignedString(0, ScreenColumns, row, TEXT_ALIGN_CENTER, line, 0);
}

[[gnu::weak]] void StepLegacyDeviceValue(UI_CONTROL*, BOOLEAN, UINT16* value) { *value = 0; }

// The platform's editors are the core's edit field and one-of here.
[[gnu::weak]] constinit CONTROL_METHODS PasswordEntryControlClass =
    ControlClassMethods({.Create = CreateEditControl,
                         .Destroy = DestroyEditControl,
                         .Initialize = InitializeEditControl,
                         .Draw = ReturnZero,
                         .HandleInput = HandleEditControlInput});
[[gnu::weak]] constinit CONTROL_METHODS StringEntryControlClass =
    ControlClassMethods({.Create = CreateEditControl,
                         .Destroy = DestroyEditControl,
                         .Initialize = InitializeEditControl,
                         .Draw = ReturnZero,
                         .HandleInput = HandleEditControlInput});
[[gnu::weak]] constinit CONTROL_METHODS BootOrderListControlClass =
    ControlClassMethods({.Create = CreateOneOfControl,
                         .Destroy = DestroyOneOfControl,
                         .Initialize = InitializeOneOfControl,
                         .Draw = ReturnZero,
                         .HandleInput = ReturnUnsupported});

// What other folders have not defined yet, so that this folder's tests link on their own.
[[gnu::weak]] void SnapshotSetupPageValues(UINT32) {}
[[gnu::weak]] void PlaceSetupCursor() {}
[[gnu::weak]] void ReleaseSetupLayout() {}
[[gnu::weak]] void SelectSetupLayout() {}
[[gnu::weak]] std::optional<UINT32> FindSetupPage(UINT16, UINT16, UINT16) { return std::nullopt; }
[[gnu::weak]] void FreeRefreshEvents() {}
[[gnu::weak]] VARIABLE_BUFFER* GetStandardDefaults() { return nullptr; }
[[gnu::weak]] void MakeSetupPageMain(const EFI_GUID&, UINT16, EFI_HII_HANDLE) {}
[[gnu::weak]] void MakeSetupPageTopLevel(const EFI_GUID&, UINT16, EFI_HII_HANDLE) {}
[[gnu::weak]] void SetSetupScreenStrings(EFI_STRING_ID, EFI_STRING_ID) {}
[[gnu::weak]] EFI_STATUS SetNearestGraphicsMode(UINT64*, UINT64*) { return EFI_UNSUPPORTED; }
[[gnu::weak]] EFI_STATUS StoreSetupVariable(UINT32, ByteView) { return EFI_UNSUPPORTED; }
[[gnu::weak]] void ApplySetupLook() {}
[[gnu::weak]] void RaisePromptStateSmi(UINT8) {}
[[gnu::weak]] void RunRequestedDiagnostics() {}
[[gnu::weak]] void SetVersionString() {}
