/*
 * Checks the basic memory, string and system table helpers against the simulated firmware in the
 * host namespace. Some tests make an allocation fail or count the outstanding pool, others
 * compare, convert, copy and wipe strings. The tests near the end replace a boot service or the
 * global ProgramSystemTable, and they must put the old value back, because later tests use the
 * same globals.
 */
#include <gmock/gmock.h>

#include <cstring>
#include <utility>

#include "fixture.h"
#include "support/print.h"
#include "support/text.h"

namespace {

using TextTest = SupportTest;

TEST_F(TextTest, FreePoolAndClearFreesOnceAndClearsThePointer) {
  const host::PoolUsage before = host::OutstandingPool();
  void* block = AllocateBootPool(16);
  ASSERT_NE(block, nullptr);
  FreePoolAndClear(block);
  EXPECT_EQ(block, nullptr);
  FreePoolAndClear(block);  // already clear: nothing happens
  // The pool count is back where it was, so the block was freed once and the second call freed
  // nothing.
  EXPECT_EQ(host::OutstandingPool(), before);
}

TEST_F(TextTest, PoolArrayKeepsItsContentsWhenGrowingFails) {
  PoolArray<UINT16> numbers = PoolArray<UINT16>::Zeroed(2);
  numbers[0] = 7;
  // Makes the next allocation fail, here the larger block Resize asks for.
  host::FailAllocation(1);
  EXPECT_EQ(numbers.Resize(100), EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(numbers.size(), 2u);
  EXPECT_EQ(numbers[0], 7);

  ASSERT_EQ(numbers.Resize(5), EFI_SUCCESS);
  // Growing carries the old elements over and zeroes the new ones.
  EXPECT_THAT(numbers, ::testing::ElementsAre(7, 0, 0, 0, 0));
}

TEST_F(TextTest, CompareBytesGivesTheSignedDifferenceOfTheFirstUnequalBytes) {
  alignas(8) UINT8 a[40] = {};
  alignas(8) UINT8 b[40] = {};
  EXPECT_EQ(CompareBytes(a, b, 0), 0);
  EXPECT_EQ(CompareBytes(a, b, sizeof(a)), 0);

  // Past the word-sized stretches, from the same and from different alignments.
  a[37] = 0x80;
  b[37] = 0x01;
  // Bytes are compared as signed: 0x80 counts as -128 and 0x01 as 1, which gives -129. Unsigned
  // bytes would give 127.
  EXPECT_EQ(CompareBytes(a, b, sizeof(a)), -128 - 1);
  EXPECT_EQ(CompareBytes(a + 3, b + 3, sizeof(a) - 3), -129);
  // Covers bytes 1 to 30 of a and 2 to 31 of b, so the unequal pair at 37 is out of reach.
  EXPECT_EQ(CompareBytes(a + 1, b + 2, 30), 0);
  // A length of 38 just takes in index 37, while 37 in the next check stops before it.
  EXPECT_EQ(CompareBytes(b, a, 38), 129);
  EXPECT_EQ(CompareBytes(a, b, 37), 0);
}

TEST_F(TextTest, CompareStringNAndFindSubstring) {
  EXPECT_EQ(CompareStringN(u"one", u"ore", 1), 0);
  // The result is the difference of the first unequal characters, n minus r = -4, not just a sign.
  EXPECT_EQ(CompareStringN(u"one", u"ore", 2), u'n' - u'r');
  EXPECT_EQ(CompareStringN(u"one", u"one", 10), 0);
  // The shorter string ends first, so its terminator is compared with e: 0 - 'e'.
  EXPECT_EQ(CompareStringN(u"on", u"one", 3), -u'e');
  EXPECT_EQ(CompareStringN(u"a", u"b", 0), 0);

  const StringView text = u"aab";
  EXPECT_EQ(FindSubstring(text, u"ab"), text.data() + 1);
  // An empty pattern is found at the start of the text.
  EXPECT_EQ(FindSubstring(text, u""), text.data());
  EXPECT_EQ(FindSubstring(u"", u"a"), nullptr);
  EXPECT_EQ(FindSubstring(text, u"abc"), nullptr);
}

TEST_F(TextTest, StringToNumber) {
  struct Case {
    const CHAR16* Text;
    NUMBER_BASE Base;
    UINT64 Value;
  };
  // Parsing starts at the first character and ends at the first that is no digit of the base, so a
  // leading blank gives 0. A minus is taken only by BASE_SIGNED_DECIMAL, and its result is the
  // two's complement in 64 bits. A base outside the enumeration gives 0.
  const Case cases[] = {
      {u"12x", BASE_DECIMAL, 12},
      {u"fF", BASE_HEX, 255},
      {u"-12", BASE_SIGNED_DECIMAL, ~UINT64{12} + 1},
      {u"34", BASE_SIGNED_DECIMAL, 34},
      {u" 12", BASE_DECIMAL, 0},
      {u"-12", BASE_DECIMAL, 0},
      {u"17", static_cast<NUMBER_BASE>(8), 0},
      {u"18446744073709551617", BASE_DECIMAL, 1},  // wraps modulo 2^64
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringToNumber(c.Text, c.Base), c.Value) << "base " << int{c.Base};
  }
}

TEST_F(TextTest, CopiesAreTerminatedAndCutToTheirRoom) {
  EXPECT_EQ(DuplicateString(u"Boot"), StringView(u"Boot"));
  EXPECT_EQ(AsciiToNewString("en-US"), StringView(u"en-US"));
  // Only the low byte of each character is kept: 0x0146 becomes 0x46, the letter F.
  EXPECT_EQ(UnicodeToNewAscii(u"fr\u0146"), AsciiView("fr\x46"));
  EXPECT_EQ(DuplicateAsciiString("zh"), AsciiView("zh"));

  // Filled beforehand, so the terminators checked below must have been written by the copy.
  CHAR16 field[4] = {u'x', u'x', u'x', u'x'};
  CopyString(field, u"abcdef");
  EXPECT_EQ(TerminatedView(field), u"abc");
  CopyString(field, u"a");
  // Of the three characters only b and c fit behind a, since the fourth place is for the
  // terminator.
  AppendString(field, u"bcd");
  EXPECT_EQ(TerminatedView(field), u"abc");

  // A field that fills its room has no terminator, and its view stops at the field's end.
  const CHAR16 full[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(TerminatedView(full), u"abc");
  const UINT8 unaligned[] = {0, 'H', 0, 'i', 0, 0, 0};
  // The two-byte characters start at the odd offset 1.
  EXPECT_EQ(StringFromBytes(ByteView(unaligned).Clip(1)), StringView(u"Hi"));
  // Three bytes hold one character and half of the next; the half is dropped.
  EXPECT_EQ(StringFromBytes(ByteView(unaligned).Clip(1, 3)), StringView(u"H"));
}

TEST_F(TextTest, OutOfMemoryGivesAStringThatTestsFalse) {
  host::FailAllocation(1);
  const PoolString copy = DuplicateString(u"text");
  EXPECT_FALSE(copy);
  EXPECT_EQ(copy.view(), u"");
}

// What a freed block held, seen on its way back to the pool.
using FREE_POOL = EFI_STATUS (*)(void*);
constinit FREE_POOL HostFreePool = nullptr;
// Room for hunter2 with its terminator: 8 characters of two bytes.
constinit UINT8 FreedBytes[16] = {};

// Copies the block before passing it on to the real service, because its contents may not be read
// once it is freed.
EFI_STATUS InspectingFreePool(void* block) {
  std::memcpy(FreedBytes, block, sizeof(FreedBytes));
  return HostFreePool(block);
}

TEST_F(TextTest, WipeAndFreeStringZeroesTheTextBeforeFreeingIt) {
  PoolString secret = DuplicateString(u"hunter2");
  // Installed around this one call only, since the hook reads 16 bytes from whatever block is
  // freed.
  HostFreePool = std::exchange(host::BootServices()->FreePool, InspectingFreePool);
  WipeAndFreeString(secret);
  host::BootServices()->FreePool = HostFreePool;
  EXPECT_FALSE(secret);
  EXPECT_TRUE(ByteView(FreedBytes).IsAllZero());

  PoolString none;
  WipeAndFreeString(none);
  EXPECT_FALSE(none);
}

TEST_F(TextTest, NumberToTwoDigitString) {
  EXPECT_EQ(NumberToTwoDigitString(7), StringView(u"07"));
  EXPECT_EQ(NumberToTwoDigitString(12), StringView(u"12"));
}

TEST_F(TextTest, FirstInitialisationWins) {
  EFI_SYSTEM_TABLE other = *host::SystemTable();
  // Cleared first, because a table that is already set would make the first call below count as a
  // later one.
  ProgramSystemTable = nullptr;
  InitializeSupportLibrary(nullptr, host::SystemTable());
  InitializeSupportLibrary(nullptr, &other);
  EXPECT_EQ(ProgramSystemTable, host::SystemTable());
  EXPECT_EQ(ProgramBootServices, host::BootServices());
}

TEST_F(TextTest, FindConfigurationTableTakesTheFirstWithTheGuid) {
  constexpr EFI_GUID Wanted = "11111111-2222-3333-4444-555555555555"_guid;
  int first = 0, second = 0, other = 0;
  EFI_CONFIGURATION_TABLE tables[] = {
      {"99999999-2222-3333-4444-555555555555"_guid, &other}, {Wanted, &first}, {Wanted, &second}};
  // A copy, so that the changes to its table list do not reach the host's system table.
  EFI_SYSTEM_TABLE system = *host::SystemTable();
  system.ConfigurationTable = tables;
  system.NumberOfTableEntries = std::size(tables);
  ProgramSystemTable = &system;
  EXPECT_EQ(FindConfigurationTable(Wanted), &first);
  EXPECT_EQ(FindConfigurationTable("00000000-0000-0000-0000-000000000000"_guid), nullptr);
  // The entry count decides, even though the table pointer is still set.
  system.NumberOfTableEntries = 0;
  EXPECT_EQ(FindConfigurationTable(Wanted), nullptr);
  // The global pointed at a local of this test and must not keep doing so after it returns.
  ProgramSystemTable = host::SystemTable();
}

}  // namespace
