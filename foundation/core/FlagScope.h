// TFlagScope: sets a flag for a scope and gives it its earlier value back on every way out, an exception
// included. The filled form marks its calculation, loading and script runs with it.
#pragma once

namespace kv {

class [[nodiscard]] TFlagScope {
 public:
  TFlagScope(bool& flag, bool value) : FFlag(flag), FWas(flag) { FFlag = value; }
  ~TFlagScope() { FFlag = FWas; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
  bool FWas;
};

}  // namespace kv
