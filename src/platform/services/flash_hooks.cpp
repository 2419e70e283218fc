#include "platform/services/flash_hooks.h"

#include <algorithm>
#include <cstring>

#include "platform/services/identity.h"
#include "platform/services/platform_channels.h"
#include "platform/services/preserved_variables.h"
#include "platform/services/update_signature.h"
#include "support/language.h"
#include "support/system.h"
#include "support/variable.h"

constinit UINT8 BootBlockSyncState = 0;

namespace {

constexpr UINT8 HOOK_VERSION_MAJOR = 2;
constexpr UINT8 HOOK_VERSION_MINOR = 0;
constexpr UINT16 FLASH_BLOCK_COUNT = FLASH_PART_SIZE / FLASH_BLOCK_SIZE;
constexpr FLASH_REGION FLASH_REGIONS[] = {
    {0, 0x300}, {0x320000, 0x20}, {0x340000, 0x20}, {0x360000, 0x10}, {0x7C6000, 0x3A},
};
constexpr UINT8 FLASH_PHASE_NVRAM = 0xAA;
constexpr UINT8 UPDATE_STATUS_SYNC_REQUEST = 13;
constexpr UINT32 BIOS_FLAG_FLASH_DONE = 0x80000000;

constexpr VARIABLE_ID UPDATE_BUFFER_VARIABLE{u"BvBiosUpdateBuffer",
                                             "38993C5F-89F0-476E-B70E-CFC0757D4A83"_guid};
constexpr UINTN PLATFORM_LANG_ROOM = 24;

constinit UINT64 UpdateMode = 0;
constinit UINT64 UpdateImageWindow = 0;
constinit bool UpdateAccepted = false;
constinit bool NvramSaved = false;
constinit bool BootBlockSynced = false;
constinit UINT8 ManufacturingModeCopy = 0xFF;
constinit UINT8 PlatformLangCopy[PLATFORM_LANG_ROOM] = {};
constinit UINTN PlatformLangSize = 0;
constinit FLASH_SMI_BLOCK SmiBlock{};

void RaiseFlashSmi(UINT8 code) {
  const auto address = reinterpret_cast<UINT64>(&SmiBlock);
  FlashSmiTrampoline(code, static_cast<UINT32>(address), static_cast<UINT32>(address >> 32));
}

void WriteSyncState() {
  WriteVariable(BOOT_BLOCK_SYNC_VARIABLE, VARIABLE_NV_BS_RT, BytesOf(BootBlockSyncState));
}

void SynchroniseBootBlock() {
  for (UINT64 offset = BOOT_BLOCK_START; offset < FLASH_PART_SIZE; offset += FLASH_BLOCK_SIZE) {
    SmiBlock = {0, static_cast<UINT32>(offset - BIOS_REGION_START), FLASH_BLOCK_SIZE};
    if (offset != FLASH_PART_SIZE - FLASH_BLOCK_SIZE) RaiseFlashSmi(SMI_FLASH_ERASE_BLOCK);
    RaiseFlashSmi(SMI_FLASH_WRITE_BLOCK);
  }
  BootBlockSynced = true;
}

void RunSavePhase() {
  SaveDmiVariables();
  SaveSystemIdVariables();
  SaveSetupVariables();
  CaptureSecureBootKeys();
  ManufacturingModeCopy = 0xFF;
  if (auto mode = ReadVariableAs<UINT8>(MANUFACTURING_MODE_VARIABLE)) {
    ManufacturingModeCopy = *mode;
    AppendToNvramBackup(MANUFACTURING_MODE_VARIABLE, BytesOf(ManufacturingModeCopy));
  }
  SaveBootOptions();
  RaiseSoftwareSmi(SMI_BOOT_OPTIONS_SAVED);
  // The language is kept only when it fits its room.
  PlatformLangSize = 0;
  if (PoolBuffer language = ReadVariable(PLATFORM_LANG_VARIABLE);
      language && language.size() <= PLATFORM_LANG_ROOM) {
    std::copy(language.begin(), language.end(), PlatformLangCopy);
    PlatformLangSize = language.size();
  }
  BackUpPreservedVariables();
  if (PlatformLangSize) AppendToNvramBackup(PLATFORM_LANG_VARIABLE, {PlatformLangCopy, PlatformLangSize});
  RaiseFlashSmi(SMI_FLASH_BEGIN);
  if (BootBlockSyncState == BOOT_BLOCK_NEEDS_SYNC) SynchroniseBootBlock();
  BootBlockSyncState = BOOT_BLOCK_FLASH_UNDER_WAY;
  WriteSyncState();
  AppendToNvramBackup(BOOT_BLOCK_SYNC_VARIABLE, BytesOf(BootBlockSyncState));
  UpdateNvramBackup(true);
  NvramSaved = true;
}

void RunRestorePhase() {
  WriteCleanNvramSnapshot();
  WriteSyncState();
  if (PlatformLangSize)
    WriteVariable(PLATFORM_LANG_VARIABLE, VARIABLE_NV_BS_RT, {PlatformLangCopy, PlatformLangSize});
  RestoreDmiVariables();
  RestoreSystemIdVariables();
  RestoreSetupVariables();
  RestoreSecureBootKeys();
  if (ManufacturingModeCopy != 0xFF)
    WriteVariable(MANUFACTURING_MODE_VARIABLE, VARIABLE_NV_BS_RT, BytesOf(ManufacturingModeCopy));
  RestoreBootOptions();
  RaiseSoftwareSmi(SMI_VARIABLES_RESTORED);
  UpdateNvramBackup(true);
  NvramSaved = false;
  WriteCmos(CMOS_FLASH_PHASE, 0);
}

bool IsSkipped(UINT64 offset, const FLASH_LAYOUT& layout) {
  if (offset < BIOS_REGION_START) return true;
  if (offset >= UNTOUCHED_RANGE_START && offset < UNTOUCHED_RANGE_END) return true;
  if (offset >= BOOT_BLOCK_START)
    return BootBlockSynced || offset >= UINT64{layout.BlockCount} * FLASH_BLOCK_SIZE - FLASH_BLOCK_SIZE;
  return false;
}

}  // namespace

