#include "boot/hooks.h"

#include <gmock/gmock.h>

#include <vector>

#include "uefi/console.h"

namespace {

std::vector<UINT64> Calls;

UINT64 Record(UINT64 tag, UINT64 argument) {
  Calls.push_back(tag * 100 + argument);
  return tag;
}
UINT64 First(UINT64 argument) { return Record(1, argument); }
UINT64 Second(UINT64 argument) { return Record(2, argument); }
UINT64 Fallback(UINT64 argument) { return Record(9, argument); }
bool Yes() { return true; }
bool No() { return false; }

constexpr HOOK_HANDLER BOTH[] = {Handler<First>, Handler<Second>};
constexpr HOOK_HANDLER MIXED[] = {Handler<No>, Handler<Yes>, Handler<No>};

// Hook 1 with two handlers, hook 2 silenced, hook 3 ORed, and no record for hook 4.
constexpr HOOK_RECORD TABLE[] = {
    {HOOK_DRAW_LOGO, BOTH},
    {HOOK_CHECK_POST_PASSWORD, {}},
    {HOOK_CHECK_SETUP_PASSWORD, MIXED},
    {HOOK_TABLE_END, {}},
};

class HookDispatch : public ::testing::Test {
 protected:
  void SetUp() override { Calls.clear(); }
};

TEST_F(HookDispatch, RunsEveryHandlerInOrderAndReturnsTheLast) {
  EXPECT_EQ(DispatchHook(TABLE, HOOK_DRAW_LOGO, Handler<Fallback>, {7, 0}), 2U);
  EXPECT_THAT(Calls, ::testing::ElementsAre(107, 207));
}

TEST_F(HookDispatch, AHookWithoutARecordRunsTheDefaultWithTheArguments) {
  EXPECT_EQ(DispatchHook(TABLE, HOOK_BEFORE_BOOT, Handler<Fallback>, {5, 0}), 9U);
  EXPECT_THAT(Calls, ::testing::ElementsAre(905));
}

TEST_F(HookDispatch, AnEmptyRecordSilencesTheHook) {
  EXPECT_EQ(DispatchHook(TABLE, HOOK_CHECK_POST_PASSWORD, Handler<Fallback>, {}), 0U);
  EXPECT_TRUE(Calls.empty());
  // The closing record is found like any other and runs nothing.
  EXPECT_EQ(DispatchHook(TABLE, HOOK_TABLE_END, Handler<Fallback>, {}), 0U);
  EXPECT_TRUE(Calls.empty());
}

TEST_F(HookDispatch, TheOrRuleCombinesEveryResult) {
  EXPECT_EQ(DispatchHook(TABLE, HOOK_CHECK_SETUP_PASSWORD, Handler<No>, {}, HOOK_RESULT_OR), 1U);
  EXPECT_EQ(DispatchHook(TABLE, HOOK_CHECK_SETUP_PASSWORD, Handler<No>, {}), 0U);
}

TEST(HookTable, ListsEveryHookOnceInNumberOrderAndEnds) {
  ASSERT_EQ(HookTable.size(), 38U);
  for (UINT32 n = 1; n <= 37; ++n) EXPECT_EQ(HookTable[n - 1].Id, HOOK_TABLE_END + n);
  EXPECT_EQ(HookTable.back().Id, HOOK_TABLE_END);
}

TEST(HookTable, TheKeyMapSeesAnUnchangedKeyEachTime) {
  KEY_CODE_DATA key{.ScanCode = SCAN_ESC};
  EXPECT_EQ(MapKeyToAction(&key), 13U);
  EXPECT_EQ(key.ScanCode, SCAN_ESC);
}

}  // namespace
