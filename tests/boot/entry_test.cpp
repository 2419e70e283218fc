#include "boot/entry.h"

#include "fixture.h"
#include "uefi/hii.h"
#include "uefi/oem/post_services.h"

namespace boot_test {
namespace {

using DriverStart = BootTest;

TEST_F(DriverStart, WithoutItsSetupDataTheDriverInstallsNothingAndLeavesTheOtherBrowser) {
  static EFI_FORM_BROWSER2_PROTOCOL otherBrowser{};
  host::Install(EFI_FORM_BROWSER2_PROTOCOL::Guid, &otherBrowser);
  EXPECT_TRUE(EFI_ERROR(host::StartDriver({.Sections = {}})));
  void* interface = nullptr;
  EXPECT_EQ(host::BootServices()->LocateProtocol(&POST_SERVICES_PROTOCOL::Guid, nullptr, &interface),
            EFI_NOT_FOUND);
  ASSERT_EQ(host::BootServices()->LocateProtocol(&EFI_FORM_BROWSER2_PROTOCOL::Guid, nullptr, &interface),
            EFI_SUCCESS);
  EXPECT_EQ(interface, &otherBrowser);
  // Its strings are registered all the same.
  EXPECT_NE(ProgramHiiHandle, nullptr);
}

// The image carries its strings deflated; the database must receive the list exactly as the build made
// it. A list that does not inflate whole registers nothing, and start-up goes on without it. Either way
// the driver keeps no more pool than with a plain list (its screens).
TEST_F(DriverStart, RegistersItsStringsAsTheBuildMadeThem) {
  const std::vector<UINT8>& deflated = host::DriverStringsResource();
  ASSERT_LT(deflated.size(), host::DriverStrings().size() / 4);
  // The GUID package claims 16 bytes less than it holds, so the stream ends before its last block.
  std::vector<UINT8> cut = deflated;
  auto* package = reinterpret_cast<EFI_HII_PACKAGE_HEADER*>(cut.data() + sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  package->Length -= 16;
  std::vector<UINT8> misstated = deflated;
  misstated[sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_GUID_PACKAGE_HDR)] ^= 1;
  const struct {
    const char* Name;
    std::vector<UINT8> Resource;
    bool Registered;
  } cases[] = {
      {"plain", host::DriverStrings(), true},
      {"deflated", deflated, true},
      {"a cut stream", cut, false},
      {"a wrong inflated length", misstated, false},
  };
  std::optional<UINTN> keptByPlain;
  for (const auto& [name, resource, registered] : cases) {
    SCOPED_TRACE(name);
    host::PowerOn();
    ConnectDriverToHost();
    ProgramHiiHandle = nullptr;
    EXPECT_EQ(host::StartDriver({.Strings = resource, .Sections = {}}), EFI_NOT_FOUND);
    if (!keptByPlain) keptByPlain = host::OutstandingPool().Blocks;
    EXPECT_EQ(host::OutstandingPool().Blocks, *keptByPlain);
    if (!registered) {
      EXPECT_EQ(ProgramHiiHandle, nullptr);
      continue;
    }
    ASSERT_NE(ProgramHiiHandle, nullptr);
    EXPECT_TRUE(host::ExportPackageList(ProgramHiiHandle) == host::DriverStrings());
  }
}

}  // namespace
}  // namespace boot_test
