// The host machine with what the boot manager needs of it: Unicode collation, the driver's strings, and
// load options to put in the store.
#pragma once

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/firmware.h"
#include "support/device_path.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "support/variable.h"
#include "tests/driver_fixture.h"
#include "uefi/services.h"

namespace boot_test {

// The case-insensitive match of the firmware's collation: literals, '?', '*' and [a-z] ranges.
inline bool Match(const CHAR16* text, const CHAR16* pattern) {
  const auto lower = [](CHAR16 c) { return c >= u'A' && c <= u'Z' ? static_cast<CHAR16>(c + 0x20) : c; };
  for (; *pattern; ++pattern, ++text) {
    if (*pattern == u'*') {
      for (const CHAR16* rest = text;; ++rest) {
        if (Match(rest, pattern + 1)) return true;
        if (!*rest) return false;
      }
    }
    if (!*text) return false;
    if (*pattern == u'[') {
      bool found = false;
      for (++pattern; *pattern && *pattern != u']'; ++pattern) {
        if (pattern[1] == u'-' && pattern[2] && pattern[2] != u']') {
          found |= lower(*text) >= lower(pattern[0]) && lower(*text) <= lower(pattern[2]);
          pattern += 2;
        } else {
          found |= lower(*text) == lower(*pattern);
        }
      }
      if (!found || !*pattern) return false;
    } else if (*pattern != u'?' && lower(*pattern) != lower(*text)) {
      return false;
    }
  }
  return *text == 0;
}

inline BOOLEAN MetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL*, const CHAR16* text, const CHAR16* pattern) {
  return Match(text, pattern);
}

inline EFI_UNICODE_COLLATION_PROTOCOL Collation{.MetaiMatch = MetaiMatch, .SupportedLanguages = "en"};

inline std::vector<UINT8> Bytes(std::u16string_view text) {
  std::vector<UINT8> bytes((text.size() + 1) * sizeof(CHAR16));
  std::memcpy(bytes.data(), text.data(), text.size() * sizeof(CHAR16));
  return bytes;
}

// An EFI_LOAD_OPTION.
inline std::vector<UINT8> LoadOption(UINT32 attributes, std::u16string_view description,
                                     std::vector<UINT8> path, std::vector<UINT8> optionalData = {}) {
  std::vector<UINT8> option(6);
  std::memcpy(option.data(), &attributes, 4);
  const auto length = static_cast<UINT16>(path.size());
  std::memcpy(option.data() + 4, &length, 2);
  const std::vector<UINT8> text = Bytes(description);
  option.insert(option.end(), text.begin(), text.end());
  option.insert(option.end(), path.begin(), path.end());
  option.insert(option.end(), optionalData.begin(), optionalData.end());
  return option;
}

template <class Node>
std::vector<UINT8> NodeBytes(const Node& node) {
  const auto* bytes = reinterpret_cast<const UINT8*>(&node);
  return {bytes, bytes + sizeof(Node)};
}

inline std::vector<UINT8> PciNode(UINT8 device, UINT8 function = 0) {
  return NodeBytes(PCI_DEVICE_PATH{HEADER_OF<PCI_DEVICE_PATH>, function, device});
}

inline std::vector<UINT8> BbsPath(UINT16 deviceType) {
  return host::TerminatedPath(NodeBytes(BBS_BBS_DEVICE_PATH{HEADER_OF<BBS_BBS_DEVICE_PATH>, deviceType, 0}));
}

inline std::vector<UINT16> Numbers(const std::vector<UINT8>& bytes) {
  std::vector<UINT16> numbers(bytes.size() / 2);
  std::memcpy(numbers.data(), bytes.data(), numbers.size() * 2);
  return numbers;
}

inline std::vector<UINT8> Order(std::initializer_list<UINT16> numbers) {
  std::vector<UINT8> bytes(numbers.size() * 2);
  std::memcpy(bytes.data(), std::data(numbers), bytes.size());
  return bytes;
}

class BootTest : public host::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    ConnectDriverToHost();
    ProgramImageHandle = host::FirmwareImage();
    host::Install(EFI_UNICODE_COLLATION_PROTOCOL::Guid, &Collation);
  }

  static void UseOwnStrings() {
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    ProgramHiiHandle = host::AddPackageList(host::DriverStrings());
  }

  static void StoreBoot(UINT16 number, std::vector<UINT8> option,
                        const EFI_GUID& guid = EFI_GLOBAL_VARIABLE) {
    wchar_t name[9];
    swprintf(name, 9, L"Boot%04X", number);
    host::PutVariable(std::u16string(name, name + 8), guid, VARIABLE_NV_BS_RT, option);
  }

  static std::vector<UINT8> Stored(std::u16string_view name, const EFI_GUID& guid = EFI_GLOBAL_VARIABLE) {
    const auto variable = host::FindVariable(name, guid);
    return variable ? variable->Data : std::vector<UINT8>{};
  }

  static bool Exists(std::u16string_view name, const EFI_GUID& guid = EFI_GLOBAL_VARIABLE) {
    return host::FindVariable(name, guid).has_value();
  }
};

}  // namespace boot_test
