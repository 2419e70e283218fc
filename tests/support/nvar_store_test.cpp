/*
 * Builds small NVAR store images in memory and checks what the store reader finds in them. Record
 * encodes one record, Image lays records, erased space and the GUID table out as one block, and
 * the tests open that block with OpenNvarStore and look variables up by name and GUID. The later
 * tests damage single bytes of an encoded record, so they depend on the offsets Encode uses: size
 * at 4 and 5, next at 6 to 8, flags at 9, body from 10.
 */
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "support/nvar_store.h"

namespace {

using NvarStoreTest = SupportTest;
using Bytes = std::vector<UINT8>;

constexpr EFI_GUID SetupGuid = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"_guid;
constexpr EFI_GUID OtherGuid = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"_guid;

// One record, as the firmware writes it.
struct Record {
  UINT8 Flags = NVAR_LIVE | NVAR_ASCII_NAME;
  std::u16string Name = u"Setup";
  // Encode does not set NVAR_INLINE_GUID for it, so a record with an inline GUID must name that
  // flag itself.
  std::optional<EFI_GUID> InlineGuid;  // else GUID index 0
  UINT8 GuidIndex = 0;
  Bytes Data = {1, 2, 3};
  // Counted from the start of this record, not from the start of the image.
  UINT32 Next = NVAR_NO_NEXT;
  // Needs at least two bytes. Encode adds NVAR_TRAILER to the flags when it is present.
  std::optional<Bytes> Trailer;  // its last two bytes become its size
  bool BreakChecksum = false;

