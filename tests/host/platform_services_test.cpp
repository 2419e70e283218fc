// The platform that the in-process firmware stands in for: collation, device-path text, ACPI tables and
// the board's hardware.
#include <gtest/gtest.h>

#include "host/firmware.h"
#include "uefi/oem/board_io.h"
#include "uefi/services.h"

namespace host {
namespace {

using PlatformServicesTest = FirmwareTest;

// Returns the first interface installed under the GUID, or null when there is none, since the
// status is dropped. The parameter allows the same interface type to be looked up under a second
// GUID.
template <class Protocol>
Protocol* Find(const EFI_GUID& guid = Protocol::Guid) {
  void* interface = nullptr;
  BootServices()->LocateProtocol(&guid, nullptr, &interface);
  return static_cast<Protocol*>(interface);
}

TEST_F(PlatformServicesTest, CollationMatchesPatternsWithoutCase) {
  auto* collation = Find<EFI_UNICODE_COLLATION_PROTOCOL>();
  ASSERT_TRUE(collation);
  struct Case {
    const CHAR16* Text;
    const CHAR16* Pattern;
    bool Matches;
  };
  for (const Case& c :
       {Case{u"BOOTX64.EFI", u"*.efi", true}, Case{u"boot.efi", u"b??t.*", true},
        Case{u"a1", u"a[0-9]", true}, Case{u"ab", u"a[0-9]", false}, Case{u"abc", u"*b", false}}) {
    EXPECT_EQ(collation->MetaiMatch(collation, c.Text, c.Pattern) != 0, c.Matches)
        << Describe(c.Text) << " against " << Describe(c.Pattern);
  }
  EXPECT_EQ(collation->StriColl(collation, u"Setup", u"SETUP"), 0);
  // Compared without case, "a" sorts before "B", although its character code is the higher one.
  EXPECT_LT(collation->StriColl(collation, u"a", u"B"), 0);
  // The legacy protocol lists three-letter language codes run together without separators: "eng"
  // and "fra".
  EXPECT_STREQ(
      Find<EFI_UNICODE_COLLATION_PROTOCOL>(EFI_UNICODE_COLLATION_PROTOCOL::LegacyGuid)->SupportedLanguages,
      "engfra");
}

TEST_F(PlatformServicesTest, DevicePathsReadAsText) {
  auto* text = Find<EFI_DEVICE_PATH_TO_TEXT_PROTOCOL>();
  // Each node gives its own length, low byte first: 12, 6 and 10 here, the last being 4 + 3 * 2
  // for "a." with its terminator. The PCI node stores the function before the device, while the
  // text shows the device first.
  const std::vector<UINT8> path = TerminatedPath(std::vector<UINT8>{
      ACPI_DEVICE_PATH,     ACPI_DP,           12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0,  // PciRoot(0)
      HARDWARE_DEVICE_PATH, HW_PCI_DP,         6,  0, 2,    0x1F,  // function 2, device 0x1F
      MEDIA_DEVICE_PATH,    MEDIA_FILEPATH_DP, 10, 0, 'a',  0,    '.',  0,    0, 0});
  CHAR16* shown = text->ConvertDevicePathToText(reinterpret_cast<const EFI_DEVICE_PATH*>(path.data()), 0, 0);
  EXPECT_EQ(std::u16string_view(shown), u"PciRoot(0x0)/Pci(0x1F,0x2)/a.");
  // The text is allocated from the pool and belongs to the caller.
  BootServices()->FreePool(shown);
}

TEST_F(PlatformServicesTest, AcpiTablesGetTheirChecksum) {
  auto* acpi = Find<EFI_ACPI_TABLE_PROTOCOL>();
  // The checksum field starts with a wrong value, so the sum below comes to zero only if the
  // installation computes it again.
  EFI_ACPI_DESCRIPTION_HEADER table{Signature32("BGRT"), sizeof(table), 1, 0x55};
  UINTN key = 0;
  ASSERT_EQ(acpi->InstallAcpiTable(acpi, &table, sizeof(table), &key), EFI_SUCCESS);
  const auto tables = AcpiTables();
  ASSERT_EQ(tables.size(), 1u);
  UINT8 sum = 0;
  // An ACPI table is valid when all its bytes, checksum included, add up to 0 modulo 256.
  for (UINT8 byte : tables[0]) sum = static_cast<UINT8>(sum + byte);
  EXPECT_EQ(sum, 0);
  EXPECT_EQ(acpi->UninstallAcpiTable(acpi, key), EFI_SUCCESS);
  // A key is good for one removal.
  EXPECT_EQ(acpi->UninstallAcpiTable(acpi, key), EFI_NOT_FOUND);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

TEST_F(PlatformServicesTest, TheBoardsCmosSurvivesAResetAndPort0xCF9ResetsTheMachine) {
  auto* board = Find<BOARD_IO_PROTOCOL>();
  ASSERT_TRUE(board);
  // Port 0x70 selects a CMOS byte and port 0x71 transfers it. Bit 7 is the NMI mask and not part
  // of the index, so 0x8E selects byte 0x0E.
  board->WritePort(board, 0x70, 1, 0x80 | 0x0E);  // with NMIs masked
  board->WritePort(board, 0x71, 1, 0x5A);
  // The second bank uses all eight bits as the index: 0xC1 stays 0xC1 and is not cut to 0x41.
  board->WritePort(board, 0x72, 1, 0xC1);
  board->WritePort(board, 0x73, 1, 0x11);
  board->WritePort(board, 0x80, 1, 0xC0);
  EXPECT_EQ(PostCodes(), std::vector<UINT8>{0xC0});
  EXPECT_EQ(board->ReadPort(board, 0x6E, 1), 0xFFu);  // nothing answers

  // CMOS contents last through the reset, but the recorded POST codes are cleared.
  Reset();
  EXPECT_EQ(CmosByte(0x70, 0x0E), 0x5A);
  EXPECT_EQ(CmosByte(0x72, 0xC1), 0x11);
  EXPECT_TRUE(PostCodes().empty());
  // The board pointer found before the reset is used again here, so the firmware's board must stay
  // at the same address.
  const auto reset = CatchReset([board] { board->WritePort(board, 0xCF9, 1, 0x0E); });
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->Type, EfiResetCold);

  // A test's own board takes the firmware's place.
  BOARD_IO_PROTOCOL own{};
  // The firmware's board is removed first; otherwise LocateProtocol could still return that one,
  // as it was installed earlier.
  RemoveFirmwareProtocol(BOARD_IO_PROTOCOL::Guid);
  Install(BOARD_IO_PROTOCOL::Guid, &own);
  EXPECT_EQ(Find<BOARD_IO_PROTOCOL>(), &own);
}

}  // namespace
}  // namespace host
