#include "platform/services/defaults.h"

#include "boot/hooks.h"
#include "boot/load_options.h"
#include "browser/load_save.h"
#include "browser/upcalls.h"
#include "forms/setup_data.h"
#include "forms/upcalls.h"
#include "platform/services/identity.h"
#include "platform/services/platform_channels.h"
#include "platform/setup/boot_order.h"
#include "platform/setup/custom_pages.h"
#include "platform/setup/look.h"
#include "support/config_string.h"
#include "support/hardware.h"
#include "support/print.h"
#include "support/protocol.h"
#include "support/stored_setup.h"

namespace {

constexpr CMOS_REGISTER CMOS_DEFAULTS_FLAGS{CMOS_UPPER_BANK, 0xC0};
constexpr CMOS_REGISTER CMOS_DEFAULTS_CLEARED{CMOS_UPPER_BANK, 0xC5};
constexpr UINT8 DEFAULTS_FLAG_BITS = 0x70;

// Bytes of the stored "Setup" that Load Defaults keeps.
constexpr UINTN KEPT_SETUP_BYTES[] = {418, 419, 420, 428};

constexpr VARIABLE_ID FIRST_BOOT_LAN_VARIABLE{u"FirstBootLan", EFI_GLOBAL_VARIABLE};
constexpr UINT32 BIOS_FLAG_BOOT_ORDER_CHANGED = 0x4;
constexpr UINT32 RESET_PENDING = 1;
constexpr EFI_STATUS PAGE_INCONSISTENT = static_cast<EFI_STATUS>(1);

// Raises BrowserDataActive and puts its earlier value back at the brace.
class BrowserDataScope : Pinned {
 public:
  BrowserDataScope() : previous_(BrowserDataActive) { BrowserDataActive = true; }
  ~BrowserDataScope() { BrowserDataActive = previous_; }

 private:
  bool previous_;
};

std::optional<UINT32> FindCachedVariable(const CHAR16* name, const EFI_GUID& guid) {
  UINT32 index = 0;
  if (EFI_ERROR(FindVariableByName(name, guid, &index))) return std::nullopt;
  return index;
}

std::optional<UINT32> FindResetPendingVariable() {
  for (UINT32 index = 0; index < VariableCount(); ++index)
    if (const VARIABLE_RECORD* record = GetVariableRecord(index);
        record && record->VarStoreId == RESET_PENDING_VARSTORE_ID)
      return index;
  return std::nullopt;
}

void DeleteBootOptions() {
  DeleteVariable({u"BootOrder", EFI_GLOBAL_VARIABLE});
  if (auto flags = ReadVariableAs<UINT32>(BIOS_FLAG_VARIABLE);
      flags && (*flags & BIOS_FLAG_BOOT_ORDER_CHANGED)) {
    const UINT32 cleared = *flags & ~BIOS_FLAG_BOOT_ORDER_CHANGED;
    WriteVariable(BIOS_FLAG_VARIABLE, VARIABLE_NV_BS_RT, BytesOf(cleared));
  }
  for (const BOOT_OPTION& option : BootOptions) {
    CHAR16 name[9];
    BufferPrint(std::span(name), u"Boot%04X", option.OptionNumber);
    DeleteVariable({name, EFI_GLOBAL_VARIABLE});
  }
}

}  // namespace

EFI_STATUS KeepSetupBytesOnDefaults() {
  const std::optional<SETUP_VARIABLE> stored = ReadStoredSetup();
  if (!stored) return EFI_SUCCESS;
  auto current = PoolBuffer::Zeroed(sizeof(SETUP_VARIABLE));
  if (!current) return EFI_OUT_OF_RESOURCES;
  BrowserDataScope browserData;
  TRY(PullSetupBrowserStorage(current));
  const auto* storedBytes = reinterpret_cast<const UINT8*>(&*stored);
  for (UINTN offset : KEPT_SETUP_BYTES) current[offset] = storedBytes[offset];
  return PushBrowserStorage(SETUP_VARIABLE_ID, current);
}

