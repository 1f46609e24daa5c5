// TVXCollection, the keyed list.
#include "vx/TVXCol.h"

#include "core/Text.h"

namespace kv {

// IDs and keys are not checked for duplicates, so every lookup below returns the first match in
// insertion order.
uint32_t TVXCollection::Add(TObject* item, uint32_t id, std::string_view key, uint32_t parentID) {
  FItems.push_back({id, parentID, std::string(key), item});
  return id;
}

void TVXCollection::Remove(size_t index) {
  TObject* item = FItems[index].Item;
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
  // The cursor shifts back when the removed entry was at or before it, so SearchNext resumes at
  // the entry that followed the last hit.
  if (FLastSearchedIndex >= static_cast<int>(index)) --FLastSearchedIndex;
  // Freeing happens only after the entry is erased, so the list no longer holds the pointer.
  if (FOwnsObjects) delete item;
}

// Like the other Delete forms, this removes only the first matching entry and ignores a miss.
void TVXCollection::Delete(uint32_t id) {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].ID == id) return Remove(i);
}

void TVXCollection::DeleteKey(std::string_view key) {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Key == key) return Remove(i);
}

void TVXCollection::Delete(uint32_t id, uint32_t parentID) {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].ID == id && FItems[i].ParentID == parentID) return Remove(i);
}

void TVXCollection::DeleteItem(const TObject* item) {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Item == item) return Remove(i);
}

void TVXCollection::DeleteByIndex(int index) {
  if (index >= 0 && index < Count()) Remove(static_cast<size_t>(index));
}

void TVXCollection::Clear() {
  // The entries are moved out first, so the collection is already empty while the owned items are
  // freed.
  std::vector<TVXCollectionItem> items = std::move(FItems);
  FItems.clear();
  FLastSearchedIndex = -1;
  if (FOwnsObjects)
    for (auto& i : items) delete i.Item;
}

const TVXCollectionItem* TVXCollection::ItemAt(int index) const {
  return index >= 0 && index < Count() ? &FItems[static_cast<size_t>(index)] : nullptr;
}

TObject* TVXCollection::GetByIndex(int index) const {
  const TVXCollectionItem* i = ItemAt(index);
  return i ? i->Item : nullptr;
}

// The wider return type lets -1 mark a bad index apart from every 32-bit ID.
int64_t TVXCollection::GetID(int index) const {
  const TVXCollectionItem* i = ItemAt(index);
  return i ? i->ID : -1;
}

TObject* TVXCollection::GetByFullID(uint32_t id, uint32_t parentID) const {
  for (const auto& i : FItems)
    if (i.ID == id && i.ParentID == parentID) return i.Item;
  return nullptr;
}

TObject* TVXCollection::GetByKey(std::string_view key) const {
  for (const auto& i : FItems)
    if (i.Key == key) return i.Item;
  return nullptr;
}

TObject* TVXCollection::GetChild(uint32_t parentID, int index) const {
  // The index counts only entries with this parent; the decrement runs only on those because of
  // the short-circuit.
  for (const auto& i : FItems)
    if (i.ParentID == parentID && index-- == 0) return i.Item;
  return nullptr;
}

int TVXCollection::ChildrenCount(uint32_t parentID) const {
  int n = 0;
  for (const auto& i : FItems) n += i.ParentID == parentID;
  return n;
}

TObject* TVXCollection::SearchFrom(int start) {
  for (int i = start; i < Count(); ++i) {
    const std::string& key = FItems[static_cast<size_t>(i)].Key;
    // Each key's prefix, as long in characters as the search text, is upper-cased and compared:
    // key "Abc" matches search "ab".
    if (AnsiUpperCase(Utf8Copy(key, 0, Utf8Length(FLastSearchedKey))) == FLastSearchedKey) {
      FLastSearchedIndex = i;
      return FItems[static_cast<size_t>(i)].Item;
    }
  }
  // After a miss the cursor sits at Count, so SearchNext keeps returning nullptr until
  // SearchForKey is called again.
  FLastSearchedIndex = Count();
  return nullptr;
}

TObject* TVXCollection::SearchForKey(std::string_view key) {
  FLastSearchedKey = AnsiUpperCase(key);
  return SearchFrom(0);
}

TObject* TVXCollection::SearchNext() { return SearchFrom(FLastSearchedIndex + 1); }

}  // namespace kv
