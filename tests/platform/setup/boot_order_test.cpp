#include <cstring>
#include <vector>

#include "boot/boot_menus.h"
#include "boot/legacy.h"
#include "boot/load_options.h"
#include "platform/setup/boot_order.h"
#include "support/print.h"
#include "tests/platform/setup/fixture.h"
#include "uefi/device_path.h"
#include "ui/upcalls.h"

namespace {

constexpr VARIABLE_ID BIOS_FLAG{u"BvBiosFlag", "98872116-CDA0-4EF0-8EA9-29341288F913"_guid};

// A Boot#### as its creator stores it; a tag in the optional data lets its class count.
std::vector<UINT8> LoadOption(UINT32 attributes, std::u16string_view description, std::vector<UINT8> path,
                              bool tagged) {
  std::vector<UINT8> bytes(6);
  std::memcpy(bytes.data(), &attributes, 4);
  const auto pathSize = static_cast<UINT16>(path.size());
  std::memcpy(bytes.data() + 4, &pathSize, 2);
  for (CHAR16 c : description) {
    bytes.push_back(static_cast<UINT8>(c));
    bytes.push_back(static_cast<UINT8>(c >> 8));
  }
  bytes.insert(bytes.end(), {0, 0});
  bytes.insert(bytes.end(), path.begin(), path.end());
  if (tagged) bytes.insert(bytes.end(), {0, 0, 'B', 'O'});
  return bytes;
}

std::vector<UINT8> Node(UINT8 type, UINT8 subType, UINTN length) {
  std::vector<UINT8> node(length);
  node[0] = type;
  node[1] = subType;
  node[2] = static_cast<UINT8>(length);
  return node;
}

std::vector<UINT8> Path(std::initializer_list<std::vector<UINT8>> nodes) {
  std::vector<UINT8> path;
  for (const auto& node : nodes) path.insert(path.end(), node.begin(), node.end());
  const auto end = Node(0x7F, 0xFF, 4);
  path.insert(path.end(), end.begin(), end.end());
  return path;
}

const std::vector<UINT8> USB_DISK = Path({Node(3, 5, 6), Node(4, 1, 42)});
const std::vector<UINT8> FILE_PATH = Path({Node(4, 4, 8)});

BOOT_ORDER_ITEM Header(UINT16 itemClass) {
  return {0, itemClass, 0, 0, static_cast<UINT8>(BOOT_ITEM_HEADER | BOOT_ITEM_ENABLED)};
}
BOOT_ORDER_ITEM Entry(UINT16 option, bool enabled = true) {
  return {0, BOOT_CLASS_UEFI, option, 0,
          static_cast<UINT8>(BOOT_ITEM_MOVABLE | (enabled ? BOOT_ITEM_ENABLED : 0))};
}

class BootOrderTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    ASSERT_EQ(CreateThrough(BootOrderListControlClass, list_), EFI_SUCCESS);
  }
  void TearDown() override {
    DestroyAndClear(list_);
    BootGroups.Reset();
    BootGroupsBuilt = false;
    LegacyDevOrderCopy = PoolBuffer();
  }

  static void PutOption(UINT16 number, std::vector<UINT8> bytes) {
    host::PutVariable(FixedString<9>(u"Boot%04X", number).c_str(), EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT,
                      bytes);
  }
  static void PutOrder(std::vector<UINT16> order) {
    host::PutVariable(u"BootOrder", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT,
                      {reinterpret_cast<const UINT8*>(order.data()), order.size() * 2});
  }
  static std::vector<UINT16> StoredOrder() {
    const auto stored = host::FindVariable(u"BootOrder", EFI_GLOBAL_VARIABLE);
    std::vector<UINT16> order(stored ? stored->Data.size() / 2 : 0);
    if (stored) std::memcpy(order.data(), stored->Data.data(), order.size() * 2);
    return order;
  }
  static UINT32 StoredAttributes(UINT16 number) {
    const auto stored = host::FindVariable(FixedString<9>(u"Boot%04X", number).c_str(), EFI_GLOBAL_VARIABLE);
    UINT32 attributes = 0;
    if (stored) std::memcpy(&attributes, stored->Data.data(), 4);
    return attributes;
  }

  void UseItems(std::vector<BOOT_ORDER_ITEM> items) {
    list_->Items.Reset();
    for (const BOOT_ORDER_ITEM& item : items) list_->Items.Append(item);
    list_->OptionCount = list_->ItemCount();
  }
  std::vector<UINT16> ItemOptions() const {
    std::vector<UINT16> options;
    for (const BOOT_ORDER_ITEM& item : list_->Items) options.push_back(item.OptionNumber);
    return options;
  }
  EFI_STATUS Press(UINT16 scanCode, CHAR16 character = 0) {
    INPUT_READER reader{};
    reader.Pending.Kind = INPUT_KEY;
    reader.Pending.Key.ScanCode = scanCode;
    reader.Pending.Key.UnicodeChar = character;
    return list_->HandleInput(&reader);
  }

  BOOT_ORDER_LIST_CONTROL* list_ = nullptr;
};

