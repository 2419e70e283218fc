// A test driver whose form is empty until the user reaches it: like a file chooser, it fills the form
// between two labels from the callback of the goto that leads there, and fills it again when a volume is
// chosen. While it looks for volumes it shows a box of its own, straight on the console.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "host/firmware.h"
#include "support/hii_string.h"
#include "tests/browser/no_storage.h"
#include "tools/ifr/ifr_builder.h"
#include "uefi/device_path.h"

namespace explorer {

constexpr EFI_GUID FORM_SET = "3F7A2C91-6B4D-4E58-A0C3-8D1E5F7B9A24"_guid;
constexpr EFI_GUID LIST = "C2E84B1D-7F35-4A96-8B0E-4D6A1C3F5E87"_guid;
constexpr EFI_GUID LABEL = "0F0B1735-87A0-4193-B266-538C38AF48CE"_guid;  // the form-update labels

enum : EFI_STRING_ID {
  STR_ENGLISH = 1,
  STR_TITLE,
  STR_HELP,
  STR_OPEN,
  STR_LISTING,
  STR_VOLUME_ONE,
  STR_VOLUME_TWO,
  STR_FILE_A,
  STR_FILE_B,
};

constexpr UINT16 MAIN_FORM = 1;
constexpr UINT16 LISTING_FORM = 2;
constexpr UINT16 OPEN_QUESTION = 0x10;
constexpr UINT16 VOLUME_QUESTION = 0x80;  // the volumes follow one another
constexpr UINT16 LABEL_START = 0x1000, LABEL_END = 0xFFFF;

// What the driver has put between the labels of its listing.
enum class LISTING { EMPTY, VOLUMES, FILES };

inline void Label(IfrBuilder& ifr, UINT16 number) {
  std::array<UINT8, 19> body{};
  std::memcpy(body.data(), &LABEL, sizeof(LABEL));
  body[16] = 0;  // a label
  body[17] = static_cast<UINT8>(number);
  body[18] = static_cast<UINT8>(number >> 8);
  ifr.Raw(EFI_IFR_GUID_OP, body);
}

inline std::vector<UINT8> PackageListOf(LISTING listing) {
  std::vector<UINT8> forms(2048);
  IfrBuilder ifr(forms);
  ifr.FormSet(FORM_SET, STR_TITLE, STR_HELP);
  ifr.Form(MAIN_FORM, STR_TITLE);
  ifr.Ref({STR_OPEN, STR_HELP, OPEN_QUESTION, 0, 0, EFI_IFR_FLAG_CALLBACK}, LISTING_FORM);
  ifr.End();
  ifr.Form(LISTING_FORM, STR_LISTING);
  Label(ifr, LABEL_START);
  if (listing == LISTING::VOLUMES) {
    // Choosing a volume lists its files on the same form.
    ifr.Ref({STR_VOLUME_ONE, STR_HELP, VOLUME_QUESTION, 0, 0, EFI_IFR_FLAG_CALLBACK}, LISTING_FORM);
    ifr.Ref({STR_VOLUME_TWO, STR_HELP, VOLUME_QUESTION + 1, 0, 0, EFI_IFR_FLAG_CALLBACK}, LISTING_FORM);
  } else if (listing == LISTING::FILES) {
    ifr.Text(STR_FILE_A, STR_HELP);
    ifr.Text(STR_FILE_B, STR_HELP);
  }
  Label(ifr, LABEL_END);
  ifr.End();
  ifr.End();
  const auto package = ifr.Package();
  EXPECT_FALSE(package.empty());
  static HII_PACKAGE_BYTES<2048> strings;
  strings = BuildStringPackage<2048>("en-US", {u"English", u"Explorer", u"Help", u"Open the list", u"Listing",
                                               u"Volume One", u"Volume Two", u"File A", u"File B"});
  std::vector<UINT8> list(WritePackageList(LIST, {package, strings.Span()}, {}));
  WritePackageList(LIST, {package, strings.Span()}, list);
  return list;
}

// The driver: it answers the goto and the volumes by replacing its own package, as the form-update
// helpers of a driver do, and records what it was asked.
struct EXPLORER_DRIVER {
  static inline EFI_HII_HANDLE Hii = nullptr;
  static inline std::vector<std::pair<EFI_BROWSER_ACTION, UINT16>> Calls;

  static void Publish(LISTING listing) {
    const std::vector<UINT8> list = PackageListOf(listing);
    EXPECT_EQ(
        HiiDatabaseProtocol->UpdatePackageList(
            HiiDatabaseProtocol, Hii, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data())),
        EFI_SUCCESS);
  }

  static EFI_STATUS Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION action,
                             EFI_QUESTION_ID question, UINT8, EFI_IFR_TYPE_VALUE*,
                             EFI_BROWSER_ACTION_REQUEST*) {
    Calls.emplace_back(action, question);
    if (action != EFI_BROWSER_ACTION_CHANGING) return EFI_UNSUPPORTED;
    if (question == OPEN_QUESTION) {
      // A box of its own first, straight on the console, as drivers do while they look for volumes.
      EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = host::SystemTable()->ConOut;
      out->SetCursorPosition(out, 40, 20);
      out->OutputString(out, u"Searching...");
      Publish(LISTING::VOLUMES);
    }
    if (question == VOLUME_QUESTION + 1) Publish(LISTING::FILES);
    return EFI_SUCCESS;
  }
  static inline EFI_HII_CONFIG_ACCESS_PROTOCOL Access = {NO_STORAGE::Extract, NO_STORAGE::Route, Callback};

  // Publishes the empty forms on a handle of the driver's own, and forgets the calls of a run before.
  static EFI_HII_HANDLE Install() {
    Calls.clear();
    const UINT8 node[] = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0, 0x45, 0x58};
    std::vector<UINT8> path(node, node + sizeof(node));
    path.resize(20);
    const EFI_HANDLE driver = host::InstallDevicePath(path);
    host::Install(EFI_HII_CONFIG_ACCESS_PROTOCOL::Guid, &Access, driver);
    Hii = host::AddPackageList(PackageListOf(LISTING::EMPTY), driver);
    return Hii;
  }
};

}  // namespace explorer
