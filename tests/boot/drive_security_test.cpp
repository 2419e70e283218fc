#include "boot/drive_security.h"

#include "fixture.h"
#include "host/stand_ins.h"
#include "screen/text_screen.h"

namespace boot_test {
namespace {

class DriveUnlocking : public BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    UseOwnStrings();
    ASSERT_EQ(AllocateScreenBuffers(), EFI_SUCCESS);
  }

  static host::SecureDrive& LockedDrive(bool countExpired = false) {
    return host::AddSecureDrive({.PathNodes = PciNode(0x1F, 2),
                                 .UserPassword = "SECRET",
                                 .Locked = true,
                                 .CountExpired = countExpired});
  }
};

TEST_F(DriveUnlocking, APasswordTypedInLowerCaseUnlocksTheDrive) {
  host::SecureDrive& drive = LockedDrive();
  ASSERT_EQ(BuildDriveSecurityList(), 1);
  host::WhenIdle([] { host::TypeText(u"secret\n"); });
  PromptDrivePasswords();
  EXPECT_FALSE(drive.Locked);
  EXPECT_EQ(drive.UnlockAttempts, 1U);
}

TEST_F(DriveUnlocking, ThreeWrongPasswordsLeaveTheDriveLockedAndItIsNotAskedAgain) {
  host::SecureDrive& drive = LockedDrive();
  for (const char16_t* typed : {u"one\n", u"\n", u"two\n", u"\n", u"three\n", u"\n"}) {
    host::WhenIdle([typed] { host::TypeText(typed); });
  }
  PromptDrivePasswords();
  EXPECT_TRUE(drive.Locked);
  EXPECT_EQ(drive.UnlockAttempts, 3U);
  PromptDrivePasswords();
  EXPECT_EQ(drive.UnlockAttempts, 3U);
}

TEST_F(DriveUnlocking, AnExpiredCountOnlyShowsThePowerCycleMessage) {
  host::SecureDrive& drive = LockedDrive(true);
  host::WhenIdle([] { host::TypeText(u"\n"); });
  PromptDrivePasswords();
  EXPECT_EQ(drive.UnlockAttempts, 0U);
  EXPECT_TRUE(drive.Locked);
}

TEST_F(DriveUnlocking, EveryDriveIsFrozenBeforeBootAndNoPromptFollows) {
  host::SecureDrive& first = LockedDrive();
  host::SecureDrive& second = host::AddSecureDrive({.PathNodes = PciNode(0x1F, 3)});
  ReleaseDriveSecurity();
  EXPECT_EQ(first.FinishCalls, 1U);
  EXPECT_EQ(second.FinishCalls, 1U);
  PromptDrivePasswords();
  EXPECT_EQ(first.UnlockAttempts, 0U);
}

TEST_F(DriveUnlocking, TheReadySignalStartsThePromptForADriveThatArrivesLater) {
  RegisterDriveSecurityNotify();
  host::SecureDrive& drive = LockedDrive();
  host::WhenIdle([] { host::TypeText(u"SECRET\n"); });
  host::SignalDrivesReady();
  EXPECT_FALSE(drive.Locked);
  EXPECT_EQ(Stored(u"IDESecDev", "3DD0DE67-02D7-4129-914A-9F377CC34B0D"_guid).at(0), 1);
}

}  // namespace
}  // namespace boot_test
