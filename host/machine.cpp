// The machine as a whole: its system table, power-on and reset, and the reporting of broken rules.
#include <algorithm>
#include <utility>

#include "host/firmware.h"
#include "host/internal.h"

namespace host {
namespace {

// Builds the three service tables in static storage, so their addresses survive a reset while
// their contents are made anew. PowerOn and Reset both go through Start, which fills and seals the
// services, resets the areas in order and seals the system table last. Broken rules go to the
// innermost ViolationCapture or else fail the test.
constexpr UINT64 SYSTEM_TABLE_SIGNATURE = 0x5453595320494249;      // "IBI SYST"
constexpr UINT64 BOOT_SERVICES_SIGNATURE = 0x56524553544F4F42;     // "BOOTSERV"
constexpr UINT64 RUNTIME_SERVICES_SIGNATURE = 0x56524553544E5552;  // "RUNTSERV"
// Major version in the upper half, minor in the lower: 0x00020046 is 2.70.
constexpr UINT32 UEFI_REVISION = 2 << 16 | 70;

EFI_SYSTEM_TABLE systemTable;
EFI_BOOT_SERVICES bootServices;
EFI_RUNTIME_SERVICES runtimeServices;

struct Area {
  int Order;
  detail::ResetFunction Reset;
};

// A static inside the function exists from its first use, so registrations made during static
// initialization in other files find it ready.
std::vector<Area>& Areas() {
  static std::vector<Area> areas;
  return areas;
}

ViolationCapture* activeCapture = nullptr;

// Calls the boot service itself, so bootServices must be filled first.
UINT32 HeaderCrc(void* table, UINT32 size) {
  UINT32 crc = 0;
  bootServices.CalculateCrc32(table, size, &crc);
  return crc;
}

template <class Table>
void Seal(Table& table, UINT64 signature) {
  // The checksum field is zero while the checksum is computed, as the standard requires.
  table.Hdr = {signature, UEFI_REVISION, sizeof(Table), 0, 0};
  table.Hdr.CRC32 = HeaderCrc(&table, sizeof(Table));
}

void Start(bool powerOn) {
  systemTable = {};
  bootServices = {};
  runtimeServices = {};
  detail::FillBootServices(bootServices);
  detail::FillRuntimeServices(runtimeServices);
  Seal(bootServices, BOOT_SERVICES_SIGNATURE);
  Seal(runtimeServices, RUNTIME_SERVICES_SIGNATURE);
  systemTable.FirmwareVendor = u"Host";
  systemTable.FirmwareRevision = 0x10000;
  systemTable.BootServices = &bootServices;
  systemTable.RuntimeServices = &runtimeServices;
  detail::ResetAllAreas(powerOn);
  // Sealed after the areas have reset, so that the checksum covers what they put in the table.
  Seal(systemTable, SYSTEM_TABLE_SIGNATURE);
}

}  // namespace

void RecordViolation(std::string message) {
  if (activeCapture) {
    activeCapture->messages_.push_back(std::move(message));
  } else {
    ADD_FAILURE() << "firmware rule broken: " << message;
  }
}

// Captures nest: each remembers the one it displaces and restores it, so they must end in reverse
// order.
ViolationCapture::ViolationCapture() : outer_(std::exchange(activeCapture, this)) {}
ViolationCapture::~ViolationCapture() { activeCapture = outer_; }

bool ViolationCapture::Saw(std::string_view part) const {
  return std::any_of(messages_.begin(), messages_.end(),
                     [part](const std::string& message) { return message.find(part) != std::string::npos; });
}

void PowerOn() { Start(true); }
void Reset() { Start(false); }

EFI_SYSTEM_TABLE* SystemTable() { return &systemTable; }
EFI_BOOT_SERVICES* BootServices() { return &bootServices; }
EFI_RUNTIME_SERVICES* RuntimeServices() { return &runtimeServices; }

namespace detail {

void Violation(std::string message) { RecordViolation(std::move(message)); }

ResetRegistration::ResetRegistration(int order, ResetFunction function) {
  auto& areas = Areas();
  areas.push_back({order, function});
  // Stable, so areas of equal order keep the order in which they registered.
  std::stable_sort(areas.begin(), areas.end(),
                   [](const Area& a, const Area& b) { return a.Order < b.Order; });
}

// Named here rather than registered, so that every area is linked into every test program.
constexpr ResetFunction FIRMWARE_AREAS[] = {
    ResetPool,    ResetEvents,  ResetHandles,         ResetMiscellany,  ResetVariables,
    ResetRuntime, ResetImages,  ResetDatabase,        ResetFonts,       ResetGraphics,
    ResetConsole, ResetVolumes, ResetFirmwareVolumes, ResetDriverImage, ResetPlatformServices,
    ResetBoard,
};

void ResetAllAreas(bool powerOn) {
  for (ResetFunction reset : FIRMWARE_AREAS) reset(powerOn);
  for (const Area& area : Areas()) area.Reset(powerOn);
}

}  // namespace detail
}  // namespace host
