// PITDecisionRules: what the PIT wizard's answers make due, as pure functions of TPITAnswers: the income
// kinds found in each person's income list, the declarations and attachments due for each person, joint or
// single-parent filing (UpdateFlags), the reliefs each person has, and which of the wizard's pages and
// spouse controls are shown (UpdateVisibility). The wizard window, the creation of the declarations and
// the fill routines read the flags; nothing stores them.
#pragma once

#include <array>

#include "pitwizard/core/PITAnswerStore.h"

namespace kv::pit {

// The flags of one person (the taxpayer's, the spouse's).
struct TPITPersonFlags {
  bool Wskazany = false;  // a person is chosen
  // Income kinds found in the person's income list.
  bool MaDochodyOpodatkowaneNaZasadachOgolnych = false, ProwadziDzialalnosc = false,
       PlaciPodatekZDzialalnosciNaZasadachOgolnych = false, PlaciZDzialalnosciPodatekLiniowy = false,
       PlaciZDzialalnosciRyczalt = false, MaNajem = false, MaNajemNaRyczalcie = false, MaNajemSkalaPodatkowa = false,
       RozliczaDochodyDziecka = false, MaDzialySpecjalneProdukcjiRolnej = false,
       MaDzialySpecjalneProdukcjiRolnejPodatekLiniowy = false, MaDzialySpecjalneProdukcjiRolnejSkalaPodatkowa = false,
       MaDochodyNaPIT8COdKtorychPlatnikNiePobieralZaliczek = false, PrawaAutorskie = false, InneDochody = false,
       MaEmeryturyZagraniczneOpodatkowaneWKraju = false, MaDochodyZagraniczne = false,
       MaDochodyZagraniczneMetodaWylaczeniaZProgresja = false,
       MaDochodyZagraniczneMetodaProporcjonalnegoOdliczenia = false, MaDochodyKapitalowe = false,
       MaDochodyZeSprzedazyNieruchomosci = false, MaZwrotSwiadczenPIT11A = false;
  // Declarations and attachments due (PITD and PIT2K are set by no rule).
  bool PIT37 = false, PIT36 = false, PIT36L = false, PIT38 = false, PIT39 = false, PIT28 = false, PIT28A = false,
       PIT28B = false, PITB = false, PITO = false, PITM = false, PITZG = false, PITD = false, PIT2K = false;
  // The person's own PIT-37 / PIT-36 before joint filing merged them.
  bool PIT37Mozliwy = false, PIT36Mozliwy = false;
};

struct TPITFlags {
  std::array<TPITPersonFlags, 2> Osoba;  // by TOsoba
  bool MalzonekDaneWidoczne = false;    // the spouse's data are asked for (not the single-parent manner)
  bool RozliczenieWspolne = false;      // joint filing chosen and not ruled out
  bool MalzonekZmarl = false;           // joint filing with a deceased spouse
  bool RozliczenieOsobySamotnieWychowujacej = false;
  bool RozliczenieWspolneMozliwe = false, RozliczenieWspolneMozliwePIT36 = false,
       RozliczenieWspolneMozliwePIT37 = false;
  bool WspolniePIT36 = false, WspolniePIT37 = false;
};

// Every flag recomputed from the answers.
TPITFlags UpdateFlags(const TPITAnswers& answers);

// The reliefs a person has, worked out from the answers on each call.
bool MaUlgeInternetowa(const TPITAnswers& answers, TOsoba o);     // box ticked and a month above 0.001
bool MaUlgeNaDzieci(const TPITAnswers& answers, TOsoba o);        // a child's amount above 0.001
bool MaUlgeRehabilitacyjna(const TPITAnswers& answers, TOsoba o);  // an entry's Odliczenie above 0
bool MaDarowizny(const TPITAnswers& answers, TOsoba o);           // box ticked and a donation of the person

// The wizard's pages and spouse controls that are shown. The first pages (manner of taxation, choice of
// persons, summary) are always shown; the housing-relief page never.
struct TPITPages {
  bool MalzonekKontrolki = false;   // cmdWybierzMalzonka, lblPodatnik2, lblPodatnik2Nazwisko and item 1 of
                                    // chkgOpcjeOpodatkowania enabled
  bool InternetMalzonek = false;    // the spouse's column of the internet-relief page
  bool Przychody = false, PrzychodyMalzonka = false;
  bool ZUSPodatnika = false, ZaliczkiPodatnika = false, ZaliczkiPodatnikaLiniowy = false,
       ZaliczkiPodatnikaNajem = false, ZaliczkiPodatnikaRyczalt = false, ZaliczkiPodatnikaNajemRyczalt = false;
  bool ZUSMalzonka = false, ZaliczkiMalzonka = false, ZaliczkiMalzonkaLiniowy = false,
       ZaliczkiMalzonkaNajem = false, ZaliczkiMalzonkaRyczalt = false, ZaliczkiMalzonkaNajemRyczalt = false;
  bool Ulgi = false, UlgaInternetowa = false, UlgaNaDzieci = false, UlgaRehabilitacyjnaPodatnik = false,
       Darowizny = false, UlgaRehabilitacyjnaMalzonek = false;
};

// Recomputes Flags from Answers and gives the pages shown; when the spouse's data are not asked for, the
// spouse's item of chkgOpcjeOpodatkowania is cleared in Answers.
TPITPages UpdateVisibility(TPITAnswers& answers, TPITFlags& flags);

}  // namespace kv::pit
