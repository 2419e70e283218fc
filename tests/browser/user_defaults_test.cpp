#include "browser/user_defaults.h"

#include "browser/load_save.h"
#include "fixture.h"

namespace {

using ::testing::ElementsAre;

class UserDefaultsTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    std::vector<TEST_VARIABLE> variables(6);
    variables[0] = {u"Settings", VARIABLE_FLAG_EFI_VARSTORE};
    variables[2] = {u"Extra", VARIABLE_FLAG_EFI_VARSTORE};
    variables[VARIABLE_INDEX_USER_DEFAULTS] = {u"UserDefaults", VARIABLE_FLAG_EFI_VARSTORE};
    UseVariables(variables);
    Store(u"Settings", std::vector<UINT8>(500, 1));
    Store(u"Extra", {7, 7});
    ResetRequired = false;
  }
};

TEST_F(UserDefaultsTest, SavedValuesComeBackAfterEdits) {
  ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);
  ASSERT_EQ(SaveUserDefaults(), EFI_SUCCESS);

  // The count, then "Settings" as 102 bytes of head and its 500 bytes, then "Extra".
  const auto stored = Stored(u"UserDefaults");
  ASSERT_GE(stored.size(), 4 + 602u);
  EXPECT_EQ(stored[0], 4);                     // every variable but the user defaults and index 4
  EXPECT_EQ(stored[4], 0);                     // index 0
  EXPECT_EQ(stored[8] | stored[9] << 8, 500);  // its size
  EXPECT_EQ(stored[4 + 102], 1);               // its first data byte
  EXPECT_EQ(stored[4 + 602], 1);               // the next record: index 1

  const UINT8 edited[] = {9, 9};
  WriteVariableCache(0, 0, 2, edited);
  WriteVariableCache(2, 0, 2, edited);
  RestoreUserDefaults();
  EXPECT_EQ(Cached(0)[0], 1);
  EXPECT_THAT(Cached(2), ElementsAre(7, 7));
  EXPECT_TRUE(ResetRequired);
  EXPECT_THAT(Stored(u"Extra"), ElementsAre(7, 7));  // nothing stored until a save
}

TEST_F(UserDefaultsTest, RecordsFindTheirVariableByNameWhenItMoved) {
  ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);
  ASSERT_EQ(SaveUserDefaults(), EFI_SUCCESS);
  auto saved = Stored(u"UserDefaults");
  FreeVariableCache();

  // The setup data now has one variable more, in front of "Extra".
  std::vector<TEST_VARIABLE> variables(7);
  variables[0] = {u"Settings", VARIABLE_FLAG_EFI_VARSTORE};
  variables[2] = {u"New", VARIABLE_FLAG_EFI_VARSTORE};
  variables[VARIABLE_INDEX_USER_DEFAULTS] = {u"UserDefaults", VARIABLE_FLAG_EFI_VARSTORE};
  variables[6] = {u"Extra", VARIABLE_FLAG_EFI_VARSTORE};
  UseVariables(variables);
  Store(u"Extra", {3, 3});
  ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);
  RestoreUserDefaults();
  EXPECT_THAT(Cached(6), ElementsAre(7, 7));
  EXPECT_TRUE(Cached(2).empty());
}

TEST_F(UserDefaultsTest, ADamagedVariableRestoresItsWholeRecordsOnly) {
  ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);
  ASSERT_EQ(SaveUserDefaults(), EFI_SUCCESS);
  auto saved = Stored(u"UserDefaults");
  // Cut the variable inside the record of "Extra", which follows those of indexes 0 and 1.
  saved.resize(4 + 602 + 102 + 102 + 1);
  saved[0] = 200;  // and claim more records than there are
  Store(u"UserDefaults", saved);
  ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);

  const UINT8 edited[] = {9, 9};
  WriteVariableCache(0, 0, 2, edited);
  WriteVariableCache(2, 0, 2, edited);
  RestoreUserDefaults();
  EXPECT_EQ(Cached(0)[0], 1);                 // whole: restored
  EXPECT_THAT(Cached(2), ElementsAre(9, 9));  // cut: left as it was
}

TEST_F(UserDefaultsTest, OutOfMemoryIsAnError) {
  ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);
  host::FailAllocationsAfter(0);
  EXPECT_EQ(SaveUserDefaults(), EFI_OUT_OF_RESOURCES);
  host::StopFailingAllocations();
}

}  // namespace
