// The context objects of a filled form: borrowed and owned entries by name.
#include "filled/FormContextObjects.h"

#include "core/Object.h"
#include "filled/FormReportData.h"

namespace kv {

TFormContextObjects::~TFormContextObjects() = default;

void TFormContextObjects::Add(std::string_view name, TObject& obj) { Put(name, &obj, nullptr); }

void TFormContextObjects::Add(std::string_view name, std::unique_ptr<TObject> obj) {
  TObject* raw = obj.get();
  Put(name, raw, std::move(obj));
}

void TFormContextObjects::Put(std::string_view name, TObject* obj, std::unique_ptr<TObject> owned) {
  ++FVersion;
  std::string upper = FormNameUpper(name);
  for (TEntry& e : FEntries) {
    if (e.NameUpper != upper) continue;
    e.Name = std::string(name);
    e.Obj = obj;
    if (owned) {
      // The entry's earlier object goes with it (release first when it is the same object, held twice).
      if (e.Owned.get() == owned.get()) (void)e.Owned.release();
      e.Owned = std::move(owned);
    } else if (e.Owned.get() == obj) {
      // Added again, borrowed, while the entry owns it: the entry keeps owning it.
    } else {
      e.Owned.reset();
    }
    return;
  }
  TEntry e;
  e.Name = std::string(name);
  e.NameUpper = std::move(upper);
  e.Obj = obj;
  e.Owned = std::move(owned);
  FEntries.push_back(std::move(e));
}

TObject* TFormContextObjects::Get(std::string_view name) const {
  if (FEntries.empty()) return nullptr;
  std::string upper = FormNameUpper(name);
  for (const TEntry& e : FEntries)
    if (e.NameUpper == upper) return e.Obj;
  return nullptr;
}

void TFormContextObjects::Clear() {
  ++FVersion;
  std::vector<TEntry> entries;
  entries.swap(FEntries);
}

}  // namespace kv
