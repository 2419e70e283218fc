/*
 * Checks reading, writing, deleting and listing firmware variables. Put or host::PutVariable
 * places values directly in the simulated store, the functions under test work on them, and
 * host::FindVariable looks past those functions at what was really stored.
 */
#include <gmock/gmock.h>

#include <map>
#include <set>

#include "fixture.h"
#include "support/variable.h"

namespace {

using VariableTest = SupportTest;

constexpr EFI_GUID Vendor = "3B9B3A4D-7E2C-4C57-A0B5-1D2E3F405162"_guid;
constexpr VARIABLE_ID Text{u"Text", Vendor};
constexpr VARIABLE_ID Missing{u"Missing", Vendor};

void Put(const VARIABLE_ID& id, std::vector<UINT8> data, UINT32 attributes = VARIABLE_NV_BS_RT) {
  host::PutVariable(id.Name, id.Guid, attributes, data);
}

TEST_F(VariableTest, ReadVariableLeavesAZeroBehindTheValue) {
  Put(Text, {'e', 'n', '-', 'U', 'S'}, VARIABLE_BS);
  UINT32 attributes = 0;
  const PoolBuffer value = ReadVariable(Text, &attributes);
  ASSERT_TRUE(value);
  EXPECT_EQ(value.size(), 5u);
  // One byte past the value's size is readable and zero, so text stored without a terminator can
  // be read as a string.
  EXPECT_EQ(value.data()[5], 0);
  EXPECT_EQ(TerminatedAsciiView(ByteView(value.data(), 6)), "en-US");
  EXPECT_EQ(attributes, VARIABLE_BS);

  EXPECT_FALSE(ReadVariable(Missing));
  host::FailAllocation(1);
  // A failed allocation looks the same to the caller as a missing variable.
  EXPECT_FALSE(ReadVariable(Text));
}

TEST_F(VariableTest, ReadVariableIntoGrowsTheBufferItIsGiven) {
  Put(Text, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // Two bytes are too few for the nine stored, so the call has to grow the buffer.
  PoolBuffer value = PoolBuffer::Zeroed(2);
  ASSERT_EQ(ReadVariableInto(Text, value), EFI_SUCCESS);
  EXPECT_THAT(value, ::testing::ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9));

  Put(Text, {7});
  ASSERT_EQ(ReadVariableInto(Text, value), EFI_SUCCESS);
  EXPECT_THAT(value, ::testing::ElementsAre(7));
  // A shorter value reduces the size, and the zero behind it overwrites what the longer one left
  // there.
  EXPECT_EQ(value.data()[1], 0);

  PoolBuffer none;
  EXPECT_EQ(ReadVariableInto(Missing, none), EFI_NOT_FOUND);
}

TEST_F(VariableTest, FixedReadsRefuseLargerValuesAndZeroTheRest) {
  Put(Text, {1, 2});
  // All bits are set, so the upper two bytes can only become zero through the call itself.
  UINT32 wide = 0xFFFFFFFF;
  ASSERT_EQ(ReadFixedVariable(Text, MutableBytesOf(wide)), EFI_SUCCESS);
  EXPECT_EQ(wide, 0x0201u);
  UINT8 narrow = 0;
  EXPECT_EQ(ReadFixedVariable(Text, MutableBytesOf(narrow)), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(ReadVariableAs<UINT16>(Text), 0x0201);
  EXPECT_EQ(ReadVariableAs<UINT16>(Missing), std::nullopt);
}

TEST_F(VariableTest, WriteAndDelete) {
  const UINT8 value[] = {4, 5};
  ASSERT_EQ(WriteVariable(Text, VARIABLE_NV_BS, value), EFI_SUCCESS);
  EXPECT_TRUE(VariableExists(Text));
  EXPECT_EQ(host::FindVariable(u"Text", Vendor)->Data, (std::vector<UINT8>{4, 5}));
  ASSERT_EQ(DeleteVariable(Text), EFI_SUCCESS);
  EXPECT_FALSE(VariableExists(Text));
  EXPECT_FALSE(host::FindVariable(u"Text", Vendor));
}

TEST_F(VariableTest, TheWalkerSeesEveryNameWhateverItsLength) {
  // Long enough that a short fixed name buffer would not hold it.
  const std::u16string longName(300, u'L');
  host::PutVariable(longName, Vendor, VARIABLE_BS, std::vector<UINT8>{1});
  Put(Text, {1});
  Put({u"Other", EFI_GLOBAL_VARIABLE}, {1});

  std::set<std::pair<std::u16string, bool>> seen;
  VariableWalker names;
  while (names.Next()) seen.insert({std::u16string(names.Id().Name), names.Id().Guid == Vendor});
  // Reaching the end of the list is no error, and a further Next stays false.
  EXPECT_EQ(names.Status(), EFI_SUCCESS);
  EXPECT_FALSE(names.Next());
  const std::set<std::pair<std::u16string, bool>> expected = {
      {longName, true}, {u"Text", true}, {u"Other", false}};
  // Asks for a subset, as the store may hold other variables too; std::includes needs both ranges
  // sorted, which the sets are.
  EXPECT_TRUE(std::includes(seen.begin(), seen.end(), expected.begin(), expected.end()));
}

}  // namespace
