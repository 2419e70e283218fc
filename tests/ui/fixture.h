// The host machine with what the screen objects stand on: the driver's strings, the two screen images in
// a 100 x 31 setup screen, and the console's key-code input.
#pragma once

#include <gmock/gmock.h>
#include <malloc.h>

#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "browser/variable_cache.h"
#include "host/firmware.h"
#include "host/stand_ins.h"
#include "screen/draw.h"
#include "screen/text_screen.h"
#include "support/colors.h"
#include "support/event.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "support/system.h"
#include "tests/driver_fixture.h"
#include "ui/input.h"
#include "ui/object.h"

// Looks into every pool block as it is freed, for a secret that must not be left behind in freed memory.
class FreedSecretSpy {
 public:
  explicit FreedSecretSpy(std::u16string secret) {
    secret_ = std::move(secret);
    seen_ = false;
    hostFree_ = std::exchange(host::BootServices()->FreePool, Free);
  }
  ~FreedSecretSpy() { host::BootServices()->FreePool = hostFree_; }
  FreedSecretSpy(const FreedSecretSpy&) = delete;
  FreedSecretSpy& operator=(const FreedSecretSpy&) = delete;

  static bool SecretWasFreed() { return seen_; }

 private:
  using FREE_POOL = decltype(host::BootServices()->FreePool);

  static EFI_STATUS Free(void* block) {
    if (block) {
      const std::string_view content(static_cast<const char*>(block), malloc_usable_size(block));
      const std::string_view wanted(reinterpret_cast<const char*>(secret_.data()),
                                    secret_.size() * sizeof(char16_t));
      if (content.find(wanted) != std::string_view::npos) seen_ = true;
    }
    return hostFree_(block);
  }

  static inline std::u16string secret_;
  static inline bool seen_ = false;
  static inline FREE_POOL hostFree_ = nullptr;
};

class UiTest : public host::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartDriverStrings());
    ASSERT_NO_FATAL_FAILURE(UseTextScreen(2, 31, 100));
    host::InstallKeyCodeInput();
  }

  void TearDown() override {
    ActiveInputReader = nullptr;
    VariableCache.Reset();
    StandardDefaults.Reset();
    VariableTable = nullptr;
  }

  // The variables up to `index`; the one at `index` is cached with these bytes and has these standard
  // defaults, the others are empty.
  void UseVariable(std::vector<UINT8> cached, std::vector<UINT8> defaults = {}, UINT32 index = 0) {
    defaults.resize(cached.size());
    const UINT32 count = index + 1;
    const UINTN head = (OFFSET_TABLE::HeadSize(count) + 7) & ~UINTN{7};  // the records are 8-aligned
    table_.assign(head + count * sizeof(VARIABLE_RECORD), 0);
    auto* offsets = reinterpret_cast<OFFSET_TABLE*>(table_.data());
    offsets->Count = count;
    VARIABLE_RECORD record{};
    std::memcpy(record.Name, u"Probe", sizeof(u"Probe"));
    record.Flags = VARIABLE_FLAG_EFI_VARSTORE;
    record.Size = static_cast<UINT16>(cached.size());
    for (UINT32 at = 0; at < count; ++at) {
      offsets->SetOffset(at, static_cast<UINT32>(head + at * sizeof(record)));
      std::memcpy(table_.data() + head + at * sizeof(record), &record, sizeof(record));
    }
    VariableTable = offsets;
    VariableCache = VARIABLE_ARRAY::Zeroed(count);
    VariableCache[index].Data = PoolBuffer::CopyOf({cached.data(), cached.size()});
    StandardDefaults = VARIABLE_ARRAY::Zeroed(count);
    StandardDefaults[index].Data = PoolBuffer::CopyOf({defaults.data(), defaults.size()});
  }

  static std::vector<UINT8> Cached(UINT32 index = 0) {
    return {VariableCache[index].Data.begin(), VariableCache[index].Data.end()};
  }

  // What the console shows on a row, after the pending rows were sent.
  static std::u16string Shown(UINTN row) {
    FlushScreen();
    return host::ScreenLine(row);
  }

  static bool Shows(std::u16string_view text) {
    FlushScreen();
    return host::ScreenShows(text);
  }

  static void Type(UINT16 scanCode, CHAR16 character = 0, UINT32 shiftState = 0) {
    host::TypeKey(scanCode, character, shiftState);
  }

  // Keys the user types one by one, each when the driver waits for one. The reader drops the keys
  // typed ahead of a read, and looks for them once after it: a key comes only at the look after that.
  static void TypeLater(UINT16 scanCode, CHAR16 character = 0) {
    host::WhenIdleUntil([=, looks = 0]() mutable {
      if (looks++ == 0) return false;
      host::TypeKey(scanCode, character);
      return true;
    });
  }
  static void TypeTextLater(std::u16string_view text) {
    for (CHAR16 character : text) TypeLater(0, character == u'\n' ? CHAR_CARRIAGE_RETURN : character);
  }

  // A reader holding one key, as the modal loops hand it to HandleInput.
  static INPUT_READER KeyReader(UINT16 scanCode, CHAR16 character = 0, UINT32 shiftState = 0) {
    INPUT_READER reader{};
    reader.Methods = &InputReaderClass;
    reader.Pending.Kind = INPUT_KEY;
    reader.Pending.Key.ScanCode = scanCode;
    reader.Pending.Key.UnicodeChar = character;
    reader.Pending.Key.ShiftState = shiftState;
    return reader;
  }

  // A control record over opcode bytes that the test keeps.
  static CONTROL_RECORD Record(const void* opcode, UINT16 type, EFI_HII_HANDLE handle = OWN_HII_PACKAGE) {
    CONTROL_RECORD record{};
    record.HiiHandle = handle;
    record.Flags = CONTROL_FLAG_VALID;
    record.ControlType = type;
    record.Opcode = static_cast<const EFI_IFR_OP_HEADER*>(opcode);
    return record;
  }

 private:
  std::vector<UINT8> table_;
};
