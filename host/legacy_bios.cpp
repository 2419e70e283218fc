// A compatibility support module's Legacy BIOS: a BBS table, and LegacyBoot, which records what it was
// asked to boot.
#include "host/internal.h"
#include "host/stand_ins.h"

namespace host {
namespace {

// Where the descriptions lie, in the first megabyte: segment DESCRIPTION_SEGMENT, 64 bytes apart.
constexpr UINT16 DESCRIPTION_SEGMENT = 0x9F00;
constexpr UINT16 DESCRIPTION_STRIDE = 64;

// GetBbsInfo hands out this storage itself, so a caller's changes to an entry show here, and
// installing again may invalidate its pointer.
std::vector<BBS_TABLE> table;
std::vector<LegacyBootCall> boots;
EFI_STATUS bootResult = EFI_DEVICE_ERROR;
bool installed = false;

// Copies the priorities as they stand at the call, which captures what the caller wrote into the
// table beforehand. A null node is recorded as device type 0.
EFI_STATUS LegacyBoot(EFI_LEGACY_BIOS_PROTOCOL*, const BBS_BBS_DEVICE_PATH* node, UINT32, void*) {
  LegacyBootCall call{node ? node->DeviceType : UINT16{0}, {}};
  for (const BBS_TABLE& entry : table) call.Priorities.push_back(entry.BootPriority);
  boots.push_back(std::move(call));
  return bootResult;
}

EFI_STATUS GetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL*, UINT16* hddCount, HDD_INFO** hddInfo, UINT16* bbsCount,
                      BBS_TABLE** bbsTable) {
  if (hddCount) *hddCount = 0;
  if (hddInfo) *hddInfo = nullptr;
  *bbsCount = static_cast<UINT16>(table.size());
  *bbsTable = table.data();
  return EFI_SUCCESS;
}

EFI_LEGACY_BIOS_PROTOCOL protocol{.LegacyBoot = LegacyBoot, .GetBbsInfo = GetBbsInfo};

void ResetLegacyBios(bool) {
  table.clear();
  boots.clear();
  bootResult = EFI_DEVICE_ERROR;
  installed = false;
}
// Registered areas reset after the firmware's own, so the handle database is already empty when
// the installed flag is cleared.
const detail::ResetRegistration registration(81, ResetLegacyBios);

}  // namespace

void InstallLegacyBios(const std::vector<LegacyDevice>& devices) {
  table.assign(devices.size(), BBS_TABLE{});
  for (UINTN i = 0; i < devices.size(); ++i) {
    BBS_TABLE& entry = table[i];
    entry.BootPriority = devices[i].BootPriority;
    entry.DeviceType = devices[i].DeviceType;
    const auto handle = reinterpret_cast<UINTN>(devices[i].Handle);
    // Splits the handle over two fields: 0x123456789 gives 0x23456789 here and 0x1 in IBV2.
    // Widening to 64 bits keeps the shift by 32 valid where UINTN has 32.
    entry.IBV1 = static_cast<UINT32>(handle);
    entry.IBV2 = static_cast<UINT32>(UINT64{handle} >> 32);
    if (devices[i].Description.empty()) continue;
    entry.DescStringSegment = DESCRIPTION_SEGMENT;
    // Entry 2 gets offset 0x80, thus linear address 0x9F080.
    entry.DescStringOffset = static_cast<UINT16>(i * DESCRIPTION_STRIDE);
    // At most 63 characters, so that the terminator still fits the slot.
    std::string text = devices[i].Description.substr(0, DESCRIPTION_STRIDE - 1);
    text.push_back('\0');
    SetPhysicalMemory(entry.DescriptionAddress(), {reinterpret_cast<const UINT8*>(text.data()), text.size()});
  }
  // A repeated call replaces the table but keeps the one installed protocol.
  if (!installed) Install(EFI_LEGACY_BIOS_PROTOCOL::Guid, &protocol);
  installed = true;
}

std::span<const BBS_TABLE> BbsTable() { return table; }
const std::vector<LegacyBootCall>& LegacyBoots() { return boots; }
void SetLegacyBootResult(EFI_STATUS status) { bootResult = status; }

}  // namespace host
