// Registrations of a caller's object with a list another object keeps - observers, lock and edit
// observers, data-chain partners, node sets, workspaces, database windows - as handles. TRegistration is
// the caller's handle: move-only, and destroying it (or Reset) removes the registration. TRegistry is the
// list a node set or the tree keeps; its entries remember the handle that made them.
//
// Lifetime: a handle may outlive its list. Each list keeps a token that its handles watch (a weak
// pointer), so a handle whose set or tree is gone learns it and does nothing. A handle also does nothing
// when its entry went another way: removed through the list's own Remove calls, or taken over by a later
// registration of the same object (the lists that keep an object once, such as the observers).
// Threading: GUI thread, as the node sets and the node cache.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kv {

// What a handle calls on its list.
class IRegistrationList {
 public:
  virtual void Unregister(uint64_t cookie) = 0;

 protected:
  ~IRegistrationList() = default;
};

class [[nodiscard]] TRegistration {
 public:
  TRegistration() = default;
  TRegistration(std::weak_ptr<IRegistrationList> list, uint64_t cookie) : FList(std::move(list)), FCookie(cookie) {}
  ~TRegistration() { Reset(); }
  TRegistration(TRegistration&& other) noexcept
      : FList(std::move(other.FList)), FCookie(std::exchange(other.FCookie, 0)) {}
  TRegistration& operator=(TRegistration&& other) noexcept {
    if (this != &other) {
      Reset();
      FList = std::move(other.FList);
      FCookie = std::exchange(other.FCookie, 0);
    }
    return *this;
  }
  TRegistration(const TRegistration&) = delete;
  TRegistration& operator=(const TRegistration&) = delete;

  // Removes the registration now, when its list still exists and still holds it.
  void Reset() noexcept {
    if (std::shared_ptr<IRegistrationList> list = FList.lock()) list->Unregister(FCookie);
    FList.reset();
    FCookie = 0;
  }
  // Whether the handle was made by a list that still exists (its entry may have been removed another way).
  bool ListAlive() const { return !FList.expired(); }

 private:
  std::weak_ptr<IRegistrationList> FList;
  uint64_t FCookie = 0;
};

// The registered objects of one list, in the order of registration. No duplicate check unless the owner
// makes one (Renew).
template <class T>
class TRegistry final : public IRegistrationList {
 public:
  struct TEntry {
    T Item;
    uint64_t Cookie;
  };

  TRegistry() = default;
  // The handles' token goes with the list: every handle learns that it is gone.
  ~TRegistry() = default;
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  TRegistration Add(T item) {
    const uint64_t cookie = ++FLastCookie;
    FEntries.push_back(TEntry{std::move(item), cookie});
    return TRegistration(Token(), cookie);
  }
  // Entry Index takes Item and belongs to the new handle from now on; the handle that made it does nothing.
  TRegistration Renew(size_t index, T item) {
    const uint64_t cookie = ++FLastCookie;
    FEntries[index] = TEntry{std::move(item), cookie};
    return TRegistration(Token(), cookie);
  }
  void Unregister(uint64_t cookie) override {
    auto it = std::find_if(FEntries.begin(), FEntries.end(), [cookie](const TEntry& e) { return e.Cookie == cookie; });
    if (it != FEntries.end()) FEntries.erase(it);
  }

  size_t Size() const { return FEntries.size(); }
  bool Empty() const { return FEntries.empty(); }
  const T& At(size_t index) const { return FEntries[index].Item; }
  T& At(size_t index) { return FEntries[index].Item; }
  void Erase(size_t index) { FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(index)); }
  template <class Pred>
  void EraseIf(Pred pred) {
    std::erase_if(FEntries, [&](const TEntry& e) { return pred(e.Item); });
  }
  void Clear() { FEntries.clear(); }
  // The position of the first entry that satisfies Pred, -1 when none.
  template <class Pred>
  int FindIf(Pred pred) const {
    for (size_t i = 0; i < FEntries.size(); ++i)
      if (pred(FEntries[i].Item)) return static_cast<int>(i);
    return -1;
  }
  // A copy of the items, for notices whose receivers may register or unregister while they are told.
  std::vector<T> Items() const {
    std::vector<T> items(FEntries.size());
    for (size_t i = 0; i < FEntries.size(); ++i) items[i] = FEntries[i].Item;
    return items;
  }

 private:
  // Made on the first registration: a list nobody registers with costs no allocation.
  std::weak_ptr<IRegistrationList> Token() {
    if (!FToken) FToken = std::shared_ptr<IRegistrationList>(static_cast<IRegistrationList*>(this), [](IRegistrationList*) {});
    return FToken;
  }

  std::vector<TEntry> FEntries;
  uint64_t FLastCookie = 0;
  // Owns nothing (its deleter does nothing); handles watch it to learn whether this list still exists.
  std::shared_ptr<IRegistrationList> FToken;
};

}  // namespace kv
