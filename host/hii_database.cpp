// The HII database: package lists, their packages, and the functions notified when packages come and go.
// It also installs the string, font and configuration-routing protocols, which work on its lists.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>

#include "host/firmware.h"
#include "host/hii_store.h"

namespace host {
namespace {

using detail::Package;
using detail::PackageList;
using detail::StringTable;

struct Notification {
  UINT8 PackageType;
  std::optional<EFI_GUID> PackageGuid;
  EFI_HII_DATABASE_NOTIFY Notify;
  EFI_HII_DATABASE_NOTIFY_TYPE When;
};

std::list<std::unique_ptr<PackageList>> lists;  // in the order they were added
std::list<std::unique_ptr<Notification>> notifications;

EFI_HII_DATABASE_PROTOCOL databaseProtocol;
EFI_HII_STRING_PROTOCOL stringProtocol;
EFI_HII_FONT_PROTOCOL fontProtocol;
EFI_HII_CONFIG_ROUTING_PROTOCOL routingProtocol;

template <class T>
T ReadAt(std::span<const UINT8> bytes, UINTN offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

std::optional<EFI_GUID> GuidOfPackage(const Package& package) {
  if (package.Type != EFI_HII_PACKAGE_TYPE_GUID || package.Bytes.size() < sizeof(EFI_HII_GUID_PACKAGE_HDR)) {
    return std::nullopt;
  }
  return ReadAt<EFI_GUID>(package.Bytes, sizeof(EFI_HII_PACKAGE_HEADER));
}

void Notify(const PackageList& list, const Package& package, EFI_HII_DATABASE_NOTIFY_TYPE when) {
  const std::optional<EFI_GUID> guid = GuidOfPackage(package);
  // A notify function may register or remove others; go by a copy.
  std::vector<Notification> current;
  for (const auto& notification : notifications) current.push_back(*notification);
  for (const Notification& notification : current) {
    if (notification.When != when || notification.PackageType != package.Type) continue;
    if (notification.PackageGuid && notification.PackageGuid != guid) continue;
    notification.Notify(package.Type, guid ? &*guid : nullptr,
                        reinterpret_cast<const EFI_HII_PACKAGE_HEADER*>(package.Bytes.data()),
                        const_cast<PackageList*>(&list), when);
  }
}

// The string packages' blocks, taken apart. False when they run past their package.
bool ParseStringBlocks(std::span<const UINT8> bytes, UINTN offset, StringTable& table) {
  EFI_STRING_ID id = 1;
  const auto text = [&](UINTN& at, bool wide) -> std::optional<std::u16string> {
    std::u16string result;
    for (;;) {
      if (at + (wide ? 2 : 1) > bytes.size()) return std::nullopt;
      const CHAR16 c = wide ? ReadAt<UINT16>(bytes, at) : bytes[at];
      at += wide ? 2 : 1;
      if (c == 0) return result;
      result += c;
    }
  };
  while (offset < bytes.size()) {
    const UINT8 type = bytes[offset++];
    const auto need = [&](UINTN count) { return offset + count <= bytes.size(); };
    switch (type) {
      case EFI_HII_SIBT_END: return true;
      case EFI_HII_SIBT_STRING_SCSU_FONT:
      case EFI_HII_SIBT_STRING_UCS2_FONT:
        ++offset;  // the font
        [[fallthrough]];
      case EFI_HII_SIBT_STRING_SCSU:
      case EFI_HII_SIBT_STRING_UCS2: {
        auto string = text(offset, type >= EFI_HII_SIBT_STRING_UCS2);
        if (!string) return false;
        table.Strings[id++] = std::move(*string);
        break;
      }
      case EFI_HII_SIBT_STRINGS_SCSU_FONT:
      case EFI_HII_SIBT_STRINGS_UCS2_FONT: ++offset; [[fallthrough]];
      case EFI_HII_SIBT_STRINGS_SCSU:
      case EFI_HII_SIBT_STRINGS_UCS2: {
        if (!need(2)) return false;
        UINT16 count = ReadAt<UINT16>(bytes, offset);
        offset += 2;
        while (count-- > 0) {
          auto string = text(offset, type >= EFI_HII_SIBT_STRING_UCS2);
          if (!string) return false;
          table.Strings[id++] = std::move(*string);
        }
        break;
      }
      case EFI_HII_SIBT_DUPLICATE: {
        if (!need(2)) return false;
        const auto original = table.Strings.find(ReadAt<UINT16>(bytes, offset));
        if (original != table.Strings.end()) table.Strings[id] = original->second;
        ++id;
        offset += 2;
        break;
      }
      case EFI_HII_SIBT_SKIP2:
        if (!need(2)) return false;
        id = static_cast<EFI_STRING_ID>(id + ReadAt<UINT16>(bytes, offset));
        offset += 2;
        break;
      case EFI_HII_SIBT_SKIP1:
        if (!need(1)) return false;
        id = static_cast<EFI_STRING_ID>(id + bytes[offset++]);
        break;
      case EFI_HII_SIBT_EXT1:
        if (!need(2) || bytes[offset + 1] < 3) return false;
        offset += bytes[offset + 1] - 1;
        break;
      case EFI_HII_SIBT_EXT2:
        if (!need(3) || ReadAt<UINT16>(bytes, offset + 1) < 4) return false;
        offset += ReadAt<UINT16>(bytes, offset + 1) - 1;
        break;
      case EFI_HII_SIBT_EXT4:
        if (!need(5) || ReadAt<UINT32>(bytes, offset + 1) < 6) return false;
        offset += ReadAt<UINT32>(bytes, offset + 1) - 1;
        break;
      default: return false;
    }
  }
  return false;
}

std::optional<StringTable> ParseStringPackage(std::span<const UINT8> bytes) {
  if (bytes.size() < sizeof(EFI_HII_STRING_PACKAGE_HDR)) return std::nullopt;
  const auto headerSize = ReadAt<UINT32>(bytes, 4);
  const auto blocks = ReadAt<UINT32>(bytes, 8);
  if (headerSize < sizeof(EFI_HII_STRING_PACKAGE_HDR) || headerSize > bytes.size() || blocks < headerSize) {
    return std::nullopt;
  }
  StringTable table;
  table.Header.assign(bytes.begin(), bytes.begin() + headerSize);
  const auto* language =
      reinterpret_cast<const char*>(bytes.data() + offsetof(EFI_HII_STRING_PACKAGE_HDR, Language));
  table.Languages.assign(language,
                         strnlen(language, headerSize - offsetof(EFI_HII_STRING_PACKAGE_HDR, Language)));
  if (!ParseStringBlocks(bytes, blocks, table)) return std::nullopt;
  return table;
}

// The packages of a list, or nothing when one of them is malformed.
std::optional<std::vector<Package>> ParsePackages(const EFI_HII_PACKAGE_LIST_HEADER* header) {
  const std::span<const UINT8> bytes(reinterpret_cast<const UINT8*>(header), header->PackageLength);
  std::vector<Package> packages;
  for (UINTN at = sizeof(*header); at + sizeof(EFI_HII_PACKAGE_HEADER) <= bytes.size();) {
    const auto packageHeader = ReadAt<EFI_HII_PACKAGE_HEADER>(bytes, at);
    if (packageHeader.Length < sizeof(packageHeader) || at + packageHeader.Length > bytes.size()) {
      return std::nullopt;
    }
    if (packageHeader.Type == EFI_HII_PACKAGE_END) return packages;
    Package package{static_cast<UINT8>(packageHeader.Type),
                    {bytes.begin() + at, bytes.begin() + at + packageHeader.Length},
                    {}};
    if (package.Type == EFI_HII_PACKAGE_STRINGS) {
      package.Strings = ParseStringPackage(package.Bytes);
      if (!package.Strings) return std::nullopt;
    }
    packages.push_back(std::move(package));
    at += packageHeader.Length;
  }
  return std::nullopt;  // no end package
}

void UpdateLastStringId(PackageList& list) {
  for (const Package& package : list.Packages) {
    if (package.Strings && !package.Strings->Strings.empty()) {
      list.LastStringId = std::max(list.LastStringId, package.Strings->Strings.rbegin()->first);
    }
  }
}

void AddPackages(PackageList& list, std::vector<Package> packages, EFI_HII_DATABASE_NOTIFY_TYPE when) {
  for (Package& package : packages) {
    list.Packages.push_back(std::move(package));
    UpdateLastStringId(list);
    Notify(list, list.Packages.back(), when);
  }
}

EFI_STATUS NewPackageList(const EFI_HII_DATABASE_PROTOCOL*, const EFI_HII_PACKAGE_LIST_HEADER* header,
                          EFI_HANDLE driverHandle, EFI_HII_HANDLE* handle) {
  detail::RequireTplAtMost(TPL_NOTIFY, "NewPackageList");
  if (!header || !handle || header->PackageLength < sizeof(*header)) return EFI_INVALID_PARAMETER;
  if (std::any_of(lists.begin(), lists.end(),
                  [header](const auto& l) { return l->Guid == header->PackageListGuid; })) {
    return EFI_INVALID_PARAMETER;
  }
  auto packages = ParsePackages(header);
  if (!packages) return EFI_INVALID_PARAMETER;
  auto& list =
      *lists.emplace_back(std::make_unique<PackageList>(PackageList{header->PackageListGuid, driverHandle}));
  *handle = &list;
  AddPackages(list, std::move(*packages), EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  return EFI_SUCCESS;
}

EFI_STATUS RemovePackageList(const EFI_HII_DATABASE_PROTOCOL*, EFI_HII_HANDLE handle) {
  detail::RequireTplAtMost(TPL_NOTIFY, "RemovePackageList");
  PackageList* list = detail::FindPackageList(handle);
  if (!list) return EFI_NOT_FOUND;
  for (const Package& package : list->Packages) Notify(*list, package, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  lists.remove_if([list](const auto& l) { return l.get() == list; });
  return EFI_SUCCESS;
}

EFI_STATUS UpdatePackageList(const EFI_HII_DATABASE_PROTOCOL*, EFI_HII_HANDLE handle,
                             const EFI_HII_PACKAGE_LIST_HEADER* header) {
  detail::RequireTplAtMost(TPL_NOTIFY, "UpdatePackageList");
  if (!header || header->PackageLength < sizeof(*header)) return EFI_INVALID_PARAMETER;
  PackageList* list = detail::FindPackageList(handle);
  if (!list) return EFI_NOT_FOUND;
  auto packages = ParsePackages(header);
  if (!packages) return EFI_INVALID_PARAMETER;
  // Packages of each kind that the update brings replace those of the same kind.
  for (const Package& incoming : *packages) {
    auto& existing = list->Packages;
    for (auto it = existing.begin(); it != existing.end();) {
      if (it->Type == incoming.Type &&
          (it->Type != EFI_HII_PACKAGE_TYPE_GUID || GuidOfPackage(*it) == GuidOfPackage(incoming))) {
        Notify(*list, *it, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
        it = existing.erase(it);
      } else {
        ++it;
      }
    }
  }
  AddPackages(*list, std::move(*packages), EFI_HII_DATABASE_NOTIFY_ADD_PACK);
  return EFI_SUCCESS;
}

EFI_STATUS ListPackageLists(const EFI_HII_DATABASE_PROTOCOL*, UINT8 type, const EFI_GUID* guid, UINTN* size,
                            EFI_HII_HANDLE* handles) {
  if (!size || (type == EFI_HII_PACKAGE_TYPE_GUID) != (guid != nullptr)) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HII_HANDLE> found;
  for (const auto& list : lists) {
    const bool matches = type == EFI_HII_PACKAGE_TYPE_ALL ||
                         std::any_of(list->Packages.begin(), list->Packages.end(), [&](const Package& p) {
                           return p.Type == type && (!guid || GuidOfPackage(p) == *guid);
                         });
    if (matches) found.push_back(list.get());
  }
  if (found.empty()) return EFI_NOT_FOUND;
  const UINTN needed = found.size() * sizeof(EFI_HII_HANDLE);
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!handles) return EFI_INVALID_PARAMETER;
  std::copy(found.begin(), found.end(), handles);
  *size = needed;
  return EFI_SUCCESS;
}

std::vector<UINT8> Serialize(const PackageList& list) {
  std::vector<UINT8> bytes(sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  for (const Package& package : list.Packages) {
    const std::vector<UINT8> body =
        package.Strings ? detail::SerializeStrings(*package.Strings) : package.Bytes;
    bytes.insert(bytes.end(), body.begin(), body.end());
  }
  const EFI_HII_PACKAGE_HEADER end{sizeof(EFI_HII_PACKAGE_HEADER), EFI_HII_PACKAGE_END};
  const auto* endBytes = reinterpret_cast<const UINT8*>(&end);
  bytes.insert(bytes.end(), endBytes, endBytes + sizeof(end));
  const EFI_HII_PACKAGE_LIST_HEADER header{list.Guid, static_cast<UINT32>(bytes.size())};
  std::memcpy(bytes.data(), &header, sizeof(header));
  return bytes;
}

EFI_STATUS ExportPackageLists(const EFI_HII_DATABASE_PROTOCOL*, EFI_HII_HANDLE handle, UINTN* size,
                              EFI_HII_PACKAGE_LIST_HEADER* buffer) {
  if (!size) return EFI_INVALID_PARAMETER;
  std::vector<const PackageList*> chosen;
  if (handle) {
    const PackageList* list = detail::FindPackageList(handle);
    if (!list) return EFI_NOT_FOUND;
    chosen.push_back(list);
  } else {
    for (const auto& list : lists) chosen.push_back(list.get());
  }
  std::vector<UINT8> bytes;
  for (const PackageList* list : chosen) {
    const std::vector<UINT8> one = Serialize(*list);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  if (*size < bytes.size()) {
    *size = bytes.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!buffer) return EFI_INVALID_PARAMETER;
  std::copy(bytes.begin(), bytes.end(), reinterpret_cast<UINT8*>(buffer));
  *size = bytes.size();
  for (const PackageList* list : chosen) {
    for (const Package& package : list->Packages) Notify(*list, package, EFI_HII_DATABASE_NOTIFY_EXPORT_PACK);
  }
  return EFI_SUCCESS;
}

EFI_STATUS RegisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL*, UINT8 type, const EFI_GUID* guid,
                                 EFI_HII_DATABASE_NOTIFY notify, EFI_HII_DATABASE_NOTIFY_TYPE when,
                                 EFI_HANDLE* handle) {
  const bool oneKind =
      when == EFI_HII_DATABASE_NOTIFY_NEW_PACK || when == EFI_HII_DATABASE_NOTIFY_REMOVE_PACK ||
      when == EFI_HII_DATABASE_NOTIFY_EXPORT_PACK || when == EFI_HII_DATABASE_NOTIFY_ADD_PACK;
  if (!notify || !handle || !oneKind || (type == EFI_HII_PACKAGE_TYPE_GUID) != (guid != nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  auto& added = notifications.emplace_back(std::make_unique<Notification>(
      Notification{type, guid ? std::optional(*guid) : std::nullopt, notify, when}));
  *handle = added.get();
  return EFI_SUCCESS;
}

EFI_STATUS UnregisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL*, EFI_HANDLE handle) {
  const auto removed = std::erase_if(notifications, [handle](const auto& n) { return n.get() == handle; });
  return removed != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS FindKeyboardLayouts(const EFI_HII_DATABASE_PROTOCOL*, UINT16* length, EFI_GUID*) {
  return length ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
}

EFI_STATUS GetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL*, const EFI_GUID*, UINT16* length, void*) {
  return length ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
}

EFI_STATUS SetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL*, const EFI_GUID* guid) {
  return guid ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
}

EFI_STATUS GetPackageListHandle(const EFI_HII_DATABASE_PROTOCOL*, EFI_HII_HANDLE handle, EFI_HANDLE* driver) {
  if (!driver) return EFI_INVALID_PARAMETER;
  const PackageList* list = detail::FindPackageList(handle);
  if (!list) return EFI_INVALID_PARAMETER;
  *driver = list->DriverHandle;
  return EFI_SUCCESS;
}

std::vector<UINT8> ReadBuiltFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error(std::string("the driver's string package was not built: ") + path);
  return std::vector<UINT8>(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

EFI_HII_HANDLE AddPackageList(std::span<const UINT8> list, EFI_HANDLE driverHandle) {
  EFI_HII_HANDLE handle = nullptr;
  const EFI_STATUS status =
      NewPackageList(&databaseProtocol, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                     driverHandle, &handle);
  if (EFI_ERROR(status)) throw std::logic_error("the package list is malformed or already in the database");
  return handle;
}

std::vector<EFI_HII_HANDLE> PackageLists() {
  std::vector<EFI_HII_HANDLE> handles;
  for (const auto& list : lists) handles.push_back(list.get());
  return handles;
}

std::vector<UINT8> ExportPackageList(EFI_HII_HANDLE handle) {
  const PackageList* list = detail::FindPackageList(handle);
  return list ? Serialize(*list) : std::vector<UINT8>{};
}

std::optional<std::u16string> HiiString(EFI_HII_HANDLE handle, EFI_STRING_ID id, std::string_view language) {
  const PackageList* list = detail::FindPackageList(handle);
  if (!list) return std::nullopt;
  for (const Package& package : list->Packages) {
    if (!package.Strings || !detail::LanguageEquals(package.Strings->Primary(), language)) continue;
    const auto string = package.Strings->Strings.find(id);
    if (string != package.Strings->Strings.end()) return string->second;
  }
  return std::nullopt;
}

const std::vector<UINT8>& DriverStrings() {
  static const std::vector<UINT8> bytes = ReadBuiltFile(FOYER_STRINGS_PACKAGE);
  return bytes;
}

const std::vector<UINT8>& DriverStringsResource() {
  static const std::vector<UINT8> bytes = ReadBuiltFile(FOYER_STRINGS_DEFLATED);
  return bytes;
}

namespace detail {

void ResetDatabase(bool) {
  lists.clear();
  notifications.clear();
  databaseProtocol = {NewPackageList,     RemovePackageList,     UpdatePackageList,       ListPackageLists,
                      ExportPackageLists, RegisterPackageNotify, UnregisterPackageNotify, FindKeyboardLayouts,
                      GetKeyboardLayout,  SetKeyboardLayout,     GetPackageListHandle};
  detail::FillStringProtocol(stringProtocol);
  detail::FillFontProtocol(fontProtocol);
  detail::FillConfigRouting(routingProtocol);
  EFI_HANDLE handle = nullptr;
  detail::InstallInterface(&handle, EFI_HII_DATABASE_PROTOCOL::Guid, &databaseProtocol);
  detail::InstallInterface(&handle, EFI_HII_STRING_PROTOCOL::Guid, &stringProtocol);
  detail::InstallInterface(&handle, EFI_HII_FONT_PROTOCOL::Guid, &fontProtocol);
  detail::InstallInterface(&handle, EFI_HII_CONFIG_ROUTING_PROTOCOL::Guid, &routingProtocol);
}

PackageList* FindPackageList(EFI_HII_HANDLE handle) {
  auto found =
      std::find_if(lists.begin(), lists.end(), [handle](const auto& l) { return l.get() == handle; });
  return found == lists.end() ? nullptr : found->get();
}

std::vector<UINT8> SerializeStrings(const StringTable& table) {
  std::vector<UINT8> bytes = table.Header;
  EFI_STRING_ID next = 1;
  for (const auto& [id, text] : table.Strings) {
    if (id > next) {
      const UINT16 skipped = static_cast<UINT16>(id - next);
      bytes.insert(bytes.end(),
                   {EFI_HII_SIBT_SKIP2, static_cast<UINT8>(skipped), static_cast<UINT8>(skipped >> 8)});
    }
    bytes.push_back(EFI_HII_SIBT_STRING_UCS2);
    for (CHAR16 c : text) bytes.insert(bytes.end(), {static_cast<UINT8>(c), static_cast<UINT8>(c >> 8)});
    bytes.insert(bytes.end(), {0, 0});
    next = static_cast<EFI_STRING_ID>(id + 1);
  }
  bytes.push_back(EFI_HII_SIBT_END);
  const UINT32 headerSize = static_cast<UINT32>(table.Header.size());
  std::memcpy(bytes.data() + 4, &headerSize, 4);
  std::memcpy(bytes.data() + 8, &headerSize, 4);  // the blocks follow the header
  const EFI_HII_PACKAGE_HEADER header{static_cast<UINT32>(bytes.size()), EFI_HII_PACKAGE_STRINGS};
  std::memcpy(bytes.data(), &header, sizeof(header));
  return bytes;
}

std::optional<SimpleGlyph> FindPackageGlyph(CHAR16 character) {
  for (const auto& list : lists) {
    for (const Package& package : list->Packages) {
      if (package.Type != EFI_HII_PACKAGE_SIMPLE_FONTS ||
          package.Bytes.size() < sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR)) {
        continue;
      }
      const auto header = ReadAt<EFI_HII_SIMPLE_FONT_PACKAGE_HDR>(package.Bytes, 0);
      UINTN at = sizeof(header);
      for (UINT16 i = 0;
           i < header.NumberOfNarrowGlyphs && at + sizeof(EFI_NARROW_GLYPH) <= package.Bytes.size();
           ++i, at += sizeof(EFI_NARROW_GLYPH)) {
        const auto glyph = ReadAt<EFI_NARROW_GLYPH>(package.Bytes, at);
        if (glyph.UnicodeWeight == character) {
          return SimpleGlyph{glyph.Attributes, {glyph.GlyphCol1, glyph.GlyphCol1 + EFI_GLYPH_HEIGHT}};
        }
      }
      for (UINT16 i = 0; i < header.NumberOfWideGlyphs && at + sizeof(EFI_WIDE_GLYPH) <= package.Bytes.size();
           ++i, at += sizeof(EFI_WIDE_GLYPH)) {
        const auto glyph = ReadAt<EFI_WIDE_GLYPH>(package.Bytes, at);
        if (glyph.UnicodeWeight != character) continue;
        SimpleGlyph found{static_cast<UINT8>(glyph.Attributes | EFI_GLYPH_WIDE),
                          {glyph.GlyphCol1, glyph.GlyphCol1 + EFI_GLYPH_HEIGHT}};
        found.Columns.insert(found.Columns.end(), glyph.GlyphCol2, glyph.GlyphCol2 + EFI_GLYPH_HEIGHT);
        return found;
      }
    }
  }
  return std::nullopt;
}

bool LanguageEquals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return (x | 0x20) == (y | 0x20); });
}

}  // namespace detail
}  // namespace host