  Bytes Encode() const {
    Bytes body;
    // A continuation carries data alone; its GUID and name are those of the record that leads to
    // it.
    if (!(Flags & NVAR_CONTINUATION)) {
      if (InlineGuid) {
        const ByteView guid = BytesOf(*InlineGuid);
        body.insert(body.end(), guid.begin(), guid.end());
      } else {
        body.push_back(GuidIndex);
      }
      for (const CHAR16 c : Name) {
        body.push_back(static_cast<UINT8>(c));
        if (!(Flags & NVAR_ASCII_NAME)) body.push_back(static_cast<UINT8>(c >> 8));
      }
      // The terminator is as wide as the name's characters: one zero byte for ASCII, two
      // otherwise.
      body.insert(body.end(), (Flags & NVAR_ASCII_NAME) ? 1 : 2, 0);
    }
    body.insert(body.end(), Data.begin(), Data.end());
    // Offset of the trailer within the body; the checksum below adds the 10 header bytes to it.
    const UINTN trailerAt = body.size();
    if (Trailer) {
      body.insert(body.end(), Trailer->begin(), Trailer->end());
      // Only the low byte of the size is written, which holds for trailers of up to 255 bytes.
      body[body.size() - 2] = static_cast<UINT8>(Trailer->size());
      body[body.size() - 1] = 0;
    }
    const auto size = static_cast<UINT16>(10 + body.size());
    const auto flags = static_cast<UINT8>(Trailer ? Flags | NVAR_TRAILER : Flags);
    Bytes record = {'N',
                    'V',
                    'A',
                    'R',
                    static_cast<UINT8>(size),
                    static_cast<UINT8>(size >> 8),
                    static_cast<UINT8>(Next),
                    static_cast<UINT8>(Next >> 8),
                    static_cast<UINT8>(Next >> 16),
                    flags};
    record.insert(record.end(), body.begin(), body.end());
    // Bit 0 of the trailer's first byte says that a checksum follows it.
    if (Trailer && ((*Trailer)[0] & 1)) {
      // The checksum byte, first in the trailer after the flag, makes the sum zero.
      UINT8 sum = record[4] + record[5] + record[9];
      // The sum takes in the size, the flags and the body, but neither the signature nor the next
      // field.
      for (UINTN at = 10; at < record.size(); ++at) sum = static_cast<UINT8>(sum + record[at]);
      // If the sum is 0x30 while this byte is 0, it becomes 0xD0 and the total wraps to 0.
      // BreakChecksum leaves the total at 1.
      record[10 + trailerAt + 1] =
          static_cast<UINT8>(record[10 + trailerAt + 1] - sum + (BreakChecksum ? 1 : 0));
    }
    return record;
  }
};

// Records, erased space, then the GUID table growing down from the end.
Bytes Image(std::initializer_list<Bytes> records, std::initializer_list<EFI_GUID> guids = {SetupGuid}) {
  Bytes image;
  for (const Bytes& record : records) image.insert(image.end(), record.begin(), record.end());
  image.insert(image.end(), 32, 0xFF);
  // Written in reverse, so that index 0 is the last 16 bytes of the image and index 1 the 16
  // before them.
  for (auto guid = std::rbegin(guids); guid != std::rend(guids); ++guid) {
    const ByteView bytes = BytesOf(*guid);
    image.insert(image.end(), bytes.begin(), bytes.end());
  }
  return image;
}

// A missing variable becomes the single byte 0xEE, so a failed lookup shows up as a mismatch and
// differs from a value that is present but empty.
Bytes Data(std::optional<ByteView> data) { return data ? Bytes(data->begin(), data->end()) : Bytes{0xEE}; }

const VARIABLE_ID SetupVariable{u"Setup", SetupGuid};

TEST_F(NvarStoreTest, FindsVariablesByNameAndGuid) {
  const Bytes image = Image(
      {Record{}.Encode(), Record{.Flags = NVAR_LIVE, .Name = u"Lang", .GuidIndex = 1, .Data = {9}}.Encode(),
       Record{
           .Flags = NVAR_LIVE | NVAR_INLINE_GUID, .Name = u"Inline", .InlineGuid = OtherGuid, .Data = {7, 7}}
           .Encode()},
      {SetupGuid, OtherGuid});
  const NVAR_STORE store = OpenNvarStore(image);
  EXPECT_EQ(Data(ReadStoreVariable(store, SetupVariable)), (Bytes{1, 2, 3}));
  EXPECT_EQ(Data(ReadStoreVariable(store, {u"Lang", OtherGuid})), Bytes{9});
  EXPECT_EQ(Data(ReadStoreVariable(store, {u"Inline", OtherGuid})), (Bytes{7, 7}));
  EXPECT_FALSE(ReadStoreVariable(store, {u"Setup", OtherGuid}));
  // A name has to match over its whole length: neither a shorter nor a longer one finds Setup.
  EXPECT_FALSE(ReadStoreVariable(store, {u"Setu", SetupGuid}));
  EXPECT_FALSE(ReadStoreVariable(store, {u"SetupX", SetupGuid}));

  int variables = 0;
  for (auto record = FirstNvarRecord(store); record; record = NextNvarRecord(store, *record)) ++variables;
  EXPECT_EQ(variables, 3);
}

TEST_F(NvarStoreTest, TheNewestValidCopyHoldsTheData) {
  const Bytes first = Record{.Data = {1}, .Next = 20}.Encode();  // 10 + 1 + 6 + 1 = 18 bytes
  // Two filler bytes put the next copy at 18 + 2 = 20, so the link is followed by its distance and
  // not by the record's size.
  Bytes gap(2, 0);
  // 10 + 2 = 12 bytes long, so its own link of 12 leads to offset 20 + 12 = 32.
  const Bytes newer = Record{.Flags = NVAR_LIVE | NVAR_CONTINUATION, .Data = {2, 2}, .Next = 12}.Encode();
  const Bytes newest = Record{.Flags = NVAR_LIVE | NVAR_CONTINUATION,
                              .Data = {3, 3, 3},
                              .Trailer = Bytes{1, 0, 0, 0},
                              .BreakChecksum = true}
                           .Encode();
  Bytes records = first;
  records.insert(records.end(), gap.begin(), gap.end());
  records.insert(records.end(), newer.begin(), newer.end());
  records.insert(records.end(), newest.begin(), newest.end());
  const Bytes broken = Image({records});
  EXPECT_EQ(Data(ReadStoreVariable(OpenNvarStore(broken), SetupVariable)),
            (Bytes{2, 2}));  // the newest copy fails its checksum

  const Bytes fixed =
      Record{.Flags = NVAR_LIVE | NVAR_CONTINUATION, .Data = {3, 3, 3}, .Trailer = Bytes{1, 0, 0, 0}}
          .Encode();
  // Both forms of the newest copy take 10 + 3 + 4 = 17 bytes, so the good one replaces the broken
  // one in place at 32.
  std::copy(fixed.begin(), fixed.end(), records.begin() + 32);
  const Bytes sound = Image({records});
  EXPECT_EQ(Data(ReadStoreVariable(OpenNvarStore(sound), SetupVariable)), (Bytes{3, 3, 3}));
}

TEST_F(NvarStoreTest, DataSizeLeavesOutNameAndTrailer) {
  // 40 bytes: 10 of header, a GUID index, "A" and its terminator, 24 of data, a trailer of 3.
  const Bytes record = Record{
      .Flags = NVAR_LIVE | NVAR_ASCII_NAME,
      .Name = u"A",
      .Data = Bytes(24, 5),
      .Trailer =
          Bytes{0, 0, 0}}.Encode();
  ASSERT_EQ(record.size(), 40u);
  const Bytes image = Image({record});
  const auto found = ReadStoreVariable(OpenNvarStore(image), {u"A", SetupGuid});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size(), 24u);

