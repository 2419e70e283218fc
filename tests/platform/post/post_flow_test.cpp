#include "platform/post/post_flow.h"

#include "boot/legacy.h"
#include "boot/upcalls.h"
#include "fixture.h"
#include "platform/post/outside_calls.h"
#include "uefi/oem/password_guard.h"
#include "uefi/oem/setup_variable.h"

namespace {

using ::testing::ElementsAre;

constexpr EFI_GUID LEGACY_ORDER_GUID = "A56074DB-65FE-45F7-BD21-2D2BDD8E9652"_guid;

class PostFlowTest : public PostTest {};

TEST_F(PostFlowTest, BootToFirmwareUiAsksForTheStartupMenuOnce) {
  const std::vector<UINT8> bootToUi{1, 0, 0, 0, 0, 0, 0, 0};
  host::PutVariable(u"OsIndications", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, bootToUi);
  EXPECT_EQ(HandleBootToFirmwareUi(), EFI_SUCCESS);
  EXPECT_TRUE(IsPostRequestPending(POST_ACTION_STARTUP_MENU));
  EXPECT_EQ(PostState, POST_STATE_BOOTING);

  const auto indications = host::FindVariable(u"OsIndications", EFI_GLOBAL_VARIABLE);
  ASSERT_TRUE(indications);
  EXPECT_EQ(indications->Data, std::vector<UINT8>(8, 0));
  EXPECT_EQ(indications->Attributes, VARIABLE_NV_BS_RT);
  const auto supported = host::FindVariable(u"OsIndicationsSupported", EFI_GLOBAL_VARIABLE);
  ASSERT_TRUE(supported);
  EXPECT_EQ(supported->Data[0] & 1, 1);

  // The next start has nothing to ask for.
  WithdrawPostRequest(POST_ACTION_STARTUP_MENU);
  HandleBootToFirmwareUi();
  EXPECT_FALSE(IsPostRequestPending(POST_ACTION_STARTUP_MENU));
}

TEST_F(PostFlowTest, TheGuardDecidesWhetherAPendingRequestIsCarriedOut) {
  // Nothing was asked for: the startup menu does not open, setup does not run.
  PostState = POST_STATE_BOOT_MANAGER;
  EXPECT_EQ(RunStartupMenuAction(), EFI_SUCCESS);
  EXPECT_EQ(RunSetupAction(), EFI_SUCCESS);
  EXPECT_EQ(PostState, POST_STATE_BOOT_MANAGER);
  EXPECT_FALSE(Shows(u"F10  BIOS Setup"));
}

TEST_F(PostFlowTest, ThePostDelayIsTheSetupByteInTenths) {
  std::vector<UINT8> setup(440);
  setup[71] = 5;
  host::PutVariable(u"Setup", SETUP_GUID, VARIABLE_NV_BS_RT, setup);
  EXPECT_EQ(GetPostDelay(), 50);
  PostModeFlags = POST_MODE_ALTERNATE_PROMPT;
  EXPECT_EQ(GetPostDelay(), 0);
}

struct LEGACY_CASE {
  const char* Name;
  std::vector<UINT8> Order;
  UINT16 DeviceType;
  bool Onboard;
};

class OnboardLegacyTest : public PostFlowTest, public ::testing::WithParamInterface<LEGACY_CASE> {};

TEST_P(OnboardLegacyTest, LooksOnlyInsideTheStoredOrder) {
  host::PutVariable(u"LegacyDevOrder", LEGACY_ORDER_GUID, VARIABLE_NV_BS_RT, GetParam().Order);
  EXPECT_EQ(IsFirstLegacyDeviceOnboard(GetParam().DeviceType), GetParam().Onboard);
}

// A group: u32 device type, u16 length (the entries and the length itself), then u16 BBS indices.
INSTANTIATE_TEST_SUITE_P(
    Orders, OnboardLegacyTest,
    ::testing::Values(
        LEGACY_CASE{"OnboardDisk", {2, 0, 0, 0, 4, 0, 0x05, 0}, 2, true},
        LEGACY_CASE{"AddInDisk", {2, 0, 0, 0, 4, 0, 0x12, 0}, 2, false},
        LEGACY_CASE{"CdromAfterDisk", {2, 0, 0, 0, 4, 0, 0x12, 0, 3, 0, 0, 0, 4, 0, 0x02, 0}, 3, true},
        LEGACY_CASE{"FirstGroupNotADisk", {3, 0, 0, 0, 4, 0, 0x02, 0}, 3, false},
        // The second group claims more entries than the variable holds.
        LEGACY_CASE{"TruncatedGroup", {2, 0, 0, 0, 4, 0, 0x12, 0, 3, 0, 0, 0, 0x40, 0, 0x02}, 3, false},
        LEGACY_CASE{"ShorterThanAGroup", {2, 0, 0}, 2, false}),
    [](const auto& test) { return std::string(test.param.Name); });

}  // namespace