void FlashSmiTrampoline(UINT8 code, UINT32 rbxLow, UINT32 rcxHigh) {
  RaiseSoftwareSmi(code, rbxLow, rcxHigh);
}

EFI_STATUS GetHookVersion(FLASH_UPDATE_HOOK_PROTOCOL*, UINT8* major, UINT8* minor) {
  *major = HOOK_VERSION_MAJOR;
  *minor = HOOK_VERSION_MINOR;
  return EFI_SUCCESS;
}

EFI_STATUS SetUpdateMode(FLASH_UPDATE_HOOK_PROTOCOL*, UINT64* mode) {
  UpdateMode = *mode;
  return EFI_SUCCESS;
}

EFI_STATUS GetFlashLayout(FLASH_UPDATE_HOOK_PROTOCOL*, FLASH_LAYOUT* layout) {
  *layout = {};
  std::copy(FIRMWARE_FAMILY_NAME.begin(), FIRMWARE_FAMILY_NAME.end(), layout->FamilyName);
  layout->BlockSize = FLASH_BLOCK_SIZE;
  layout->BlockCount = FLASH_BLOCK_COUNT;
  layout->RegionCount = std::size(FLASH_REGIONS);
  std::copy(std::begin(FLASH_REGIONS), std::end(FLASH_REGIONS), layout->Regions);
  return EFI_SUCCESS;
}

EFI_STATUS GetFlashBase(FLASH_UPDATE_HOOK_PROTOCOL*, UINT64, UINT64* base) {
  *base = FLASH_BASE;
  return EFI_SUCCESS;
}

EFI_STATUS BeginUpdate(FLASH_UPDATE_HOOK_PROTOCOL*, UINT8* image, UINT64 imageSize, UINT8* signature,
                       UINT64 signatureSize) {
  UpdateAccepted = false;
  // Nothing reaches the platform before the image is known to be whole and, where asked, signed.
  if (!image || imageSize < FLASH_PART_SIZE) return EFI_SECURITY_VIOLATION;
  PoolBuffer policy;
  if (!EFI_ERROR(ReadUpdateSignaturePolicy(policy)) && policy.size() == UPDATE_SIGNATURE_POLICY_SIZE &&
      (policy[UPDATE_POLICY_FLAGS] & UPDATE_POLICY_CHECK_FLASH_IMAGE) &&
      !VerifyUpdateSignature(image, imageSize, signature, signatureSize))
    return EFI_SECURITY_VIOLATION;

  const UINT8* biosRegion = image + BIOS_REGION_START;
  {
    PoolBuffer copy = PoolBuffer::CopyOf({biosRegion, BIOS_REGION_SIZE});
    if (!copy) return EFI_OUT_OF_RESOURCES;
    const auto address = reinterpret_cast<UINT64>(copy.data());
    WriteVariable(UPDATE_BUFFER_VARIABLE, VARIABLE_BS, BytesOf(address));
    RaiseSoftwareSmi(SMI_TAKE_UPDATE_IMAGE);
  }
  const std::optional<UINT64> window = ReadVariableAs<UINT64>(UPDATE_BUFFER_VARIABLE);
  DeleteVariable(UPDATE_BUFFER_VARIABLE);
  if (!window) return EFI_SECURITY_VIOLATION;
  UpdateImageWindow = *window;
  StartNvramBackup();
  NvramAreaCopy = PoolBuffer::CopyOf({image + NVRAM_AREA_START, NVRAM_AREA_SIZE});
  if (!NvramAreaCopy) return EFI_OUT_OF_RESOURCES;
  UpdateAccepted = true;
  return EFI_SUCCESS;
}