TEST_F(BootOrderTest, OptionsOfOneDeviceClassGroupAndUntaggedOnesStandAlone) {
  PutOption(1, LoadOption(1, u"USB A", USB_DISK, true));
  PutOption(2, LoadOption(1, u"Shell", FILE_PATH, false));
  PutOption(3, LoadOption(1, u"USB B", USB_DISK, true));
  PutOption(4, LoadOption(1, u"Other", FILE_PATH, false));
  PutOrder({1, 2, 3, 4});
  ASSERT_EQ(BuildBootGroups(), EFI_SUCCESS);
  EXPECT_EQ(BuildBootGroups(), EFI_ALREADY_STARTED);

  ASSERT_EQ(BootGroups.size(), 3u);
  EXPECT_EQ(BootGroups[0].Head().Class, BOOT_CLASS_USB_HARD_DRIVE);
  ASSERT_EQ(BootGroups[0].Members.size(), 2u);
  EXPECT_EQ(BootGroups[0].Members[1].OptionNumber, 3);
  EXPECT_EQ(BootGroups[1].Head().Class, BOOT_CLASS_UNKNOWN);
  EXPECT_EQ(BootGroups[2].Head().OptionNumber, 4);
}

TEST_F(BootOrderTest, SavedOrderFollowsTheListAndStaysAPermutation) {
  for (UINT16 number : {1, 2, 3}) PutOption(number, LoadOption(1, u"Option", FILE_PATH, false));
  PutOrder({1, 2, 3});
  host::PutVariable(BIOS_FLAG.Name, BIOS_FLAG.Guid, VARIABLE_NV_BS_RT, std::vector<UINT8>(4, 0));
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  ASSERT_EQ(BuildBootGroups(), EFI_SUCCESS);

  // Option 2 has no item: it keeps its place behind the listed ones instead of taking another's.
  UseItems({Header(BOOT_CLASS_UEFI), Entry(3), Entry(1, false), Header(BOOT_CLASS_LEGACY_HEADER)});
  ASSERT_EQ(ApplyBootOrderEdits(list_), EFI_SUCCESS);
  ASSERT_EQ(SaveBootOrder(), EFI_SUCCESS);

  EXPECT_EQ(StoredOrder(), (std::vector<UINT16>{3, 1, 2}));
  EXPECT_EQ(StoredAttributes(1) & LOAD_OPTION_ACTIVE, 0u);
  EXPECT_EQ(StoredAttributes(3) & LOAD_OPTION_ACTIVE, LOAD_OPTION_ACTIVE);
  // The boot that follows setup goes by the loaded options: the one switched off is off there too.
  ASSERT_TRUE(FindBootOption(1) && FindBootOption(3));
  EXPECT_FALSE(FindBootOption(1)->IsActive());
  EXPECT_TRUE(FindBootOption(3)->IsActive());
  const auto flag = host::FindVariable(BIOS_FLAG.Name, BIOS_FLAG.Guid);
  ASSERT_TRUE(flag);
  EXPECT_EQ(flag->Data[0], 0x04);

  // The save dropped the groups: a second save writes no BootOrder and leaves the flag alone.
  const UINTN writes = host::VariableWrites().size();
  EXPECT_EQ(SaveBootOrder(), EFI_SUCCESS);
  EXPECT_EQ(host::VariableWrites().size(), writes);
}

TEST_F(BootOrderTest, AHiddenOptionIsListedNowhereAndKeepsItsPlaceInTheOrder) {
  // The firmware's own menu application: active, hidden, first in the order.
  PutOption(5, LoadOption(LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN, u"Firmware menu", FILE_PATH, false));
  PutOption(1, LoadOption(LOAD_OPTION_ACTIVE, u"Disk", USB_DISK, true));
  PutOrder({5, 1});
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);

  const EFI_IFR_ORDERED_LIST opcode{{EFI_IFR_ORDERED_LIST_OP, sizeof(EFI_IFR_ORDERED_LIST)}};
  CONTROL_RECORD record{};
  record.Flags = CONTROL_FLAG_VALID;
  record.Opcode = &opcode.Header;
  ASSERT_EQ(BuildBootOrderItems(list_, &record), EFI_SUCCESS);
  EXPECT_EQ(ItemOptions(), (std::vector<UINT16>{0, 1, 0}));  // the two headers round the disk
  ASSERT_EQ(ApplyBootOrderEdits(list_), EFI_SUCCESS);
  ASSERT_EQ(SaveBootOrder(), EFI_SUCCESS);
  EXPECT_EQ(StoredOrder(), (std::vector<UINT16>{1, 5}));
  EXPECT_EQ(StoredAttributes(5), LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN);

  // The boot-device menu offers the disk alone, under the UEFI header.
  std::string screen;
  host::WhenIdleUntil([&, looks = 0]() mutable {
    if (looks++ == 0) return false;
    screen = host::ScreenText();
    host::TypeKey(SCAN_ESC, 0);
    return true;
  });
  EXPECT_EQ(ShowBootDeviceMenu(0), EFI_ABORTED);
  EXPECT_EQ(screen.find("Firmware menu"), std::string::npos) << screen;
  EXPECT_LT(screen.find("Disk"), screen.find("Legacy Boot Sources")) << screen;
}

