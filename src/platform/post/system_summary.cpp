#include "platform/post/system_summary.h"

#include "boot/boot_manager.h"
#include "config/firmware_revision.h"
#include "generated/foyer_strings.h"
#include "platform/post/message_mode.h"
#include "platform/services/system_info.h"
#include "screen/draw.h"
#include "screen/post_area.h"
#include "screen/text_screen.h"
#include "support/hardware.h"
#include "support/hii_string.h"
#include "support/print.h"
#include "support/protocol.h"
#include "support/stored_setup.h"
#include "uefi/console.h"
#include "uefi/oem/cpu_info.h"
#include "uefi/oem/post_services.h"

// Until "SystemInfo" is read, no memory slot is known.
constinit SYSTEM_INFO_RECORD PostSystemInfo{.ChannelA = {NO_MEMORY_SLOT, 0, NO_MEMORY_SLOT, 0},
                                            .ChannelB = {NO_MEMORY_SLOT, 0, NO_MEMORY_SLOT, 0}};

namespace {

constexpr EFI_PHYSICAL_ADDRESS ME_DEVICE_ID_REGISTER = 0xE00D0000;
constexpr EFI_PHYSICAL_ADDRESS ME_STATUS_REGISTER = 0xE00D0040;
constexpr UINT32 ME_MANUFACTURING_MODE = 0x10;
constexpr UINT32 NO_DEVICE = 0xFFFFFFFF;

constexpr const CHAR16* MANUFACTURING_MODE_NOTICE = u"MANAGEMENT PLATFORM (ME) IN MANUFACTURING MODE";

struct MEMORY_TYPE_NAME {
  UINT8 Type;
  const CHAR16* Name;
};
constexpr MEMORY_TYPE_NAME MEMORY_TYPE_NAMES[] = {
    {15, u"SDRAM"}, {17, u"RDRAM"}, {18, u"DDR"}, {19, u"DDR2"}, {20, u"FBD"}, {24, u"DDR3"}, {25, u"FBD2"},
};

void PrintAt(POST_SERVICES_PROTOCOL& services, UINT64 column, UINT64 row, const PoolString& text) {
  if (!text) return;
  services.SetPostCursorPosition(column, row);
  services.AddPostLine(text.c_str());
}

// The prompts stand below the POST message area, where a POST line would scroll the area instead: they
// are drawn in place.
void DrawCentred(UINT64 columns, UINT64 row, const PoolString& text) {
  if (!text || !WorkingScreen || row >= ScreenRows) return;
  const UINT64 width = std::min<UINT64>(DisplayCells(text), std::min<UINT64>(columns, ScreenColumns));
  DrawString((columns - width) / 2, row, text.view().substr(0, GetFittingLength(text, width)),
             PostTextAttribute);
  MarkRowsDirty(row, row);
  FlushScreen();
}

void PrintChannel(POST_SERVICES_PROTOCOL& services, UINT8& row, EFI_STRING_ID label,
                  const SYSTEM_INFO_CHANNEL& channel) {
  if (channel.FirstSlot == NO_MEMORY_SLOT) return;
  const PoolString name = GetOwnPackageString(label);
  ++row;
  if (channel.SecondSlot == NO_MEMORY_SLOT) {
    PrintAt(services, 0, row, Format(u"%s XMM%i %i MB", name, channel.FirstSlot, channel.FirstSizeMb));
  } else {
    PrintAt(services, 0, row,
            Format(u"%s XMM%i %i MB / XMM%i %i MB", name, channel.FirstSlot, channel.FirstSizeMb,
                   channel.SecondSlot, channel.SecondSizeMb));
  }
}

}  // namespace

const CHAR16* MemoryTypeName(UINT8 type) {
  for (const MEMORY_TYPE_NAME& entry : MEMORY_TYPE_NAMES) {
    if (entry.Type == type) return entry.Name;
  }
  return u"Other";
}

bool IsManufacturingModeOn() {
  return ReadPhysicalAs<UINT32>(ME_DEVICE_ID_REGISTER) != NO_DEVICE &&
         (ReadPhysicalAs<UINT32>(ME_STATUS_REGISTER) & ME_MANUFACTURING_MODE) != 0;
}

bool ShowPostSystemSummary() {
  ReadFixedVariable(SYSTEM_INFO_VARIABLE, MutableBytesOf(PostSystemInfo));
  // The summary and its prompts belong to the text POST screen; nothing is written over the logo.
  if (PostState != POST_STATE_LOGO) PrintPostSystemSummary();
  return false;
}

