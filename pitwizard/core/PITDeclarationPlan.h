// PITDeclarationPlan: which declarations the PIT wizard creates from its decision flags, in creation order,
// each with its form symbol, the person it is for, whether it is joint, and the fill routines that write
// the answers into it (the attachments PIT/O, PIT/B, PIT/M, PIT/ZG, PIT-28/A and PIT-28/B are added by
// those routines). The wizard's creation step follows the plan; the plan itself touches no form.
#pragma once

#include <string>
#include <vector>

#include "pitwizard/core/PITDecisionRules.h"

namespace kv::pit {

enum class TFillRoutine {
  CelZlozenia,          // WypełnijCelZłożenia
  SposobOpodatkowania,  // WypełnijSposóbOpodatkowania(ForSpouse = Spouse, Separate, Joint)
  DaneMalzonka,         // WypełnijDaneMałżonka
  Dochody,              // WypełnijDochody(the Spouse's or the taxpayer's list, Kind, Spouse, Own)
  PIT36L, PIT28, PIT28A, PIT28B, PIT38, PIT39,  // Wypełnij...(Spouse)
  PITO,                 // WypełnijPITO(Kind, Joint, Spouse)
  PITB,                 // WypełnijPITB(Kind, Spouse, Own)
  PITM, PITZG,          // Wypełnij...(Spouse, Own)
};

struct TFillStep {
  TFillRoutine Routine;
  int Kind = 0;  // 0 PIT-37, 1 PIT-36, 2 PIT-36L, 5 PIT-28
  bool Spouse = false, Own = false, Joint = false, Separate = false;
  friend bool operator==(const TFillStep&, const TFillStep&) = default;
};

struct TPlannedDeclaration {
  std::string Property;  // the wizard's declaration property: "PIT37_Wspolny", "PIT36L_Malzonek", ...
  std::string Symbol;    // the form symbol: "PIT37_17", "PIT36_17", "PIT36L_7", "PIT28_16", "PIT38_7", "PIT39_3"
  TOsoba Osoba = Podatnik;  // whose owner node (the taxpayer's for a joint declaration)
  bool Wspolne = false;
  std::vector<TFillStep> Steps;
};

// The declarations to create, in creation order; none when no taxpayer is chosen.
std::vector<TPlannedDeclaration> PlanDeclarations(const TPITFlags& flags);

}  // namespace kv::pit
