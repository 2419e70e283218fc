// The package lists of the HII database, shared by the database, string and font services.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/internal.h"
#include "uefi/hii.h"

namespace host::detail {

// A string package, taken apart so that strings can be added and changed.
struct StringTable {
  std::vector<UINT8> Header;  // as it came, the language tag included
  std::string Languages;      // "primary;secondary..."
  std::map<EFI_STRING_ID, std::u16string> Strings;

  std::string_view Primary() const { return std::string_view(Languages).substr(0, Languages.find(';')); }
};

struct Package {
  UINT8 Type;
  std::vector<UINT8> Bytes;            // the whole package, header included; rebuilt for strings
  std::optional<StringTable> Strings;  // for a string package
};

struct PackageList {
  EFI_GUID Guid;
  EFI_HANDLE DriverHandle;
  std::vector<Package> Packages;
  EFI_STRING_ID LastStringId = 0;  // the highest id of any of its string packages
};

// The list, or null when the handle names none.
PackageList* FindPackageList(EFI_HII_HANDLE handle);
std::vector<UINT8> SerializeStrings(const StringTable& table);

// The glyphs of the simple-font packages in the database, by character.
struct SimpleGlyph {
  UINT8 Attributes;
  std::vector<UINT8> Columns;  // 19 bytes for a narrow glyph, 38 for a wide one: column 1, then column 2
};
std::optional<SimpleGlyph> FindPackageGlyph(CHAR16 character);

bool LanguageEquals(std::string_view a, std::string_view b);

void FillStringProtocol(EFI_HII_STRING_PROTOCOL& protocol);
void FillFontProtocol(EFI_HII_FONT_PROTOCOL& protocol);
void FillConfigRouting(EFI_HII_CONFIG_ROUTING_PROTOCOL& protocol);

}  // namespace host::detail
