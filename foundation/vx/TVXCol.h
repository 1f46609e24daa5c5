// TVXCollection: the maker's keyed list of objects, each with a 32-bit ID, a parent ID and a text key,
// kept in insertion order. The auto-complete dictionaries (vx/AutoComplete.h) are held in one, keyed by
// name. Each look-up returns the first match in list order.
// Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Object.h"

namespace kv {

struct TVXCollectionItem {
  uint32_t ID = 0;
  uint32_t ParentID = 0;
  std::string Key;
  TObject* Item = nullptr;
};

class TVXCollection : public TObject {
 public:
  explicit TVXCollection(int capacity = 100) : FCapacity(capacity) {}
  ~TVXCollection() override { Clear(); }
  TVXCollection(const TVXCollection&) = delete;
  TVXCollection& operator=(const TVXCollection&) = delete;

  // With OwnsObjects (the default), deleting an item or clearing frees its object (which came from new).
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool value) { FOwnsObjects = value; }
  int Capacity() const { return FCapacity; }  // kept only
  void SetCapacity(int value) { FCapacity = value; }

  // Appends an item; returns its ID.
  uint32_t Add(TObject* item, uint32_t id, std::string_view key, uint32_t parentID);
  void Add(TObject* item, std::string_view key, uint32_t parentID, uint32_t id) { Add(item, id, key, parentID); }
  // Each deletes the first matching item (nothing when none matches).
  void Delete(uint32_t id);
  void DeleteKey(std::string_view key);
  void Delete(uint32_t id, uint32_t parentID);
  void DeleteItem(const TObject* item);
  void DeleteByIndex(int index);
  void Clear();

  int Count() const { return static_cast<int>(FItems.size()); }
  // nullptr (or -1) when nothing matches or the index is out of range.
  TObject* GetByIndex(int index) const;
  TObject* GetByFullID(uint32_t id, uint32_t parentID) const;
  TObject* GetByKey(std::string_view key) const;  // exact and case-sensitive
  int64_t GetID(int index) const;
  const TVXCollectionItem* ItemAt(int index) const;
  // The Index-th item, in list order, whose parent is ParentID.
  TObject* GetChild(uint32_t parentID, int index) const;
  int ChildrenCount(uint32_t parentID) const;
  // A resumable search for items whose key begins with Key, letters in any case: SearchForKey gives the
  // first, SearchNext the following ones; nullptr at the end.
  TObject* SearchForKey(std::string_view key);
  TObject* SearchNext();

 private:
  void Remove(size_t index);
  TObject* SearchFrom(int start);

  bool FOwnsObjects = true;
  int FCapacity;
  std::vector<TVXCollectionItem> FItems;
  std::string FLastSearchedKey;
  int FLastSearchedIndex = -1;
};

}  // namespace kv
