// What the compiler and the header-only standard library expect of a C library. Only firmware images
// link this file.

#include <cstddef>

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t size) {
  void* next = destination;
  std::size_t words = size / 8;
  asm volatile("rep movsq; mov %3, %%rcx; rep movsb"
               : "+&D"(next), "+&S"(source), "+&c"(words)
               : "r"(size % 8)
               : "memory");
  return destination;
}

void* memmove(void* destination, const void* source, std::size_t size) {
  auto* to = static_cast<volatile char*>(destination);  // volatile, or the loop becomes a call to memmove
  const auto* from = static_cast<const char*>(source);
  if (to <= from || to >= from + size) return memcpy(destination, source, size);
  while (size-- != 0) to[size] = from[size];
  return destination;
}

void* memset(void* destination, int value, std::size_t size) {
  void* next = destination;
  asm volatile("rep stosb" : "+D"(next), "+c"(size) : "a"(value) : "memory");
  return destination;
}

int memcmp(const void* a, const void* b, std::size_t size) {
  using Word [[gnu::may_alias, gnu::aligned(1)]] = unsigned long long;
  const auto* left = static_cast<const unsigned char*>(a);
  const auto* right = static_cast<const unsigned char*>(b);
  std::size_t at = 0;
  // Every flush compares whole screen rows, so equal stretches go a word at a time.
  while (size - at >= sizeof(Word) &&
         *reinterpret_cast<const Word*>(left + at) == *reinterpret_cast<const Word*>(right + at)) {
    at += sizeof(Word);
  }
  while (at < size && left[at] == right[at]) ++at;
  return at == size ? 0 : left[at] - right[at];
}

void* memchr(const void* bytes, int value, std::size_t size) {
  for (const auto* byte = static_cast<const unsigned char*>(bytes); size != 0; ++byte, --size) {
    if (*byte == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(byte);
  }
  return nullptr;
}

std::size_t strlen(const char* text) {
  const volatile char* end = text;
  while (*end != 0) ++end;
  return static_cast<std::size_t>(end - text);
}

// Globals live until the machine is reset, so their destructors never run.
int atexit(void (*)()) { return 0; }

}  // extern "C"

namespace std {
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { __builtin_trap(); }  // NOLINT
}  // namespace std
