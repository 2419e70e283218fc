// The glyphs that the firmware's font lacks and the texts need: en dashes, kana and Han among them. The
// build draws them from unifont, only those that the string files use, and the board hands them to the
// HII database before the driver measures or draws a single character.
#include <array>

#include "board/board.h"
#include "generated/extra_glyphs.h"
#include "support/hii_string.h"
#include "tools/ifr/ifr_builder.h"
#include "uefi/hii.h"

namespace {

constexpr EFI_GUID EXTRA_GLYPHS_PACKAGE_LIST_GUID = "D4C3581F-73D4-4610-82EB-AB54CF16D56F"_guid;

constexpr std::span<const UINT8> Glyphs{EXTRA_GLYPHS_PACKAGE};

constexpr auto GlyphList = [] {
  std::array<UINT8, sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EXTRA_GLYPHS_PACKAGE) +
                        sizeof(EFI_HII_PACKAGE_HEADER)>
      list{};
  WritePackageList(EXTRA_GLYPHS_PACKAGE_LIST_GUID, {Glyphs}, list);
  return list;
}();
static_assert(GlyphList.size() == WritePackageList(EXTRA_GLYPHS_PACKAGE_LIST_GUID, {Glyphs}, {}));

}  // namespace

EFI_STATUS InstallExtraGlyphs() {
  TRY(LocateHiiProtocols());
  EFI_HII_HANDLE handle = nullptr;
  return HiiDatabaseProtocol->NewPackageList(
      HiiDatabaseProtocol, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(GlyphList.data()), nullptr,
      &handle);
}
