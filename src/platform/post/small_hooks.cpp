#include "platform/post/small_hooks.h"

#include "boot/boot_manager.h"
#include "boot/load_options.h"
#include "platform/post/outside_calls.h"
#include "platform/services/platform_channels.h"
#include "support/device_path.h"
#include "support/event.h"
#include "support/print.h"
#include "support/protocol.h"
#include "support/stored_setup.h"
#include "uefi/oem/option_rom_policy.h"

constinit UINT8 OptionRomDisplayFlag = 0;
constinit UINT8 LegacyOptionsDisabled = 0;

namespace {

constexpr UINT32 BIOS_FLAG_LEGACY_BOOT = 0x4;

constexpr UINT8 RECOVERY_REQUESTED = 8;
constexpr UINT8 RESET_THROUGH_EC = 0x55;
constexpr UINT8 EC_COMMAND_RESET = 0x28;
constexpr UINT8 EC_DATA_RESET = 0xDD;
constexpr UINT8 EC_BURST_DISABLE = 0x83;
constexpr UINT16 EC_STATUS_PORT = 0x6E;
constexpr UINT8 EC_INPUT_BUFFER_FULL = 0x02;
constexpr UINT32 EC_WAIT_READS = 0x800000;
constexpr UINT16 RESET_CONTROL_PORT = 0xCF9;
constexpr UINT8 FULL_RESET = 0x0E;
constexpr UINT8 POST_CODE_RESETTING = 6;

constexpr UINT8 PCI_CLASS_DISPLAY = 0x03;
constexpr UINT8 PCI_SUBCLASS_VGA = 0x00;
constexpr UINT8 PCI_CLASS_OLD = 0x00;
constexpr UINT8 PCI_SUBCLASS_OLD_VGA = 0x01;
constexpr UINT32 PCI_CLASS_CODE_OFFSET = 0x0B;  // base class; the subclass is the byte before it

constinit PROTOCOL_WATCH OptionRomPolicyWatch;

// False too when the device cannot be read.
bool IsVgaDevice(EFI_PCI_IO_PROTOCOL* pci) {
  UINT8 header[16] = {};
  if (EFI_ERROR(pci->Pci.Read(pci, EfiPciIoWidthUint8, 0, sizeof(header), header))) return false;
  const UINT8 baseClass = header[PCI_CLASS_CODE_OFFSET];
  const UINT8 subclass = header[PCI_CLASS_CODE_OFFSET - 1];
  return (baseClass == PCI_CLASS_DISPLAY && subclass == PCI_SUBCLASS_VGA) ||
         (baseClass == PCI_CLASS_OLD && subclass == PCI_SUBCLASS_OLD_VGA);
}

}  // namespace

EFI_BOOT_MODE GetBootMode() {
  const auto* handoff = static_cast<const EFI_HOB_HANDOFF_INFO_TABLE*>(FindConfigurationTable(HOB_LIST_GUID));
  if (!handoff || handoff->Header.HobType != EFI_HOB_TYPE_HANDOFF) return BOOT_WITH_FULL_CONFIGURATION;
  return handoff->BootMode;
}

void RequestRecoveryReset() {
  if (GetBootMode() == BOOT_IN_RECOVERY_MODE) return;
  WriteCmos(CMOS_RECOVERY_REQUEST, RECOVERY_REQUESTED);
  if (ReadCmos(CMOS_RESET_METHOD) != RESET_THROUGH_EC) {
    ResetCold();
    return;
  }
  WriteCmos(CMOS_RESET_METHOD, 0);
  EcEnableBurst();
  EcSendCommand(EC_COMMAND_RESET);
  EcSendData(EC_DATA_RESET);
  for (UINT32 read = 0; read < EC_WAIT_READS && (ReadPort8(EC_STATUS_PORT) & EC_INPUT_BUFFER_FULL) != 0;
       ++read) {
  }
  WritePort8(EC_STATUS_PORT, EC_BURST_DISABLE);
  WritePort8(RESET_CONTROL_PORT, FULL_RESET);
  for (;;) WritePostCode(POST_CODE_RESETTING);
}

EFI_STATUS ClearStartupKeyCmos() {
  WriteCmos(CMOS_RECOVERY_KEY_MARKER, 0);
  return EFI_SUCCESS;
}

EFI_STATUS RegisterOptionRomDisplayPolicy() {
  const auto setup = ReadStoredSetup();
  if (!setup || setup->OptionRomDisplayPolicyOff != 0) return EFI_SUCCESS;
  return WatchProtocolInstalls(OptionRomPolicyWatch, OPTION_ROM_POLICY_PROTOCOL::Guid, OnOptionRomPolicy);
}

void OnOptionRomPolicy(EFI_EVENT, void*) {
  while (EFI_HANDLE handle = NextNotifiedHandle(OptionRomPolicyWatch.Registration)) {
    auto* policy = ProtocolOn<OPTION_ROM_POLICY_PROTOCOL>(handle);
    if (!policy) {
      OptionRomDisplayFlag = 0;
      continue;
    }
    if (GetBootMode() != BOOT_IN_RECOVERY_MODE) {
      OptionRomDisplayFlag = 1;
      continue;
    }
    // A recovery boot runs only the option ROMs that bring up the display.
    if (!policy->PciIo) continue;
    if (!IsVgaDevice(policy->PciIo)) policy->Allow = 0;
  }
}

EFI_STATUS DisableLegacyBootOptions() {
  if (PostExtrasSkipped != 0) return EFI_SUCCESS;
  const auto setup = ReadStoredSetup();
  if (!setup || setup->LegacySupport == 1) return EFI_SUCCESS;

  const PoolBuffer orderBytes = ReadVariable(BOOT_ORDER_VARIABLE);
  for (const UINT16 number : ArrayFromBytes<UINT16>(orderBytes)) {
    const FixedString<9> name(u"Boot%04X", number);  // outlives the id, which only points at it
    const VARIABLE_ID id{name.c_str(), EFI_GLOBAL_VARIABLE};
    PoolBuffer option = ReadVariable(id);
    const auto view = ParseLoadOption(option);
    if (!view || view->Attributes == 0) continue;
    const EFI_DEVICE_PATH* first = FirstNode(view->FilePath);
    if (!first || !first->Is(BBS_DEVICE_PATH, BBS_BBS_DP)) continue;
    const UINT32 off = 0;
    StoreAt(MutableBytes(option.data(), option.size()), 0, off);
    WriteVariable(id, VARIABLE_NV_BS_RT, option);
  }
  LegacyOptionsDisabled = 1;
  return EFI_SUCCESS;
}

EFI_STATUS ClearLegacyBootFlag() {
  if (LegacyOptionsDisabled == 0) return EFI_SUCCESS;
  const auto setup = ReadStoredSetup();
  if (!setup || setup->LegacySupport == 0) return EFI_SUCCESS;
  auto flags = ReadVariableAs<UINT32>(BIOS_FLAG_VARIABLE);
  if (!flags || (*flags & BIOS_FLAG_LEGACY_BOOT) == 0) return EFI_SUCCESS;
  *flags &= ~BIOS_FLAG_LEGACY_BOOT;
  return WriteVariable(BIOS_FLAG_VARIABLE, VARIABLE_NV_BS_RT, BytesOf(*flags));
}
