// The creation of the wizard's declarations and the summary of its last page (PITCreation.h).
#include "pitwizard/core/PITCreation.h"

#include <algorithm>
#include <cmath>

namespace kv::pit {

namespace {

// The attachment a fill step adds, with its symbol; none for the steps that write only the declaration.
struct TStepAttachment {
  // Form symbol of the step's attachment; nullptr marks a step with no attachment of its own,
  // which makes Create rethrow TUnknownForm instead of recording it.
  const char* Symbol = nullptr;
  const char* Name = nullptr;
};
// Any routine not listed gets both pointers null, so a missing definition raised by that step is
// rethrown from the step loop in Create rather than recorded as a left-out attachment.
TStepAttachment AttachmentOf(TFillRoutine r) {
  switch (r) {
    case TFillRoutine::PITO: return {kPITO, "PIT/O"};
    case TFillRoutine::PITB: return {kPITB, "PIT/B"};
    case TFillRoutine::PITM: return {kPITM, "PIT/M"};
    case TFillRoutine::PITZG: return {kPITZG, "PIT/ZG"};
    case TFillRoutine::PIT28A: return {kPIT28A, "PIT-28/A"};
    case TFillRoutine::PIT28B: return {kPIT28B, "PIT-28/B"};
    default: return {};
  }
}

}  // namespace

// ---- Creation ---------------------------------------------------------------------------------------------

OXNFormReportData* TPITDeclarations::Get(std::string_view property) const {
  // FHeld is ordered with std::less<>, so the string_view lookup needs no temporary std::string. A
  // property that was never created, was skipped for a missing definition or was already handed
  // over by ShowThem yields nullptr.
  const auto it = FHeld.find(property);
  return it == FHeld.end() ? nullptr : it->second.get();
}

void TPITDeclarations::TworzPity(const TPITAnswers& answers, IPITDeclarationMaker& maker,
                                 const TPITOsobaDane* malzonek) {
  // Flags are stored before the taxpayer check, so Flags() reflects the latest answers even when
  // the early return leaves the earlier declarations and Missing() untouched.
  FFlags = UpdateFlags(answers);
  if (!FFlags.Osoba[Podatnik].Wskazany) return;
  // Freeing first makes each run start empty, so a plan that no longer includes a property leaves
  // no declaration from an earlier run under it.
  ZwolnijPity();
  FMissing.clear();
  // The new declarations have not been handed to windows yet, so both shown flags start false
  // again.
  FPITyPokazane = FPITyPokazaneWszystkie = false;
  // One filler serves every planned declaration; it is built from the answers, the flags just
  // computed and the spouse data (nullptr when none).
  const TPITFiller filler(answers, FFlags, malzonek);
  for (const TPlannedDeclaration& plan : PlanDeclarations(FFlags)) Create(plan, maker, filler);
}

void TPITDeclarations::Create(const TPlannedDeclaration& plan, IPITDeclarationMaker& maker,
                              const TPITFiller& filler) {
  std::unique_ptr<OXNFormReportData> d;
  try {
    // TUnknownForm from the maker and a null result are handled alike: both record the whole
    // declaration as missing.
    d = maker.TworzZeznanie(plan.Symbol, plan.Osoba, plan.Wspolne);
  } catch (const TUnknownForm&) {
    d.reset();
  }
  if (!d) {
    // The empty Attachment marks the declaration itself as skipped; TSummaryBuilder::Missing
    // depends on that to drop its entry from the list.
    FMissing.push_back({plan.Property, plan.Symbol, {}});
    return;
  }
  // The reference is taken before d is moved into FHeld; the map then owns the object, which does
  // not move, so form stays valid while filling.
  OXNFormReportData& form = *d;
  FHeld[plan.Property] = std::move(d);
  // Each step on its own, so that an attachment without definition leaves out only itself.
  WithLoading(form, [&] {
    for (const TFillStep& step : plan.Steps) {
      try {
        // Only TUnknownForm is caught per step, so after a recorded missing attachment the loop
        // goes on with the next step.
        filler.Run(form, step);
      } catch (const TUnknownForm&) {
        const TStepAttachment a = AttachmentOf(step.Routine);
        // A step that adds no attachment cannot be left out on its own, so the exception leaves
        // the loop and the remaining steps of this declaration are not run.
        if (a.Symbol == nullptr) throw;
        const TPITMissingDefinition missing{plan.Property, a.Symbol, a.Name};
        // The defaulted operator== compares all three fields, so repeated steps of the same
        // routine on one declaration record it once, while the same attachment on another property
        // is recorded again.
        if (std::find(FMissing.begin(), FMissing.end(), missing) == FMissing.end()) FMissing.push_back(missing);
      }
    }
  });
}

void TPITDeclarations::StampCreatorID(int32_t id) {
  // Only declarations still held are stamped, so this must run before ShowThem to reach those it
  // hands over.
  for (std::string_view p : kPITProperties)
    if (OXNFormReportData* d = Get(p)) d->SetCreatorID(id);
}

std::vector<std::unique_ptr<OXNFormReportData>> TPITDeclarations::ShowThem(bool showAll) {
  const bool joint = FFlags.RozliczenieWspolne;
  struct TRow {
    std::string_view Property;
    bool Show;
  };
  // Rows follow kPITProperties order, which is also the window order. With joint true and showAll
  // false, only the two _Wspolny rows among the PIT-37/36 six pass; the other eight rows pass
  // whenever their declaration is held.
  const TRow rows[] = {{"PIT37_Wspolny", showAll || joint},    {"PIT37_Podatnik", showAll || !joint},
                       {"PIT37_Malzonek", showAll || !joint},  {"PIT36_Wspolny", showAll || joint},
                       {"PIT36_Podatnik", showAll || !joint},  {"PIT36_Malzonek", showAll || !joint},
                       {"PIT28_Podatnik", true},               {"PIT28_Malzonek", true},
                       {"PIT36L_Podatnik", true},              {"PIT36L_Malzonek", true},
                       {"PIT38_Podatnik", true},               {"PIT38_Malzonek", true},
                       {"PIT39_Podatnik", true},               {"PIT39_Malzonek", true}};
  std::vector<std::unique_ptr<OXNFormReportData>> shown;
  for (const TRow& r : rows) {
    if (!r.Show) continue;
    const auto it = FHeld.find(r.Property);
    if (it == FHeld.end()) continue;
    // Moving out and erasing hands each declaration over once; rows not shown, such as the
    // separate versions under joint filing, stay held until ZwolnijPity or the next TworzPity.
    shown.push_back(std::move(it->second));
    FHeld.erase(it);
  }
  FPITyPokazane = true;
  FPITyPokazaneWszystkie = showAll;
  return shown;
}

// Clearing the map destroys every declaration still owned here; those handed over by ShowThem are
// owned by the caller and unaffected.
void TPITDeclarations::ZwolnijPity() { FHeld.clear(); }

// ---- Summary ----------------------------------------------------------------------------------------------

std::string FormatKwota(double value) {
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = ' ';
  // Rounds to cents first. Example: -0.004 becomes -0.4, rounds to -0.0, and the equality test
  // replaces it with 0.0 so the value passed on is never a negative zero; 1234.5 formats as "1
  // 234,50".
  const double rounded = std::round(value * 100) / 100;
  return FloatToStrF(rounded == 0 ? 0.0 : rounded, TFloatFormat::ffNumber, 18, 2, fs);
}

namespace {

constexpr const char* kCRLF = "\r\n";

// "%m" placeholders filled in order.
std::string Fill(std::string_view text, std::initializer_list<double> values) {
  std::string out;
  auto v = values.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'm' && v != values.end()) {
      out += FormatKwota(*v++);
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Returns 0 for a null declaration or an absent field, so summary lines show 0,00 rather than
// failing.
double Field(OXNFormReportData* d, std::string_view name) {
  if (d == nullptr || !d->Fields().FieldExists(name)) return 0;
  return d->Fields().GetCurrency(name, -1);
}

enum class TKind { PIT37, PIT36, PIT28, PIT38, PIT39 };

struct TLine {
  const char* Text;
  const char* Field;
};
// Shared by the PIT-37, PIT-36 (also used for PIT-36L), PIT-38 and PIT-39 summaries.
constexpr TLine kBase{"<li>podstawa opodatkowania: %m zł</li>", "PodstawaOpodatkowania"};
constexpr TLine kTax{"<li>podatek należny: %m zł</li>", "PodatekNalezny"};

// Used once per summary: Problems fills FProblems, Declarations fills FList, either may clear
// FMozna, and Page wraps both into the HTML. D, F, P and M are references into the declarations
// passed in, so the builder must not outlive them.
class TSummaryBuilder {
 public:
  TSummaryBuilder(const TPITDeclarations& d, bool malzonekNode)
      : D(d), F(d.Flags()), P(F.Osoba[Podatnik]), M(F.Osoba[Malzonek]), FMalzonekNode(malzonekNode) {}

  TPITSummary Build(const std::string& programFolder) {
    TPITSummary s;
    // The both-versions option is offered whenever filing is joint on either form or a joint
    // filing is merely possible.
    s.ObydwieWersjeVisible = F.WspolniePIT37 || F.WspolniePIT36 || F.RozliczenieWspolneMozliwe;
    Problems();
    // Without a taxpayer nothing is created, so nothing is listed (the problems say why).
    if (P.Wskazany) Declarations();
    s.MoznaTworzycPity = FMozna;
    // Page sets CreateEnabled from whether any entry was listed; and-ing it with FMozna afterwards
    // lets a missing taxpayer or a spouse note block creation even when entries exist.
    s.Html = Page(programFolder, s.CreateEnabled);
    s.CreateEnabled = s.CreateEnabled && FMozna;
    return s;
  }

 private:
  void Problems() {
    const char* business = "składki ZUS i zaliczki na podatek dochodowy z tytułu prowadzenia działalności "
                           "gospodarczej będą ujęte tylko na PIT-36L.</li>";
    for (TOsoba o : {Podatnik, Malzonek}) {
      const TPITPersonFlags& x = F.Osoba[o];
      const std::string kto = o == Podatnik ? "podatnika" : "małżonka";
      // Business income taxed both on the scale and linearly is reported as a problem, per person,
      // together with the PIT-36L note.
      if (x.ProwadziDzialalnosc && x.PlaciPodatekZDzialalnosciNaZasadachOgolnych && x.PlaciZDzialalnosciPodatekLiniowy)
        FProblems += "<li>Wprowadzono przychody " + kto + " z działalności opodatkowane na zasadach ogólnych "
                     "(skala podatkowa) oraz opodatkowane podatkiem liniowym, " + business + kCRLF;
      if (x.MaDzialySpecjalneProdukcjiRolnej && x.MaDzialySpecjalneProdukcjiRolnejPodatekLiniowy &&
          x.MaDzialySpecjalneProdukcjiRolnejSkalaPodatkowa)
        FProblems += "<li>Wprowadzono przychody " + kto + " z działów specjalnych produkcji rolnej opodatkowane "
                     "na zasadach ogólnych (skala podatkowa) oraz opodatkowane podatkiem liniowym.</li>" + kCRLF;
    }
    // Rental income entered both on the scale and as lump sum is a problem per person; it does not
    // block creation.
    for (TOsoba o : {Podatnik, Malzonek}) {
      const TPITPersonFlags& x = F.Osoba[o];
      if (x.MaNajem && x.MaNajemNaRyczalcie && x.MaNajemSkalaPodatkowa)
        FProblems += std::string("<li>Wprowadzono przychody ") + (o == Podatnik ? "podatnika" : "małżonka") +
                     " z najmu opodatkowane na zasadach ogólnych (skala podatkowa) oraz opodatkowane "
                     "ryczałtem.</li>" + kCRLF;
    }
    // The missing-taxpayer problem appears only when some declaration would be due for either
    // person, and only that problem here clears FMozna.
    auto due = [](const TPITPersonFlags& x) { return x.PIT37 || x.PIT36 || x.PIT36L || x.PIT28 || x.PIT38 || x.PIT39; };
    if (!P.Wskazany && (due(P) || due(M))) {
      FProblems += std::string("<li>Nie wskazano podatnika: wybierz go na stronie \"Wybór podatnika\", aby "
                               "utworzyć zeznania.</li>") + kCRLF;
      FMozna = false;
    }
    // Each missing definition gives one problem: a skipped declaration is named with Title, a
    // left-out attachment with Genitive of its declaration.
    for (const TPITMissingDefinition& m : D.Missing()) {
      FProblems += "<li>Program nie może odszukać pliku definicji formularza \"" + m.Symbol + "\": " +
                   (m.Attachment.empty() ? Title(m.Property) + " nie zostanie utworzone."
                                         : "załącznik " + m.Attachment + " nie zostanie dołączony do " +
                                               Genitive(m.Property) + ".") +
                   " Formularz można doinstalować poprzez menu \"Narzędzia/Sprawdź dostępność aktualizacji\".</li>" +
                   kCRLF;
    }
  }

  // "zeznanie roczne PIT-38 podatnika" of a property, for the problems.
  static std::string Title(const std::string& property) {
    // Example: "PIT36L_Malzonek" gives u = 6, kind "PIT" + "-" + "36L" = "PIT-36L" and who
    // "Malzonek", so the result is "zeznanie roczne PIT-36L małżonka". Any suffix other than
    // Wspolny or Podatnik reads as the spouse.
    const size_t u = property.find('_');
    const std::string kind = property.substr(0, 3) + "-" + property.substr(3, u - 3), who = property.substr(u + 1);
    return "zeznanie roczne " + kind +
           (who == "Wspolny" ? " wspólne małżonków" : who == "Podatnik" ? " podatnika" : " małżonka");
  }
  static std::string Genitive(const std::string& property) {
    std::string t = Title(property);
    // Swaps the nominative prefix for the genitive one, e.g. "zeznania rocznego PIT-36L małżonka".
    return "zeznania rocznego" + t.substr(std::string("zeznanie roczne").size());
  }

  bool Missing(std::string_view property) const {
    // Only declaration-level entries (empty Attachment) count; a missing attachment keeps the
    // entry listed.
    return std::any_of(D.Missing().begin(), D.Missing().end(),
                       [&](const TPITMissingDefinition& m) { return m.Attachment.empty() && m.Property == property; });
  }

  // One declaration entry: the title, then the details as one nested list. Skipped when its definition
  // is missing (the problems say so).
  void Entry(std::string_view property, const std::string& title, std::vector<std::string> attachments,
             const std::string& note, TKind kind, const std::string& tail = {}) {
    if (Missing(property)) return;
    FList += "<li>" + title + "</li>" + kCRLF;
    std::string details;
    std::string names;
    for (const std::string& a : attachments) names += (names.empty() ? "" : ", ") + a;
    if (!names.empty()) details += "<li>załączniki: " + names + "</li>" + kCRLF;
    if (!note.empty()) {
      details += note + kCRLF;
      // A non-empty note (spouse not chosen) blocks creation for the whole page, not just this
      // entry.
      FMozna = false;
    }
    // D.Get returns nullptr when the declaration is not held, and Lines then adds nothing.
    details += Lines(D.Get(property), kind);
    details += tail;
    // The nested list is written only when there is at least one detail line.
    if (!details.empty()) FList += "<ul>" + details + "</ul>" + kCRLF;
  }

  static std::string Line(const TLine& l, OXNFormReportData* d) { return Fill(l.Text, {Field(d, l.Field)}); }
  static std::string Line(const char* text, OXNFormReportData* d, const char* field) {
    return Fill(text, {Field(d, field)});
  }
  // The to-pay line when its field is above 0, else the refund line when its field is above 0.
  static std::string PayOrRefund(OXNFormReportData* d, const char* pay, const char* payField, const char* refund,
                                 const char* refundField) {
    // Pay wins when both are positive; when neither is, no line is added. Example: pay field 0 and
    // refund field 120 gives the refund line with "120,00".
    if (Field(d, payField) > 0) return Line(pay, d, payField);
    if (Field(d, refundField) > 0) return Line(refund, d, refundField);
    return {};
  }

  static std::string Lines(OXNFormReportData* d, TKind kind) {
    if (d == nullptr) return {};
    constexpr const char* pay = "<li>wartość podatku do zapłaty: %m zł</li>";
    constexpr const char* refund = "<li>wartość podatku do zwrotu (nadpłata): %m zł</li>";
    switch (kind) {
      case TKind::PIT37:
        return Line(kBase, d) + Line(kTax, d) +
               Line("<li>suma zaliczek pobranych przez płatników: %m zł</li>", d, "SumaZaliczekOdPoczatkuRok") +
               PayOrRefund(d, pay, "NadwyzkaNaleznego", refund, "NadwyzkaZaliczek");
      case TKind::PIT36:
        return Line(kBase, d) + Line(kTax, d) +
               Line("<li>suma należnych zaliczek: %m zł</li>", d, "SumaZaliczekOdPoczatkuRok") +
               Line("<li>zaliczki na podatek wpłacone: %m zł</li>", d, "ZaliczkiWplacone") +
               PayOrRefund(d, pay, "DoZaplaty", refund, "Nadplata");
      case TKind::PIT28:
        return Line("<li>przychód razem: %m zł</li>", d, "PrzychodR") +
               Line("<li>ryczałt należny: %m zł</li>", d, "RyczaltNalezny") +
               Line("<li>wpłacone zaliczki: %m zł</li>", d, "RyczaltWplacony") +
               PayOrRefund(d, pay, "RyczaltDoZaplaty", refund, "RyczaltNadplata");
      case TKind::PIT38:
        return Line(kBase, d) + Line(kTax, d) + PayOrRefund(d, pay, "DoZaplaty", refund, "Nadplata");
      case TKind::PIT39:
        return Line("<li>dochód: %m zł</li>", d, "Dochod") +
               Line("<li>kwota dochodu zwolnionego: %m zł</li>", d, "DochodZwolniony") + Line(kBase, d) +
               Line(kTax, d) + PayOrRefund(d, pay, "DoZaplaty", refund, "Nadplata");
    }
    return {};
  }

  // -1 means the declaration is not held, as opposed to 0 for a held one without the field;
  // SeparateIsCheaper uses it to suppress the warning.
  double Tax(std::string_view property) const {
    OXNFormReportData* d = D.Get(property);
    return d == nullptr ? -1 : Field(d, "PodatekNalezny");
  }

  // The joint entry's warning when separate filing costs less.
  std::string SeparateIsCheaper(std::string_view joint, double t, double s) const {
    const double j = Tax(joint);
    // Example: j = 5000, t = 2000, s = 2500: 5000 > 4500, so the warning shows 2 000,00 + 2 500,00
    // = 4 500,00 and savings 500,00. Equal totals or any -1 give no warning.
    if (t <= -1 || s <= -1 || D.Get(joint) == nullptr || !(j > t + s)) return {};
    return Fill("<p><font color=\"red\">UWAGA !!!</font><br>W tym przypadku bardziej opłacalne jest rozliczenie "
                "osobne, wartość podatku należnego przy rozliczeniu wspólnym %m zł jest większa od sumy podatków "
                "należnych podatnika i małżonka przy rozliczeniu osobnym %m + %m = %m zł, oszczędzasz na podatku "
                "dochodowym %m zł.</p>",
                {j, t, s, t + s, j - (t + s)}) +
           kCRLF;
  }

  // Lists the joint PIT-37, else the joint PIT-36, else the separate PIT-37/36 entries; PIT-28,
  // PIT-36L, PIT-38 and PIT-39 entries follow in every case.
  void Declarations() {
    const std::string jointNote =
        FMalzonekNode ? std::string()
                      : "<li><font color=\"red\">nie wskazano małżonka, nie można utworzyć wspólnego zeznania</font></li>";
    const std::string spouseNote =
        FMalzonekNode ? std::string()
                      : "<li><font color=\"red\">nie wskazano małżonka, nie można utworzyć zeznania</font></li>";
    const char* zmarl = F.MalzonekZmarl ? " wspólnie ze zmarłym małżonkiem" : " wspólnie z małżonkiem";
    if (F.WspolniePIT37) {
      std::vector<std::string> a;
      if (P.PITO || M.PITO) a.push_back("PIT/O");
      Entry("PIT37_Wspolny", std::string("zeznanie roczne PIT-37") + zmarl, a, jointNote, TKind::PIT37,
            SeparateIsCheaper("PIT37_Wspolny", Tax("PIT37_Podatnik"), Tax("PIT37_Malzonek")));
    } else if (F.WspolniePIT36) {
      std::vector<std::string> a;
      if (P.PITO || M.PITO) a.push_back("PIT/O");
      if (P.PITZG) a.push_back("PIT/ZG podatnika");
      if (M.PITZG) a.push_back("PIT/ZG małżonka");
      if (P.PITM) a.push_back("PIT/M podatnika");
      if (M.PITM) a.push_back("PIT/M małżonka");
      if (P.PITB && P.PlaciPodatekZDzialalnosciNaZasadachOgolnych) a.push_back("PIT/B podatnika");
      if (M.PITB && M.PlaciPodatekZDzialalnosciNaZasadachOgolnych) a.push_back("PIT/B małżonka");
      // Each person's separate PIT-37 is used when held, else their PIT-36; when neither is held
      // Tax gives -1 and the warning is suppressed.
      const double t = D.Get("PIT37_Podatnik") ? Tax("PIT37_Podatnik") : Tax("PIT36_Podatnik");
      const double s = D.Get("PIT37_Malzonek") ? Tax("PIT37_Malzonek") : Tax("PIT36_Malzonek");
      Entry("PIT36_Wspolny", std::string("zeznanie roczne PIT-36") + zmarl, a, jointNote, TKind::PIT36,
            SeparateIsCheaper("PIT36_Wspolny", t, s));
    } else {
      const char* samotnie = F.RozliczenieOsobySamotnieWychowujacej ? " podatnika samotnie wychowującego dzieci"
                                                                     : " podatnika";
      // Both start at 0, so a person without a separate PIT-37 or PIT-36 counts as 0 in the joint
      // comparison below, unlike the -1 rule of SeparateIsCheaper.
      double t = 0, s = 0;
      if (P.PIT37) {
        Entry("PIT37_Podatnik", std::string("zeznanie roczne PIT-37") + samotnie,
              P.PITO ? std::vector<std::string>{"PIT/O"} : std::vector<std::string>{}, {}, TKind::PIT37);
        t = Field(D.Get("PIT37_Podatnik"), "PodatekNalezny");
      }
      if (M.PIT37) {
        Entry("PIT37_Malzonek", "zeznanie roczne PIT-37 małżonka",
              M.PITO ? std::vector<std::string>{"PIT/O"} : std::vector<std::string>{}, spouseNote, TKind::PIT37);
        s = Field(D.Get("PIT37_Malzonek"), "PodatekNalezny");
      }
      for (TOsoba o : {Podatnik, Malzonek}) {
        const TPITPersonFlags& x = F.Osoba[o];
        if (!x.PIT36) continue;
        std::vector<std::string> a;
        if (x.PITO) a.push_back("PIT/O");
        if (x.PITZG) a.push_back("PIT/ZG");
        if (x.PITM) a.push_back("PIT/M");
        if (x.PITB && x.PlaciPodatekZDzialalnosciNaZasadachOgolnych) a.push_back("PIT/B");
        const std::string property = o == Podatnik ? "PIT36_Podatnik" : "PIT36_Malzonek";
        Entry(property, o == Podatnik ? std::string("zeznanie roczne PIT-36") + samotnie : "zeznanie roczne PIT-36 małżonka",
              a, o == Podatnik ? std::string() : spouseNote, TKind::PIT36);
        (o == Podatnik ? t : s) = Field(D.Get(property), "PodatekNalezny");
      }
      if (F.RozliczenieWspolneMozliwe) {
        const char* joint = F.RozliczenieWspolneMozliwePIT37 ? "PIT37_Wspolny" : "PIT36_Wspolny";
        const double j = Field(D.Get(joint), "PodatekNalezny");
        // Shown only when the joint declaration is held and the separate sum exceeds it. Example:
        // t = 3000, s = 1000, j = 3500 gives savings 500,00.
        if (D.Get(joint) != nullptr && t + s > j)
          FList += "<p>" +
                   Fill(std::string("<font color=\"red\">Uwaga !!!</font><br>W tym przypadku bardziej opłacalne jest "
                                    "rozliczenie wspólne małżonków, wartość sumy podatków należnych z zeznań osobnych "
                                    "%m + %m = %m jest większa niż wartość podatku należnego ze wspólnego zeznania ") +
                            (F.RozliczenieWspolneMozliwePIT37 ? "PIT-37" : "PIT-36") +
                            ": %m zł, oszczędzasz na podatku dochodowym %m zł.",
                        {t, s, t + s, j, t + s - j}) +
                   "</p>" + kCRLF;
      }
    }
    for (TOsoba o : {Podatnik, Malzonek}) {
      const TPITPersonFlags& x = F.Osoba[o];
      if (!x.PIT28) continue;
      std::vector<std::string> a;
      // PIT/O is listed beside PIT-28 only when the person has no PIT-37 or PIT-36 entry to carry
      // it.
      if (x.PITO && !x.PIT37 && !x.PIT36) a.push_back("PIT/O");
      if (x.PIT28A) a.push_back("PIT-28/A");
      if (x.PIT28B) a.push_back("PIT-28/B");
      Entry(o == Podatnik ? "PIT28_Podatnik" : "PIT28_Malzonek",
            o == Podatnik ? "zeznanie roczne PIT-28 podatnika" : "zeznanie roczne PIT-28 małżonka", a, {}, TKind::PIT28);
    }
    for (TOsoba o : {Podatnik, Malzonek}) {
      const TPITPersonFlags& x = F.Osoba[o];
      if (!x.PIT36L) continue;
      std::vector<std::string> a;
      // The PIT-36L summary lines use the PIT-36 layout.
      if (x.PITB && x.PlaciZDzialalnosciPodatekLiniowy) a.push_back("PIT/B");
      Entry(o == Podatnik ? "PIT36L_Podatnik" : "PIT36L_Malzonek",
            o == Podatnik ? "zeznanie roczne PIT-36L podatnika" : "zeznanie roczne PIT-36L małżonka", a, {},
            TKind::PIT36);
    }
    for (TOsoba o : {Podatnik, Malzonek})
      if (F.Osoba[o].PIT38)
        Entry(o == Podatnik ? "PIT38_Podatnik" : "PIT38_Malzonek",
              o == Podatnik ? "zeznanie roczne PIT-38 podatnika" : "zeznanie roczne PIT-38 małżonka", {}, {},
              TKind::PIT38);
    for (TOsoba o : {Podatnik, Malzonek})
      if (F.Osoba[o].PIT39)
        Entry(o == Podatnik ? "PIT39_Podatnik" : "PIT39_Malzonek",
              o == Podatnik ? "zeznanie roczne PIT-39 podatnika" : "zeznanie roczne PIT-39 małżonka", {}, {},
              TKind::PIT39);
  }

  // TworzTekstInformacyjnyKreatora with empty warnings and information.
  std::string Page(const std::string& programFolder, bool& createEnabled) const {
    std::string h =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n<head>\r\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\r\n"
        "<title>Tworzenie zeznania PIT</title>\r\n<link href=\"" +
        programFolder + "/html/asystent_style.css\" rel=\"stylesheet\" type=\"text/css\" />\r\n</head>\r\n<body>\r\n";
    // The problems section appears only when Problems added at least one item.
    if (!FProblems.empty())
      h += "<h1><font color=\"maroon\">Informacje o stwierdzonych błędach</font></h1><p><b>Stwierdzono występowanie "
           "problemów w zakresie wprowadzonych danych, mogą one uniemożliwić wygenerowanie prawidłowych zeznań:"
           "</b><ol>" + FProblems + "</ol></p>";
    if (!FList.empty()) {
      h += "<h1>Lista generowanych zeznań PIT</h1> <p>Wygenerowane zostaną następujące zeznania PIT:<ol>" + FList +
           "</ol></p><br>"
           "<p>Naciśnij przycisk \"Utwórz zeznania\" aby zapisać dane kreatora oraz utworzyć nowe PIT-y. Kreator "
           "zostanie automatycznie zamknięty i pojawią się nowe zeznania PIT.</p>"
           "<p><b>Pamiętaj, że zawsze możesz wrócić do kreatora klikając na przycisk \"Kreator PIT\" w oknie edycji "
           "dowolnego wygenerowanego zeznania.</b></p>"
           "<p>Jeżeli otworzyłeś kreatora ponownie z okna już wygenerowanego PIT-a, to kreator wygeneruje ten PIT "
           "ponownie. Poprzednio wygenerowana wersja PIT-a nie jest kasowana, możesz usunąć stary PIT jeśli uznasz, "
           "że nie jest on już potrzebny.</p>";
      createEnabled = true;
    } else {
      h += "<h1>Nie wprowadzono danych</h1><p>Nie wprowadzono wszystkich danych potrzebnych do wygenerowania zeznań "
           "PIT. Uzupełnij dane na poprzednich stronach.</p><br>";
      createEnabled = false;
    }
    return h + "</body></html>";
  }

  const TPITDeclarations& D;
  const TPITFlags& F;
  const TPITPersonFlags& P;
  const TPITPersonFlags& M;
  bool FMalzonekNode;
  // Starts true; only the missing-taxpayer problem and a non-empty entry note clear it.
  bool FMozna = true;
  std::string FProblems, FList;
};

}  // namespace

// A fresh builder per call, since its text buffers and FMozna only accumulate.
TPITSummary UpdatePITInfo(const TPITDeclarations& declarations, bool malzonekNode, const std::string& programFolder) {
  return TSummaryBuilder(declarations, malzonekNode).Build(programFolder);
}

}  // namespace kv::pit
