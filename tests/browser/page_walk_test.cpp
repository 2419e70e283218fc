#include "browser/load_save.h"
#include "browser/routing.h"
#include "fixture.h"

namespace {

using ::testing::ElementsAre;

class PageWalkTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    VisitedPages.Reset();
    UseDirectVariables(2);
    // Page 1 leads to page 2, which leads back; page 3 stands alone. Each asks one byte of V0.
    UsePages({{{.Destination = 2}, {.Offset = 0, .StandardDefault = 10}},
              {{.Destination = 1}, {.Offset = 1, .StandardDefault = 11}},
              {{.Offset = 2, .StandardDefault = 12}}});
    Store(u"V0", {1, 2, 3});
    ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);
    const UINT8 edits[] = {5, 6, 7};
    ASSERT_EQ(WriteVariableCache(0, 0, sizeof(edits), edits), EFI_SUCCESS);
  }

  static UINTN WritesOf(std::u16string_view name) {
    UINTN count = 0;
    for (const auto& write : host::VariableWrites()) count += write.Name == name;
    return count;
  }
};

TEST_F(PageWalkTest, SubmittingAPageStoresItAndItsSubPagesOnce) {
  ASSERT_EQ(SubmitPageValues(1), EFI_SUCCESS);
  EXPECT_THAT(Cached(0), ElementsAre(5, 6, 7));      // page 3's edit is still waiting
  EXPECT_THAT(Stored(u"V0"), ElementsAre(5, 6, 3));  // page 3 is not reached
  EXPECT_EQ(WritesOf(u"V0"), 2u);
  EXPECT_THAT(VisitedPages, ElementsAre(1, 2));
}

TEST_F(PageWalkTest, DiscardingAPageRestoresOnlyWhatItReaches) {
  ASSERT_EQ(DiscardPageValues(2), EFI_SUCCESS);
  EXPECT_THAT(Cached(0), ElementsAre(1, 2, 7));
  EXPECT_EQ(WritesOf(u"V0"), 0u);
}

TEST_F(PageWalkTest, AWalkOfManyPagesHandlesThemAll) {
  std::vector<std::vector<TEST_CONTROL>> pages;
  for (UINT16 number = 1; number <= 60; ++number) {
    pages.push_back({{.Destination = static_cast<UINT16>(number < 60 ? number + 1 : 1)}, {.Offset = 0}});
  }
  UsePages(pages);
  ASSERT_EQ(SubmitPageValues(1), EFI_SUCCESS);
  EXPECT_EQ(VisitedPages.size(), 60u);
  EXPECT_TRUE(IsPageVisited(60));
}

TEST_F(PageWalkTest, LoadingDefaultsTakesEachQuestionsStandardDefault) {
  StandardDefaults = VARIABLE_ARRAY::Zeroed(2);
  StorePageDefaults(
      *[] {
        PAGE_RECORD* page = nullptr;
        GetPageInfo(1, &page);
        return page;
      }(),
      5);
  EXPECT_THAT(std::vector<UINT8>(StandardDefaults[0].Data.begin(), StandardDefaults[0].Data.end()),
              ElementsAre(10));
  ResetRequired = false;
  LoadDefaults(StandardDefaults.data(), nullptr);
  EXPECT_THAT(Cached(0), ElementsAre(10, 6, 7));  // only the bytes that the set holds
  EXPECT_TRUE(ResetRequired);
}

}  // namespace
