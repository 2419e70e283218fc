#include "screen/jpeg.h"

#include <array>
#include <cstring>

#include "support/pool.h"

namespace {

enum JPEG_MARKER : UINT8 {
  MARKER_SOF0 = 0xC0,
  MARKER_DHT = 0xC4,
  MARKER_RST0 = 0xD0,
  MARKER_RST7 = 0xD7,
  MARKER_SOI = 0xD8,
  MARKER_EOI = 0xD9,
  MARKER_SOS = 0xDA,
  MARKER_DQT = 0xDB,
  MARKER_DRI = 0xDD,
  MARKER_APP0 = 0xE0,
  MARKER_APP15 = 0xEF,
  MARKER_JPG0 = 0xF0,
  MARKER_COMMENT = 0xFE,
};

// The entropy-coded data follows the scan header of three components.
constexpr UINTN SCAN_DATA_OFFSET = 14;
constexpr UINTN DQT_ENTRY_SIZE = 65;    // precision and identifier, then 64 values
constexpr UINTN DHT_ENTRY_HEADER = 17;  // class and identifier, then 16 counts
constexpr UINTN SOF_HEIGHT = 3;         // offsets from the frame header's length field, big-endian
constexpr UINTN SOF_WIDTH = 5;
constexpr UINTN SOF_SAMPLING_LUMA = 9;
constexpr UINTN SOF_SAMPLING_BLUE = 12;
constexpr UINTN SOF_SAMPLING_RED = 15;
constexpr UINTN SOF_READ_SIZE = 16;
constexpr UINT8 SAMPLING_1X1 = 0x11;
constexpr UINT8 SAMPLING_2X2 = 0x22;
constexpr UINT64 MAX_PIXELS = UINT64{1} << 30;

enum JPEG_SAMPLING : UINT8 { SAMPLING_444, SAMPLING_420 };

// Coded (zig-zag) position -> natural, row-major position in the 8x8 block.
constexpr std::array<UINT8, 64> NaturalOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

constexpr UINT16 HUFFMAN_END_LENGTH = 17;
constexpr UINT16 DC_TABLE_ROOM = 12;
constexpr UINT16 AC_TABLE_ROOM = 162;
constexpr UINT32 FAST_BITS = 9;

struct HUFFMAN_ENTRY {
  UINT16 Length;
  UINT16 Code;
  UINT16 Value;
};

// The canonical codes of one table, in the file's order of values, ended by an entry of length 17.
// The lookup fields only speed the search up: they give the same entry as a walk of the list.
struct HUFFMAN_TABLE {
  std::array<HUFFMAN_ENTRY, AC_TABLE_ROOM + 1> Entries;
  bool Defined;
  std::array<UINT16, 1 << FAST_BITS> Fast;  // by the next 9 bits: length << 8 | value, 0 for longer codes
  std::array<INT32, 17> MaxCode;            // by length: the last code of that length, -1 for none
  std::array<INT32, 17> FirstCode;
  std::array<UINT16, 17> FirstEntry;
};

// Where each segment's first table entry lies, and where the segment ends.
struct TABLE_ENTRY_REF {
  UINTN Offset;
  UINTN SegmentEnd;
};

// The entropy-coded data, read ahead into a word. A bit taken past the end of the image is an error;
// the look-ahead alone is not.
struct BIT_READER {
  const UINT8* Next;
  const UINT8* End;
  UINT64 Bits;  // the lowest Count bits are unread, the highest of them next
  UINT32 Count;
  UINT32 PhantomBits;    // zero bits appended past the end of the image, at the low end of Bits
  UINT64 SourceLengths;  // file bytes behind each byte read ahead, two bits each, the latest lowest
};

// The chroma terms of the conversion, which every pixel that shares the chroma sample adds to its luma.
struct CHROMA_TERMS {
  INT32 Red;
  INT32 Green;
  INT32 Blue;
};

struct JPEG_DECODER {
  ByteView Image;
  BIT_READER Reader;
  UINT16 RestartInterval;
  UINTN FrameHeader;  // at its length field
  UINTN ScanData;
  std::array<TABLE_ENTRY_REF, 2> QuantizationEntries;
  std::array<TABLE_ENTRY_REF, 4> HuffmanEntries;
  UINTN QuantizationCount;
  UINTN HuffmanCount;
  std::array<std::array<UINT8, 64>, 2> Quantization;  // in coded order
  std::array<bool, 2> QuantizationDefined;
  HUFFMAN_TABLE DcTables[2];
  HUFFMAN_TABLE AcTables[2];
  std::array<INT16, 3> Predictors;  // luma, blue chroma, red chroma
  INT16 Blocks[6][64];              // four luma blocks, then blue and red chroma
  std::array<CHROMA_TERMS, 64> Chroma;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* Output;
  UINT32 PaddedWidth;
  UINT32 PaddedHeight;
};

constinit JPEG_DECODER Decoder{};

UINT16 ReadBigEndian16(ByteView image, UINTN offset) {
  const auto high = image.Read<UINT8>(offset);
  const auto low = image.Read<UINT8>(offset + 1);
  return static_cast<UINT16>((high.value_or(0) << 8) | low.value_or(0));
}

// --- Tables --------------------------------------------------------------------------------------------

bool BuildHuffmanTable(HUFFMAN_TABLE& table, UINT16 room, ByteView image, const TABLE_ENTRY_REF& entry) {
  const auto counts = image.Slice(entry.Offset + 1, 16);
  if (!counts || entry.Offset + DHT_ENTRY_HEADER > entry.SegmentEnd) return false;
  UINTN total = 0;
  for (UINT8 count : *counts) total += count;
  if (total > room || entry.Offset + DHT_ENTRY_HEADER + total > entry.SegmentEnd) return false;
  const auto values = image.Slice(entry.Offset + DHT_ENTRY_HEADER, total);
  if (!values) return false;

  table.Fast.fill(0);
  UINT32 code = 0;
  UINTN next = 0;
  for (UINT16 length = 1; length <= 16; ++length) {
    const UINT8 count = (*counts).data()[length - 1];
    table.FirstCode[length] = static_cast<INT32>(code);
    table.FirstEntry[length] = static_cast<UINT16>(next);
    table.MaxCode[length] = count == 0 ? -1 : static_cast<INT32>(code + count - 1);
    for (UINT8 i = 0; i < count; ++i, ++code, ++next) {
      if (code >= (UINT32{1} << length)) return false;  // overfull: the code does not fit its length
      const UINT8 value = (*values).data()[next];
      table.Entries[next] = {length, static_cast<UINT16>(code), value};
      if (length <= FAST_BITS) {
        const UINT32 first = code << (FAST_BITS - length);
        for (UINT32 fill = 0; fill < (UINT32{1} << (FAST_BITS - length)); ++fill) {
          table.Fast[first + fill] = static_cast<UINT16>(length << 8 | value);
        }
      }
    }
    code <<= 1;
  }
  table.Entries[next] = {HUFFMAN_END_LENGTH, 0, 0};
  table.Defined = true;
  return true;
}

bool LoadJpegTables(UINTN quantizationCount, UINTN huffmanCount) {
  ByteView image = Decoder.Image;
  for (UINTN i = 0; i < quantizationCount; ++i) {
    const TABLE_ENTRY_REF& entry = Decoder.QuantizationEntries[i];
    const UINT8 id = image.data()[entry.Offset];
    if (id > 1) continue;  // 16-bit tables and other identifiers
    if (entry.Offset + DQT_ENTRY_SIZE > entry.SegmentEnd || !image.Holds(entry.Offset, DQT_ENTRY_SIZE))
      return false;
    std::memcpy(Decoder.Quantization[id].data(), image.data() + entry.Offset + 1, 64);
    Decoder.QuantizationDefined[id] = true;
  }
  for (UINTN i = 0; i < huffmanCount; ++i) {
    const TABLE_ENTRY_REF& entry = Decoder.HuffmanEntries[i];
    const UINT8 classAndId = image.data()[entry.Offset];
    const UINT8 id = classAndId & 0x0F;
    const UINT8 tableClass = classAndId >> 4;
    if (id > 1 || tableClass > 1) continue;
    const bool built = tableClass == 0 ? BuildHuffmanTable(Decoder.DcTables[id], DC_TABLE_ROOM, image, entry)
                                       : BuildHuffmanTable(Decoder.AcTables[id], AC_TABLE_ROOM, image, entry);
    if (!built) return false;
  }
  return true;
}

// --- Markers -------------------------------------------------------------------------------------------

// A segment that holds more than one table: where its later entries lie.
bool SplitSingleSegments() {
  ByteView image = Decoder.Image;
  if (Decoder.QuantizationCount == 1) {
    TABLE_ENTRY_REF second = Decoder.QuantizationEntries[0];
    second.Offset += DQT_ENTRY_SIZE;
    Decoder.QuantizationEntries[1] = second;
    Decoder.QuantizationCount = 2;
  }
  if (Decoder.HuffmanCount == 1) {
    for (UINTN i = 1; i < 4; ++i) {
      TABLE_ENTRY_REF next = Decoder.HuffmanEntries[i - 1];
      const auto counts = image.Slice(next.Offset + 1, 16);
      if (!counts) return false;
      next.Offset += DHT_ENTRY_HEADER;
      for (UINT8 count : *counts) next.Offset += count;
      Decoder.HuffmanEntries[i] = next;
    }
    Decoder.HuffmanCount = 4;
  }
  // Every entry's first byte must lie inside its segment.
  for (UINTN i = 0; i < Decoder.QuantizationCount; ++i) {
    if (Decoder.QuantizationEntries[i].Offset >= Decoder.QuantizationEntries[i].SegmentEnd) return false;
  }
  for (UINTN i = 0; i < Decoder.HuffmanCount; ++i) {
    if (Decoder.HuffmanEntries[i].Offset >= Decoder.HuffmanEntries[i].SegmentEnd) return false;
  }
  return true;
}

bool ParseJpegMarkers(ByteView image) {
  Decoder.Image = image;
  if (ReadBigEndian16(image, 0) != (0xFF00 | MARKER_SOI) || !image.Holds(0, 2)) return false;
  Decoder.QuantizationCount = 0;
  Decoder.HuffmanCount = 0;
  Decoder.QuantizationDefined = {};
  for (auto& table : Decoder.DcTables) table.Defined = false;
  for (auto& table : Decoder.AcTables) table.Defined = false;
  bool haveFrame = false;

  UINTN at = 0;
  for (;;) {
    if (!image.Holds(at, 2) || image.data()[at] != 0xFF) return false;
    const UINT8 marker = image.data()[at + 1];
    if (marker == MARKER_SOI) {
      at += 2;
      continue;
    }
    if (marker == MARKER_EOI) return false;  // the image ended before its scan
    if (marker == MARKER_SOS) {
      Decoder.ScanData = at + SCAN_DATA_OFFSET;
      if (!image.Holds(Decoder.ScanData, 0)) return false;
      break;
    }
    const bool accepted = marker == MARKER_SOF0 || marker == MARKER_DHT || marker == MARKER_DQT ||
                          marker == MARKER_DRI || (marker >= MARKER_APP0 && marker <= MARKER_APP15) ||
                          (marker >= MARKER_RST0 && marker <= MARKER_RST7) ||
                          (marker >= MARKER_JPG0 && marker <= MARKER_COMMENT);
    if (!accepted) return false;
    if (!image.Holds(at + 2, 2)) return false;
    const UINTN segmentEnd = at + 2 + ReadBigEndian16(image, at + 2);
    const TABLE_ENTRY_REF entry{at + 4, segmentEnd};
    switch (marker) {
      case MARKER_SOF0:
        if (segmentEnd < at + 2 + SOF_READ_SIZE || !image.Holds(at + 2, SOF_READ_SIZE)) return false;
        Decoder.FrameHeader = at + 2;
        haveFrame = true;
        break;
      case MARKER_DHT:
        if (Decoder.HuffmanCount == Decoder.HuffmanEntries.size()) return false;
        Decoder.HuffmanEntries[Decoder.HuffmanCount++] = entry;
        break;
      case MARKER_DQT:
        if (Decoder.QuantizationCount == Decoder.QuantizationEntries.size()) return false;
        Decoder.QuantizationEntries[Decoder.QuantizationCount++] = entry;
        break;
      case MARKER_DRI:
        if (segmentEnd < at + 6 || !image.Holds(at + 4, 2)) return false;
        Decoder.RestartInterval = ReadBigEndian16(image, at + 4);
        break;
      default: break;
    }
    at = segmentEnd;
  }

  if (!SplitSingleSegments()) return false;
  if (Decoder.HuffmanCount != 4 || Decoder.QuantizationCount != 2 || !haveFrame) return false;
  if (!LoadJpegTables(2, 4)) return false;
  // Luma and chroma each need their own quantisation, DC and AC table; an earlier image's do not count.
  for (UINTN i = 0; i < 2; ++i) {
    if (!Decoder.QuantizationDefined[i] || !Decoder.DcTables[i].Defined || !Decoder.AcTables[i].Defined)
      return false;
  }
  return true;
}

// --- Bits ----------------------------------------------------------------------------------------------

void StartBitReader(UINTN offset) {
  Decoder.Reader = {Decoder.Image.data() + offset, Decoder.Image.end(), 0, 0, 0, 0};
}

// The next byte of entropy-coded data. FF 00 stands for FF; any other marker is stepped over and the
// byte after it is taken.
void FetchByte() {
  BIT_READER& reader = Decoder.Reader;
  UINT8 byte = 0;
  UINT32 length = 0;
  if (reader.Next != reader.End) {
    byte = reader.Next[0];
    length = 1;
    if (byte == 0xFF) {
      if (reader.End - reader.Next < 2) {
        length = 0;
      } else if (reader.Next[1] == 0x00) {
        length = 2;
      } else if (reader.End - reader.Next < 3) {
        length = 0;
      } else {
        byte = reader.Next[2];
        length = 3;
      }
    }
  }
  if (length == 0) {
    // Past the end, or a marker cut short by it: zero bits that must never be taken.
    byte = 0;
    length = static_cast<UINT32>(reader.End - reader.Next);
    reader.PhantomBits += 8;
  }
  reader.Next += length;
  reader.Bits = reader.Bits << 8 | byte;
  reader.Count += 8;
  reader.SourceLengths = reader.SourceLengths << 2 | length;
}

inline void Refill() {
  while (Decoder.Reader.Count <= 56) FetchByte();
}

inline UINT32 PeekBits(UINT32 count) {
  const BIT_READER& reader = Decoder.Reader;
  return static_cast<UINT32>(reader.Bits >> (reader.Count - count)) & ((UINT32{1} << count) - 1);
}

// Gives back the whole bytes read ahead, so that Next is where a bit-by-bit reader would stand: after the
// byte that the last bit taken came from. The bits left of that byte stay.
void RewindToConsumedByte() {
  BIT_READER& reader = Decoder.Reader;
  while (reader.Count >= 8) {
    reader.Next -= reader.SourceLengths & 3;
    reader.SourceLengths >>= 2;
    reader.Bits >>= 8;
    reader.Count -= 8;
    reader.PhantomBits = reader.PhantomBits >= 8 ? reader.PhantomBits - 8 : 0;
  }
}

bool ReadJpegBitsFailed() { return Decoder.Reader.Count < Decoder.Reader.PhantomBits; }

// One code and its extra bits: the symbol, and the value the extra bits give it.
inline bool DecodeHuffmanValue(const HUFFMAN_TABLE& table, INT32& value, UINT8& symbol) {
  Refill();
  BIT_READER& reader = Decoder.Reader;
  const UINT32 peek = PeekBits(16);
  UINT32 length = 0;
  if (const UINT16 fast = table.Fast[peek >> (16 - FAST_BITS)]; fast != 0) {
    length = fast >> 8;
    symbol = static_cast<UINT8>(fast);
  } else {
    for (UINT32 bits = FAST_BITS + 1; bits <= 16; ++bits) {
      const auto code = static_cast<INT32>(peek >> (16 - bits));
      if (code <= table.MaxCode[bits]) {
        length = bits;
        symbol =
            static_cast<UINT8>(table.Entries[table.FirstEntry[bits] + (code - table.FirstCode[bits])].Value);
        break;
      }
    }
    if (length == 0) return false;  // no code of this table within 16 bits
  }
  reader.Count -= length;
  const UINT32 extra = symbol & 0x0F;
  if (extra == 0) {
    value = 0;
    return true;
  }
  const auto bits = static_cast<INT32>(PeekBits(extra));
  reader.Count -= extra;
  value = bits >= (INT32{1} << (extra - 1)) ? bits : bits - (INT32{1} << extra) + 1;
  return true;
}

// --- Arithmetic ----------------------------------------------------------------------------------------

// (v x c) >> 14 with the product wrapped to 32 bits, as a 32-bit machine computes it.
constexpr INT32 Scale(INT32 constant, INT32 v) {
  return static_cast<INT32>(static_cast<UINT32>(v) * static_cast<UINT32>(constant)) >> 14;
}

void InverseDct8(INT16* values, UINTN stride) {
  const INT32 x0 = values[0], x1 = values[stride], x2 = values[2 * stride], x3 = values[3 * stride];
  const INT32 x4 = values[4 * stride], x5 = values[5 * stride], x6 = values[6 * stride],
              x7 = values[7 * stride];

  const INT32 e0 = Scale(11585, x0) + Scale(11585, x4);
  const INT32 e1 = Scale(11585, x0) - Scale(11585, x4);
  const INT32 t = Scale(11585, x2 + x6);
  const INT32 p = Scale(8867, x2 + t);
  const INT32 r = Scale(21407, x2 - t);
  const INT32 even[4] = {e0 + p, e1 + r, e1 - r, e0 - p};

  const INT32 s = x1 + x3;
  const INT32 u = Scale(11585, x3 + x5);
  const INT32 w = Scale(11585, x1 + x3 + x5 + x7);
  const INT32 a = x1 + u;
  const INT32 b = x1 - u;
  const INT32 q = Scale(8867, s + w);
  const INT32 z = Scale(21407, s - w);
  const INT32 odd[4] = {Scale(8352, a + q), Scale(9852, b + z), Scale(14745, b - z), Scale(41990, a - q)};

  for (UINTN i = 0; i < 4; ++i) {
    values[i * stride] = static_cast<INT16>((even[i] + odd[i]) >> 1);
    values[(7 - i) * stride] = static_cast<INT16>((even[i] - odd[i]) >> 1);
  }
}

// What InverseDct8 gives for a line whose only non-zero input is the first: every output alike.
constexpr INT16 FlatDct8(INT32 x0) { return static_cast<INT16>(Scale(11585, x0) >> 1); }

constexpr UINT8 ClampSample(INT32 value) {
  const auto low = static_cast<INT16>(value);
  return low < 0 ? 0 : low > 255 ? 255 : static_cast<UINT8>(low);
}

inline CHROMA_TERMS ChromaTerms(INT16 cb, INT16 cr) {
  return {cr * 23400, -(cb * 5638) - cr * 11700, ((cb * 5638) >> 3) + cb * 28190};
}

// red = (Y x 16384 + Cr x 23400) >> 14, green = (Y x 16384 - Cb x 5638 - Cr x 11700) >> 14 and
// blue = (Y x 16384 + ((Cb x 5638) >> 3) + Cb x 28190) >> 14, each clamped by its low 16 bits. The chroma
// terms come ready, since in 4:2:0 four pixels share them.
inline EFI_GRAPHICS_OUTPUT_BLT_PIXEL ConvertYCbCrToRgb(INT16 y, const CHROMA_TERMS& terms) {
  const INT32 luma = y * 16384;
  return {ClampSample((luma + terms.Blue) >> 14), ClampSample((luma + terms.Green) >> 14),
          ClampSample((luma + terms.Red) >> 14), 0};
}

// --- Blocks and MCUs -----------------------------------------------------------------------------------

bool DecodeJpegBlock(const HUFFMAN_TABLE& dcTable, const HUFFMAN_TABLE& acTable, INT16 (&block)[64],
                     INT16& predictor, const std::array<UINT8, 64>& quantization, bool isLuma) {
  std::memset(block, 0, sizeof(block));
  UINT8 rowsWithAc = 0;  // rows with a non-zero coefficient past column 0
  UINT8 rowsAnyValue = 0;

  INT32 value = 0;
  UINT8 symbol = 0;
  if (!DecodeHuffmanValue(dcTable, value, symbol)) return false;
  predictor = static_cast<INT16>(predictor + static_cast<INT16>(value));
  block[0] = static_cast<INT16>(predictor * quantization[0]);
  if (block[0] != 0) rowsAnyValue = 1;

  for (UINTN k = 1; k < 64;) {
    if (!DecodeHuffmanValue(acTable, value, symbol)) return false;
    if (symbol == 0) break;
    k += symbol >> 4;
    if (k > 63) break;
    const UINT8 natural = NaturalOrder[k];
    block[natural] = static_cast<INT16>(static_cast<INT16>(value) * quantization[k]);
    rowsAnyValue |= static_cast<UINT8>(1 << (natural >> 3));
    if ((natural & 7) != 0) rowsWithAc |= static_cast<UINT8>(1 << (natural >> 3));
    ++k;
  }
  if (ReadJpegBitsFailed()) return false;

  for (UINTN row = 0; row < 8; ++row) {
    INT16* line = block + row * 8;
    if (rowsWithAc & (1 << row)) {
      InverseDct8(line, 1);
    } else if (rowsAnyValue & (1 << row)) {
      std::fill_n(line, 8, FlatDct8(line[0]));
    }
  }
  if (rowsAnyValue <= 1) {
    // Only the first row was non-zero, so every column holds one value at its top.
    for (UINTN column = 0; column < 8; ++column) {
      const INT16 flat = FlatDct8(block[column]);
      for (UINTN row = 0; row < 8; ++row) block[row * 8 + column] = flat;
    }
  } else {
    for (UINTN column = 0; column < 8; ++column) InverseDct8(block + column, 8);
  }
  if (isLuma) {
    for (INT16& sample : block) sample = static_cast<INT16>(sample + 128);
  }
  return true;
}

// Converts the luma block at (x, y) of the output with its chroma and stores it there, inside the padded
// size. In 4:2:0 the block is the quadrant (qx, qy) of its MCU, and each chroma sample covers 2x2 pixels,
// without filtering.
void StoreJpegBlock(UINT32 x, UINT32 y, const INT16* luma, JPEG_SAMPLING sampling, UINTN qx, UINTN qy) {
  for (UINT32 row = 0; row < 8 && y + row < Decoder.PaddedHeight; ++row) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* line =
        Decoder.Output + static_cast<UINTN>(y + row) * Decoder.PaddedWidth + x;
    const UINT32 columns = std::min<UINT32>(8, Decoder.PaddedWidth - x);
    const INT16* lumaRow = luma + row * 8;
    if (sampling == SAMPLING_444) {
      const CHROMA_TERMS* terms = Decoder.Chroma.data() + row * 8;
      for (UINT32 column = 0; column < columns; ++column)
        line[column] = ConvertYCbCrToRgb(lumaRow[column], terms[column]);
    } else {
      const CHROMA_TERMS* terms = Decoder.Chroma.data() + (4 * qy + row / 2) * 8 + 4 * qx;
      for (UINT32 column = 0; column < columns; ++column) {
        line[column] = ConvertYCbCrToRgb(lumaRow[column], terms[column / 2]);
      }
    }
  }
}

