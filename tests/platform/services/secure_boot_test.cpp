#include "platform/services/secure_boot.h"

#include "boot/passwords.h"
#include "fixture.h"
#include "platform/services/identity.h"
#include "support/stored_setup.h"

namespace {

constexpr EFI_GUID IMAGE_SECURITY_DATABASE = "D719B2CB-3D3A-4596-A3BC-DAD00E67656F"_guid;
constexpr VARIABLE_ID SECURE_BOOT_SETUP{u"SecureBootSetup", SECURE_BOOT_SETUP_GUID};
constexpr VARIABLE_ID SYSTEM_ACCESS{u"SystemAccess", "E770BB69-BCB4-4D04-9E97-23FF9456FEAC"_guid};
constexpr VARIABLE_ID ENABLE_REQUEST{u"SecBootEn", EFI_GLOBAL_VARIABLE};
constexpr VARIABLE_ID CLEAR_REQUEST{u"NotClearSecBootKeys", EFI_GLOBAL_VARIABLE};

class SecureBootTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    Put({u"PK", EFI_GLOBAL_VARIABLE}, {1, 2, 3});
    Put({u"KEK", EFI_GLOBAL_VARIABLE}, {4});
    Put({u"db", IMAGE_SECURITY_DATABASE}, {5});
    Put({u"dbx", IMAGE_SECURITY_DATABASE}, {6});
  }

  static std::vector<UINT8> Setup(UINT8 processed, UINT8 deletable) {
    std::vector<UINT8> setup(sizeof(SETUP_VARIABLE), 0);
    setup[65] = processed;
    setup[66] = deletable;
    setup[406] = 1;
    return setup;
  }
};

TEST_F(SecureBootTest, KeysAreDeletedWithAdministratorRightsThatDoNotOutlastIt) {
  PasswordLevel = PASSWORD_LEVEL_USER;
  Put(SYSTEM_ACCESS, {1}, VARIABLE_BS);
  DeleteSecureBootKeys();
  EXPECT_EQ(PasswordLevel, PASSWORD_LEVEL_USER);
  EXPECT_EQ(Stored(SYSTEM_ACCESS), std::vector<UINT8>{1});
  for (const VARIABLE_ID& key :
       {VARIABLE_ID{u"PK", EFI_GLOBAL_VARIABLE}, VARIABLE_ID{u"KEK", EFI_GLOBAL_VARIABLE},
        VARIABLE_ID{u"db", IMAGE_SECURITY_DATABASE}, VARIABLE_ID{u"dbx", IMAGE_SECURITY_DATABASE}})
    EXPECT_TRUE(Stored(key).empty()) << host::Describe(key.Name);
  PasswordLevel = PASSWORD_LEVEL_NONE;
}

TEST_F(SecureBootTest, WithoutItsRecordsNoRequestIsTouched) {
  Put(ENABLE_REQUEST, {1, 0, 0, 0, 0, 0, 0, 0});
  Put(SECURE_BOOT_SETUP, {0});
  std::vector<UINT8> shortSetup(60, 0);
  Put(SETUP_VARIABLE_ID, shortSetup);
  ProcessSecureBootRequests();
  EXPECT_FALSE(Stored(ENABLE_REQUEST).empty());
  EXPECT_EQ(Stored(SETUP_VARIABLE_ID), shortSetup);
  EXPECT_FALSE(Stored({u"PK", EFI_GLOBAL_VARIABLE}).empty());
}

TEST_F(SecureBootTest, WithoutThePromptAnEnableRequestIsDroppedAndConsumed) {
  Put(SETUP_VARIABLE_ID, Setup(1, 0));
  Put(SECURE_BOOT_SETUP, {0});
  Put(ENABLE_REQUEST, {1, 0, 0, 0, 0, 0, 0, 0});
  ProcessSecureBootRequests();
  EXPECT_TRUE(Stored(ENABLE_REQUEST).empty());
  EXPECT_EQ(Stored(SECURE_BOOT_SETUP), std::vector<UINT8>{0});
  EXPECT_EQ(Stored(SETUP_VARIABLE_ID)[406], 1);
  EXPECT_FALSE(host::LastReset());
}

TEST_F(SecureBootTest, SecureBootOnRecreatesItsRequestsAndMarksThemProcessed) {
  Put(SETUP_VARIABLE_ID, Setup(0, 0));
  Put(SECURE_BOOT_SETUP, {1});
  ProcessSecureBootRequests();
  EXPECT_EQ(Stored(ENABLE_REQUEST), (std::vector<UINT8>{1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Stored(SETUP_VARIABLE_ID)[65], 1);
}

}  // namespace