EFI_STATUS ApplyProductDefaults() {
  const UINT64 features = GetFeatureBits();
  const UINT8 manufacturing = ReadManufacturingMode();
  UINTN size = 0;
  PoolBuffer setup = GetCachedVariableCopy(VARIABLE_INDEX_SETUP, size);
  if (setup && setup.size() >= sizeof(SETUP_VARIABLE)) {
    ApplyFeatureBitsToSetup(setup.data(), 1, features);
    ApplyNonManufacturingDefaults(setup.data());
    WriteVariableCache(VARIABLE_INDEX_SETUP, 0, setup.size(), setup.data());
  }
  if (auto secureBoot = FindCachedVariable(u"SecureBootSetup", SECURE_BOOT_SETUP_GUID)) {
    const UINT8 enabled = (features & FEATURE_SECURE_BOOT) && manufacturing != 0 ? 1 : 0;
    WriteVariableCache(*secureBoot, 0, 1, &enabled);
  }
  const UINT16 language = GetLocalisationRow().LanguageIndex;
  WriteVariableCache(VARIABLE_INDEX_LANGUAGE, 0, sizeof(language), &language);
  return EFI_SUCCESS;
}

EFI_STATUS InitCmosFlagsOnDefaults() {
  WriteCmos(CMOS_DEFAULTS_FLAGS, ReadCmos(CMOS_DEFAULTS_FLAGS) | DEFAULTS_FLAG_BITS);
  WriteCmos(CMOS_DEFAULTS_CLEARED, 0);
  return EFI_SUCCESS;
}

EFI_STATUS LoadPlatformDefaults() {
  SystemIdsValidated = 0;
  PlatformDefaultsLoaded = true;
  const EFI_STATUS status = CommitDefaultsToNvram();
  ResetRequired = true;
  SetSetupExitFlag(true);
  return status;
}

EFI_STATUS CommitDefaultsToNvram() {
  PAGE_RECORD* page = nullptr;
  if (!EFI_ERROR(GetPageInfo(GetSetupCurrentPage(), &page)) && page && CheckPageInconsistency(*page))
    return PAGE_INCONSISTENT;
  if (ResetRequired) {
    if (auto pending = FindResetPendingVariable()) {
      const UINT16 value = RESET_PENDING;
      WriteVariableCache(*pending, 0, sizeof(value), &value);
    }
  }
  const std::optional<UINT32> systemIds = FindCachedVariable(u"SystemIds", SYSTEM_IDS_GUID);
  for (UINT32 index = 0; index < VariableCache.size(); ++index) {
    if (systemIds && index == *systemIds) continue;
    if (index == VARIABLE_INDEX_BOOT_ORDER) {
      DeleteBootOptions();
    } else if (index == VARIABLE_INDEX_LEGACY_DEV_ORDER) {
      SaveLegacyDevOrder(VariableCache[index]);
    } else {
      // A copy, since the write reloads the entry that the data lies in.
      const PoolBuffer data = PoolBuffer::CopyOf(VariableCache[index].Data);
      WriteSetupVariable(index, data);
    }
  }
  const UINT8 firstBootLan = 1;
  WriteVariable(FIRST_BOOT_LAN_VARIABLE, VARIABLE_NV_BS_RT, BytesOf(firstBootLan));
  if (auto powerOnTime = ReadVariableAs<std::array<UINT8, 3>>(POWER_ON_TIME_VARIABLE)) {
    const std::array<UINT8, 3> zero{};
    WriteVariable(POWER_ON_TIME_VARIABLE, VARIABLE_NV_BS_RT, BytesOf(zero));
  }
  InvokeHook(HOOK_AFTER_SAVE_CHANGES, Handler<DoNothing<>>);
  NotifyProtocolListeners(SETUP_SAVED_SIGNAL);
  return EFI_SUCCESS;
}

void ReleaseVariableSnapshot() { FreeVariableSnapshot(); }
