/*
 * Turns the decision flags into the list of declarations to create, in creation order. A
 * short-lived TPlanner keeps references to the flags and to both persons' flags, and appends to
 * FPlan. Plan adds the joint and own PIT-37/PIT-36 first, then, taxpayer before spouse, each
 * PIT-36L, PIT-28, PIT-38 and PIT-39. Has looks up a planned property, so a joint or own
 * declaration asked for twice is planned once. Plan moves FPlan out, so each planner gives one
 * plan.
 */
#include "pitwizard/core/PITDeclarationPlan.h"

#include <algorithm>

namespace kv::pit {

namespace {

using R = TFillRoutine;

TFillStep Step(R routine, int kind = 0, bool spouse = false, bool own = false, bool joint = false,
               bool separate = false) {
  return TFillStep{routine, kind, spouse, own, joint, separate};
}

class TPlanner {
 public:
  // P and M refer into f, so the flags must outlive the planner. PlanDeclarations uses the planner
  // within one expression.
  explicit TPlanner(const TPITFlags& f) : F(f), P(f.Osoba[Podatnik]), M(f.Osoba[Malzonek]) {}

  bool Has(const std::string& property) const {
    return std::any_of(FPlan.begin(), FPlan.end(), [&](const auto& d) { return d.Property == property; });
  }

  // The joint PIT-37 (Kind 0) or PIT-36 (Kind 1).
  void Wspolny(int kind) {
    TPlannedDeclaration d{kind == 0 ? "PIT37_Wspolny" : "PIT36_Wspolny", kind == 0 ? "PIT37_17" : "PIT36_17",
                          Podatnik, true, {}};
    const bool possible = kind == 0 ? F.RozliczenieWspolneMozliwePIT37 : F.RozliczenieWspolneMozliwePIT36;
    // The first step sets Joint only when joint filing is possible for this kind. The two Dochody
    // steps fill the taxpayer's part, then the spouse's part; Own is false, so the spouse's
    // figures go into "_M" fields.
    d.Steps = {Step(R::SposobOpodatkowania, 0, false, false, possible, false), Step(R::DaneMalzonka),
               Step(R::Dochody, kind, false, false), Step(R::Dochody, kind, true, false)};
    // One PIT/O step with Joint carries both persons' reliefs when either person is due a PIT/O.
    if (P.PITO || M.PITO) d.Steps.push_back(Step(R::PITO, kind, false, false, true));
    // The joint PIT-36 gets PIT/B, PIT/M and PIT/ZG for both persons' parts. PIT/B kind 1 takes
    // the businesses taxed on general rules.
    if (kind == 1)
      for (R r : {R::PITB, R::PITM, R::PITZG})
        for (bool spouse : {false, true}) d.Steps.push_back(Step(r, r == R::PITB ? 1 : 0, spouse, false));
    FPlan.push_back(std::move(d));
  }

  // A person's own PIT-37 (Kind 0) or PIT-36 (Kind 1); nothing when it is planned already.
  void Wlasny(int kind, TOsoba o) {
    const bool spouse = o == Malzonek;
    std::string property = std::string(kind == 0 ? "PIT37_" : "PIT36_") + (spouse ? "Malzonek" : "Podatnik");
    if (Has(property)) return;
    TPlannedDeclaration d{std::move(property), kind == 0 ? "PIT37_17" : "PIT36_17", o, false, {}};
    // Separate follows RozliczenieWspolne, so an own declaration made beside a joint one is marked
    // as filed individually (SpO1).
    d.Steps = {Step(R::SposobOpodatkowania, 0, spouse, false, false, F.RozliczenieWspolne),
               Step(R::Dochody, kind, spouse, spouse)};
    if (F.Osoba[o].PITO) d.Steps.push_back(Step(R::PITO, kind, spouse, false, false));
    if (kind == 1) {
      d.Steps.push_back(Step(R::PITB, 1, spouse, spouse));
      d.Steps.push_back(Step(R::PITM, 0, spouse, spouse));
      d.Steps.push_back(Step(R::PITZG, 0, spouse, spouse));
    }
    FPlan.push_back(std::move(d));
  }

