/*
 * Checks the formatted printing functions, the status names and the parsing of signed numbers.
 * Most tests go through Printed, which formats into a local buffer, compares the returned length
 * with the text found there and hands the text back. The others call BufferPrintV, Format,
 * FixedString or StringToInt32 directly, for null pointers, exact sizes and the position where
 * parsing stops.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "support/print.h"

namespace {

using PrintTest = SupportTest;

constexpr EFI_GUID SomeGuid = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"_guid;

// A maxChars of 0 stands for the whole buffer; other values are the bound given to BufferPrint and
// must not exceed 80.
template <class... Arguments>
std::u16string Printed(UINTN maxChars, const CHAR16* format, const Arguments&... arguments) {
  CHAR16 buffer[80];
  // Filled with a visible character, so the end of the text comes from the terminator BufferPrint
  // writes and not from a buffer that was zero before.
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  const INTN length =
      BufferPrint(std::span(buffer, maxChars == 0 ? std::size(buffer) : maxChars), format, arguments...);
  // The returned length leaves out the terminator, also when the text was cut.
  EXPECT_EQ(length, static_cast<INTN>(StringView(buffer).size()));
  return buffer;
}

TEST_F(PrintTest, Conversions) {
  EXPECT_EQ(Printed(0, u"Boot%04X", 0x1A), u"Boot001A");
  EXPECT_EQ(Printed(0, u"%x", 0xFFFFFFFFu), u"ffffffff");
  EXPECT_EQ(Printed(0, u"%x", -1), u"ffffffff");
  EXPECT_EQ(Printed(0, u"%lx", ~UINT64{0}), u"ffffffffffffffff");
  // Without l only the low 32 bits are printed, so the leading 0x12 is lost.
  EXPECT_EQ(Printed(0, u"%X", UINT64{0x1234567890}), u"34567890");
  EXPECT_EQ(Printed(0, u"%ld", INT64{-1}), u"-1");
  EXPECT_EQ(Printed(0, u"%d %i", 0, -2147483647 - 1), u"0 -2147483648");
  // The low 32 bits are all ones, which %d reads as -1.
  EXPECT_EQ(Printed(0, u"%d", UINT64{0x1FFFFFFFF}), u"-1");
  EXPECT_EQ(Printed(0, u"%ld", INT64{-9223372036854775807 - 1}), u"-9223372036854775808");
  EXPECT_EQ(Printed(0, u"[%5d]", 42), u"[   42]");
  // Zeros are padded in front of the sign: two of them before the three characters of -42.
  EXPECT_EQ(Printed(0, u"[%05d]", -42), u"[00-42]");
  EXPECT_EQ(Printed(0, u"[%*x]", 4, 0xab), u"[  ab]");
  EXPECT_EQ(Printed(0, u"%s/%S/%a/%c", u"wide", "narrow", "ascii", u'!'), u"wide/narrow/ascii/!");
  // A width has no effect on strings and characters.
  EXPECT_EQ(Printed(0, u"%5s|%3c", u"ab", u'z'), u"ab|z");
  EXPECT_EQ(Printed(0, u"%g", SomeGuid), u"8be4df61-93ca-11d2-aa0d-00e098032b8c");
  EXPECT_EQ(Printed(0, u"%G", SomeGuid), u"8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
  EXPECT_EQ(Printed(0, u"100%%"), u"100%");
  // An unknown conversion prints its own letter without the percent sign, flags and width. In
  // %5.2f that letter is the point, and 2f follows as plain text.
  EXPECT_EQ(Printed(0, u"%u|%5.2f|%lq|%ls", 1, 2), u"u|.2f|q|s");
  EXPECT_EQ(Printed(0, u"end%"), u"end");
  EXPECT_EQ(Printed(0, u"end%05l"), u"end");
}

TEST_F(PrintTest, StatusNames) {
  EXPECT_EQ(Printed(0, u"%r", EFI_SUCCESS), u"EFI_SUCCESS");
  EXPECT_EQ(Printed(0, u"%r", EFI_NOT_FOUND), u"EFI_NOT_FOUND");
  EXPECT_EQ(Printed(0, u"%r", EFI_COMPROMISED_DATA), u"EFI_COMPROMISED_DATA");
  EXPECT_EQ(Printed(0, u"%r", EFI_WARN_BUFFER_TOO_SMALL), u"EFI_WARN_BUFFER_TOO_SMALL");
  EXPECT_EQ(Printed(0, u"%r", EFI_ERROR_BIT | 100), u"Status Code(64)");
  // The error bit with code 0 is not taken for success.
  EXPECT_EQ(Printed(0, u"%r", EFI_ERROR_BIT), u"Status Code(0)");
  EXPECT_EQ(Printed(0, u"%r", UINT64{1} << 61 | 1), u"EFI_WARN_INTERRUPT_SOURCE_QUIESCED");
  EXPECT_EQ(Printed(0, u"%r", EFI_ERROR_BIT | UINT64{1} << 61 | 2), u"EFI_NOT_AVAILABLE_YET");
  EXPECT_EQ(Printed(0, u"%r", EFI_ERROR_BIT | UINT64{1} << 62 | 2), u"EFI_DBE_BOF");
  // The number shown is the code without its class bits; in the cases above those bits choose
  // which set of names is used.
  EXPECT_EQ(Printed(0, u"%r", EFI_ERROR_BIT | UINT64{1} << 62), u"Status Code(0)");
  EXPECT_EQ(Printed(0, u"%r", 5), u"Status Code(5)");
  EXPECT_EQ(GetStatusName(static_cast<EFI_STATUS>(EFI_ERROR_BIT | 34)), nullptr);
}

TEST_F(PrintTest, TheBoundCountsCharactersWithTheTerminator) {
  EXPECT_EQ(Printed(1, u"text"), u"");
  // Five characters of room hold four of text and the terminator.
  EXPECT_EQ(Printed(5, u"seven!!"), u"seve");
  EXPECT_EQ(Printed(2, u"%c%c", u'a', u'b'), u"a");
  EXPECT_EQ(Printed(6, u"%d", 123456789), u"12345");
  EXPECT_EQ(Printed(8, u"%r", EFI_NOT_FOUND), u"EFI_NOT");
  EXPECT_EQ(Printed(5, u"%G", SomeGuid), u"8BE4");
}

// Formats come from other drivers' string packages, so they need not match their arguments.
TEST_F(PrintTest, AMissingNullOrMismatchedArgumentPrintsNothing) {
  EXPECT_EQ(Printed(0, u"[%s][%d][%g]"), u"[][][]");
  EXPECT_EQ(Printed(0, u"[%s][%a]", static_cast<const CHAR16*>(nullptr), static_cast<const CHAR8*>(nullptr)),
            u"[][]");
  // An argument of the wrong kind is not converted: a number prints nothing for %s, and a string
  // nothing for %d.
  EXPECT_EQ(Printed(0, u"[%s][%d]", 5, u"text"), u"[][]");
  EXPECT_EQ(Printed(0, u"[%d][%d]", 1), u"[1][]");
}

TEST_F(PrintTest, NullBufferOrFormat) {
  CHAR16 buffer[4] = {u'#'};
  EXPECT_EQ(BufferPrintV(nullptr, 4, u"x", {}), -1);
  EXPECT_EQ(BufferPrintV(buffer, 4, nullptr, {}), -1);
  // The call without a format left the buffer as it was.
  EXPECT_EQ(buffer[0], u'#');
  // An empty span has a null data pointer and is refused like one.
  EXPECT_EQ(BufferPrint(std::span<CHAR16>(), u"x"), -1);
}

TEST_F(PrintTest, FormatMakesAStringOfTheRightSize) {
  const PoolString text = Format(u"%s-%04d-%g", u"name", 7, SomeGuid);
  EXPECT_EQ(text, StringView(u"name-0007-8be4df61-93ca-11d2-aa0d-00e098032b8c"));
  // The string has no spare room behind its text.
  EXPECT_EQ(text.room(), text.size());
  // BootBEEF is 8 characters, so 9 is just enough with the terminator.
  EXPECT_EQ(FixedString<9>(u"Boot%04X", 0xBEEF).c_str(), StringView(u"BootBEEF"));
}

TEST_F(PrintTest, StringToInt32) {
  struct Case {
    const CHAR16* Text;
    INT32 Value;
    UINTN End;
  };
  // Leading blanks and a run of signs are skipped, and one minus among them makes the number
  // negative. Values outside 32 bits stop at the nearest limit, but End still lies behind the last
  // digit.
  const Case cases[] = {
      {u" \t-+42x", -42, 6},
      {u"+7", 7, 2},
      {u"99999999999", 0x7FFFFFFF, 11},
      {u"-99999999999", INT32{-0x7FFFFFFF - 1}, 12},
      {u"  ", 0, 2},
      {u"-2147483648", INT32{-0x7FFFFFFF - 1}, 11},
  };
  for (const Case& c : cases) {
    const CHAR16* end = nullptr;
    EXPECT_EQ(StringToInt32(c.Text, &end), c.Value)
        << std::string(c.Text, c.Text + StringView(c.Text).size());
    EXPECT_EQ(static_cast<UINTN>(end - c.Text), c.End);
  }
}

}  // namespace