bool DecodeJpegMcu(JPEG_SAMPLING sampling, UINT32 x, UINT32 y) {
  const UINTN lumaBlocks = sampling == SAMPLING_420 ? 4 : 1;
  for (UINTN i = 0; i < lumaBlocks; ++i) {
    if (!DecodeJpegBlock(Decoder.DcTables[0], Decoder.AcTables[0], Decoder.Blocks[i], Decoder.Predictors[0],
                         Decoder.Quantization[0], true)) {
      return false;
    }
  }
  for (UINTN chroma = 1; chroma <= 2; ++chroma) {
    if (!DecodeJpegBlock(Decoder.DcTables[1], Decoder.AcTables[1], Decoder.Blocks[3 + chroma],
                         Decoder.Predictors[chroma], Decoder.Quantization[1], false)) {
      return false;
    }
  }
  for (UINTN n = 0; n < 64; ++n) Decoder.Chroma[n] = ChromaTerms(Decoder.Blocks[4][n], Decoder.Blocks[5][n]);
  for (UINTN quadrant = 0; quadrant < lumaBlocks; ++quadrant) {
    const UINTN qx = quadrant & 1, qy = quadrant >> 1;
    StoreJpegBlock(x + static_cast<UINT32>(8 * qx), y + static_cast<UINT32>(8 * qy), Decoder.Blocks[quadrant],
                   sampling, qx, qy);
  }
  return true;
}

