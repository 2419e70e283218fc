// The boot services that belong to no other area: CRC, memory fills, counters, configuration tables and
// the end of boot services.
#include <algorithm>
#include <array>
#include <cstdio>

#include "host/firmware.h"
#include "host/internal.h"

namespace host {
namespace {

// Holds the table of configuration entries, the watchdog setting and the flag that ends boot
// services, and supplies small helpers for device paths and messages. Most services here check the
// flag first through RequireBootServices, then their arguments, and change state last. A change to
// the configuration entries must be followed by PublishConfigurationTables, because the system
// table points into this vector and carries a checksum. FillBootServices joins these services with
// those of the pool, event, handle and image areas.
std::vector<EFI_CONFIGURATION_TABLE> configurationTables;
// Raised before it is handed out, so the first count is 1. ResetMiscellany leaves it alone, so
// counts keep growing across resets.
UINT64 monotonicCount = 0;
UINTN watchdogSeconds = 0;

// Built at compile time, lowest bit first. Index 128 shifts down to 1 in seven rounds and the
// eighth turns it into 0xEDB88320, so that is entry 128; entry 0 stays 0.
constexpr std::array<UINT32, 256> CRC_TABLE = [] {
  std::array<UINT32, 256> table{};
  for (UINT32 i = 0; i < 256; ++i) {
    UINT32 crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? crc >> 1 ^ 0xEDB88320 : crc >> 1;
    table[i] = crc;
  }
  return table;
}();

// The nine ASCII bytes "123456789" give 0xCBF43926. The result is stored only after the last byte
// is read, so crc may point into the data itself.
EFI_STATUS CalculateCrc32(const void* data, UINTN size, UINT32* crc) {
  if (!data || size == 0 || !crc) return EFI_INVALID_PARAMETER;
  UINT32 value = 0xFFFFFFFF;
  for (const auto* byte = static_cast<const UINT8*>(data); size != 0; --size, ++byte) {
    value = CRC_TABLE[(value ^ *byte) & 0xFF] ^ value >> 8;
  }
  *crc = ~value;
  return EFI_SUCCESS;
}

// The regions may overlap, as memmove allows. A size of 0 returns before the pointers are used, so
// they may then be null.
void CopyMem(void* destination, const void* source, UINTN size) {
  if (size != 0) std::memmove(destination, source, size);
}

void SetMem(void* buffer, UINTN size, UINT8 value) {
  if (size != 0) std::memset(buffer, value, size);
}

EFI_STATUS GetNextMonotonicCount(UINT64* count) {
  detail::RequireBootServices("GetNextMonotonicCount");
  if (!count) return EFI_INVALID_PARAMETER;
  *count = ++monotonicCount;
  return EFI_SUCCESS;
}

EFI_STATUS SetWatchdogTimer(UINTN seconds, UINT64 code, UINTN dataSize, const CHAR16* data) {
  detail::RequireBootServices("SetWatchdogTimer");
  if (code <= 0xFFFF) return EFI_INVALID_PARAMETER;  // those codes are the firmware's own
  if (dataSize != 0 && !data) return EFI_INVALID_PARAMETER;
  // Just the seconds are kept, for WatchdogSeconds; the code and data are checked and dropped.
  watchdogSeconds = seconds;
  return EFI_SUCCESS;
}

void PublishConfigurationTables() {
  EFI_SYSTEM_TABLE* system = SystemTable();
  // Adding an entry can move the vector's storage, so count and pointer are written anew on each
  // publication.
  system->NumberOfTableEntries = configurationTables.size();
  system->ConfigurationTable = configurationTables.empty() ? nullptr : configurationTables.data();
  // The checksum covers the header that contains it, so the field has to be 0 while the sum is
  // taken.
  system->Hdr.CRC32 = 0;
  CalculateCrc32(system, sizeof(*system), &system->Hdr.CRC32);
}

EFI_STATUS InstallConfigurationTable(const EFI_GUID* guid, void* table) {
  detail::RequireBootServices("InstallConfigurationTable");
  detail::RequireTplAtMost(TPL_NOTIFY, "InstallConfigurationTable");
  if (!guid) return EFI_INVALID_PARAMETER;
  auto entry = std::find_if(configurationTables.begin(), configurationTables.end(),
                            [guid](const auto& e) { return e.VendorGuid == *guid; });
  // A null table removes the entry of that GUID. Otherwise an existing entry gets the new pointer,
  // so a GUID appears at most once.
  if (!table) {
    if (entry == configurationTables.end()) return EFI_NOT_FOUND;
    configurationTables.erase(entry);
  } else if (entry != configurationTables.end()) {
    entry->VendorTable = table;
  } else {
    configurationTables.push_back({*guid, table});
  }
  // Published before the group is signaled, so that notify functions already find the change in
  // the system table.
  PublishConfigurationTables();
  detail::SignalGroup(*guid);
  return EFI_SUCCESS;
}

EFI_STATUS ExitBootServices(EFI_HANDLE image, UINTN mapKey) {
  detail::RequireBootServices("ExitBootServices");
  // A stale map key is refused before anything is signaled, so the caller can fetch the map again
  // and retry.
  if (!detail::IsHandle(image) || !detail::MemoryMapKeyIsCurrent(mapKey)) return EFI_INVALID_PARAMETER;
  // Signaled while the flag is still false: the notify functions run inside this call and may
  // still use boot services.
  detail::SignalExitBootServices();
  detail::BootServicesEnded = true;
  return EFI_SUCCESS;
}

}  // namespace

// A copy, which later installs and resets do not alter.
std::vector<EFI_CONFIGURATION_TABLE> ConfigurationTables() { return configurationTables; }
std::string Describe(const CHAR16* text) { return detail::Describe(detail::TextOf(text)); }
UINTN WatchdogSeconds() { return watchdogSeconds; }
bool BootServicesHaveEnded() { return detail::BootServicesEnded; }

namespace detail {

void ResetMiscellany(bool) {
  configurationTables.clear();
  // Needed after the clear, or the system table would still count the dropped entries.
  PublishConfigurationTables();
  watchdogSeconds = 0;
  detail::BootServicesEnded = false;
}

bool BootServicesEnded = false;

void RequireBootServices(const char* service) {
  if (BootServicesEnded) Violation(std::string(service) + " after ExitBootServices");
}

void FillBootServices(EFI_BOOT_SERVICES& services) {
  FillPoolServices(services);
  FillEventServices(services);
  FillHandleServices(services);
  FillImageServices(services);
  services.InstallConfigurationTable = InstallConfigurationTable;
  services.ExitBootServices = ExitBootServices;
  services.GetNextMonotonicCount = GetNextMonotonicCount;
  services.SetWatchdogTimer = SetWatchdogTimer;
  services.CalculateCrc32 = CalculateCrc32;
  services.CopyMem = CopyMem;
  services.SetMem = SetMem;
}

// The bytes before the end node, as a view into the caller's memory. Nodes of 12 and 6 bytes
// followed by an end node give 18 bytes; null gives an empty span.
std::span<const UINT8> PathNodes(const EFI_DEVICE_PATH* path) {
  if (!path) return {};
  const auto* start = reinterpret_cast<const UINT8*>(path);
  UINTN size = 0;
  for (;;) {
    const auto* node = reinterpret_cast<const EFI_DEVICE_PATH*>(start + size);
    // A length below the node header also stops the walk; a length of 0 would otherwise keep it at
    // the same node forever.
    if (node->IsEnd() || node->Length < sizeof(EFI_DEVICE_PATH)) break;
    size += node->Length;
  }
  return {start, size};
}

// An owned copy with the end node put back, the counterpart of PathNodes. No nodes give a path of
// the end node alone.
std::vector<UINT8> TerminatedPath(std::span<const UINT8> nodes) {
  std::vector<UINT8> path(nodes.begin(), nodes.end());
  const auto* end = reinterpret_cast<const UINT8*>(&END_OF_DEVICE_PATH);
  path.insert(path.end(), end, end + sizeof(END_OF_DEVICE_PATH));
  return path;
}

// 255 becomes "0xff", but 0 becomes plain "0", since the # flag adds no prefix to zero.
std::string Hex(UINT64 value) {
  char text[24];
  std::snprintf(text, sizeof(text), "%#llx", static_cast<unsigned long long>(value));
  return text;
}

std::string Describe(const void* pointer) { return Hex(reinterpret_cast<UINTN>(pointer)); }

std::string Describe(const EFI_GUID& guid) {
  char text[40];
  // The text takes 36 characters and a terminator, which fit the 40. The first two bytes of Data4
  // form the fourth group.
  std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1,
                guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

std::string Describe(std::u16string_view text) {
  std::string narrow;
  // Each UTF-16 unit from 0x80 up becomes one question mark, so a surrogate pair shows as two.
  for (char16_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return "\"" + narrow + "\"";
}

}  // namespace detail
}  // namespace host
