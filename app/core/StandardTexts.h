// The Polish standard texts of the program's dialogs: the captions of the standard message boxes and
// buttons ("Tak", "Nie", "Anuluj", "&Ponów", ...), each beside the English text the widget library uses.
// kvmain installs a translator over this table before any window exists; tests read it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct TStandardText {
  const char* English;
  const char* Polish;
};

// The replaced texts, in their fixed order.
const std::vector<TStandardText>& StandardTexts();
// The Polish text of an English standard text, nullopt when the table does not hold it.
std::optional<std::string> PolishStandardText(std::string_view english);

}  // namespace kv
