// A small inflater: it decodes one symbol at a time, a bit at a time, through canonical Huffman codes
// held as counts of codes per length. That is slower than lookup tables, and fast enough for what the
// driver inflates once at start-up.
#include "support/inflate.h"

#include <array>

namespace {

constexpr UINTN MAX_CODE_BITS = 15;
constexpr UINTN LITERAL_LENGTH_SYMBOLS = 288;  // in the fixed code; a dynamic one gives at most 286
constexpr UINTN MAX_DYNAMIC_LITERAL_LENGTHS = 286;
constexpr UINTN DISTANCE_SYMBOLS = 30;
constexpr UINTN CODE_LENGTH_SYMBOLS = 19;
constexpr UINT16 END_OF_BLOCK = 256;
constexpr UINT16 FIRST_LENGTH_SYMBOL = 257;

enum BLOCK_TYPE : UINT32 { BLOCK_STORED = 0, BLOCK_FIXED_CODE = 1, BLOCK_DYNAMIC_CODE = 2 };

// Code-length symbols above the literal lengths 0 to 15: repeat the previous length, or zeros.
enum CODE_LENGTH_REPEAT : UINT16 { REPEAT_PREVIOUS = 16, REPEAT_ZERO_SHORT = 17, REPEAT_ZERO_LONG = 18 };

// A length or distance symbol stands for a base value and the number of extra bits added to it.
struct BaseAndExtra {
  UINT16 Base;
  UINT8 ExtraBits;
};

constexpr std::array<BaseAndExtra, 29> LENGTHS = {{
    {3, 0},  {4, 0},  {5, 0},  {6, 0},   {7, 0},   {8, 0},   {9, 0},   {10, 0},  {11, 1},  {13, 1},
    {15, 1}, {17, 1}, {19, 2}, {23, 2},  {27, 2},  {31, 2},  {35, 3},  {43, 3},  {51, 3},  {59, 3},
    {67, 4}, {83, 4}, {99, 4}, {115, 4}, {131, 5}, {163, 5}, {195, 5}, {227, 5}, {258, 0},
}};

constexpr std::array<BaseAndExtra, DISTANCE_SYMBOLS> DISTANCES = {{
    {1, 0},     {2, 0},     {3, 0},     {4, 0},      {5, 1},      {7, 1},      {9, 2},     {13, 2},
    {17, 3},    {25, 3},    {33, 4},    {49, 4},     {65, 5},     {97, 5},     {129, 6},   {193, 6},
    {257, 7},   {385, 7},   {513, 8},   {769, 8},    {1025, 9},   {1537, 9},   {2049, 10}, {3073, 10},
    {4097, 11}, {6145, 11}, {8193, 12}, {12289, 12}, {16385, 13}, {24577, 13},
}};

// The order in which a dynamic block gives the code lengths of its code-length code.
constexpr std::array<UINT8, CODE_LENGTH_SYMBOLS> CODE_LENGTH_ORDER = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// The stream's bits, least significant first. It never reads a byte before it needs one, so the bytes
// of a stored block lie where the reader stands after dropping the rest of the current byte.
class BitReader {
 public:
  explicit BitReader(ByteView bytes) : bytes_(bytes) {}

  EFI_STATUS Take(UINTN count, UINT32& value) {
    while (held_ < count) {
      if (next_ == bytes_.size()) return EFI_VOLUME_CORRUPTED;
      bits_ |= UINT32{bytes_.data()[next_++]} << held_;
      held_ += 8;
    }
    value = bits_ & ((UINT32{1} << count) - 1);
    bits_ >>= count;
    held_ -= count;
    return EFI_SUCCESS;
  }

  // Fewer than eight bits are held after any Take: they are the rest of the byte last read.
  void DropToByte() {
    bits_ = 0;
    held_ = 0;
  }

  std::optional<ByteView> TakeBytes(UINTN count) {
    const std::optional<ByteView> bytes = bytes_.Slice(next_, count);
    if (bytes) next_ += count;
    return bytes;
  }

  bool AtEnd() const { return next_ == bytes_.size(); }

