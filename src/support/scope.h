// Putting things back at the end of a scope, on every path out of it.
#pragma once

#include <type_traits>
#include <utility>

// Base of the types whose whole job is their destructor.
struct Pinned {
  constexpr Pinned() = default;
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;
};

// Gives a variable a value until the end of the scope: ScopedValue calling(ConfigCallActive, true);
template <class T>
class ScopedValue : Pinned {
 public:
  ScopedValue(T& variable, std::type_identity_t<T> value)
      : variable_(variable), previous_(std::exchange(variable, std::move(value))) {}
  ~ScopedValue() { variable_ = std::move(previous_); }

 private:
  T& variable_;
  T previous_;
};

// Runs a function at the end of the scope: ScopeExit unload([&] { UnloadImage(image); });
template <class Function>
class ScopeExit : Pinned {
 public:
  explicit ScopeExit(Function function) : function_(std::move(function)) {}
  ~ScopeExit() { function_(); }

 private:
  Function function_;
};