TEST_F(BootOrderTest, EnterPicksAnEntryUpAndTheArrowsCarryIt) {
  UseItems({Header(BOOT_CLASS_UEFI), Entry(1), Entry(2), Header(BOOT_CLASS_LEGACY_HEADER)});
  list_->Current = 1;
  EXPECT_EQ(Press(0, CHAR_CARRIAGE_RETURN), EFI_SUCCESS);
  EXPECT_EQ(list_->DragMode, 1);
  EXPECT_EQ(Press(SCAN_DOWN), EFI_SUCCESS);
  EXPECT_EQ(ItemOptions(), (std::vector<UINT16>{0, 2, 1, 0}));
  EXPECT_EQ(list_->Current, 2);
  // The section headers never move.
  EXPECT_EQ(Press(SCAN_DOWN), EFI_SUCCESS);
  EXPECT_EQ(ItemOptions(), (std::vector<UINT16>{0, 2, 1, 0}));
  EXPECT_EQ(Press(SCAN_UP), EFI_SUCCESS);
  EXPECT_EQ(Press(SCAN_UP), EFI_SUCCESS);
  EXPECT_EQ(ItemOptions(), (std::vector<UINT16>{0, 1, 2, 0}));
  EXPECT_EQ(Press(0, CHAR_CARRIAGE_RETURN), EFI_SUCCESS);
  EXPECT_EQ(list_->DragMode, 0);

  // A header is never picked up, and Esc puts the cursor on the first item for the page to handle.
  list_->Current = 0;
  EXPECT_EQ(Press(0, CHAR_CARRIAGE_RETURN), EFI_SUCCESS);
  EXPECT_EQ(list_->DragMode, 0);
  list_->Current = 2;
  EXPECT_EQ(Press(SCAN_ESC), EFI_UNSUPPORTED);
  EXPECT_EQ(list_->Current, 0);
}

TEST_F(BootOrderTest, TheUefiHeaderSwitchesItsWholeSection) {
  UseItems({Header(BOOT_CLASS_UEFI), Entry(1), Entry(2, false), Header(BOOT_CLASS_LEGACY_HEADER)});
  list_->Current = 0;
  ASSERT_EQ(ToggleBootItemEnabled(list_), EFI_SUCCESS);
  for (UINTN index : {1, 2}) {
    EXPECT_TRUE(list_->Items[index].Has(BOOT_ITEM_HIDDEN));
    EXPECT_FALSE(list_->Items[index].Has(BOOT_ITEM_ENABLED));
  }
  ASSERT_EQ(ToggleBootItemEnabled(list_), EFI_SUCCESS);
  for (UINTN index : {1, 2}) {
    EXPECT_FALSE(list_->Items[index].Has(BOOT_ITEM_HIDDEN));
    EXPECT_TRUE(list_->Items[index].Has(BOOT_ITEM_ENABLED));
  }
  // The cursor skips hidden items.
  list_->Items[1].Flags |= BOOT_ITEM_HIDDEN;
  list_->Current = 0;
  Press(SCAN_DOWN);
  EXPECT_EQ(list_->Current, 2);
}

}  // namespace

namespace {

void TypeLater(UINT16 scanCode, CHAR16 character = 0) {
  host::WhenIdleUntil([=, looks = 0]() mutable {
    if (looks++ == 0) return false;
    host::TypeKey(scanCode, character);
    return true;
  });
}

TEST_F(BootOrderTest, TheBootDeviceMenuEndsAtOnceWithoutEntriesAndOnEsc) {
  // Nothing to boot: the menu ends at once with the first entry.
  BootNowChoice = 7;
  EXPECT_EQ(ShowBootDeviceMenu(0), EFI_SUCCESS);
  EXPECT_EQ(BootNowChoice, 0);

  PutOption(1, LoadOption(1, u"First disk", FILE_PATH, false));
  PutOrder({1});
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  for (int menu = 0; menu < 2; ++menu) {
    TypeLater(SCAN_ESC);
    EXPECT_EQ(ShowBootDeviceMenu(0), EFI_ABORTED) << "menu " << menu;
  }
}

}  // namespace