EFI_STATUS OnFlashBlock(FLASH_UPDATE_HOOK_PROTOCOL*, FLASH_LAYOUT* layout, FLASH_BLOCK* block) {
  if (!UpdateAccepted) return EFI_ACCESS_DENIED;
  if (!layout || !block || block->FlashOffset >= FLASH_PART_SIZE ||
      block->Size > FLASH_PART_SIZE - block->FlashOffset)
    return EFI_INVALID_PARAMETER;
  const UINT64 offset = block->FlashOffset;
  if (offset == BIOS_REGION_START) {
    RunSavePhase();
  } else if (NvramSaved && offset >= UNTOUCHED_RANGE_START) {
    RunRestorePhase();
  } else {
    if (offset == BOOT_BLOCK_START) {
      BootBlockSyncState = BootBlockSynced ? BOOT_BLOCK_IN_ORDER : BOOT_BLOCK_NEEDS_SYNC;
      WriteSyncState();
    }
    if (offset == NVRAM_AREA_START || offset == NVRAM_SECOND_AREA_START)
      WriteCmos(CMOS_FLASH_PHASE, FLASH_PHASE_NVRAM);
  }
  if (offset >= BIOS_REGION_START)
    SmiBlock = {UpdateImageWindow + offset - BIOS_REGION_START,
                static_cast<UINT32>(offset - BIOS_REGION_START), block->Size};
  if (!IsSkipped(offset, *layout)) {
    RaiseFlashSmi(SMI_FLASH_ERASE_BLOCK);
    RaiseFlashSmi(SMI_FLASH_WRITE_BLOCK);
  }
  if (offset == (UINT64{layout->BlockCount} - 2) * FLASH_BLOCK_SIZE) {
    RaiseFlashSmi(SMI_FLASH_END);
    BootBlockSyncState = BOOT_BLOCK_IN_ORDER;
    WriteSyncState();
    const UINT32 flag = SavedBiosFlag() | BIOS_FLAG_FLASH_DONE;
    WriteVariable(BIOS_FLAG_VARIABLE, VARIABLE_NV_BS_RT, BytesOf(flag));
  }
  return EFI_SUCCESS;
}

EFI_STATUS EndUpdate(FLASH_UPDATE_HOOK_PROTOCOL*, UINT8 result) {
  WriteCmos(CMOS_UPDATE_REQUEST_VALID, 0);
  WriteCmos(CMOS_UPDATE_STATUS, result);
  if (result == 0 && ReadCmos(CMOS_FLASH_MARK) != FLASH_PHASE_NVRAM) WriteCmos(CMOS_FLASH_MARK, 0);
  if (ReadCmos(CMOS_UPDATE_STATUS) == UPDATE_STATUS_SYNC_REQUEST) WriteCmos(CMOS_UPDATE_REQUEST_VALID, 1);
  if (UpdateMode == UPDATE_MODE_CRISIS && result == 0)
    WriteVariable(CRISIS_MODE_VARIABLE, VARIABLE_NV_BS_RT, BytesOf(CRISIS_MODE_DONE));
  UpdateAccepted = false;
  return EFI_SUCCESS;
}

constinit FLASH_UPDATE_HOOK_PROTOCOL FlashUpdateHooks{
    GetHookVersion, SetUpdateMode, GetFlashLayout, GetFlashBase,
    OnFlashBlock,   BeginUpdate,   EndUpdate,      [](FLASH_UPDATE_HOOK_PROTOCOL*) { return EFI_SUCCESS; },
};
