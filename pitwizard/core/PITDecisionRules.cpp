/*
 * Works out, from the wizard answers, each person's income kinds, the declarations and attachments
 * they owe, the joint-filing options, and which wizard pages are visible. UpdateFlags first
 * classifies each person's income records by their dynamic type (IncomeKinds). It then applies the
 * rules that exclude joint or single-parent filing, and computes each person's declarations
 * (Declarations), which call the relief tests for PIT/O. When filing jointly it finally puts both
 * spouses on the same form. UpdateVisibility recomputes the flags, maps them onto page visibility,
 * and clears the spouse's taxation options when spouse data is hidden.
 */
#include "pitwizard/core/PITDecisionRules.h"

#include "pitwizard/core/PITRecords.h"

namespace kv::pit {

namespace {

template <typename T>
const T* As(const std::unique_ptr<TSQLDBObject>& r) {
  // Returns nullptr when the record is of another type, so each test below is a plain type check.
  return dynamic_cast<const T*>(r.get());
}

// The income kinds of one person's list.
void IncomeKinds(const TSQLDBObjectList& list, TPITPersonFlags& f) {
  // Every record is tested against every type and flags are only ever set to true, so the result
  // is the union over all of the person's records.
  for (const auto& r : list) {
    const auto* najem = As<TDochodNajem>(r);
    const auto* rolna = As<TDochodDzialySpecjalneProdukcjiRolnej>(r);
    const auto* firma = As<TDziałalnośćWszystko>(r);
    const auto* pit8c = As<TPIT_8C>(r);
    const auto* pit11 = As<TPIT_11>(r);
    const auto* zagr = As<TDochodZagraniczny>(r);
    const auto* pit40a = As<TPIT40A11A>(r);
    const bool inne = As<TDochodInneZrodla>(r) != nullptr;
    const bool dziecko = As<TDochodDziecka>(r) != nullptr;
    // Amounts up to 0.001 count as none here and in the other thresholds below.
    const bool art20 = pit8c && pit8c->FPrzychodyArt20Ust1 > 0.001;
    const bool firmaOgolne = firma && !firma->FRyczalt && !firma->FPodatekLiniowy;

    // Any of these kinds means income taxed on the general scale, which is what later makes PIT-37
    // the starting declaration.
    if ((najem && !najem->FRyczalt) || (rolna && !rolna->FPodatekLiniowy) || firmaOgolne || dziecko || art20 ||
        pit11 || As<TPIT_40>(r) || pit40a || As<TDochodPrawaAutorskie>(r) || inne)
      f.MaDochodyOpodatkowaneNaZasadachOgolnych = true;
    if (firma) {
      f.ProwadziDzialalnosc = true;
      f.PlaciZDzialalnosciPodatekLiniowy |= firma->FPodatekLiniowy;
      f.PlaciZDzialalnosciRyczalt |= firma->FRyczalt;
      f.PlaciPodatekZDzialalnosciNaZasadachOgolnych |= firmaOgolne;
    }
    if (najem) {
      f.MaNajem = true;
      (najem->FRyczalt ? f.MaNajemNaRyczalcie : f.MaNajemSkalaPodatkowa) = true;
    }
    f.RozliczaDochodyDziecka |= dziecko;
    if (rolna) {
      f.MaDzialySpecjalneProdukcjiRolnej = true;
      (rolna->FPodatekLiniowy ? f.MaDzialySpecjalneProdukcjiRolnejPodatekLiniowy
                              : f.MaDzialySpecjalneProdukcjiRolnejSkalaPodatkowa) = true;
    }
    f.MaDochodyNaPIT8COdKtorychPlatnikNiePobieralZaliczek |= art20;
    f.PrawaAutorskie |= As<TDochodPrawaAutorskie>(r) != nullptr;
    f.InneDochody |= inne;
    f.MaEmeryturyZagraniczneOpodatkowaneWKraju |= pit11 && pit11->FPrzychodEmeryturyZagraniczne > 0.001;
    if (zagr) {
      f.MaDochodyZagraniczne = true;
      f.MaDochodyZagraniczneMetodaWylaczeniaZProgresja |= zagr->FMetodaOpodatkowania == 0;
      f.MaDochodyZagraniczneMetodaProporcjonalnegoOdliczenia |= zagr->FMetodaOpodatkowania == 1;
    }
    f.MaDochodyKapitalowe |= pit8c && (pit8c->FPrzychody > 0.001 || pit8c->FKoszty > 0.001 ||
                                       pit8c->FPrzychodyG > 0.001 || pit8c->FKosztyG > 0.001);
    f.MaDochodyZeSprzedazyNieruchomosci |= As<TDochodZbycieNieruchomosciPIT39>(r) != nullptr;
    f.MaZwrotSwiadczenPIT11A |= pit40a && pit40a->FZwrotSwiadczenia > 0.001;
  }
}

// Lump-sum firms with spolka false lead to PIT-28/A and with spolka true to PIT-28/B.
bool HasLumpSumFirm(const TSQLDBObjectList& list, bool spolka) {
  for (const auto& r : list)
    if (const auto* firma = As<TDziałalnośćWszystko>(r); firma && firma->FRyczalt && firma->FSpolka == spolka)
      return true;
  return false;
}

// The declarations of one person (rules a to q); the spouse's refund of benefits counts only beside a
// PIT-37 or PIT-36.
void Declarations(const TPITAnswers& a, TOsoba o, TPITPersonFlags& f) {
  const TSQLDBObjectList& list = a.Dochody[o];
  // PIT-37 starts from general-scale income and every later pit36() clears it, so one PIT-36
  // trigger turns the whole person to PIT-36.
  f.PIT37 = f.MaDochodyOpodatkowaneNaZasadachOgolnych;
  auto pit36 = [&f] { f.PIT37 = false, f.PIT36 = true; };
  if (f.ProwadziDzialalnosc && f.PlaciPodatekZDzialalnosciNaZasadachOgolnych) pit36(), f.PITB = true;
  if (f.ProwadziDzialalnosc) {
    f.PIT36L = f.PlaciZDzialalnosciPodatekLiniowy;
    if (f.PIT36L) f.PITB = true;
    f.PIT28 = f.PlaciZDzialalnosciRyczalt;
    if (f.PIT28) {
      f.PIT28A = HasLumpSumFirm(list, false);
      f.PIT28B = HasLumpSumFirm(list, true);
    }
  }
  // Linear-tax farm income adds PIT-36L even without a business.
  if (f.MaDzialySpecjalneProdukcjiRolnej && f.MaDzialySpecjalneProdukcjiRolnejPodatekLiniowy) f.PIT36L = true;
  if (f.MaDzialySpecjalneProdukcjiRolnej && f.MaDzialySpecjalneProdukcjiRolnejSkalaPodatkowa) pit36();
  if (f.MaDochodyNaPIT8COdKtorychPlatnikNiePobieralZaliczek || f.PrawaAutorskie || f.InneDochody ||
      f.MaEmeryturyZagraniczneOpodatkowaneWKraju)
    pit36();
  if (f.RozliczaDochodyDziecka) pit36(), f.PITM = true;
  if (f.MaNajem && f.MaNajemSkalaPodatkowa) pit36();
  // Lump-sum rental brings PIT-28 with PIT-28/A even when the person runs no lump-sum business.
  if (f.MaNajem && f.MaNajemNaRyczalcie) f.PIT28 = true, f.PIT28A = true;
  if (f.MaDochodyZagraniczne) pit36(), f.PITZG = true;
  f.PIT38 = f.MaDochodyKapitalowe;
  f.PIT39 = f.MaDochodyZeSprzedazyNieruchomosci;
  // The child relief asks for PIT-37 or PIT-36 only, while the other reliefs also accept PIT-28.
  const bool scaleOrLump = f.PIT37 || f.PIT36 || f.PIT28;
  if (MaUlgeInternetowa(a, o) && scaleOrLump) f.PITO = true;
  if (MaUlgeNaDzieci(a, o) && (f.PIT37 || f.PIT36)) f.PITO = true;
  if (MaUlgeRehabilitacyjna(a, o) && scaleOrLump) f.PITO = true;
  if (MaDarowizny(a, o) && scaleOrLump) f.PITO = true;
  if (f.MaZwrotSwiadczenPIT11A && (o == Podatnik ? scaleOrLump : f.PIT37 || f.PIT36)) f.PITO = true;
}

}  // namespace

bool MaUlgeInternetowa(const TPITAnswers& a, TOsoba o) {
  // Needs the global switch and any positive amount of this person.
  if (!a.UlgaInternetowa) return false;
  for (double m : a.Internet[o])
    if (m > 0.001) return true;
  return false;
}

// Unlike the internet and donation tests, no global switch is checked here; any child with a
// positive deduction for this person counts.
bool MaUlgeNaDzieci(const TPITAnswers& a, TOsoba o) {
  for (const auto& r : a.Dzieci)
    if (const auto* d = As<TDziecko>(r); d && (o == Podatnik ? d->FPodatnikOdliczenie : d->FMalzonekOdliczenie) > 0.001)
      return true;
  return false;
}

bool MaUlgeRehabilitacyjna(const TPITAnswers& a, TOsoba o) {
  for (const auto& r : a.Rehabilitacja[o])
    if (const auto* u = As<TUlgaRehabilitacyjna>(r); u && u->Odliczenie() > 0) return true;
  return false;
}

bool MaDarowizny(const TPITAnswers& a, TOsoba o) {
  if (!a.UlgaDarowizny) return false;
  // A donation counts for the person when either a transfer amount or a blood donation amount of
  // theirs is positive.
  for (const auto& r : a.Darowizny) {
    if (const auto* p = As<TDarowiznaPrzelew>(r); p && (o == Podatnik ? p->FKwotaPodatnik : p->FKwotaMalzonek) > 0.001)
      return true;
    if (const auto* k = As<TDarowiznaKrew>(r); k && (o == Podatnik ? k->FKrewPodatnik : k->FKrewMalzonek) > 0.0001)
      return true;
  }
  return false;
}

TPITFlags UpdateFlags(const TPITAnswers& a) {
  TPITFlags f;
  const TSposobOpodatkowania s = a.SposobOpodatkowania;
  f.MalzonekDaneWidoczne = s != TSposobOpodatkowania::SamWych;
  // Filing jointly with a deceased spouse counts as joint filing and also sets MalzonekZmarl.
  f.RozliczenieWspolne = s == TSposobOpodatkowania::Wspolnie || s == TSposobOpodatkowania::IndywidualnieDead;
  f.MalzonekZmarl = f.RozliczenieWspolne && s == TSposobOpodatkowania::IndywidualnieDead;
  f.RozliczenieOsobySamotnieWychowujacej = s == TSposobOpodatkowania::SamWych;

  TPITPersonFlags& p = f.Osoba[Podatnik];
  TPITPersonFlags& m = f.Osoba[Malzonek];
  p.Wskazany = a.Wskazany(Podatnik);
  m.Wskazany = a.Wskazany(Malzonek);
  // Joint filing is possible only outside the single-parent manner and with a chosen spouse; the
  // rules below can still withdraw it.
  f.RozliczenieWspolneMozliwe = s != TSposobOpodatkowania::SamWych && m.Wskazany;

  IncomeKinds(a.Dochody[Podatnik], p);
  IncomeKinds(a.Dochody[Malzonek], m);

  // Linear tax and lump sum rule out joint filing; the taxpayer's rule out the single-parent manner.
  for (const TPITPersonFlags* o : {&p, &m})
    if (o->PlaciZDzialalnosciPodatekLiniowy || o->PlaciZDzialalnosciRyczalt ||
        o->MaDzialySpecjalneProdukcjiRolnejPodatekLiniowy)
      f.RozliczenieWspolneMozliwe = false, f.RozliczenieWspolne = false;
  // Only the taxpayer's linear tax or lump sum rules out the single-parent manner.
  if (p.PlaciZDzialalnosciPodatekLiniowy || p.PlaciZDzialalnosciRyczalt ||
      p.MaDzialySpecjalneProdukcjiRolnejPodatekLiniowy)
    f.RozliczenieOsobySamotnieWychowujacej = false;

  Declarations(a, Podatnik, p);
  // Without visible spouse data the spouse's declaration flags stay false, although IncomeKinds
  // still set the spouse's income flags.
  if (f.MalzonekDaneWidoczne) Declarations(a, Malzonek, m);

  // Saves each person's own PIT-37/36 before joint filing overwrites them below.
  for (TPITPersonFlags* o : {&p, &m}) o->PIT37Mozliwy = o->PIT37, o->PIT36Mozliwy = o->PIT36;

  if (f.RozliczenieWspolneMozliwe) {
    // PIT-36 takes precedence: the PIT-37 option is considered only when neither person needs
    // PIT-36. Example: taxpayer PIT-37 and spouse PIT-36 gives joint filing possible on PIT-36
    // only.
    f.RozliczenieWspolneMozliwePIT36 = (p.PIT36 || m.PIT36) && f.MalzonekDaneWidoczne;
    if (!f.RozliczenieWspolneMozliwePIT36)
      f.RozliczenieWspolneMozliwePIT37 = (p.PIT37 || m.PIT37) && f.MalzonekDaneWidoczne;
    f.RozliczenieWspolneMozliwe = f.RozliczenieWspolneMozliwePIT37 || f.RozliczenieWspolneMozliwePIT36;
  }
  if (f.RozliczenieWspolne) {
    // Any PIT-36 puts both on PIT-36 and clears PIT-37, so the following block then finds no
    // PIT-37 and WspolniePIT37 and WspolniePIT36 never both hold.
    if (p.PIT36 || m.PIT36) {
      f.WspolniePIT36 = true;
      p.PIT36 = m.PIT36 = true;
      p.PIT37 = m.PIT37 = false;
    }
    if (p.PIT37 || m.PIT37) {
      f.WspolniePIT37 = true;
      p.PIT37 = m.PIT37 = true;
    }
    // Joint filing is dropped when neither person owes PIT-37 or PIT-36.
    if (!f.WspolniePIT37 && !f.WspolniePIT36) f.RozliczenieWspolne = false;
  }
  return f;
}

TPITPages UpdateVisibility(TPITAnswers& a, TPITFlags& f) {
  // Recomputes the flags into the caller's object before reading them, so f and the returned pages
  // always agree.
  f = UpdateFlags(a);
  const TPITPersonFlags& p = f.Osoba[Podatnik];
  const TPITPersonFlags& m = f.Osoba[Malzonek];
  // Also changes the answers: hidden spouse data clears the spouse's taxation options.
  if (!f.MalzonekDaneWidoczne) a.OpcjeOpodatkowania[Malzonek] = false;
  // Spouse income, ZUS and rehabilitation pages need spouse data visible and a chosen spouse.
  const bool malzonek = f.MalzonekDaneWidoczne && m.Wskazany;
  TPITPages v;
  v.MalzonekKontrolki = f.MalzonekDaneWidoczne;
  v.InternetMalzonek = m.Wskazany;
  v.Przychody = p.Wskazany;
  v.PrzychodyMalzonka = malzonek;
  v.ZUSPodatnika = p.ProwadziDzialalnosc;
  v.ZaliczkiPodatnika = p.PlaciPodatekZDzialalnosciNaZasadachOgolnych;
  v.ZaliczkiPodatnikaLiniowy = p.PlaciZDzialalnosciPodatekLiniowy;
  v.ZaliczkiPodatnikaNajem = p.MaNajemSkalaPodatkowa;
  v.ZaliczkiPodatnikaRyczalt = p.PlaciZDzialalnosciRyczalt;
  v.ZaliczkiPodatnikaNajemRyczalt = p.MaNajemNaRyczalcie;
  v.ZUSMalzonka = malzonek && m.ProwadziDzialalnosc;
  v.ZaliczkiMalzonka = m.PlaciPodatekZDzialalnosciNaZasadachOgolnych;
  v.ZaliczkiMalzonkaLiniowy = m.PlaciZDzialalnosciPodatekLiniowy;
  v.ZaliczkiMalzonkaNajem = m.MaNajemSkalaPodatkowa;
  v.ZaliczkiMalzonkaRyczalt = m.PlaciZDzialalnosciRyczalt;
  v.ZaliczkiMalzonkaNajemRyczalt = m.MaNajemNaRyczalcie;
  v.Ulgi = p.Wskazany || malzonek;
  v.UlgaInternetowa = a.UlgaInternetowa;
  v.UlgaNaDzieci = a.UlgaProrodzinna;
  v.UlgaRehabilitacyjnaPodatnik = a.UlgaRehabilitacyjna;
  v.Darowizny = a.UlgaDarowizny;
  v.UlgaRehabilitacyjnaMalzonek = a.UlgaRehabilitacyjna && malzonek;
  return v;
}

}  // namespace kv::pit
