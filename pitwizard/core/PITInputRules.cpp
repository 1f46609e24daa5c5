/*
 * Computes the header's dialog rules from their arguments alone; the child relief is counted in
 * grosze, and the partner share rounds through Round2.
 */
#include "pitwizard/core/PITInputRules.h"

#include <cstdint>

#include "pitwizard/core/PITRecords.h"

namespace kv::pit {

std::optional<std::string> InputCloseQuestion(bool isNew, bool modified, bool cancelled) {
  // Not new and unmodified closes without a question; new and unmodified asks only when not
  // cancelled; not new but modified asks the same question whatever cancelled is.
  if (!isNew && !modified) return std::nullopt;
  if (isNew && modified)
    return cancelled ? "Wprowadzono zmiany, czy chcesz je zapisać przed zamknięciem okna?"
                     : "Czy zapisać wprowadzone zmiany przed zamknięciem?";
  if (isNew) {
    if (cancelled) return std::nullopt;
    return "Nie wprowadzono żadnych danych, czy zapisać nowe dane przed zamknięciem?";
  }
  return "Wprowadzono zmiany, czy chcesz je zapisać przed zamknięciem okna?";
}

TChildRelief ChildRelief(const TChildMonths& months) {
  // Summed in grosze, so twelve months give exactly 1112.04.
  int64_t podatnik = 0, malzonek = 0;
  for (int m = 0; m < 12; ++m) {
    const bool p = months.FPodatnikCalyRok || months.Fp[m];
    const bool s = months.FMalzonekCalyRok || months.Fm[m];
    // Both parents in every month give 12 × 4634 = 55608 and 12 × 4633 = 55596 grosze, which is
    // 556.08 for the taxpayer and 555.96 for the spouse.
    if (p && s) {
      podatnik += 4634;
      malzonek += 4633;
    } else if (p) {
      podatnik += 9267;
    } else if (s) {
      malzonek += 9267;
    }
  }
  return {static_cast<double>(podatnik) / 100.0, static_cast<double>(malzonek) / 100.0};
}

TShareAmounts PartnerShare(double revenue, double costs, double sharePercent) {
  TShareAmounts r;
  r.FPrzychod = Round2(revenue * sharePercent / 100.0);
  r.FKoszty = Round2(costs * sharePercent / 100.0);
  r.FDochod = r.FPrzychod - r.FKoszty;
  return r;
}

}  // namespace kv::pit
