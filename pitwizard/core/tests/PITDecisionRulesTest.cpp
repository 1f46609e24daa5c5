/*
 * Checks the rules that turn the wizard's answers into flags, page visibility and a plan of
 * declarations. Each scenario starts from Base answers, where both persons are chosen and
 * individual taxation is set, and a lambda then adds incomes or changes choices. UpdateFlags gives
 * the flags, which Describe flattens into one comparable line. PlanDeclarations turns the flags
 * into an ordered plan that Planned lists, and its fill steps are compared literally.
 * UpdateVisibility is checked on its own, because it fills the flags it is passed, returns the
 * pages and also edits the answers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pitwizard/core/PITDecisionRules.h"
#include "pitwizard/core/PITRecords.h"

namespace kv::pit {
namespace {

const TGUID kPodatnik = StringToGUID("{11111111-2222-3333-4444-555555555555}");
const TGUID kMalzonek = StringToGUID("{AAAAAAAA-2222-3333-4444-555555555555}");

// The declarations due and the filing manner, as one line: "P: PIT37 PITO | M: - | joint PIT37".
std::string Describe(const TPITFlags& f) {
  std::string s;
  for (TOsoba o : {Podatnik, Malzonek}) {
    const TPITPersonFlags& x = f.Osoba[o];
    s += o == Podatnik ? "P:" : " | M:";
    // mark is the length just after the person's prefix. If no name was appended, the length is
    // unchanged and " -" is written, so a spouse with nothing due reads " | M: -".
    const size_t mark = s.size();
    // Names are appended in this fixed order, not in the order the flags were set, so the expected
    // strings list them in this order.
    const std::pair<bool, const char*> due[] = {
        {x.PIT37, "PIT37"}, {x.PIT36, "PIT36"}, {x.PIT36L, "PIT36L"}, {x.PIT38, "PIT38"}, {x.PIT39, "PIT39"},
        {x.PIT28, "PIT28"}, {x.PIT28A, "PIT28A"}, {x.PIT28B, "PIT28B"}, {x.PITB, "PITB"}, {x.PITO, "PITO"},
        {x.PITM, "PITM"}, {x.PITZG, "PITZG"}};
    for (const auto& [on, name] : due)
      if (on) s += std::string(" ") + name;
    if (s.size() == mark) s += " -";
  }
  // The joint suffix appears only with RozliczenieWspolne. WspolniePIT36 picks the PIT-36 name
  // over the PIT-37 one.
  if (f.RozliczenieWspolne) s += f.WspolniePIT36 ? " | joint PIT36" : " | joint PIT37";
  if (f.RozliczenieOsobySamotnieWychowujacej) s += " | single parent";
  return s;
}

// Appends a default-constructed record to the list and returns it as its own type. The static_cast
// matches because the object was just made as T.
template <typename T>
T& Add(TSQLDBObjectList& list) {
  list.push_back(std::make_unique<T>());
  return static_cast<T&>(*list.back());
}

// Both persons' GUIDs are set, so a scenario has a spouse unless it clears the GUID itself.
TPITAnswers Base(TSposobOpodatkowania s = TSposobOpodatkowania::Indywidualnie) {
  TPITAnswers a;
  a.SposobOpodatkowania = s;
  a.Osoba[Podatnik] = kPodatnik;
  a.Osoba[Malzonek] = kMalzonek;
  return a;
}

TEST(PITDecisionRules, ScenariosGiveTheirDeclarations) {
  using S = TSposobOpodatkowania;
  struct Case {
    const char* what;
    std::function<void(TPITAnswers&)> answers;
    const char* expected;
  } cases[] = {
      {"a PIT-11 alone", [](TPITAnswers& a) { Add<TPIT_11>(a.Dochody[Podatnik]); }, "P: PIT37 | M: -"},
      {"a PIT-11 with an internet relief",
       [](TPITAnswers& a) {
         Add<TPIT_11>(a.Dochody[Podatnik]);
         // Internet amounts count only with the UlgaInternetowa box set. The next case has the
         // same amount without the box and gets no PIT/O.
         a.UlgaInternetowa = true, a.Internet[Podatnik][4] = 50;
       },
       "P: PIT37 PITO | M: -"},
      {"internet amounts without the box", [](TPITAnswers& a) {
         Add<TPIT_11>(a.Dochody[Podatnik]);
         a.Internet[Podatnik][4] = 50;
       }, "P: PIT37 | M: -"},
      {"the child-relief box without amounts",
       [](TPITAnswers& a) {
         Add<TPIT_11>(a.Dochody[Podatnik]);
         // The child-relief box with a child but no amount gives no PIT/O. The next case has an
         // amount without the box and does get one.
         a.UlgaProrodzinna = true;
         Add<TDziecko>(a.Dzieci);
       },
       "P: PIT37 | M: -"},
      {"a child amount", [](TPITAnswers& a) {
         Add<TPIT_11>(a.Dochody[Podatnik]);
         Add<TDziecko>(a.Dzieci).FPodatnikOdliczenie = 1112.04;
       }, "P: PIT37 PITO | M: -"},
      {"a business on the scale", [](TPITAnswers& a) { Add<TDziałalnośćWszystko>(a.Dochody[Podatnik]); },
       "P: PIT36 PITB | M: -"},
      {"linear business beside a PIT-11, joint chosen",
       [](TPITAnswers& a) {
         // Joint filing is chosen, yet the linear business leaves no joint suffix. The PIT-37 and
         // the PIT-36L are both due.
         a.SposobOpodatkowania = S::Wspolnie;
         Add<TPIT_11>(a.Dochody[Podatnik]);
         Add<TDziałalnośćWszystko>(a.Dochody[Podatnik]).FPodatekLiniowy = true;
       },
       "P: PIT37 PIT36L PITB | M: -"},
      {"linear business, single parent chosen",
       [](TPITAnswers& a) {
         a.SposobOpodatkowania = S::SamWych;
         Add<TDziałalnośćWszystko>(a.Dochody[Podatnik]).FPodatekLiniowy = true;
       },
       "P: PIT36L PITB | M: -"},
      {"lump-sum partnership", [](TPITAnswers& a) {
         auto& f = Add<TDziałalnośćWszystko>(a.Dochody[Podatnik]);
         // A lump-sum partnership alone gives a PIT-28 with PIT-28/B, and no PIT-36.
         f.FRyczalt = true, f.FSpolka = true;
       }, "P: PIT28 PIT28B | M: -"},
      {"lump-sum partnership and lump-sum rent",
       [](TPITAnswers& a) {
         auto& f = Add<TDziałalnośćWszystko>(a.Dochody[Podatnik]);
         f.FRyczalt = true, f.FSpolka = true;
         // Adding a lump-sum rent brings a PIT-36 and a PIT-28/A beside the PIT-28.
         Add<TDochodNajem>(a.Dochody[Podatnik]).FRyczalt = true;
       },
       "P: PIT36 PIT28 PIT28A PIT28B | M: -"},
      {"foreign income", [](TPITAnswers& a) { Add<TDochodZagraniczny>(a.Dochody[Podatnik]); },
       "P: PIT36 PITZG | M: -"},
      {"a child's income", [](TPITAnswers& a) { Add<TDochodDziecka>(a.Dochody[Podatnik]); }, "P: PIT36 PITM | M: -"},
      {"PIT-8C capital only", [](TPITAnswers& a) { Add<TPIT_8C>(a.Dochody[Podatnik]).FPrzychody = 100; },
       "P: PIT38 | M: -"},
      {"PIT-8C with art. 20", [](TPITAnswers& a) {
         auto& r = Add<TPIT_8C>(a.Dochody[Podatnik]);
         // A PIT-8C amount under art. 20 adds a PIT-36 to the PIT-38.
         r.FPrzychody = 100, r.FPrzychodyArt20Ust1 = 10;
       }, "P: PIT36 PIT38 | M: -"},
      {"sale of real estate", [](TPITAnswers& a) { Add<TDochodZbycieNieruchomosciPIT39>(a.Dochody[Podatnik]); },
       "P: PIT39 | M: -"},
      {"joint, spouse with a business on the scale",
       [](TPITAnswers& a) {
         a.SposobOpodatkowania = S::Wspolnie;
         Add<TPIT_11>(a.Dochody[Podatnik]);
         // The spouse's business on the scale puts both persons and the joint version on PIT-36.
         // Only the spouse gets the PIT/B.
         Add<TDziałalnośćWszystko>(a.Dochody[Malzonek]);
       },
       "P: PIT36 | M: PIT36 PITB | joint PIT36"},
      {"joint, both PIT-11", [](TPITAnswers& a) {
         a.SposobOpodatkowania = S::Wspolnie;
         Add<TPIT_11>(a.Dochody[Podatnik]);
         Add<TPIT_11>(a.Dochody[Malzonek]);
       }, "P: PIT37 | M: PIT37 | joint PIT37"},
      {"joint with capital income only", [](TPITAnswers& a) {
         a.SposobOpodatkowania = S::Wspolnie;
         // Capital income alone gives no joint version, and the spouse has nothing due, even
         // though joint filing was chosen.
         Add<TPIT_8C>(a.Dochody[Podatnik]).FKoszty = 5;
       }, "P: PIT38 | M: -"},
      {"joint with no spouse chosen", [](TPITAnswers& a) {
         a.SposobOpodatkowania = S::Wspolnie;
         // With the spouse's GUID cleared, the flags still give the spouse a PIT-37 and a joint
         // PIT-37. The creation tests show that the summary then blocks creation.
         a.Osoba[Malzonek] = GUID_NULL;
         Add<TPIT_11>(a.Dochody[Podatnik]);
       }, "P: PIT37 | M: PIT37 | joint PIT37"},
      {"single parent hides the spouse's declarations",
       [](TPITAnswers& a) {
         a.SposobOpodatkowania = S::SamWych;
         Add<TPIT_11>(a.Dochody[Podatnik]);
         // Single-parent filing drops the spouse's PIT-11 from the flags and adds the single
         // parent marker.
         Add<TPIT_11>(a.Dochody[Malzonek]);
       },
       "P: PIT37 | M: - | single parent"},
      {"benefit refund beside lump sum: the taxpayer's PIT/O, not the spouse's",
       [](TPITAnswers& a) {
         for (TOsoba o : {Podatnik, Malzonek}) {
           Add<TDziałalnośćWszystko>(a.Dochody[o]).FRyczalt = true;
           // Each person gets a lump-sum business and a benefit refund. Each then has a PIT-37 and
           // a PIT/O beside the PIT-28 and PIT-28/A.
           Add<TPIT40A11A>(a.Dochody[o]).FZwrotSwiadczenia = 10;
         }
       },
       "P: PIT37 PIT28 PIT28A PITO | M: PIT37 PIT28 PIT28A PITO"},
  };
  for (const Case& c : cases) {
    TPITAnswers a = Base();
    c.answers(a);
    // c.what names the failing scenario in the message.
    EXPECT_EQ(Describe(UpdateFlags(a)), c.expected) << c.what;
  }
}

TEST(PITDecisionRules, ADonationGivesAPITOBesideAPIT28) {
  for (TOsoba o : {Podatnik, Malzonek}) {
    TPITAnswers a = Base();
    // The lump-sum rent gives the person a PIT-28 without any scale declaration.
    Add<TDochodNajem>(a.Dochody[o]).FRyczalt = true;
    a.UlgaDarowizny = true;
    auto& krew = Add<TDarowiznaKrew>(a.Darowizny);
    (o == Podatnik ? krew.FKrewPodatnik : krew.FKrewMalzonek) = 1;
    const TPITFlags f = UpdateFlags(a);
    EXPECT_TRUE(f.Osoba[o].PIT28);
    EXPECT_TRUE(f.Osoba[o].PITO) << "a donation counts beside a PIT-28";
  }
}

TEST(PITDecisionRules, JointFilingPossibilityAndVisibility) {
  TPITAnswers a = Base(TSposobOpodatkowania::Wspolnie);
  Add<TPIT_11>(a.Dochody[Podatnik]);
  Add<TDochodNajem>(a.Dochody[Malzonek]);
  // Both persons' options are set. The single-parent part below checks that the spouse's one is
  // cleared in the answers.
  a.OpcjeOpodatkowania = {true, true};
  a.UlgaRehabilitacyjna = true;
  TPITFlags f;
  // UpdateVisibility fills f as well as returning the pages.
  TPITPages v = UpdateVisibility(a, f);
  EXPECT_TRUE(f.RozliczenieWspolneMozliwe);
  // The spouse's rent makes joint filing possible only on PIT-36. The taxpayer alone can still
  // file a PIT-37 but not a PIT-36.
  EXPECT_TRUE(f.RozliczenieWspolneMozliwePIT36);
  EXPECT_FALSE(f.RozliczenieWspolneMozliwePIT37);
  EXPECT_TRUE(f.Osoba[Podatnik].PIT37Mozliwy);
  EXPECT_FALSE(f.Osoba[Podatnik].PIT36Mozliwy);
  EXPECT_TRUE(v.PrzychodyMalzonka && v.ZaliczkiMalzonkaNajem && v.UlgaRehabilitacyjnaMalzonek && v.Ulgi);
  EXPECT_TRUE(v.MalzonekKontrolki && v.InternetMalzonek);
  EXPECT_FALSE(v.ZaliczkiPodatnikaNajem);
  EXPECT_TRUE(a.OpcjeOpodatkowania[Malzonek]);

  a.SposobOpodatkowania = TSposobOpodatkowania::SamWych;
  // The same f is passed again and comes back recomputed, so joint filing is no longer possible
  // after the switch to single parent.
  v = UpdateVisibility(a, f);
  EXPECT_FALSE(v.MalzonekKontrolki || v.PrzychodyMalzonka || v.UlgaRehabilitacyjnaMalzonek || v.ZUSMalzonka);
  EXPECT_FALSE(a.OpcjeOpodatkowania[Malzonek]) << "the spouse's item is cleared";
  // The spouse's rental advances and internet pages stay visible, because they do not depend on
  // the filing manner.
  EXPECT_TRUE(v.ZaliczkiMalzonkaNajem) << "the spouse's advances follow the spouse's income flags alone";
  EXPECT_TRUE(v.InternetMalzonek);
  EXPECT_FALSE(f.RozliczenieWspolneMozliwe);

  // For a deceased spouse, the flags give joint filing on PIT-36 and set MalzonekZmarl.
  a.SposobOpodatkowania = TSposobOpodatkowania::IndywidualnieDead;
  f = UpdateFlags(a);
  EXPECT_TRUE(f.MalzonekZmarl && f.RozliczenieWspolne && f.WspolniePIT36);
}

}  // namespace
}  // namespace kv::pit

#include "pitwizard/core/PITDeclarationPlan.h"

namespace kv::pit {
namespace {

// Joins the planned properties with spaces and marks a joint version with "*", e.g.
// "PIT37_Wspolny* PIT37_Podatnik".
std::string Planned(const TPITAnswers& a) {
  std::string s;
  for (const TPlannedDeclaration& d : PlanDeclarations(UpdateFlags(a)))
    s += (s.empty() ? "" : " ") + d.Property + (d.Wspolne ? "*" : "");
  return s;
}

TEST(PITDeclarationPlan, ScenariosPlanTheirDeclarations) {
  using S = TSposobOpodatkowania;
  struct Case {
    const char* what;
    std::function<void(TPITAnswers&)> answers;
    const char* expected;
  } cases[] = {
      {"no taxpayer chosen", [](TPITAnswers& a) {
         // With no taxpayer chosen, the plan is empty even though there is an income.
         a.Osoba[Podatnik] = GUID_NULL;
         Add<TPIT_11>(a.Dochody[Podatnik]);
       }, ""},
      {"a PIT-11, no spouse", [](TPITAnswers& a) {
         a.Osoba[Malzonek] = GUID_NULL;
         Add<TPIT_11>(a.Dochody[Podatnik]);
       }, "PIT37_Podatnik"},
      {"a PIT-11, a spouse without incomes: the joint version as well", [](TPITAnswers& a) {
         // A chosen spouse without incomes still brings a joint version into the plan.
         Add<TPIT_11>(a.Dochody[Podatnik]);
       }, "PIT37_Wspolny* PIT37_Podatnik"},
      {"lump-sum rent adds PIT-36 beside PIT-28", [](TPITAnswers& a) {
         a.Osoba[Malzonek] = GUID_NULL;
         // The PIT-36 is planned before the PIT-28.
         Add<TDochodNajem>(a.Dochody[Podatnik]).FRyczalt = true;
       }, "PIT36_Podatnik PIT28_Podatnik"},
      {"linear business beside a PIT-11", [](TPITAnswers& a) {
         a.SposobOpodatkowania = S::Wspolnie;
         Add<TPIT_11>(a.Dochody[Podatnik]);
         // The linear business rules out the joint version. The PIT-36L comes after both PIT-37s.
         Add<TDziałalnośćWszystko>(a.Dochody[Podatnik]).FPodatekLiniowy = true;
         Add<TPIT_11>(a.Dochody[Malzonek]);
       }, "PIT37_Podatnik PIT37_Malzonek PIT36L_Podatnik"},
      {"joint PIT-37", [](TPITAnswers& a) {
         a.SposobOpodatkowania = S::Wspolnie;
         Add<TPIT_11>(a.Dochody[Podatnik]);
         Add<TPIT_11>(a.Dochody[Malzonek]);
       }, "PIT37_Wspolny* PIT37_Podatnik PIT37_Malzonek"},
      {"individual filing where joint is possible", [](TPITAnswers& a) {
         // Under individual filing, the joint version is planned anyway, so the summary can
         // compare it with the separate ones.
         Add<TPIT_11>(a.Dochody[Podatnik]);
         Add<TPIT_11>(a.Dochody[Malzonek]);
       }, "PIT37_Wspolny* PIT37_Podatnik PIT37_Malzonek"},
      {"joint on PIT-36 keeps the taxpayer's own PIT-37", [](TPITAnswers& a) {
         a.SposobOpodatkowania = S::Wspolnie;
         Add<TPIT_11>(a.Dochody[Podatnik]);
         // The joint version is on PIT-36, but the taxpayer's own declaration stays a PIT-37.
         Add<TDziałalnośćWszystko>(a.Dochody[Malzonek]);
       }, "PIT36_Wspolny* PIT37_Podatnik PIT36_Malzonek"},
      {"single parent plans nothing for the spouse", [](TPITAnswers& a) {
         a.SposobOpodatkowania = S::SamWych;
         Add<TPIT_11>(a.Dochody[Podatnik]);
         Add<TPIT_8C>(a.Dochody[Malzonek]).FPrzychody = 1;
       }, "PIT37_Podatnik"},
      {"capital and real estate of both", [](TPITAnswers& a) {
         // The plan groups by form first and by person second.
         for (TOsoba o : {Podatnik, Malzonek}) {
           Add<TPIT_8C>(a.Dochody[o]).FPrzychody = 1;
           Add<TDochodZbycieNieruchomosciPIT39>(a.Dochody[o]);
         }
       }, "PIT38_Podatnik PIT38_Malzonek PIT39_Podatnik PIT39_Malzonek"},
  };
  for (const Case& c : cases) {
    TPITAnswers a = Base();
    c.answers(a);
    EXPECT_EQ(Planned(a), c.expected) << c.what;
  }
}

TEST(PITDeclarationPlan, FillStepsOfTheDeclarations) {
  using R = TFillRoutine;
  TPITAnswers a = Base(TSposobOpodatkowania::Wspolnie);
  Add<TPIT_11>(a.Dochody[Podatnik]);
  Add<TDziałalnośćWszystko>(a.Dochody[Malzonek]);
  a.UlgaDarowizny = true;
  // The donation is in the spouse's column only.
  Add<TDarowiznaPrzelew>(a.Darowizny).FKwotaMalzonek = 100;
  const auto plan = PlanDeclarations(UpdateFlags(a));
  ASSERT_EQ(plan.size(), 3u);
  const TPlannedDeclaration& joint = plan[0];
  EXPECT_EQ(joint.Symbol, "PIT36_17");
  EXPECT_TRUE(joint.Wspolne);
  // Only the joint declaration has the DaneMalzonka step. Dochody, PIT/B, PIT/M and PIT/ZG each
  // come twice, first with false and then with true in the third field. The PIT/O comes once, with
  // a trailing true. Dochody, PIT/O and PIT/B use kind 1, while PIT/M and PIT/ZG use kind 0.
  EXPECT_EQ(joint.Steps, (std::vector<TFillStep>{
                             {R::SposobOpodatkowania, 0, false, false, true, false},
                             {R::DaneMalzonka},
                             {R::Dochody, 1, false, false},
                             {R::Dochody, 1, true, false},
                             {R::PITO, 1, false, false, true},
                             {R::PITB, 1, false, false},
                             {R::PITB, 1, true, false},
                             {R::PITM, 0, false, false},
                             {R::PITM, 0, true, false},
                             {R::PITZG, 0, false, false},
                             {R::PITZG, 0, true, false},
                         }));
  // plan[1] is the taxpayer's own PIT-37, so the spouse's own declaration is the third entry.
  const TPlannedDeclaration& own = plan[2];
  EXPECT_EQ(own.Property, "PIT36_Malzonek");
  EXPECT_EQ(own.Osoba, Malzonek);
  // The spouse's own declaration has each step once, with the third field true.
  EXPECT_EQ(own.Steps, (std::vector<TFillStep>{{R::SposobOpodatkowania, 0, true, false, false, true},
                                               {R::Dochody, 1, true, true},
                                               {R::PITO, 1, true, false},
                                               {R::PITB, 1, true, true},
                                               {R::PITM, 0, true, true},
                                               {R::PITZG, 0, true, true}}));

  // A lump-sum business alone carries the PIT/O on the PIT-28.
  TPITAnswers b = Base();
  Add<TDziałalnośćWszystko>(b.Dochody[Podatnik]).FRyczalt = true;
  b.UlgaDarowizny = true;
  Add<TDarowiznaPrzelew>(b.Darowizny).FKwotaPodatnik = 100;
  const auto lump = PlanDeclarations(UpdateFlags(b));
  ASSERT_EQ(lump.size(), 1u);
  EXPECT_EQ(lump[0].Symbol, "PIT28_16");
  // On a lump-sum PIT-28 the PIT/O step uses kind 5. The joint PIT-36 above uses 1 for the same
  // step.
  EXPECT_EQ(lump[0].Steps.back(), (TFillStep{R::PITO, 5, false, false, false}));
}

}  // namespace
}  // namespace kv::pit
