// The rules of the wizard's input dialogs that need no display: the close question of the input dialog
// base (which text to ask, or none) and the derived boxes of the dialogs (the child relief split by months,
// a partner's share of a firm's revenue and costs). The Qt dialogs of pitwizard/ call them; the wizard's
// tests check them without a window.
#pragma once

#include <optional>
#include <string>

namespace kv::pit {

// The question asked when an input dialog closes, or none when it closes without one. Cancelled: the
// modal result at that moment is Cancel (the user pressed "Anuluj").
std::optional<std::string> InputCloseQuestion(bool isNew, bool modified, bool cancelled);

// The child relief of one year: a month supported by one parent alone gives that parent 92.67, a month
// supported by both gives 46.34 to the taxpayer and 46.33 to the spouse. Whole year: every month.
struct TChildMonths {
  bool FPodatnikCalyRok = false, FMalzonekCalyRok = false;
  bool Fp[12] = {}, Fm[12] = {};
};
struct TChildRelief {
  double FPodatnik = 0, FMalzonek = 0;
};
TChildRelief ChildRelief(const TChildMonths& months);

// A partner's share of a firm: revenue and costs times SharePercent / 100, each rounded to hundredths
// (halves away from zero); the income is their difference, not rounded again.
struct TShareAmounts {
  double FPrzychod = 0, FKoszty = 0, FDochod = 0;
};
TShareAmounts PartnerShare(double revenue, double costs, double sharePercent);

}  // namespace kv::pit
