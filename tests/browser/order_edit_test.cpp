#include "browser/order_edit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr UINT16 M = 0xFFFF;  // the disabled marker

bool IsHiddenNine(UINT16 option) { return option == 9; }

struct OrderEditCase {
  const char* What;
  std::vector<UINT16> Before;
  UINTN Position;
  UINT16 Value;
  std::vector<UINT16> After;
};

class OrderEdit : public testing::TestWithParam<OrderEditCase> {};

TEST_P(OrderEdit, GivesTheExpectedOrder) {
  auto order = GetParam().Before;
  ApplyOrderEdit(order, GetParam().Position, GetParam().Value, M, IsHiddenNine);
  EXPECT_EQ(order, GetParam().After) << GetParam().What;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrderEdit,
    testing::Values(OrderEditCase{"Swap", {1, 2, 3, M, M}, 0, 3, {3, 2, 1, M, M}},
                    OrderEditCase{"EnableBehindTheLastEnabled", {1, 2, 3, M, M}, 3, 1, {2, 3, 1, M, M}},
                    OrderEditCase{"Disable", {1, 2, 3, M, M}, 0, M, {2, 3, M, M, M}},
                    OrderEditCase{"EnableAnOptionNotListed", {1, M, M}, 2, 4, {1, 4, M}},
                    OrderEditCase{"SameValue", {1, 2, M}, 1, 2, {1, 2, M}},
                    OrderEditCase{"HiddenStaysLast", {1, 2, M, 9}, 0, M, {2, M, M, 9}},
                    OrderEditCase{"PastTheEnd", {1, 2}, 2, 1, {1, 2}}),
    [](const testing::TestParamInfo<OrderEditCase>& test) { return std::string(test.param.What); });

}  // namespace
