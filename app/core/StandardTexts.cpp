// The Polish standard texts (StandardTexts.h).
#include "app/core/StandardTexts.h"

namespace kv {

// The table is built on the first call; function-local static initialisation is thread-safe, and
// every call returns the same vector.
const std::vector<TStandardText>& StandardTexts() {
  static const std::vector<TStandardText> texts = {
      {"Confirm", "Potwierdzenie"},
      {"Information", "Informacja"},
      {"&Yes", "Tak"},
      {"&No", "Nie"},
      {"Cancel", "Anuluj"},
      {"Warning", "Ostrzeżenie"},
      {"Error", "Błąd"},
      {"&Abort", "&Przerwij"},
      {"&Retry", "&Ponów"},
      {"&Ignore", "&Ignoruj"},
      {"&All", "&Wszystko"},
      {"N&o to All", "Ni&o na wszystko"},
      {"Yes to &All", "Tak na &wszystko"},
      {"&Close", "&Zamknij"},
      {"&Help", "&Pomoc"},
      {"No help available", "Pomoc niedostępna"},
      {"Help", "Pomoc"},
  };
  return texts;
}

// The search is linear and in table order, and the comparison is exact and case-sensitive: "&Yes"
// matches, but "Yes" does not.
std::optional<std::string> PolishStandardText(std::string_view english) {
  for (const TStandardText& text : StandardTexts())
    if (english == text.English) return std::string(text.Polish);
  return std::nullopt;
}

}  // namespace kv
