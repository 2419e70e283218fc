#include "host/flash.h"

#include <algorithm>
#include <cstring>

#include "host/firmware.h"

namespace host {
namespace {

constexpr UINT8 SMI_TAKE_IMAGE = 0xEF;
constexpr UINT8 SMI_ERASE = 0x22;
constexpr UINT8 SMI_WRITE = 0x23;
constexpr UINTN BIOS_REGION_SIZE = 0x500000;
constexpr UINTN BLOCK = 0x1000;
constexpr UINTN NVRAM_START = 0x320000;
constexpr UINTN NVRAM_END = 0x360000;
constexpr EFI_GUID UPDATE_BUFFER_GUID = "38993C5F-89F0-476E-B70E-CFC0757D4A83"_guid;

struct SMI_BLOCK {
  UINT64 BufferAddress;
  UINT32 Offset;
  UINT32 Size;
};

}  // namespace

FlashPart::FlashPart() : bytes_(Size, 0xFF) {
  OnSoftwareSmi(
      [this](const SoftwareSmi& smi) { Answer(smi.Code, (smi.Rcx << 32) | (smi.Rbx & 0xFFFFFFFF)); });
}

FlashPart::~FlashPart() { OnSoftwareSmi(nullptr); }

void FlashPart::Answer(UINT8 code, UINT64 parameters) {
  if (code == SMI_TAKE_IMAGE) {
    const auto variable = FindVariable(u"BvBiosUpdateBuffer", UPDATE_BUFFER_GUID);
    if (!variable || variable->Data.size() != sizeof(UINT64)) return;
    UINT64 address;
    std::memcpy(&address, variable->Data.data(), sizeof(address));
    const auto* source = reinterpret_cast<const UINT8*>(address);
    image_.assign(source, source + BIOS_REGION_SIZE);
    // The blocks are then written from the handler's own copy, which lives until the flash ends.
    address = reinterpret_cast<UINT64>(image_.data());
    PutVariable(u"BvBiosUpdateBuffer", UPDATE_BUFFER_GUID, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                {reinterpret_cast<const UINT8*>(&address), sizeof(address)});
    return;
  }
  if (code != SMI_ERASE && code != SMI_WRITE) return;
  SMI_BLOCK block;
  std::memcpy(&block, reinterpret_cast<const void*>(parameters), sizeof(block));
  const UINT64 offset = BiosRegion + block.Offset;
  if (block.Size != BLOCK || offset + BLOCK > Size) {
    ADD_FAILURE() << "flash SMI for a block outside the part: " << offset;
    return;
  }
  if (code == SMI_ERASE) {
    std::fill_n(bytes_.begin() + offset, BLOCK, 0xFF);
    erased_.push_back(offset);
    return;
  }
  if (offset >= NVRAM_START && offset < NVRAM_END && !std::exchange(nvramWritten_, true) &&
      OnNvramAreaWritten)
    OnNvramAreaWritten();
  const UINT8* source = block.BufferAddress ? reinterpret_cast<const UINT8*>(block.BufferAddress)
                                            : image_.data() + block.Offset;
  std::copy_n(source, BLOCK, bytes_.begin() + offset);
  written_.push_back(offset);
}

void EraseAllVariables() {
  for (const StoredVariable& variable : AllVariables())
    RuntimeServices()->SetVariable(variable.Name.c_str(), &variable.Guid, 0, 0, nullptr);
}

}  // namespace host
