// The checked view through which all outside bytes are read.
#pragma once

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

#include "uefi/base.h"

// Bytes that somebody else owns. No member reads outside them, whatever offset or size it is given.
class ByteView {
 public:
  constexpr ByteView() = default;
  constexpr ByteView(const UINT8* data, UINTN size) : data_(data), size_(size) {}
  ByteView(const void* data, UINTN size) : ByteView(static_cast<const UINT8*>(data), size) {}

  // Any container of bytes: an array, a span, a PoolBuffer.
  template <class Container>
  requires std::is_convertible_v<decltype(std::data(std::declval<const Container&>())), const UINT8*>
  constexpr ByteView(const Container& bytes) : ByteView(std::data(bytes), std::size(bytes)) {}

  constexpr const UINT8* data() const { return data_; }
  constexpr UINTN size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const UINT8* begin() const { return data_; }
  constexpr const UINT8* end() const { return data_ + size_; }

  constexpr bool Holds(UINTN offset, UINTN count) const { return offset <= size_ && count <= size_ - offset; }

  // As much of the range as lies inside the view.
  constexpr ByteView Clip(UINTN offset, UINTN count = ~UINTN{0}) const {
    offset = std::min(offset, size_);
    return {data_ + offset, std::min(count, size_ - offset)};
  }

  // The whole range, or nothing.
  constexpr std::optional<ByteView> Slice(UINTN offset, UINTN count) const {
    if (!Holds(offset, count)) return std::nullopt;
    return ByteView(data_ + offset, count);
  }

  // A copy of the T at any offset, aligned or not.
  template <class T>
  std::optional<T> Read(UINTN offset = 0) const {
    static_assert(std::is_trivially_copyable_v<T>);
    if (!Holds(offset, sizeof(T))) return std::nullopt;
    T value;
    std::memcpy(&value, data_ + offset, sizeof(T));
    return value;
  }

  // The packed record at an offset, in place, or null.
  template <class T>
  const T* As(UINTN offset = 0) const {
    static_assert(alignof(T) == 1, "only a packed record can be read in place");
    return Holds(offset, sizeof(T)) ? reinterpret_cast<const T*>(data_ + offset) : nullptr;
  }

  // Up to eight leading bytes as a little-endian number.
  UINT64 ToNumber() const {
    UINT64 value = 0;
    CopyTo({reinterpret_cast<UINT8*>(&value), sizeof(value)});
    return value;
  }

  // Copies as many bytes as fit and returns their count. The two may overlap.
  UINTN CopyTo(std::span<UINT8> destination) const {
    const UINTN count = std::min<UINTN>(size_, destination.size());
    if (count != 0) std::memmove(destination.data(), data_, count);
    return count;
  }

  bool IsAllZero() const {
    return std::all_of(begin(), end(), [](UINT8 byte) { return byte == 0; });
  }

  friend bool operator==(ByteView a, ByteView b) {
    return a.size_ == b.size_ && (a.empty() || std::memcmp(a.data_, b.data_, a.size_) == 0);
  }

 private:
  const UINT8* data_ = nullptr;
  UINTN size_ = 0;
};

using MutableBytes = std::span<UINT8>;

// The bytes of one object.
template <class T>
ByteView BytesOf(const T& object) {
  static_assert(std::is_trivially_copyable_v<T>);
  return {&object, sizeof(T)};
}

template <class T>
MutableBytes MutableBytesOf(T& object) {
  static_assert(std::is_trivially_copyable_v<T>);
  return {reinterpret_cast<UINT8*>(&object), sizeof(T)};
}

// The bytes of a container's elements.
template <class Container>
ByteView ElementBytes(const Container& elements) {
  return {static_cast<const void*>(std::data(elements)), std::size(elements) * sizeof(*std::data(elements))};
}

// Stores a value at any offset. False, with nothing stored, when it does not fit.
template <class T>
bool StoreAt(MutableBytes bytes, UINTN offset, const T& value) {
  return ByteView(bytes).Holds(offset, sizeof(T)) && BytesOf(value).CopyTo(bytes.subspan(offset)) != 0;
}

// 0 when the bytes are equal, else the difference of the first unequal pair as signed bytes. Equal
// stretches go a word at a time, because every screen flush compares whole rows.
INT32 CompareBytes(const void* a, const void* b, UINTN count);

// Zeroes a secret. Unlike memset, it is not optimised away before a free.
inline void Wipe(void* secret, UINTN size) {
  for (auto* byte = static_cast<volatile UINT8*>(secret); size != 0; --size) *byte++ = 0;
}