void PrintPostSystemSummary() {
  auto* services = Locate<POST_SERVICES_PROTOCOL>();
  if (!services) return;
  const SETUP_VARIABLE setup = ReadStoredSetup().value_or(SETUP_VARIABLE{});

  UINT8 row = 0;
  PrintPostCpuSummary(*services, row);
  PrintPostMemorySummary(*services, row);
  PrintPostBiosRevision(*services, row);

  UINTN columns = FALLBACK_SCREEN_COLUMNS;
  UINTN rows = FALLBACK_SCREEN_ROWS + 1;
  if (ConOut() && ConOut()->Mode) {
    ConOut()->QueryMode(ConOut(), static_cast<UINTN>(ConOut()->Mode->Mode), &columns, &rows);
  }
  PostRegionTop = row + 2;
  PostRegionRow = row + 2;

  if (IsManufacturingModeOn()) {
    DrawCentred(columns, rows - 5, DuplicateString(MANUFACTURING_MODE_NOTICE));
    PostRegionBottom = POST_REGION_BOTTOM_WITH_NOTICE;
  }
  if (setup.PostDelaySeconds != 0)
    DrawCentred(columns, rows - 4, GetOwnPackageString(STR_EXECUTING_POST_DELAY));
  DrawCentred(columns, rows - 2, GetOwnPackageString(STR_PRESS_ESC_FOR_MENU));
  // Later POST lines go below the summary, not after the prompts at the bottom, where they would scroll
  // the summary away.
  services->SetPostCursorPosition(0, PostRegionTop);
}

void PrintPostCpuSummary(POST_SERVICES_PROTOCOL& services, UINT8& row) {
  auto* cpu = Locate<CPU_INFO_PROTOCOL>();
  CPU_INFO* info = nullptr;
  if (cpu && !EFI_ERROR(cpu->GetInfo(cpu, 0, &info)) && info) {
    PrintAt(services, 0, row,
            Format(u"%s %S", GetOwnPackageString(STR_SUMMARY_PROCESSOR_TYPE), info->BrandString));
    PrintAt(services, 0, ++row,
            Format(u"%s %dMHz", GetOwnPackageString(STR_SUMMARY_PROCESSOR_SPEED), info->SpeedMhz));
  }
  const SYSTEM_INFO_RECORD& figures = PostSystemInfo;
  ++row;
  if (figures.Level3CacheKb != 0) {
    PrintAt(services, 0, row,
            Format(u"%s %dKBx%d / %dKBx%d / %dKB ", GetOwnPackageString(STR_L1_L2_L3_CACHE_SIZE),
                   figures.Level1CacheKb, figures.ThreadCount, figures.Level2CacheKb, figures.CoreCount,
                   figures.Level3CacheKb));
  } else {
    PrintAt(services, 0, row,
            Format(u"%s %dKBx%d / %dKBx%d ", GetOwnPackageString(STR_L1_L2_CACHE_SIZE), figures.Level1CacheKb,
                   figures.ThreadCount, figures.Level2CacheKb, figures.CoreCount));
  }
}

void PrintPostMemorySummary(POST_SERVICES_PROTOCOL& services, UINT8& row) {
  const SYSTEM_INFO_RECORD& figures = PostSystemInfo;
  PrintAt(services, 0, ++row,
          Format(u"%s %04i MB %s / %i MHz / %s", GetOwnPackageString(STR_SUMMARY_MEMORY_SIZE),
                 figures.MemorySizeMb, MemoryTypeName(figures.MemoryType), figures.MemorySpeedMhz,
                 figures.DualChannel != 0 ? u"Dual Channel" : u"Single Channel"));
  PrintChannel(services, row, STR_CHANNEL_A, figures.ChannelA);
  PrintChannel(services, row, STR_CHANNEL_B, figures.ChannelB);
}

void PrintPostBiosRevision(POST_SERVICES_PROTOCOL& services, UINT8& row) {
  CHAR16 line[100] = {};
  BufferPrint(line, u"%s v%02d.%02d %s", GetOwnPackageString(STR_BIOS_REVISION_DATE), FIRMWARE_REVISION_MAJOR,
              FIRMWARE_REVISION_MINOR, FIRMWARE_BUILD_DATE);
  PrintAt(services, 0, ++row, DuplicateString(line));
}
