#include "boot/driver_health.h"

#include "fixture.h"
#include "host/stand_ins.h"
#include "uefi/hii.h"

namespace boot_test {
namespace {

class HealthRepair : public BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    path_ = host::TerminatedPath(PciNode(3));
    device_ = host::InstallDevicePath(PciNode(3));
    static EFI_FORM_BROWSER2_PROTOCOL browser{};
    host::Install(EFI_FORM_BROWSER2_PROTOCOL::Guid, &browser);
  }
  std::vector<UINT8> path_;
  EFI_HANDLE device_ = nullptr;
};

TEST_F(HealthRepair, ARepairThatHealsTheDeviceSucceeds) {
  host::HealthDriver& driver = host::AddHealthDriver(device_, EfiDriverHealthStatusRepairRequired);
  EXPECT_EQ(RepairBootDeviceHealth(path_), EFI_SUCCESS);
  EXPECT_EQ(driver.Repairs, 1U);
}

TEST_F(HealthRepair, AHealthyDeviceIsNotRepaired) {
  host::HealthDriver& driver = host::AddHealthDriver(device_, EfiDriverHealthStatusHealthy);
  EXPECT_EQ(RepairBootDeviceHealth(path_), EFI_SUCCESS);
  EXPECT_EQ(driver.Repairs, 0U);
}

TEST_F(HealthRepair, ADeviceStillNeedingRepairOrWithoutAHealthDriverFails) {
  EXPECT_EQ(RepairBootDeviceHealth(path_), EFI_UNSUPPORTED);
  host::AddHealthDriver(device_, EfiDriverHealthStatusRepairRequired, EfiDriverHealthStatusRepairRequired);
  EXPECT_EQ(RepairBootDeviceHealth(path_), EFI_UNSUPPORTED);
}

TEST_F(HealthRepair, OpenRecordsThatFormACycleEndTheSearch) {
  // Two drivers that each hold a protocol of the other, and neither manages the device.
  static EFI_DEVICE_PATH firstInterface{}, secondInterface{};
  constexpr EFI_GUID PRIVATE = "6C1E3A90-4D2B-4F8E-9A71-2B3C4D5E6F70"_guid;
  EFI_HANDLE first = host::Install(PRIVATE, &firstInterface);
  EFI_HANDLE second = host::Install(PRIVATE, &secondInterface);
  void* interface = nullptr;
  host::BootServices()->OpenProtocol(first, &PRIVATE, &interface, second, first, EFI_OPEN_PROTOCOL_BY_DRIVER);
  host::BootServices()->OpenProtocol(second, &PRIVATE, &interface, first, second,
                                     EFI_OPEN_PROTOCOL_BY_DRIVER);
  EXPECT_FALSE(IsManagedBelow(first, device_));
}

}  // namespace
}  // namespace boot_test