// At a restart boundary: when a restart marker stands next, the predictors and the bit position restart
// after it. Anything else is left as it is.
void HandleRestartBoundary() {
  RewindToConsumedByte();
  BIT_READER& reader = Decoder.Reader;
  if (reader.End - reader.Next < 2 || reader.Next[0] != 0xFF || reader.Next[1] < MARKER_RST0 ||
      reader.Next[1] > MARKER_RST7) {
    return;
  }
  Decoder.Predictors = {};
  reader.Next += 2;
  reader.Bits = 0;
  reader.Count = 0;
  reader.PhantomBits = 0;
  reader.SourceLengths = 0;
}

bool DecodeJpegScan(UINT32 width, UINT32 height, JPEG_SAMPLING sampling) {
  const UINT32 mcuSize = sampling == SAMPLING_420 ? 16 : 8;
  const UINT32 mcuColumns = (width + mcuSize - 1) / mcuSize;
  const UINT32 mcuRows = (height + mcuSize - 1) / mcuSize;
  StartBitReader(Decoder.ScanData);
  UINT64 count = 0;
  for (UINT32 row = 0; row < mcuRows; ++row) {
    for (UINT32 column = 0; column < mcuColumns; ++column) {
      if (!DecodeJpegMcu(sampling, column * mcuSize, row * mcuSize)) return false;
      ++count;
      if (Decoder.RestartInterval != 0 && count % Decoder.RestartInterval == 0) HandleRestartBoundary();
    }
  }
  return true;
}

