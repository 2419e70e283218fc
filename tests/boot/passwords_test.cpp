#include "boot/passwords.h"

#include "fixture.h"

namespace boot_test {
namespace {

using PasswordEncoding = BootTest;

TEST_F(PasswordEncoding, IsCaseBlindAndChangesEveryCharacter) {
  CHAR16 lower[4] = {u'a', u'b', u'c', 0};
  CHAR16 upper[4] = {u'A', u'B', u'C', 0};
  EncodePassword(lower, sizeof(lower));
  EncodePassword(upper, sizeof(upper));
  EXPECT_EQ(std::memcmp(lower, upper, sizeof(lower)), 0);
  EXPECT_NE(lower[0], u'A');
  EXPECT_NE(lower[3], 0);  // the padding is encoded too, as the stored field is
}

TEST_F(PasswordEncoding, TheCopyReadsNoFurtherThanTheText) {
  // The text lies at the end of its buffer: a reader of `size` bytes would pass it.
  std::vector<CHAR16> room{u'x', u'y', 0};
  const StringView text(room.data(), 2);
  const PoolString copy = EncodePasswordCopy(text, 64);
  ASSERT_TRUE(copy);
  CHAR16 expected[32] = {u'X', u'Y'};
  EncodePassword(expected, sizeof(expected));
  EXPECT_EQ(std::memcmp(copy.c_str(), expected, sizeof(expected)), 0);
  EXPECT_TRUE(EncodePasswordCopy(u"", 64).empty());
}

}  // namespace
}  // namespace boot_test
