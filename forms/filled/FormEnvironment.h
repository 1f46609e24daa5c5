// What a filled form needs of the program around it: where its error messages are shown, the user's name
// and identifier its scripts read, and the limits of its script runs. The catalogue keeps one environment
// for every form it makes; tests and the benchmarks fill their own.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

class TFormBuilders;

// The message box of the program: the form document window, or the application, shows it with the error
// icon; tests record it.
class IFormNotifier {
 public:
  virtual ~IFormNotifier() = default;
  virtual void FormError(const std::string& text, const std::string& caption) = 0;
};

struct TFormEnvironment {
  IFormNotifier* Notifier = nullptr;  // nullptr: messages are dropped
  std::string UserName;
  std::string UserID;
  // A script call from the form stops after this many steps (0: unlimited), and when this many script
  // routines are alive at once.
  int64_t ScriptMaxSteps = 50'000'000;
  int ScriptMaxRecursion = 1000;
  // Where the forms find their builder classes; nullptr: the program's registry (FormBuilders()).
  const TFormBuilders* Builders = nullptr;
  // The read-only definitions database (countries, tax offices); empty: "cdb/defs.db" in the program folder.
  std::string DefinitionsDatabase;
};

// The preset organisation of the 1 % donation that the annual declarations offer (the catalogue's).
struct TOPPInfo {
  std::string KRS, NazwaOPP, CelSzczegolowy;
  bool OPPZgoda = false, OPPZmianaKRS = false;
};

}  // namespace kv