bool DecodeJpegFrame(ByteView image, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer, UINT32 paddedWidth,
                     UINT32 paddedHeight) {
  Decoder.Output = buffer;
  Decoder.PaddedWidth = paddedWidth;
  Decoder.PaddedHeight = paddedHeight;
  Decoder.RestartInterval = 0;
  Decoder.Predictors = {};
  if (!ParseJpegMarkers(image)) return false;

  const UINT8* frame = image.data() + Decoder.FrameHeader;
  if (frame[SOF_SAMPLING_BLUE] != SAMPLING_1X1 || frame[SOF_SAMPLING_RED] != SAMPLING_1X1) return false;
  JPEG_SAMPLING sampling;
  if (frame[SOF_SAMPLING_LUMA] == SAMPLING_1X1) {
    sampling = SAMPLING_444;
  } else if (frame[SOF_SAMPLING_LUMA] == SAMPLING_2X2) {
    sampling = SAMPLING_420;
  } else {
    return false;
  }
  return DecodeJpegScan(ReadBigEndian16(image, Decoder.FrameHeader + SOF_WIDTH),
                        ReadBigEndian16(image, Decoder.FrameHeader + SOF_HEIGHT), sampling);
}

}  // namespace

EFI_STATUS DecodeJpegToBlt(ByteView image, EFI_GRAPHICS_OUTPUT_BLT_PIXEL** blt, UINT32* bltSize,
                           UINT32* height, UINT32* width) {
  Decoder.RestartInterval = 0;
  if (!ParseJpegMarkers(image)) return EFI_UNSUPPORTED;
  const UINT32 imageHeight = ReadBigEndian16(image, Decoder.FrameHeader + SOF_HEIGHT);
  const UINT32 imageWidth = ReadBigEndian16(image, Decoder.FrameHeader + SOF_WIDTH);
  *width = imageWidth;
  *height = imageHeight;

  const UINT32 paddedWidth = (imageWidth + 15) & ~UINT32{15};
  const UINT32 paddedHeight = (imageHeight + 15) & ~UINT32{15};
  if (UINT64{paddedWidth} * paddedHeight >= MAX_PIXELS) return EFI_UNSUPPORTED;
  const UINT32 size = paddedWidth * paddedHeight * 4;
  if (!*blt) {
    *bltSize = size;
    *blt = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(AllocateBootPool(size));
    if (!*blt) return EFI_OUT_OF_RESOURCES;
  } else if (*bltSize < size) {
    *bltSize = size;
    return EFI_BUFFER_TOO_SMALL;
  }
  // No clearing first: the MCUs cover the whole padded buffer, and every pixel gets its reserved byte 0.
  if (!DecodeJpegFrame(image, *blt, paddedWidth, paddedHeight)) return EFI_UNSUPPORTED;
  if (imageWidth % 16 == 0) return EFI_SUCCESS;

  const UINT32 croppedSize = imageWidth * imageHeight * 4;
  auto* cropped = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(AllocateBootPool(croppedSize));
  if (!cropped) {
    FreePoolAndClear(*blt);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT32 row = 0; row < imageHeight; ++row) {
    std::memcpy(cropped + static_cast<UINTN>(row) * imageWidth, *blt + static_cast<UINTN>(row) * paddedWidth,
                imageWidth * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  }
  FreePoolAndClear(*blt);
  *blt = cropped;
  *bltSize = croppedSize;
  return EFI_SUCCESS;
}

EFI_STATUS DecodeJpegImage(ByteView image, EFI_GRAPHICS_OUTPUT_BLT_PIXEL** blt, UINT32* bltSize,
                           UINT32* height, UINT32* width) {
  if (ReadBigEndian16(image, 0) != (0xFF00 | MARKER_SOI) || !image.Holds(0, 2)) return EFI_UNSUPPORTED;
  return DecodeJpegToBlt(image, blt, bltSize, height, width);
}
