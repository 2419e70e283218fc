// Boot-services pool, and the types that own it. Nothing here throws: out of memory is a status or null.
#pragma once

#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include "support/bytes.h"
#include "uefi/base.h"

// Raw blocks, for memory that is handed to another driver. Everything else uses the types below.
void* AllocateBootPool(UINTN size);
void* AllocateClearedPool(UINTN size);
void FreeBootPool(const void* block);  // accepts null

template <class T>
void FreePoolAndClear(T*& block) {
  FreeBootPool(std::exchange(block, nullptr));
}

struct PoolDeleter {
  template <class T>
  void operator()(T* object) const {
    std::destroy_at(object);
    FreeBootPool(object);
  }
};

// One object in pool memory.
template <class T>
using PoolPtr = std::unique_ptr<T, PoolDeleter>;

// A new T, zeroed when there are no arguments. Null when out of memory.
template <class T, class... Arguments>
PoolPtr<T> MakePool(Arguments&&... arguments) {
  void* block = AllocateBootPool(sizeof(T));
  return PoolPtr<T>(block ? new (block) T(std::forward<Arguments>(arguments)...) : nullptr);
}

// A growing array in pool memory. An operation that fails leaves it as it was.
//
// It tests false while it has no storage, which is how a function that returns one says "there is none".
template <class T>
class PoolArray {
 public:
  using value_type = T;

  constexpr PoolArray() = default;
  PoolArray(PoolArray&& other) noexcept { Swap(other); }
  PoolArray& operator=(PoolArray&& other) noexcept {
    PoolArray(std::move(other)).Swap(*this);
    return *this;
  }
  ~PoolArray() {
    std::destroy_n(data_, size_);
    FreeBootPool(data_);
  }

  // Takes over a block that the firmware or another driver allocated.
  static PoolArray Adopt(T* block, UINTN count) {
    PoolArray array;
    array.data_ = block;
    array.size_ = array.capacity_ = block ? count : 0;
    return array;
  }

  // Both test false when out of memory.
  static PoolArray Zeroed(UINTN count) {
    PoolArray array;
    if (!EFI_ERROR(array.Reserve(std::max<UINTN>(count, 1)))) array.Resize(count);
    return array;
  }
  static PoolArray CopyOf(std::span<const T> items) {
    PoolArray array;
    if (!EFI_ERROR(array.Reserve(std::max<UINTN>(items.size(), 1)))) array.AppendAll(items);
    return array;
  }

  explicit operator bool() const { return data_ != nullptr; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  UINTN size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](UINTN index) { return data_[index]; }
  const T& operator[](UINTN index) const { return data_[index]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  // The element, or null when the index is out of range.
  T* At(UINTN index) { return index < size_ ? data_ + index : nullptr; }
  const T* At(UINTN index) const { return index < size_ ? data_ + index : nullptr; }

  EFI_STATUS Reserve(UINTN capacity) {
    if (capacity <= capacity_) return EFI_SUCCESS;
    if (capacity > ~UINTN{0} / 2 / sizeof(T)) return EFI_OUT_OF_RESOURCES;
    auto* block = static_cast<T*>(AllocateBootPool(capacity * sizeof(T)));
    if (!block) return EFI_OUT_OF_RESOURCES;
    std::uninitialized_move_n(data_, size_, block);
    std::destroy_n(data_, size_);
    FreeBootPool(std::exchange(data_, block));
    capacity_ = capacity;
    return EFI_SUCCESS;
  }

  // New elements are zeroed. Shrinking cannot fail.
  EFI_STATUS Resize(UINTN count) {
    if (count <= size_) {
      std::destroy_n(data_ + count, size_ - count);
    } else {
      TRY(MakeRoom(count));
      std::uninitialized_value_construct_n(data_ + size_, count - size_);
    }
    size_ = count;
    return EFI_SUCCESS;
  }

  EFI_STATUS Append(T item) {
    TRY(MakeRoom(size_ + 1));
    new (data_ + size_++) T(std::move(item));
    return EFI_SUCCESS;
  }

  // The items must not lie in this array.
  EFI_STATUS AppendAll(std::span<const T> items) {
    TRY(MakeRoom(size_ + items.size()));
    std::uninitialized_copy_n(items.data(), items.size(), data_ + size_);
    size_ += items.size();
    return EFI_SUCCESS;
  }

  EFI_STATUS Insert(UINTN index, T item) {
    TRY(Append(std::move(item)));
    std::rotate(begin() + index, end() - 1, end());
    return EFI_SUCCESS;
  }

  void Erase(UINTN index) { Truncate(std::move(begin() + index + 1, end(), begin() + index)); }

  template <class Predicate>
  void EraseIf(Predicate predicate) {
    Truncate(std::remove_if(begin(), end(), predicate));
  }

  template <class Value>
  bool Contains(const Value& value) const {
    return std::find(begin(), end(), value) != end();
  }

  // Frees the storage.
  void Reset() { PoolArray().Swap(*this); }

  // Hands the block to a caller who frees it with FreePool.
  T* Release() {
    size_ = capacity_ = 0;
    return std::exchange(data_, nullptr);
  }

 private:
  EFI_STATUS MakeRoom(UINTN count) {
    return count <= capacity_ ? EFI_SUCCESS : Reserve(std::max(count, 2 * capacity_));
  }

  void Truncate(T* newEnd) {
    std::destroy(newEnd, end());
    size_ = static_cast<UINTN>(newEnd - data_);
  }

  void Swap(PoolArray& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  T* data_ = nullptr;
  UINTN size_ = 0;
  UINTN capacity_ = 0;
};

using PoolBuffer = PoolArray<UINT8>;

// The whole Ts that the bytes hold, such as the option numbers of a BootOrder.
template <class T>
PoolArray<T> ArrayFromBytes(ByteView bytes) {
  auto array = PoolArray<T>::Zeroed(bytes.size() / sizeof(T));
  bytes.CopyTo({reinterpret_cast<UINT8*>(array.data()), array.size() * sizeof(T)});
  return array;
}
