// TObject: the common polymorphic base of objects that lists and pools hold by pointer
// (string-list items, pooled objects). Owners delete through it.
#pragma once

namespace kv {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject() = default;
};

}  // namespace kv
