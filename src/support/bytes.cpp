#include "support/bytes.h"

namespace {

using Word [[gnu::may_alias, gnu::aligned(1)]] = UINT64;

INT32 CompareByteByByte(const UINT8* a, const UINT8* b, UINTN count) {
  for (UINTN at = 0; at < count; ++at) {
    if (a[at] != b[at]) return static_cast<INT8>(a[at]) - static_cast<INT8>(b[at]);
  }
  return 0;
}

}  // namespace

INT32 CompareBytes(const void* a, const void* b, UINTN count) {
  const auto* left = static_cast<const UINT8*>(a);
  const auto* right = static_cast<const UINT8*>(b);
  if (count < sizeof(Word)) return CompareByteByByte(left, right, count);

  // Only when both share an alignment can both be read a whole word at a time.
  const UINTN misalignment = reinterpret_cast<UINTN>(left) % sizeof(Word);
  if (misalignment == reinterpret_cast<UINTN>(right) % sizeof(Word) && misalignment != 0) {
    const UINTN head = sizeof(Word) - misalignment;
    if (const INT32 difference = CompareByteByByte(left, right, head)) return difference;
    left += head, right += head, count -= head;
  }
  while (count >= sizeof(Word) &&
         *reinterpret_cast<const Word*>(left) == *reinterpret_cast<const Word*>(right)) {
    left += sizeof(Word), right += sizeof(Word), count -= sizeof(Word);
  }
  return CompareByteByByte(left, right, count);
}