 private:
  ByteView bytes_;
  UINTN next_ = 0;
  UINT32 bits_ = 0;
  UINTN held_ = 0;
};

// A canonical Huffman code, which DEFLATE gives as the length of each symbol's code (0: no code).
class HuffmanCode {
 public:
  // False when the lengths give more codes than their bits allow, or fewer, except for no code at all
  // and, where allowed, a single code of one bit (a block that uses one distance has such a code).
  constexpr bool Build(std::span<const UINT8> lengths, bool singleCodeAllowed) {
    counts_ = {};
    for (UINT8 length : lengths) ++counts_[length];
    if (counts_[0] == lengths.size()) return true;  // no code: decoding any symbol fails

    std::array<UINT16, MAX_CODE_BITS + 1> firstIndex{};
    INT32 unused = 1;
    for (UINTN length = 1; length <= MAX_CODE_BITS; ++length) {
      unused = 2 * unused - counts_[length];
      if (unused < 0) return false;
      if (length < MAX_CODE_BITS)
        firstIndex[length + 1] = static_cast<UINT16>(firstIndex[length] + counts_[length]);
    }
    for (UINTN symbol = 0; symbol < lengths.size(); ++symbol)
      if (lengths[symbol] != 0) symbols_[firstIndex[lengths[symbol]]++] = static_cast<UINT16>(symbol);

    const bool singleCode = counts_[1] == 1 && counts_[0] + UINTN{1} == lengths.size();
    return unused == 0 || (singleCodeAllowed && singleCode);
  }