  // Without NVAR_ASCII_NAME each character takes two bytes, and the data starts behind a two-byte
  // terminator.
  const Bytes wide = Record{.Flags = NVAR_LIVE, .Name = u"Wide", .Data = {4}}.Encode();
  const Bytes wideImage = Image({wide});
  EXPECT_EQ(Data(ReadStoreVariable(OpenNvarStore(wideImage), {u"Wide", SetupGuid})), Bytes{4});
}

TEST_F(NvarStoreTest, DeletedRecordsAreSteppedOverAndErasedSpaceEndsTheScan) {
  // Deleted means that NVAR_LIVE is not among the flags; the size still tells where the next
  // record starts.
  const Bytes deleted = Record{.Flags = NVAR_ASCII_NAME, .Data = {0}}.Encode();
  Bytes erased = Record{.Name = u"Gone"}.Encode();
  erased[9] = NVAR_ERASED;
  const Bytes live = Record{.Data = {8}}.Encode();
  const Bytes scanned = Image({deleted, erased, live});
  EXPECT_EQ(Data(ReadStoreVariable(OpenNvarStore(scanned), SetupVariable)), Bytes{8});

  // A record of size 0xFFFF or below 11 is free space: nothing behind it is read.
  for (const UINT16 size : {UINT16{0xFFFF}, UINT16{10}}) {
    Bytes bad = Record{.Name = u"Bad"}.Encode();
    bad[4] = static_cast<UINT8>(size);
    bad[5] = static_cast<UINT8>(size >> 8);
    // Stands ahead of the bad record to show that records before it stay readable and that the
    // scan did get started.
    const Bytes first = Record{.Name = u"First"}.Encode();
    const Bytes image = Image({first, bad, live});
    const NVAR_STORE store = OpenNvarStore(image);
    EXPECT_TRUE(ReadStoreVariable(store, {u"First", SetupGuid}));
    EXPECT_FALSE(ReadStoreVariable(store, SetupVariable)) << size;
  }
  // The same erased record that is stepped over in the middle of a store ends the lookup when it
  // comes first.
  const Bytes headless = Image({erased, live});
  EXPECT_FALSE(ReadStoreVariable(OpenNvarStore(headless), SetupVariable));  // no valid first record
  EXPECT_FALSE(FirstNvarRecord(OpenNvarStore({})));
}

// Records come from flash that anything may have written.
TEST_F(NvarStoreTest, MalformedRecordsAreInvalid) {
  struct Case {
    const char* What;
    Bytes Record;
  };
  Bytes unterminated = Record{.Name = u"Setup", .Data = {}}.Encode();
  unterminated.pop_back();  // the name's terminator
  // The size shrinks with the record, so the record ends right after the last letter of the name.
  unterminated[4] = static_cast<UINT8>(unterminated.size());
  Bytes overlongTrailer =
      Record{.Flags = NVAR_LIVE | NVAR_ASCII_NAME, .Data = {1}, .Trailer = Bytes{0, 0}}.Encode();
  // The record is 10 + 7 + 1 + 2 = 20 bytes long, so a trailer of 30 would begin before it.
  overlongTrailer[overlongTrailer.size() - 2] = 30;
  // The image around the default record is 20 + 32 + 16 = 68 bytes, far too small for GUID index
  // 200 or a link of 0x10000; a link of 4 points into the record's own header.
  const Case cases[] = {
      {"unterminated name", unterminated},
      {"trailer larger than the data", overlongTrailer},
      {"GUID index outside the image", Record{.GuidIndex = 200}.Encode()},
      {"next copy outside the image", Record{.Next = 0x10000}.Encode()},
      {"next copy inside the record", Record{.Next = 4}.Encode()},
  };
  for (const Case& c : cases) {
    const Bytes image = Image({c.Record});
    const NVAR_STORE store{image};
    EXPECT_FALSE(CheckNvarRecord(store, 0)) << c.What;
    EXPECT_FALSE(ReadStoreVariable(OpenNvarStore(image), SetupVariable)) << c.What;
  }
}

}  // namespace
