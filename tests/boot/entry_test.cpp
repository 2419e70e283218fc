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

}  // namespace
}  // namespace boot_test
