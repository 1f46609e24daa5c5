// Scoped installs of the process-wide services and hooks (the clock, the dispatcher, the application
// object, handlers, the catalogues tests replace). Every unit with such a slot offers an Install... function
// that puts a value in and returns a TScopedInstall; the scope puts the previous value back when it ends.
// Tests and fixtures hold one for their run; the program's start-up holds one for the program's life.
// Threading: what the slot allows (an atomic slot may be read from any thread while a scope changes it).
#pragma once

#include <utility>

namespace kv {

// One installed value of one slot. The slot is reached through its exchange function, which stores a value
// and returns the one it replaces. Scopes of the same slot end in the reverse order of their making, as
// scopes on the stack do; a later scope ending first would put back a value an earlier one has replaced.
// So a scope that holds an install is Reset before the next install of its slot is moved into it.
template <class T>
class [[nodiscard]] TScopedInstall {
 public:
  using TExchange = T (*)(T) noexcept;

  TScopedInstall() = default;
  // Installs Value now.
  TScopedInstall(TExchange exchange, T value) : FExchange(exchange), FPrevious(exchange(std::move(value))) {}
  ~TScopedInstall() { Reset(); }
  TScopedInstall(TScopedInstall&& other) noexcept
      : FExchange(std::exchange(other.FExchange, nullptr)), FPrevious(std::move(other.FPrevious)) {}
  TScopedInstall& operator=(TScopedInstall&& other) noexcept {
    if (this != &other) {
      Reset();
      FExchange = std::exchange(other.FExchange, nullptr);
      FPrevious = std::move(other.FPrevious);
    }
    return *this;
  }
  TScopedInstall(const TScopedInstall&) = delete;
  TScopedInstall& operator=(const TScopedInstall&) = delete;

  // Puts the previous value back now; afterwards the scope holds nothing.
  void Reset() noexcept {
    if (TExchange exchange = std::exchange(FExchange, nullptr)) exchange(std::move(FPrevious));
    FPrevious = T();
  }
  // Whether the scope still has a value to put back.
  bool Active() const { return FExchange != nullptr; }
  // The value this scope replaced (and puts back).
  const T& Previous() const { return FPrevious; }

 private:
  TExchange FExchange = nullptr;
  T FPrevious{};
};

}  // namespace kv
