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
    const size_t mark = s.size();
    const std::pair<bool, const char*> due[] = {
        {x.PIT37, "PIT37"}, {x.PIT36, "PIT36"}, {x.PIT36L, "PIT36L"}, {x.PIT38, "PIT38"}, {x.PIT39, "PIT39"},
        {x.PIT28, "PIT28"}, {x.PIT28A, "PIT28A"}, {x.PIT28B, "PIT28B"}, {x.PITB, "PITB"}, {x.PITO, "PITO"},
        {x.PITM, "PITM"}, {x.PITZG, "PITZG"}};
    for (const auto& [on, name] : due)
      if (on) s += std::string(" ") + name;
    if (s.size() == mark) s += " -";
  }
  if (f.RozliczenieWspolne) s += f.WspolniePIT36 ? " | joint PIT36" : " | joint PIT37";
  if (f.RozliczenieOsobySamotnieWychowujacej) s += " | single parent";
  return s;
}

template <typename T>
T& Add(TSQLDBObjectList& list) {
  list.push_back(std::make_unique<T>());
  return static_cast<T&>(*list.back());
}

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
         f.FRyczalt = true, f.FSpolka = true;
       }, "P: PIT28 PIT28B | M: -"},
      {"lump-sum partnership and lump-sum rent",
       [](TPITAnswers& a) {
         auto& f = Add<TDziałalnośćWszystko>(a.Dochody[Podatnik]);
         f.FRyczalt = true, f.FSpolka = true;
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
         r.FPrzychody = 100, r.FPrzychodyArt20Ust1 = 10;
       }, "P: PIT36 PIT38 | M: -"},
      {"sale of real estate", [](TPITAnswers& a) { Add<TDochodZbycieNieruchomosciPIT39>(a.Dochody[Podatnik]); },
       "P: PIT39 | M: -"},
      {"joint, spouse with a business on the scale",
       [](TPITAnswers& a) {
         a.SposobOpodatkowania = S::Wspolnie;
         Add<TPIT_11>(a.Dochody[Podatnik]);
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
         Add<TPIT_8C>(a.Dochody[Podatnik]).FKoszty = 5;
       }, "P: PIT38 | M: -"},
      {"joint with no spouse chosen", [](TPITAnswers& a) {
         a.SposobOpodatkowania = S::Wspolnie;
         a.Osoba[Malzonek] = GUID_NULL;
         Add<TPIT_11>(a.Dochody[Podatnik]);
       }, "P: PIT37 | M: PIT37 | joint PIT37"},
      {"single parent hides the spouse's declarations",
       [](TPITAnswers& a) {
         a.SposobOpodatkowania = S::SamWych;
         Add<TPIT_11>(a.Dochody[Podatnik]);
         Add<TPIT_11>(a.Dochody[Malzonek]);
       },
       "P: PIT37 | M: - | single parent"},
      {"benefit refund beside lump sum: the taxpayer's PIT/O, not the spouse's",
       [](TPITAnswers& a) {
         for (TOsoba o : {Podatnik, Malzonek}) {
           Add<TDziałalnośćWszystko>(a.Dochody[o]).FRyczalt = true;
           Add<TPIT40A11A>(a.Dochody[o]).FZwrotSwiadczenia = 10;
         }
       },
       "P: PIT37 PIT28 PIT28A PITO | M: PIT37 PIT28 PIT28A PITO"},
  };
  for (const Case& c : cases) {
    TPITAnswers a = Base();
    c.answers(a);
    EXPECT_EQ(Describe(UpdateFlags(a)), c.expected) << c.what;
  }
}

TEST(PITDecisionRules, ADonationGivesAPITOBesideAPIT28) {
  for (TOsoba o : {Podatnik, Malzonek}) {
    TPITAnswers a = Base();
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
  a.OpcjeOpodatkowania = {true, true};
  a.UlgaRehabilitacyjna = true;
  TPITFlags f;
  TPITPages v = UpdateVisibility(a, f);
  EXPECT_TRUE(f.RozliczenieWspolneMozliwe);
  EXPECT_TRUE(f.RozliczenieWspolneMozliwePIT36);
  EXPECT_FALSE(f.RozliczenieWspolneMozliwePIT37);
  EXPECT_TRUE(f.Osoba[Podatnik].PIT37Mozliwy);
  EXPECT_FALSE(f.Osoba[Podatnik].PIT36Mozliwy);
  EXPECT_TRUE(v.PrzychodyMalzonka && v.ZaliczkiMalzonkaNajem && v.UlgaRehabilitacyjnaMalzonek && v.Ulgi);
  EXPECT_TRUE(v.MalzonekKontrolki && v.InternetMalzonek);
  EXPECT_FALSE(v.ZaliczkiPodatnikaNajem);
  EXPECT_TRUE(a.OpcjeOpodatkowania[Malzonek]);

  a.SposobOpodatkowania = TSposobOpodatkowania::SamWych;
  v = UpdateVisibility(a, f);
  EXPECT_FALSE(v.MalzonekKontrolki || v.PrzychodyMalzonka || v.UlgaRehabilitacyjnaMalzonek || v.ZUSMalzonka);
  EXPECT_FALSE(a.OpcjeOpodatkowania[Malzonek]) << "the spouse's item is cleared";
  EXPECT_TRUE(v.ZaliczkiMalzonkaNajem) << "the spouse's advances follow the spouse's income flags alone";
  EXPECT_TRUE(v.InternetMalzonek);
  EXPECT_FALSE(f.RozliczenieWspolneMozliwe);

  a.SposobOpodatkowania = TSposobOpodatkowania::IndywidualnieDead;
  f = UpdateFlags(a);
  EXPECT_TRUE(f.MalzonekZmarl && f.RozliczenieWspolne && f.WspolniePIT36);
}

}  // namespace
}  // namespace kv::pit