  void Other(const char* kind, const char* symbol, TOsoba o, std::vector<TFillStep> steps) {
    FPlan.push_back(TPlannedDeclaration{std::string(kind) + (o == Malzonek ? "_Malzonek" : "_Podatnik"), symbol, o,
                                        false, std::move(steps)});
  }

  std::vector<TPlannedDeclaration> Plan() {
    // Without a chosen taxpayer nothing is planned, whatever the spouse's flags are.
    if (!P.Wskazany) return {};
    // PIT-37 and PIT-36: with joint filing chosen or possible, the joint one and each person's own.
    if (P.PIT37) {
      if (F.RozliczenieWspolne || F.RozliczenieWspolneMozliwePIT37) Wspolny(0);
      Wlasny(0, Podatnik);
    } else if (P.PIT36) {
      if (F.RozliczenieWspolne || F.RozliczenieWspolneMozliwePIT36) Wspolny(1);
      // A taxpayer due PIT-36 whose own PIT-37 is possible gets an own PIT-37 beside the joint
      // PIT-36. For example, PIT36 and PIT37Mozliwy give PIT36_Wspolny and PIT37_Podatnik.
      Wlasny(P.PIT37Mozliwy ? 0 : 1, Podatnik);
    }
    if (M.PIT37) {
      // When the taxpayer's branch has already planned the joint declaration, it is not added
      // again.
      if ((F.RozliczenieWspolne || F.RozliczenieWspolneMozliwePIT37) && !Has("PIT37_Wspolny")) Wspolny(0);
      Wlasny(0, Malzonek);
    }
    // Unlike the taxpayer's branch, this is no else-if, so both of the spouse's flags may apply.
    // Wlasny's Has check drops an own declaration that is already planned.
    if (M.PIT36) {
      if ((F.RozliczenieWspolne || F.RozliczenieWspolneMozliwePIT36) && !Has("PIT36_Wspolny")) Wspolny(1);
      Wlasny(M.PIT37Mozliwy ? 0 : 1, Malzonek);
    }
    for (TOsoba o : {Podatnik, Malzonek}) {
      const bool s = o == Malzonek;
      if (F.Osoba[o].PIT36L)
        Other("PIT36L", "PIT36L_7", o, {Step(R::CelZlozenia), Step(R::PIT36L, 0, s), Step(R::PITB, 2, s, s)});
    }
    for (TOsoba o : {Podatnik, Malzonek}) {
      const TPITPersonFlags& x = F.Osoba[o];
      if (!x.PIT28) continue;
      const bool s = o == Malzonek;
      std::vector<TFillStep> steps = {Step(R::CelZlozenia), Step(R::PIT28, 0, s), Step(R::PIT28A, 0, s),
                                      Step(R::PIT28B, 0, s)};
      // The PIT/O goes on the PIT-28 only when no PIT-37 or PIT-36 carries it.
      if (x.PITO && !x.PIT37 && !x.PIT36 && !F.WspolniePIT37 && !F.WspolniePIT36)
        steps.push_back(Step(R::PITO, 5, s, false, false));
      Other("PIT28", "PIT28_16", o, std::move(steps));
    }
    for (TOsoba o : {Podatnik, Malzonek})
      if (F.Osoba[o].PIT38) Other("PIT38", "PIT38_7", o, {Step(R::CelZlozenia), Step(R::PIT38, 0, o == Malzonek)});
    for (TOsoba o : {Podatnik, Malzonek})
      if (F.Osoba[o].PIT39) Other("PIT39", "PIT39_3", o, {Step(R::CelZlozenia), Step(R::PIT39, 0, o == Malzonek)});
    return std::move(FPlan);
  }

 private:
  const TPITFlags& F;
  const TPITPersonFlags& P;
  const TPITPersonFlags& M;
  std::vector<TPlannedDeclaration> FPlan;
};

}  // namespace

std::vector<TPlannedDeclaration> PlanDeclarations(const TPITFlags& flags) { return TPlanner(flags).Plan(); }

}  // namespace kv::pit
