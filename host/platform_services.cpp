// Services of the platform that the driver calls by role: collation, status codes, ACPI tables, the
// system timer and device-path text.
#include <algorithm>
#include <cstdio>

#include "host/firmware.h"
#include "host/internal.h"
#include "uefi/services.h"

namespace host {
namespace {

// Supplies small protocols as plain functions over a few file-level lists. ResetPlatformServices
// fills the protocol structures, empties the lists and installs everything on one new handle, so
// it must run after the handle database is reset. Status codes and ACPI tables are recorded for
// tests to read back through StatusCodes and AcpiTables. Device-path text is built as narrow
// strings by NodeText and widened into driver pool by TextCopy.
constexpr UINT64 TIMER_PERIOD = 100'000;  // 10 ms

// Collation, for the ASCII letters that FAT names use.

CHAR16 Lower(CHAR16 c) { return c >= u'A' && c <= u'Z' ? static_cast<CHAR16>(c + 0x20) : c; }
CHAR16 Upper(CHAR16 c) { return c >= u'a' && c <= u'z' ? static_cast<CHAR16>(c - 0x20) : c; }

// Stops at the first difference or at the end of a; the end of b counts as a difference. "abc"
// against "ABD" gives 'C' - 'D' = -1, and a prefix sorts before the longer text.
INTN StriColl(EFI_UNICODE_COLLATION_PROTOCOL*, const CHAR16* a, const CHAR16* b) {
  for (; *a && Upper(*a) == Upper(*b); ++a, ++b) {
  }
  return static_cast<INTN>(Upper(*a)) - static_cast<INTN>(Upper(*b));
}

// Consumes text and pattern together, and recurses for a star. Both must end together for a match.
bool Match(const CHAR16* text, const CHAR16* pattern) {
  for (; *pattern; ++pattern) {
    switch (*pattern) {
      case u'*':
        // Tries the rest of the pattern at each remaining position, the terminator included, so a
        // star also matches nothing and a trailing star matches the end.
        for (const CHAR16* rest = text;; ++rest) {
          if (Match(rest, pattern + 1)) return true;
          if (!*rest) return false;
        }
      case u'?':
        if (!*text++) return false;
        break;
      case u'[': {
        const CHAR16* close = pattern + 1;
        while (*close && *close != u']') ++close;
        // A set without its closing bracket matches nothing, and a set needs a character to test.
        if (!*close || !*text) return false;
        bool found = false;
        for (const CHAR16* p = pattern + 1; p < close; ++p) {
          // A dash makes a range only with a character after it inside the brackets: "[a-c]" takes
          // a to c, while "[a-]" takes 'a' or the dash itself.
          if (p + 2 < close && p[1] == u'-') {
            found |= Upper(*text) >= Upper(p[0]) && Upper(*text) <= Upper(p[2]);
            // With the loop's own step this passes the three characters of the range.
            p += 2;
          } else {
            found |= Upper(*text) == Upper(*p);
          }
        }
        if (!found) return false;
        ++text;
        // Leaves the pattern on the bracket; the outer loop steps over it.
        pattern = close;
        break;
      }
      default:
        // At the end of the text the terminator differs from the pattern character, so the match
        // fails before the advanced pointer is read.
        if (Upper(*text++) != Upper(*pattern)) return false;
    }
  }
  return *text == 0;
}

BOOLEAN MetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL*, const CHAR16* text, const CHAR16* pattern) {
  return Match(text, pattern);
}

void StrLwr(EFI_UNICODE_COLLATION_PROTOCOL*, CHAR16* text) {
  for (; *text; ++text) *text = Lower(*text);
}

void StrUpr(EFI_UNICODE_COLLATION_PROTOCOL*, CHAR16* text) {
  for (; *text; ++text) *text = Upper(*text);
}

// A FAT field may fill its size without a terminator, so the size bounds the loop. The output
// needs room for fatSize + 1 characters.
void FatToStr(EFI_UNICODE_COLLATION_PROTOCOL*, UINTN fatSize, const CHAR8* fat, CHAR16* text) {
  // The cast keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes 0x00E9.
  for (UINTN i = 0; i < fatSize && fat[i]; ++i) *text++ = static_cast<UINT8>(fat[i]);
  *text = 0;
}

// False when a character had to be replaced.
BOOLEAN StrToFat(EFI_UNICODE_COLLATION_PROTOCOL*, const CHAR16* text, UINTN fatSize, CHAR8* fat) {
  bool replaced = false;
  // The index advances only when a character is stored, so skipped dots and spaces take no room:
  // "a b.txt" becomes "ABTXT". No terminator is written.
  for (UINTN i = 0; i < fatSize && *text; ++text) {
    if (*text == u'.' || *text == u' ') continue;
    // Characters outside the range or in the list become an underscore, and that alone makes the
    // result false; dropped dots and spaces don't.
    const bool fits =
        *text < 0x7F && std::u16string_view(u"\"*+,/:;<=>?[\\]|").find(*text) == std::u16string_view::npos;
    replaced |= !fits;
    fat[i++] = fits ? static_cast<CHAR8>(Upper(*text)) : '_';
  }
  return !replaced;
}

EFI_UNICODE_COLLATION_PROTOCOL collation2;
EFI_UNICODE_COLLATION_PROTOCOL collation;

// Status codes, ACPI tables and the timer

std::vector<StatusCode> statusCodes;

EFI_STATUS ReportStatusCode(UINT32 type, UINT32 value, UINT32 instance, const EFI_GUID*,
                            const EFI_STATUS_CODE_DATA*) {
  statusCodes.push_back({type, value, instance});
  return EFI_SUCCESS;
}

EFI_STATUS_CODE_PROTOCOL statusCodeProtocol;

// Each table's key with the firmware's own copy, in the order of installation.
std::vector<std::pair<UINTN, std::vector<UINT8>>> acpiTables;
// Counts on after an uninstall, so a stale key can't name a newer table before the next reset.
UINTN nextAcpiKey = 1;

EFI_STATUS InstallAcpiTable(EFI_ACPI_TABLE_PROTOCOL*, const void* table, UINTN size, UINTN* key) {
  // The size is tested first, because the next check reads Length from the header.
  if (!table || !key || size < sizeof(EFI_ACPI_DESCRIPTION_HEADER)) return EFI_INVALID_PARAMETER;
  const auto* bytes = static_cast<const UINT8*>(table);
  if (static_cast<const EFI_ACPI_DESCRIPTION_HEADER*>(table)->Length != size) return EFI_INVALID_PARAMETER;
  // Works on a copy, so the caller's table keeps its checksum and may be freed afterwards.
  std::vector<UINT8> copy(bytes, bytes + size);
  // The firmware sets the checksum, so that the table's bytes sum to zero.
  copy[offsetof(EFI_ACPI_DESCRIPTION_HEADER, Checksum)] = 0;
  UINT8 sum = 0;
  for (UINT8 byte : copy) sum = static_cast<UINT8>(sum + byte);
  // The two's complement of the sum: if the other bytes add up to 0xF3, the checksum is 0x0D and
  // the total wraps to zero.
  copy[offsetof(EFI_ACPI_DESCRIPTION_HEADER, Checksum)] = static_cast<UINT8>(-sum);
  *key = nextAcpiKey++;
  acpiTables.emplace_back(*key, std::move(copy));
  return EFI_SUCCESS;
}

EFI_STATUS UninstallAcpiTable(EFI_ACPI_TABLE_PROTOCOL*, UINTN key) {
  return std::erase_if(acpiTables, [key](const auto& t) { return t.first == key; }) != 0 ? EFI_SUCCESS
                                                                                         : EFI_NOT_FOUND;
}

EFI_ACPI_TABLE_PROTOCOL acpiProtocol;

// The period is fixed, so a request to change it is refused.
EFI_STATUS SetTimerPeriod(EFI_TIMER_ARCH_PROTOCOL*, UINT64) { return EFI_UNSUPPORTED; }

EFI_STATUS GetTimerPeriod(EFI_TIMER_ARCH_PROTOCOL*, UINT64* period) {
  if (!period) return EFI_INVALID_PARAMETER;
  *period = TIMER_PERIOD;
  return EFI_SUCCESS;
}

EFI_TIMER_ARCH_PROTOCOL timerProtocol;

// Device-path text: the common nodes by name, the others by their numbers.

std::u16string Widen(const std::string& text) { return {text.begin(), text.end()}; }

std::string GuidText(const EFI_GUID& guid) { return detail::Describe(guid); }

// Copies a node into an aligned structure, because nodes lie packed at arbitrary addresses. A node
// shorter than the structure leaves the remaining fields zero.
template <class Node>
Node Read(const EFI_DEVICE_PATH& node) {
  Node copy{};
  std::memcpy(&copy, &node, std::min<UINTN>(sizeof(Node), node.Length));
  return copy;
}

// Picks the first form that fits the node's type and, where tested, its length. A node too short
// for its own form falls through to the numeric one.
std::string NodeText(const EFI_DEVICE_PATH& node) {
  char text[160];
  const auto* bytes = reinterpret_cast<const UINT8*>(&node);
  if (node.Is(ACPI_DEVICE_PATH, ACPI_DP) && node.Length >= 12) {
    UINT32 hid, uid;
    std::memcpy(&hid, bytes + 4, 4);
    std::memcpy(&uid, bytes + 8, 4);
    // These two hardware ids share the PciRoot form, which shows the uid alone; others show both
    // numbers.
    if (hid == 0x0A0341D0 || hid == 0x0A0841D0) {
      std::snprintf(text, sizeof(text), "PciRoot(0x%X)", uid);
    } else {
      std::snprintf(text, sizeof(text), "Acpi(0x%08X,0x%X)", hid, uid);
    }
  } else if (const auto* pci = node.As<PCI_DEVICE_PATH>()) {
    std::snprintf(text, sizeof(text), "Pci(0x%X,0x%X)", pci->Device, pci->Function);
  } else if (node.As<SATA_DEVICE_PATH>()) {
    const auto sata = Read<SATA_DEVICE_PATH>(node);
    std::snprintf(text, sizeof(text), "Sata(0x%X,0x%X,0x%X)", sata.HBAPortNumber,
                  sata.PortMultiplierPortNumber, sata.Lun);
  } else if (const auto* usb = node.As<USB_DEVICE_PATH>()) {
    std::snprintf(text, sizeof(text), "USB(0x%X,0x%X)", usb->ParentPortNumber, usb->InterfaceNumber);
  } else if (node.As<HARDDRIVE_DEVICE_PATH>()) {
    const auto disk = Read<HARDDRIVE_DEVICE_PATH>(node);
    if (disk.SignatureType == SIGNATURE_TYPE_GUID) {
      std::snprintf(text, sizeof(text), "HD(%u,GPT,%s,0x%llX,0x%llX)", disk.PartitionNumber,
                    GuidText(disk.Signature).c_str(), static_cast<unsigned long long>(disk.PartitionStart),
                    static_cast<unsigned long long>(disk.PartitionSize));
    } else {
      // An MBR signature has 32 bits, which are the first field of the GUID-sized member.
      std::snprintf(text, sizeof(text), "HD(%u,MBR,0x%08X,0x%llX,0x%llX)", disk.PartitionNumber,
                    disk.Signature.Data1, static_cast<unsigned long long>(disk.PartitionStart),
                    static_cast<unsigned long long>(disk.PartitionSize));
    }
  } else if (node.Is(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP)) {
    std::string name;
    // Starts after the 4-byte header and ends at a zero character or the node's end, so an
    // unterminated name is tolerated.
    for (UINTN at = 4; at + 1 < node.Length && (bytes[at] || bytes[at + 1]); at += 2) {
      name += bytes[at + 1] == 0 && bytes[at] < 0x80 ? static_cast<char>(bytes[at]) : '?';
    }
    // Returned directly, so a long name isn't cut to the size of the text buffer.
    return name;
  } else if (node.As<FIRMWARE_FILE_DEVICE_PATH>()) {
    std::snprintf(text, sizeof(text), "FvFile(%s)",
                  GuidText(Read<FIRMWARE_FILE_DEVICE_PATH>(node).Guid).c_str());
  } else if (node.Is(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP) && node.Length >= 20) {
    std::snprintf(text, sizeof(text), "Fv(%s)", GuidText(Read<MEDIA_VENDOR_DEVICE_PATH>(node).Guid).c_str());
  } else if (node.Is(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP) && node.Length >= 37) {
    std::string mac;
    for (UINTN i = 0; i < 6; ++i) {
      // The buffer serves as scratch for each pair of digits and is overwritten with the final
      // text below.
      std::snprintf(text, sizeof(text), "%02X", bytes[4 + i]);
      mac += text;
    }
    // Byte 36 follows the header's 4 bytes and the 32-byte address field, hence the minimum length
    // of 37; six address bytes are shown.
    std::snprintf(text, sizeof(text), "MAC(%s,0x%X)", mac.c_str(), bytes[36]);
  } else {
    std::snprintf(text, sizeof(text), "Path(%u,%u)", node.Kind(), node.SubType);
  }
  return text;
}

// The copy comes from pool counted as the driver's, so the driver must free it. A failed
// allocation gives null.
CHAR16* TextCopy(const std::string& text) {
  const std::u16string wide = Widen(text);
  auto* copy = static_cast<CHAR16*>(detail::AllocateForDriver((wide.size() + 1) * sizeof(CHAR16)));
  // The copy returns the position after the last character, where the terminator goes.
  if (copy) *std::copy(wide.begin(), wide.end(), copy) = 0;
  return copy;
}

CHAR16* NodeToText(const EFI_DEVICE_PATH* node, BOOLEAN, BOOLEAN) {
  return node ? TextCopy(NodeText(*node)) : nullptr;
}

// Joins the nodes with slashes, as in "PciRoot(0x0)/Pci(0x1F,0x2)". A path with no nodes gives an
// empty string, while a null path gives null.
CHAR16* PathToText(const EFI_DEVICE_PATH* path, BOOLEAN, BOOLEAN) {
  if (!path) return nullptr;
  const std::span<const UINT8> nodes = detail::PathNodes(path);
  std::string text;
  for (UINTN at = 0; at < nodes.size();) {
    const auto* node = reinterpret_cast<const EFI_DEVICE_PATH*>(nodes.data() + at);
    if (!text.empty()) text += '/';
    text += NodeText(*node);
    at += node->Length;
  }
  return TextCopy(text);
}

EFI_DEVICE_PATH_TO_TEXT_PROTOCOL pathToText;

}  // namespace

