/*
 * Drives the variable cache between the firmware's store and the browser's reads and writes. A
 * test first declares its variables, puts bytes into the host's store and then loads the cache,
 * because the load is what copies stored values into the entries. After that it works through the
 * cache calls and compares Cached, the copy in memory, with Stored, what the firmware holds. The
 * two may differ on purpose: an ordinary cache write stays in memory, while the language variable
 * and WriteSetupVariable go to the store as well.
 */
#include "browser/variable_cache.h"

#include "fixture.h"
#include "support/language.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class VariableCacheTest : public BrowserTest {};

TEST_F(VariableCacheTest, LoadCopiesTheStoresAndFallsBackToDefaults) {
  UseDirectVariables(3);
  Store(u"V0", {1, 2, 3});
  StandardDefaults = VARIABLE_ARRAY::Zeroed(3);
  // Index 1 gets a default and no stored value, index 0 gets both, and index 2 gets neither, so
  // the three outcomes of a load can be told apart.
  StandardDefaults[1].Data = PoolBuffer::CopyOf(std::vector<UINT8>{9, 9});
  StandardDefaults[0].Data = PoolBuffer::CopyOf(std::vector<UINT8>{7});

  ASSERT_EQ(LoadVariableCache(StandardDefaults.data()), EFI_SUCCESS);
  EXPECT_THAT(Cached(0), ElementsAre(1, 2, 3));  // the store wins over the default
  EXPECT_THAT(Cached(1), ElementsAre(9, 9));     // nothing stored: the default
  EXPECT_TRUE(Cached(2).empty());
  EXPECT_EQ(Record(0).Attributes, VARIABLE_NV_BS_RT);
}

TEST_F(VariableCacheTest, ReadsPastTheEndGiveZerosAndWritesPastItGrowTheEntry) {
  UseDirectVariables(1);
  Store(u"V0", {1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);

  UINT8 bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  // Offset 6 of an 8-byte entry leaves two real bytes, 7 and 8. The rest of the buffer must be
  // overwritten with zeros, which the 0xAA fill makes visible.
  ASSERT_EQ(ReadVariableCache(0, 6, sizeof(bytes), bytes), EFI_SUCCESS);
  EXPECT_THAT(bytes, ElementsAre(7, 8, 0, 0));
  ASSERT_EQ(ReadVariableCache(0, 8, sizeof(bytes), bytes), EFI_SUCCESS);
  EXPECT_THAT(bytes, ElementsAre(0, 0, 0, 0));

  const UINT8 written[4] = {0xA, 0xB, 0xC, 0xD};
  // Four bytes at offset 10 need an entry of 14, so it grows from 8 and the gap at offsets 8 and 9
  // is filled with zeros.
  ASSERT_EQ(WriteVariableCache(0, 10, sizeof(written), written), EFI_SUCCESS);
  EXPECT_THAT(Cached(0), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0xA, 0xB, 0xC, 0xD));
  EXPECT_THAT(Stored(u"V0"), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));  // only a save stores it
}

TEST_F(VariableCacheTest, AnEmptyEntryIsReadFromTheStoreOrRefused) {
  UseDirectVariables(2);
  ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);
  Store(u"V0", {5, 6});  // arrives after the cache was made

  UINT8 bytes[2] = {0xAA, 0xAA};
  EXPECT_EQ(ReadVariableCache(0, 0, 2, bytes), EFI_SUCCESS);
  EXPECT_THAT(bytes, ElementsAre(5, 6));
  bytes[0] = 0xAA;
  // Index 1 has neither cached nor stored bytes, index 2 lies past the two declared variables, and
  // a length of zero is refused even for the readable index 0.
  EXPECT_EQ(ReadVariableCache(1, 0, 2, bytes), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bytes[0], 0xAA);  // untouched
  EXPECT_EQ(ReadVariableCache(2, 0, 2, bytes), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ReadVariableCache(0, 0, 0, bytes), EFI_INVALID_PARAMETER);
}

TEST_F(VariableCacheTest, OnlyQuestionVariablesCountAsChanges) {
  UseDirectVariables(5);
  ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);
  const UINT8 value = 1;
  // The write to index 4 succeeds without raising CacheModified. It has to come first, since the
  // flag would already be set after the write to index 0.
  ASSERT_EQ(WriteVariableCache(4, 0, 1, &value), EFI_SUCCESS);
  EXPECT_FALSE(CacheModified);
  ASSERT_EQ(WriteVariableCache(0, 0, 1, &value), EFI_SUCCESS);
  EXPECT_TRUE(CacheModified);
}