  // The codes of each length are consecutive numbers, and follow those of the length before, doubled.
  EFI_STATUS Decode(BitReader& reader, UINT16& symbol) const {
    INT32 code = 0;
    INT32 first = 0;
    INT32 index = 0;
    for (UINTN length = 1; length <= MAX_CODE_BITS; ++length) {
      UINT32 bit;
      TRY(reader.Take(1, bit));
      code |= static_cast<INT32>(bit);
      const INT32 count = counts_[length];
      if (code - first < count) {
        symbol = symbols_[static_cast<UINTN>(index + code - first)];
        return EFI_SUCCESS;
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return EFI_VOLUME_CORRUPTED;
  }

 private:
  std::array<UINT16, MAX_CODE_BITS + 1> counts_{};
  std::array<UINT16, LITERAL_LENGTH_SYMBOLS> symbols_{};
};

struct FixedCodes {
  HuffmanCode LiteralsAndLengths;
  HuffmanCode Distances;
};

constexpr FixedCodes MakeFixedCodes() {
  std::array<UINT8, LITERAL_LENGTH_SYMBOLS> lengths{};
  for (UINTN symbol = 0; symbol < lengths.size(); ++symbol)
    lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
  std::array<UINT8, 32> distanceLengths{};
  distanceLengths.fill(5);
  FixedCodes codes;
  codes.LiteralsAndLengths.Build(lengths, false);
  codes.Distances.Build(distanceLengths, false);
  return codes;
}

constexpr FixedCodes FIXED_CODES = MakeFixedCodes();

class Inflater {
 public:
  Inflater(ByteView deflated, std::span<UINT8> inflated) : input_(deflated), output_(inflated) {}

  EFI_STATUS Run() {
    for (UINT32 last = 0; !last;) {
      UINT32 type;
      TRY(input_.Take(1, last));
      TRY(input_.Take(2, type));
      switch (type) {
        case BLOCK_STORED: TRY(StoredBlock()); break;
        case BLOCK_FIXED_CODE: TRY(CodedBlock(FIXED_CODES.LiteralsAndLengths, FIXED_CODES.Distances)); break;
        case BLOCK_DYNAMIC_CODE: TRY(DynamicBlock()); break;
        default: return EFI_VOLUME_CORRUPTED;
      }
    }
    return written_ == output_.size() && input_.AtEnd() ? EFI_SUCCESS : EFI_VOLUME_CORRUPTED;
  }

 private:
  // Its length and the length's complement, then the bytes as they are.
  EFI_STATUS StoredBlock() {
    input_.DropToByte();
    UINT32 length;
    UINT32 complement;
    TRY(input_.Take(16, length));
    TRY(input_.Take(16, complement));
    if (length != (~complement & 0xFFFF)) return EFI_VOLUME_CORRUPTED;
    const std::optional<ByteView> bytes = input_.TakeBytes(length);
    if (!bytes) return EFI_VOLUME_CORRUPTED;
    if (length > output_.size() - written_) return EFI_BUFFER_TOO_SMALL;
    written_ += bytes->CopyTo(output_.subspan(written_));
    return EFI_SUCCESS;
  }

  // The block's two codes, themselves coded in a code-length code, then its data.
  EFI_STATUS DynamicBlock() {
    UINT32 literalCount;
    UINT32 distanceCount;
    UINT32 codeLengthCount;
    TRY(input_.Take(5, literalCount));
    TRY(input_.Take(5, distanceCount));
    TRY(input_.Take(4, codeLengthCount));
    literalCount += FIRST_LENGTH_SYMBOL;
    distanceCount += 1;
    codeLengthCount += 4;
    if (literalCount > MAX_DYNAMIC_LITERAL_LENGTHS || distanceCount > DISTANCE_SYMBOLS) {
      return EFI_VOLUME_CORRUPTED;
    }

    std::array<UINT8, CODE_LENGTH_SYMBOLS> codeLengthLengths{};
    for (UINTN i = 0; i < codeLengthCount; ++i) {
      UINT32 length;
      TRY(input_.Take(3, length));
      codeLengthLengths[CODE_LENGTH_ORDER[i]] = static_cast<UINT8>(length);
    }
    HuffmanCode codeLengthCode;
    if (!codeLengthCode.Build(codeLengthLengths, false)) return EFI_VOLUME_CORRUPTED;

    std::array<UINT8, MAX_DYNAMIC_LITERAL_LENGTHS + DISTANCE_SYMBOLS> lengths{};
    const UINTN total = literalCount + distanceCount;
    for (UINTN index = 0; index < total;) {
      UINT16 symbol;
      TRY(codeLengthCode.Decode(input_, symbol));
      if (symbol < REPEAT_PREVIOUS) {
        lengths[index++] = static_cast<UINT8>(symbol);
        continue;
      }
      UINT8 repeated = 0;
      UINT32 count;
      if (symbol == REPEAT_PREVIOUS) {
        if (index == 0) return EFI_VOLUME_CORRUPTED;
        repeated = lengths[index - 1];
        TRY(input_.Take(2, count));
        count += 3;
      } else if (symbol == REPEAT_ZERO_SHORT) {
        TRY(input_.Take(3, count));
        count += 3;
      } else {
        TRY(input_.Take(7, count));
        count += 11;
      }
      if (count > total - index) return EFI_VOLUME_CORRUPTED;
      for (; count != 0; --count) lengths[index++] = repeated;
    }
    if (lengths[END_OF_BLOCK] == 0) return EFI_VOLUME_CORRUPTED;

    const std::span<const UINT8> all(lengths.data(), total);
    HuffmanCode literalsAndLengths;
    HuffmanCode distances;
    if (!literalsAndLengths.Build(all.first(literalCount), true) ||
        !distances.Build(all.subspan(literalCount), true)) {
      return EFI_VOLUME_CORRUPTED;
    }
    return CodedBlock(literalsAndLengths, distances);
  }

  // Literal bytes, and copies of what was written before, up to the end-of-block symbol.
  EFI_STATUS CodedBlock(const HuffmanCode& literalsAndLengths, const HuffmanCode& distances) {
    for (;;) {
      UINT16 symbol;
      TRY(literalsAndLengths.Decode(input_, symbol));
      if (symbol == END_OF_BLOCK) return EFI_SUCCESS;
      if (symbol < END_OF_BLOCK) {
        if (written_ == output_.size()) return EFI_BUFFER_TOO_SMALL;
        output_[written_++] = static_cast<UINT8>(symbol);
        continue;
      }
      const UINTN lengthCode = symbol - FIRST_LENGTH_SYMBOL;
      if (lengthCode >= LENGTHS.size()) return EFI_VOLUME_CORRUPTED;
      UINTN length;
      TRY(Value(LENGTHS[lengthCode], length));
      TRY(distances.Decode(input_, symbol));
      if (symbol >= DISTANCES.size()) return EFI_VOLUME_CORRUPTED;
      UINTN distance;
      TRY(Value(DISTANCES[symbol], distance));
      if (distance > written_) return EFI_VOLUME_CORRUPTED;
      if (length > output_.size() - written_) return EFI_BUFFER_TOO_SMALL;
      // The copy may overlap what it writes: a distance of 1 repeats one byte.
      for (; length != 0; --length, ++written_) output_[written_] = output_[written_ - distance];
    }
  }

  EFI_STATUS Value(BaseAndExtra code, UINTN& value) {
    UINT32 extra;
    TRY(input_.Take(code.ExtraBits, extra));
    value = code.Base + extra;
    return EFI_SUCCESS;
  }

  BitReader input_;
  std::span<UINT8> output_;
  UINTN written_ = 0;
};

}  // namespace

EFI_STATUS Inflate(ByteView deflated, std::span<UINT8> inflated) {
  return Inflater(deflated, inflated).Run();
}
