// TFormContextObjects: the objects the creating code hands to a filled form's scripts and builders by name
// (the company "Firma", the owner "Wlasciciel", node sets of shares ...). Each entry either borrows its
// object (the caller keeps it alive while the form uses it) or owns it (freed with the entry). Held by
// OXNFormReportData, whose AddContextObject / GetContextObject reach it (an appendix reaches its owner's).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

class TObject;

// Names compare case-insensitively (Polish-aware). A name added again replaces its entry: an owned object
// of the replaced entry is freed then (unless it is the very object that takes its place), a borrowed one
// is left to its owner. Version moves on with every change, so whoever remembered an object by name
// (a script's place) looks it up again. GUI thread only.
class TFormContextObjects {
 public:
  TFormContextObjects() = default;
  ~TFormContextObjects();
  TFormContextObjects(const TFormContextObjects&) = delete;
  TFormContextObjects& operator=(const TFormContextObjects&) = delete;

  // Borrows obj: the caller keeps it alive as long as the entry stands (or Clear runs).
  void Add(std::string_view name, TObject& obj);
  // Owns obj (not nullptr): freed when its entry is replaced or cleared, or with the list.
  void Add(std::string_view name, std::unique_ptr<TObject> obj);
  // nullptr when no entry has that name.
  TObject* Get(std::string_view name) const;
  int Count() const { return static_cast<int>(FEntries.size()); }
  // Drops every entry, freeing the owned objects.
  void Clear();
  uint64_t Version() const { return FVersion; }

 private:
  struct TEntry {
    std::string Name, NameUpper;
    TObject* Obj = nullptr;
    std::unique_ptr<TObject> Owned;  // Obj when the entry owns it
  };
  void Put(std::string_view name, TObject* obj, std::unique_ptr<TObject> owned);

  std::vector<TEntry> FEntries;
  uint64_t FVersion = 0;
};

}  // namespace kv