const std::vector<StatusCode>& StatusCodes() { return statusCodes; }

// Returns copies without the keys, so the result stays valid after an uninstall or reset.
std::vector<std::vector<UINT8>> AcpiTables() {
  std::vector<std::vector<UINT8>> tables;
  for (const auto& [key, table] : acpiTables) tables.push_back(table);
  return tables;
}

namespace detail {

// Ignores whether power was lost: the records are cleared on either kind of reset.
void ResetPlatformServices(bool) {
  // The two collation protocols share their functions and differ in the language list: separated
  // tags here, three-letter codes run together in the legacy one.
  collation2 = {StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat, "en;fr;en-US;fr-FR"};
  collation = {StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat, "engfra"};
  statusCodes.clear();
  statusCodeProtocol = {ReportStatusCode};
  acpiTables.clear();
  nextAcpiKey = 1;
  acpiProtocol = {InstallAcpiTable, UninstallAcpiTable};
  timerProtocol = {nullptr, SetTimerPeriod, GetTimerPeriod, nullptr};
  pathToText = {NodeToText, PathToText};
  // Null makes the first installation create the handle, and the later ones add to it.
  EFI_HANDLE handle = nullptr;
  detail::InstallInterface(&handle, EFI_UNICODE_COLLATION_PROTOCOL::Guid, &collation2);
  detail::InstallInterface(&handle, EFI_UNICODE_COLLATION_PROTOCOL::LegacyGuid, &collation);
  detail::InstallInterface(&handle, EFI_STATUS_CODE_PROTOCOL::Guid, &statusCodeProtocol);
  detail::InstallInterface(&handle, EFI_ACPI_TABLE_PROTOCOL::Guid, &acpiProtocol);
  detail::InstallInterface(&handle, EFI_TIMER_ARCH_PROTOCOL::Guid, &timerProtocol);
  detail::InstallInterface(&handle, EFI_DEVICE_PATH_TO_TEXT_PROTOCOL::Guid, &pathToText);
}

}  // namespace detail
}  // namespace host
