// The processor and memory as the machine reports them: CPUID for the processor, the firmware's SMBIOS
// memory devices for the memory.
#include <cpuid.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "board/board.h"
#include "support/hardware.h"
#include "support/protocol.h"
#include "support/system.h"
#include "support/variable.h"
#include "uefi/oem/cpu_info.h"
#include "uefi/oem/memory_info.h"
#include "uefi/services.h"

namespace {

constexpr UINT8 SMBIOS_TYPE_MEMORY_DEVICE = 17;
constexpr UINT8 SMBIOS_TYPE_END = 127;
constexpr UINTN MAX_CACHES = 8;
constexpr UINT32 CPUID_BRAND_FIRST = 0x80000002;
constexpr UINT32 CPUID_DETERMINISTIC_CACHE = 4;
constexpr UINT32 CPUID_FREQUENCY = 0x16;
constexpr UINT16 SMBIOS_SIZE_EXTENDED = 0x7FFF;
constexpr UINT16 SMBIOS_SIZE_UNKNOWN = 0xFFFF;
constexpr UINT16 SMBIOS_SIZE_IN_KB = 0x8000;

struct [[gnu::packed]] SMBIOS_MEMORY_DEVICE {
  SMBIOS_STRUCTURE Header;
  UINT8 Reserved4[8];
  UINT16 Size;  // MB, or KB with bit 15; 0x7FFF: see ExtendedSize
  UINT8 Reserved14[4];
  UINT8 MemoryType;
  UINT8 Reserved19[2];
  UINT16 Speed;
  UINT8 Reserved23[5];
  UINT32 ExtendedSize;  // MB
};

constinit std::array<CHAR8, 49> BrandString{};
constinit std::array<CPU_CACHE_DESCRIPTOR, MAX_CACHES + 1> Caches{};
constinit CPU_INFO ProcessorInfo{};
constinit MEMORY_INFO_PROTOCOL MemoryInfo{};

void Cpuid(UINT32 leaf, UINT32 subleaf, std::array<UINT32, 4>& registers) {
  __cpuid_count(leaf, subleaf, registers[0], registers[1], registers[2], registers[3]);
}

UINT32 MaxLeaf(UINT32 base) {
  std::array<UINT32, 4> registers{};
  Cpuid(base, 0, registers);
  return registers[0];
}

void ReadBrandString() {
  if (MaxLeaf(0x80000000) < CPUID_BRAND_FIRST + 2) return;
  for (UINT32 part = 0; part < 3; ++part) {
    std::array<UINT32, 4> registers{};
    Cpuid(CPUID_BRAND_FIRST + part, 0, registers);
    std::memcpy(BrandString.data() + 16 * part, registers.data(), 16);
  }
  // The brand string is often padded in front.
  auto* first = std::find_if(BrandString.begin(), BrandString.end() - 1, [](CHAR8 c) { return c != ' '; });
  std::copy(first, BrandString.end(), BrandString.begin());
}

void ReadCaches() {
  if (MaxLeaf(0) < CPUID_DETERMINISTIC_CACHE) return;
  UINTN count = 0;
  for (UINT32 index = 0; count < MAX_CACHES; ++index) {
    std::array<UINT32, 4> registers{};
    Cpuid(CPUID_DETERMINISTIC_CACHE, index, registers);
    const UINT32 type = registers[0] & 0x1F;
    if (type == 0) break;
    if (type == 2) continue;  // the instruction cache is not counted in the summary's level-1 size
    const UINT32 ways = (registers[1] >> 22) + 1;
    const UINT32 partitions = ((registers[1] >> 12) & 0x3FF) + 1;
    const UINT32 lineSize = (registers[1] & 0xFFF) + 1;
    const UINT32 sets = registers[2] + 1;
    Caches[count++] = {.Valid = 1,
                       .Level = static_cast<UINT8>((registers[0] >> 5) & 0x7),
                       .SizeKb = static_cast<UINT16>(UINT64{ways} * partitions * lineSize * sets / 1024)};
  }
}

// MHz from CPUID where the processor tells it, else from the time-stamp counter over 10 ms.
UINT32 MeasureSpeed() {
  if (MaxLeaf(0) >= CPUID_FREQUENCY) {
    std::array<UINT32, 4> registers{};
    Cpuid(CPUID_FREQUENCY, 0, registers);
    if ((registers[0] & 0xFFFF) != 0) return registers[0] & 0xFFFF;
  }
  const UINT64 start = ReadTimeStampCounter();
  ProgramBootServices->Stall(10'000);
  return static_cast<UINT32>((ReadTimeStampCounter() - start) / 10'000);
}

EFI_STATUS GetInfo(CPU_INFO_PROTOCOL*, UINTN processor, CPU_INFO** info) {
  if (!info) return EFI_INVALID_PARAMETER;
  if (processor != 0) return EFI_NOT_FOUND;
  *info = &ProcessorInfo;
  return EFI_SUCCESS;
}

constinit CPU_INFO_PROTOCOL CpuInfo{.GetInfo = GetInfo};

void DescribeProcessor() {
  ReadBrandString();
  ReadCaches();
  std::array<UINT32, 4> registers{};
  Cpuid(1, 0, registers);
  const bool multiThreaded = (registers[3] & (1U << 28)) != 0;
  ProcessorInfo.BrandString = BrandString.data();
  ProcessorInfo.ThreadCount = multiThreaded ? std::max<UINT8>(static_cast<UINT8>(registers[1] >> 16), 1) : 1;
  ProcessorInfo.SpeedMhz = MeasureSpeed();
  ProcessorInfo.Caches = Caches.data();
}

// The SMBIOS structure table that the firmware published, within its stated length.
ByteView SmbiosTable() {
  if (const auto* entry =
          static_cast<const SMBIOS_TABLE_3_0_ENTRY_POINT*>(FindConfigurationTable(SMBIOS3_TABLE_GUID))) {
    return {reinterpret_cast<const UINT8*>(static_cast<UINTN>(entry->TableAddress)), entry->TableMaximumSize};
  }
  if (const auto* entry =
          static_cast<const SMBIOS_TABLE_ENTRY_POINT*>(FindConfigurationTable(SMBIOS_TABLE_GUID))) {
    return {reinterpret_cast<const UINT8*>(static_cast<UINTN>(entry->TableAddress)), entry->TableLength};
  }
  return {};
}

// The fields up to the speed are in every version; the extended size came later.
constexpr UINTN MEMORY_DEVICE_MIN_LENGTH = offsetof(SMBIOS_MEMORY_DEVICE, Speed) + sizeof(UINT16);

UINT16 DeviceSizeMb(const SMBIOS_MEMORY_DEVICE& device, UINTN length) {
  if (device.Size == SMBIOS_SIZE_UNKNOWN) return 0;
  if (device.Size == SMBIOS_SIZE_EXTENDED) {
    if (length < sizeof(SMBIOS_MEMORY_DEVICE)) return 0;
    return static_cast<UINT16>(std::min<UINT32>(device.ExtendedSize, 0xFFFF));
  }
  if ((device.Size & SMBIOS_SIZE_IN_KB) != 0) return static_cast<UINT16>((device.Size & 0x7FFF) / 1024);
  return device.Size;
}

// The populated memory devices, two to a channel, into "MEMORY DATA".
void DescribeMemory() {
  std::array<UINT8, MEMORY_DATA_CHANNEL_BYTES * 2> data{};
  UINTN dimms = 0;
  const ByteView table = SmbiosTable();
  for (UINTN offset = 0; dimms < 2 * MEMORY_DATA_DIMMS_PER_CHANNEL;) {
    const auto* header = table.As<SMBIOS_STRUCTURE>(offset);
    if (!header || header->Type == SMBIOS_TYPE_END || header->Length < sizeof(SMBIOS_STRUCTURE)) break;
    UINTN end = offset + header->Length;
    while (table.Holds(end, 2) && (table.data()[end] != 0 || table.data()[end + 1] != 0)) ++end;
    if (!table.Holds(end, 2)) break;

    // A short record is copied out whole, its missing fields zero.
    SMBIOS_MEMORY_DEVICE device{};
    const bool isDevice =
        header->Type == SMBIOS_TYPE_MEMORY_DEVICE && header->Length >= MEMORY_DEVICE_MIN_LENGTH;
    if (isDevice)
      table.Clip(offset, std::min<UINTN>(header->Length, sizeof(device))).CopyTo(MutableBytesOf(device));
    if (isDevice && DeviceSizeMb(device, header->Length) != 0) {
      const UINTN channel = dimms % 2;
      const UINTN slot = MemoryInfo.DimmCount[channel]++;
      MEMORY_DATA_DIMM record{};
      record.SizeMb = DeviceSizeMb(device, header->Length);
      record.Type = device.MemoryType;
      record.SpeedMhz = device.Speed;
      std::memcpy(
          data.data() + MEMORY_DATA_CHANNEL_BYTES * channel + MEMORY_DATA_DIMM_OFFSET + sizeof(record) * slot,
          &record, sizeof(record));
      ++dimms;
    }
    offset = end + 2;
  }
  MemoryInfo.ChannelCount = 2;
  WriteVariable({u"MEMORY DATA", MEMORY_DATA_GUID}, VARIABLE_BS, data);
}

}  // namespace

EFI_STATUS InstallSystemInformation() {
  DescribeProcessor();
  DescribeMemory();
  TRY(InstallProtocol(CpuInfo));
  return InstallProtocol(MemoryInfo);
}
