// The firmware's boot-graphics tables are taken back at start-up; its other tables stay.
#include <gmock/gmock.h>

#include <algorithm>
#include <vector>

#include "board/board.h"
#include "tests/support/fixture.h"
#include "uefi/services.h"

namespace {

using ::testing::ElementsAre;

// Stands in for the firmware's ACPI table protocols with a plain vector, and checks which tables
// ClearFirmwareBootGraphics leaves in it. GetAcpiTable reads the vector by position while
// UninstallAcpiTable erases by key, so positions shift during a run and keys do not. The fixture
// installs both protocols and empties the vector; a test then fills it, makes the call and looks
// at the status or at the keys that are left.
struct INSTALLED_TABLE {
  EFI_ACPI_DESCRIPTION_HEADER Header;
  UINTN Key;
  bool Refused;  // the table protocol does not give it back
};
std::vector<INSTALLED_TABLE> Installed;

EFI_STATUS GetAcpiTable(UINTN index, EFI_ACPI_DESCRIPTION_HEADER** table, EFI_ACPI_TABLE_VERSION* version,
                        UINTN* key) {
  if (index >= Installed.size()) return EFI_NOT_FOUND;
  *table = &Installed[index].Header;
  *version = 0x3E;  // ACPI 2.0 and later
  *key = Installed[index].Key;
  return EFI_SUCCESS;
}

EFI_STATUS UninstallAcpiTable(EFI_ACPI_TABLE_PROTOCOL*, UINTN key) {
  const auto table =
      std::find_if(Installed.begin(), Installed.end(), [key](auto& t) { return t.Key == key; });
  if (table == Installed.end()) return EFI_NOT_FOUND;
  if (table->Refused) return EFI_ACCESS_DENIED;
  // Later tables move down one place: with keys 1, 2 and 3, removing key 2 puts key 3 at index 1,
  // where the removed table was.
  Installed.erase(table);
  return EFI_SUCCESS;
}

EFI_ACPI_SDT_PROTOCOL Sdt{.AcpiVersion = 0x3E, .GetAcpiTable = GetAcpiTable};
EFI_ACPI_TABLE_PROTOCOL Acpi{.InstallAcpiTable = nullptr, .UninstallAcpiTable = UninstallAcpiTable};

INSTALLED_TABLE Table(const char (&signature)[5], UINTN key, bool refused = false) {
  INSTALLED_TABLE table{{}, key, refused};
  // The signature is four characters; the fifth of the array is the literal's null, and a literal
  // of another length does not compile.
  std::copy_n(signature, 4, reinterpret_cast<char*>(&table.Header.Signature));
  table.Header.Length = sizeof(EFI_ACPI_DESCRIPTION_HEADER);
  return table;
}

std::vector<UINTN> Keys() {
  std::vector<UINTN> keys;
  for (const INSTALLED_TABLE& table : Installed) keys.push_back(table.Key);
  return keys;
}

class BootGraphicsTest : public SupportTest {
 protected:
  void SetUp() override {
    SupportTest::SetUp();
    host::RemoveFirmwareProtocol(EFI_ACPI_TABLE_PROTOCOL::Guid);
    host::Install(EFI_ACPI_TABLE_PROTOCOL::Guid, &Acpi);
    SdtHandle = host::Install(EFI_ACPI_SDT_PROTOCOL::Guid, &Sdt);
    Installed.clear();  // the tables of the test before
  }

  // Kept because uninstalling the SDT protocol takes the handle it was installed on.
  EFI_HANDLE SdtHandle = nullptr;
};

TEST_F(BootGraphicsTest, EveryBootGraphicsTableGoesAndTheOthersStay) {
  // Keys 2 and 3 are neighbours, so a walk that moved on after each removal would step over key 3.
  Installed = {Table("FACP", 1), Table("BGRT", 2), Table("BGRT", 3), Table("SSDT", 4), Table("BGRT", 5)};
  EXPECT_EQ(ClearFirmwareBootGraphics(), EFI_SUCCESS);
  EXPECT_THAT(Keys(), ElementsAre(1, 4));
}

TEST_F(BootGraphicsTest, ATableThatIsNotGivenBackIsReported) {
  Installed = {Table("FACP", 1), Table("BGRT", 2, true), Table("SSDT", 3)};
  // The status of the refused removal has to reach the caller.
  EXPECT_EQ(ClearFirmwareBootGraphics(), EFI_ACCESS_DENIED);
  EXPECT_THAT(Keys(), ElementsAre(1, 2, 3));
}

TEST_F(BootGraphicsTest, WithoutTheProtocolsThereIsNothingToDo) {
  // A refused table proves that nothing was tried.
  Installed = {Table("BGRT", 1, true)};
  host::RemoveFirmwareProtocol(EFI_ACPI_SDT_PROTOCOL::Guid);
  host::Uninstall(SdtHandle, EFI_ACPI_SDT_PROTOCOL::Guid, &Sdt);
  EXPECT_EQ(ClearFirmwareBootGraphics(), EFI_SUCCESS);
}

}  // namespace