TEST_F(VariableCacheTest, WriteSetupVariableStoresAndReloads) {
  UseVariables({{u"Plain", VARIABLE_FLAG_EFI_VARSTORE},
                {u"Locked", VARIABLE_FLAG_EFI_VARSTORE | VARIABLE_FLAG_NO_WRITE}});
  Store(u"Locked", {1});
  ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);

  const std::vector<UINT8> value{4, 5};
  ASSERT_EQ(WriteSetupVariable(0, ByteView(value)), EFI_SUCCESS);
  EXPECT_THAT(Stored(u"Plain"), ElementsAreArray(value));
  EXPECT_THAT(Cached(0), ElementsAreArray(value));

  ASSERT_EQ(WriteSetupVariable(1, ByteView(value)), EFI_SUCCESS);  // no-write: nothing stored
  EXPECT_THAT(Stored(u"Locked"), ElementsAre(1));

  // The store's own error must reach the caller unchanged.
  host::RefuseVariable(u"Plain", TestVendor, EFI_WRITE_PROTECTED);
  EXPECT_EQ(WriteSetupVariable(0, ByteView(std::vector<UINT8>{9})), EFI_WRITE_PROTECTED);
}

TEST_F(VariableCacheTest, CacheOnlyVariablesAnswerFromTheCache) {
  UseVariables({{u"Shadow", VARIABLE_FLAG_EFI_VARSTORE | VARIABLE_FLAG_CACHE_ONLY}});
  // The store holds a value only so that a load that wrongly read it would show up as a filled
  // entry.
  Store(u"Shadow", {1, 2});
  ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);
  EXPECT_TRUE(Cached(0).empty());  // never read from the store
  const UINT8 three = 3;
  ASSERT_EQ(WriteVariableCache(0, 0, 1, &three), EFI_SUCCESS);
  const PoolBuffer value = ReadSetupVariable(0);
  EXPECT_THAT(std::vector<UINT8>(value.begin(), value.end()), ElementsAre(3));
}

TEST_F(VariableCacheTest, LanguageQuestionsSeePositionsInTheLanguageList) {
  std::vector<TEST_VARIABLE> variables(2);
  variables[VARIABLE_INDEX_LANGUAGE] = {u"PlatformLang", 0, EFI_GLOBAL_VARIABLE};
  UseVariables(variables);
  LanguageList.Reset();
  for (const AsciiView tag : {"en-US", "fr-FR", "de-DE"}) {
    LANGUAGE_ENTRY entry{};
    entry.AsciiCode = DuplicateAsciiString(tag);
    ASSERT_EQ(LanguageList.Append(std::move(entry)), EFI_SUCCESS);
  }
  Store(u"PlatformLang", {'f', 'r', '-', 'F', 'R', 0}, EFI_GLOBAL_VARIABLE);
  ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);

  UINT16 position = 0xAAAA;
  ASSERT_EQ(ReadVariableCache(VARIABLE_INDEX_LANGUAGE, 0, sizeof(position), &position), EFI_SUCCESS);
  EXPECT_EQ(position, 1);

  // The firmware's own tag for a language on offer finds it; another language reads as its bytes.
  for (const auto& [stored, expected] : std::initializer_list<std::pair<AsciiView, UINT16>>{
           {"en", 0}, {"de-AT", 2}, {"it", u'i' | u't' << 8}}) {
    // "en" finds "en-US" at 0 and "de-AT" finds "de-DE" at 2. "it" matches nothing on offer, so
    // its first two bytes are read as a little-endian number, 0x7469.
    std::vector<UINT8> bytes(stored.begin(), stored.end());
    bytes.push_back(0);
    Store(u"PlatformLang", bytes, EFI_GLOBAL_VARIABLE);
    ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);
    position = 0xAAAA;
    ASSERT_EQ(ReadVariableCache(VARIABLE_INDEX_LANGUAGE, 0, sizeof(position), &position), EFI_SUCCESS);
    EXPECT_EQ(position, expected) << stored.data();
  }

  position = 2;
  ASSERT_EQ(WriteVariableCache(VARIABLE_INDEX_LANGUAGE, 0, sizeof(position), &position), EFI_SUCCESS);
  EXPECT_THAT(Stored(u"PlatformLang", EFI_GLOBAL_VARIABLE),
              ElementsAre('d', 'e', '-', 'D', 'E', 0));  // at once
  EXPECT_THAT(Cached(VARIABLE_INDEX_LANGUAGE), ElementsAre('d', 'e', '-', 'D', 'E', 0));

  position = 3;  // no such language: the bytes as they are
  ASSERT_EQ(WriteVariableCache(VARIABLE_INDEX_LANGUAGE, 0, sizeof(position), &position), EFI_SUCCESS);
  EXPECT_THAT(Stored(u"PlatformLang", EFI_GLOBAL_VARIABLE), ElementsAre(3, 0));
  // The list is a global that outlives this test, so it is emptied again for the tests that
  // follow.
  LanguageList.Reset();
}

}  // namespace
