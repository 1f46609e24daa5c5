// Payslips: the 31 computed figures of 10,000 payslip lines read through the domain's getters (each read
// asking the payroll above for its payment date) and through the line's figures record (every figure of a
// line at once, as the payroll editor and the printouts read a whole payslip), beside a plain C++ function
// computing the same 31 figures from a struct of the amounts and the year's rates. A line remembers the
// figures of its last computation for unchanged inputs and payment date; the record is read both ways: lines
// answering from what they remember, and every read the first after a change of the payment date. The lines
// lie under one payroll of March 2008 in a page file opened in the node cache, all loaded. Each line takes
// turns with the plain function in pairs (bench/Paired.h), all 310,000 figures of each turn compared with the
// plain function's. Aim: within 3x of the plain function; the ratio is the counter "ratio" of each line.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench/Paired.h"
#include "core/DateUtils.h"
#include "domain/KV3DBClasses.h"
#include "domain/Place.h"
#include "domain/fixture/DomainFixture.h"
#include "engine/Engine.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"
#include "vx/VXLib.h"

namespace kv {
namespace {

constexpr int kPayslips = 10000;
constexpr int kFigures = 31;

// The amounts of one line the figures are computed from.
struct TPayslipInput {
  double PlacaZasadnicza, Premia, WynagrodzenieChorobowe, KosztyUzyskania, Ulga, StawkaPodatku;
  double DodatekNZ1, NadplataPIT40, Komornik, ZasilekChorobowy, DoWyplatyPrzelew;
  bool Spoleczne, UlgaUwzglednij;
};
struct TRates {
  double Emerytalne, EmerytalnePracodawcy, Rentowe, RentowePracodawcy, Chorobowe, FP, FGSP, Zdrowotne;
};

double R2(long double x) { return VXLib::RoundDecimal(-2, false, x); }
double R0(long double x) { return VXLib::RoundDecimal(0, false, x); }
double Max0(double x) { return x >= 0 ? x : 0; }

// The 31 figures in one pass.
void PlainPayslip(const TPayslipInput& in, const TRates& r, double out[kFigures]) {
  const double razem = static_cast<double>(static_cast<long double>(in.PlacaZasadnicza) + in.Premia + in.WynagrodzenieChorobowe);
  const double podstawa = in.Spoleczne ? static_cast<double>(static_cast<long double>(in.PlacaZasadnicza) + in.Premia) : 0;
  auto skladka = [&](double rate) { return in.Spoleczne ? R2(static_cast<long double>(podstawa) * rate / 100) : 0.0; };
  const double em = skladka(r.Emerytalne), emp = skladka(r.EmerytalnePracodawcy), re = skladka(r.Rentowe),
               rep = skladka(r.RentowePracodawcy), ch = skladka(r.Chorobowe), fp = skladka(r.FP), fgsp = skladka(r.FGSP);
  using L = long double;
  const double spolPrac = static_cast<double>(L(re) + em + ch), spolPracodawcy = static_cast<double>(L(rep) + emp);
  const double nz = in.DodatekNZ1, nzp = in.NadplataPIT40, inne = in.Komornik, wyplatyZUS = in.ZasilekChorobowy;
  const double dochod = Max0(static_cast<double>(L(razem) - spolPrac - in.KosztyUzyskania + nz));
  const double zaliczka = R2(static_cast<long double>(dochod) * in.StawkaPodatku / 100);
  const double potracona = in.UlgaUwzglednij ? Max0(static_cast<double>(L(zaliczka) - in.Ulga)) : Max0(zaliczka);
  const double zdrPodstawa = static_cast<double>(L(razem) - spolPrac);
  double h = R2(static_cast<long double>(zdrPodstawa) * r.Zdrowotne / 100);
  if (potracona < h) h = potracona;
  const double zdr = Max0(h);
  const double d = R2(static_cast<long double>(zdrPodstawa) * 0.0775L);
  const double doOdl = zdr >= d ? d : zdr;
  const double odl = potracona > doOdl ? doOdl : potracona;
  const double fin = potracona > doOdl ? static_cast<double>(L(zdr) - doOdl) : 0;
  const double podatek = Max0(R0(static_cast<long double>(potracona) - odl));
  const double potr = static_cast<double>(L(podatek) + spolPrac + inne + (doOdl > odl ? odl : zdr));
  const double doWyplaty = static_cast<double>(L(razem) - potr + wyplatyZUS + nz + nzp);
  const double values[kFigures] = {0,       razem,  inne, nz,       nzp,  static_cast<double>(L(nz) + nzp),  podstawa, em,       emp,   re,
                                   rep,     ch,     spolPrac, spolPracodawcy, static_cast<double>(L(spolPracodawcy) + spolPrac), dochod,
                                   zaliczka, potracona, zdrPodstawa, zdr, doOdl, fin, odl, podatek, fp, fgsp,
                                   wyplatyZUS, potr, doWyplaty, Max0(static_cast<double>(L(doWyplaty) - in.DoWyplatyPrzelew)), 0};
  for (int i = 0; i < kFigures; ++i) out[i] = values[i];
}

// The 31 figures through the getters, in the plain function's order.
void GetterPayslip(const TListaPlacPracownik& line, double out[kFigures]) {
  const TListaPlacPracownik* l = &line;
  out[0] = l->GetEtat();
  out[1] = l->GetRazemWynagrodzenie();
  out[2] = l->GetRazemInnePotracenia();
  out[3] = l->GetRazemDodatkiNZ();
  out[4] = l->GetRazemDodatkiNZP();
  out[5] = l->GetRazemInneDodatki();
  out[6] = l->GetZUSPodstawaNaUbezbiecznieSpoleczne();
  out[7] = l->GetZUSEmerytalnePracownika();
  out[8] = l->GetZUSEmerytalnePracodawcy();
  out[9] = l->GetZUSRentowePracownika();
  out[10] = l->GetZUSRentowePracodawcy();
  out[11] = l->GetZUSChorobowe();
  out[12] = l->GetZUSRazemSpolecznePracownika();
  out[13] = l->GetZUSRazemSpolecznePracodawcy();
  out[14] = l->GetZUSRazemSpoleczne();
  out[15] = l->GetDochodDoOpodatkowania();
  out[16] = l->GetZaliczka();
  out[17] = l->GetZaliczkaPotracona();
  out[18] = l->GetZUSZdrowotnePodstawa();
  out[19] = l->GetZUSZdrowotne();
  out[20] = l->GetZUSZdrowotneDoOdliczenia();
  out[21] = l->GetZUSZdrowotneFinansowanePrzezUbezpieczonego();
  out[22] = l->GetZUSZdrowotneOdliczone();
  out[23] = l->GetPodatekDochodowyDoWplaty();
  out[24] = l->GetZUSFunduszPracy();
  out[25] = l->GetZUSFGSP();
  out[26] = l->GetWyplatyZUS();
  out[27] = l->GetPotraceniaRazem();
  out[28] = l->GetDoWyplaty();
  out[29] = l->GetDoWyplatyGotowka();
  out[30] = static_cast<double>(l->GetNazwiskoImie().size());
}

// The same 31 figures from the line's figures record (the name, as the getters' line, through its getter).
void RecordPayslip(const TListaPlacPracownik& line, double out[kFigures]) {
  const TListaPlacPracownik::TFigures f = line.Figures();
  const double values[kFigures] = {f.Etat,
                                   f.RazemWynagrodzenie,
                                   f.RazemInnePotracenia,
                                   f.RazemDodatkiNZ,
                                   f.RazemDodatkiNZP,
                                   f.RazemInneDodatki,
                                   f.ZUSPodstawaNaUbezbiecznieSpoleczne,
                                   f.ZUSEmerytalnePracownika,
                                   f.ZUSEmerytalnePracodawcy,
                                   f.ZUSRentowePracownika,
                                   f.ZUSRentowePracodawcy,
                                   f.ZUSChorobowe,
                                   f.ZUSRazemSpolecznePracownika,
                                   f.ZUSRazemSpolecznePracodawcy,
                                   f.ZUSRazemSpoleczne,
                                   f.DochodDoOpodatkowania,
                                   f.Zaliczka,
                                   f.ZaliczkaPotracona,
                                   f.ZUSZdrowotnePodstawa,
                                   f.ZUSZdrowotne,
                                   f.ZUSZdrowotneDoOdliczenia,
                                   f.ZUSZdrowotneFinansowanePrzezUbezpieczonego,
                                   f.ZUSZdrowotneOdliczone,
                                   f.PodatekDochodowyDoWplaty,
                                   f.ZUSFunduszPracy,
                                   f.ZUSFGSP,
                                   f.WyplatyZUS,
                                   f.PotraceniaRazem,
                                   f.DoWyplaty,
                                   f.DoWyplatyGotowka,
                                   static_cast<double>(line.GetNazwiskoImie().size())};
  for (int i = 0; i < kFigures; ++i) out[i] = values[i];
}

struct TPayroll {
  TEngineScope Engine;
  std::filesystem::path Dir;
  std::unique_ptr<TServerDBTree> Tree;
  TListaPlac* Payroll = nullptr;
  std::vector<TListaPlacPracownik*> Lines;
  std::vector<TPayslipInput> Inputs;
  TRates Rates{};
  int Mismatches = 0;        // figures where the getters and the plain function differ
  int RecordMismatches = 0;  // figures where the figures record and the plain function differ

  TPayroll() {
    RegisterDBTypes(nullptr);
    Dir = std::filesystem::temp_directory_path() / (std::string("kv-payroll-bench-").append(std::to_string(::getpid())));
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    const std::string path = (Dir / "books.oxn").string();
    TDomainFixtureOptions options;
    options.Documents = 0;
    WriteDomainFixture(path, options);
    Tree = std::make_unique<TServerDBTree>(Dir.string());
    Tree->OpenLocalDatabase(path);

    auto stored = [&](TNode* node, std::unique_ptr<TNodeSet>& set) {
      const TGUID id = node->ID();
      set->ApplyUpdates(true);
      return Tree->GetNode(id, false, false);
    };
    auto roots = TNodeSet::CreateRoots(Tree.get());
    auto* newYear = TNode::New<TPlaceRok>(*roots, nullptr, "2008", nullptr);
    newYear->FRok = 2008;
    TNode* year = stored(newYear, roots);
    auto months = TNodeSet::CreateChildren(Tree.get(), year);
    auto* newMonth = TNode::New<TPlaceMiesiac>(*months, nullptr, "3", year);
    newMonth->FMiesiac = 3;
    TNode* month = stored(newMonth, months);
    auto payrolls = TNodeSet::CreateChildren(Tree.get(), month);
    auto* newPayroll = TNode::New<TListaPlac>(*payrolls, nullptr, "L", month);
    newPayroll->FDataWyplaty = EncodeDate(2008, 3, 31);
    TNode* payroll = stored(newPayroll, payrolls);
    Payroll = static_cast<TListaPlac*>(payroll);
    auto lines = TNodeSet::CreateChildren(Tree.get(), payroll);
    std::vector<TGUID> ids;
    for (int i = 0; i < kPayslips; ++i) {
      auto* line = TNode::New<TListaPlacPracownik>(*lines, nullptr, std::string("P").append(std::to_string(i)), payroll);
      TPayslipInput in{2000.0 + i % 977, static_cast<double>(i % 300), i % 7 == 0 ? 150.0 : 0.0, 111.25, 48.90, 18,
                       i % 5 == 0 ? 50.0 : 0.0, 0, i % 11 == 0 ? 200.0 : 0.0, 0, 500, i % 13 != 0, i % 3 != 0};
      line->FPlacaZasadnicza = in.PlacaZasadnicza;
      line->FPremia = in.Premia;
      line->FWynagrodzenieChorobowe = in.WynagrodzenieChorobowe;
      line->FKosztyUzyskaniaPracownika = in.KosztyUzyskania;
      line->FUlgaPodatkowaPracownika = in.Ulga;
      line->FStawkaPodatku = in.StawkaPodatku;
      line->FDodatekNZ1 = in.DodatekNZ1;
      line->FKomornik = in.Komornik;
      line->FDoWyplatyPrzelew = in.DoWyplatyPrzelew;
      line->FZUSNaliczSpoleczne = in.Spoleczne;
      line->FUlgaPodatkowaUwzglednij = in.UlgaUwzglednij;
      Inputs.push_back(in);
      ids.push_back(line->ID());
    }
    lines->ApplyUpdates(true);
    for (const TGUID& id : ids) Lines.push_back(static_cast<TListaPlacPracownik*>(Tree->GetNode(id, false, false)));
    const TDate d = EncodeDate(2008, 3, 31);
    Rates = {TPlaceNode::ZUSEmerytalnePracownikaStawka(d), TPlaceNode::ZUSEmerytalnePracodawcyStawka(d),
             TPlaceNode::ZUSRentowePracownikaStawka(d),    TPlaceNode::ZUSRentowePracodawcyStawka(d),
             TPlaceNode::ZUSChoroboweStawka(d),            TPlaceNode::ZUSFunduszPracyStawka(d),
             TPlaceNode::ZUSFGSPStawka(d),                 TPlaceNode::ZUSZdrowotneStawka(d)};
    double a[kFigures], b[kFigures], c[kFigures];
    for (size_t i = 0; i < Lines.size(); ++i) {
      GetterPayslip(*Lines[i], a);
      PlainPayslip(Inputs[i], Rates, b);
      RecordPayslip(*Lines[i], c);
      for (int f = 0; f < kFigures; ++f) {
        if (a[f] != b[f] && Mismatches < 5) fprintf(stderr, "line %zu figure %d: %.17g %.17g\n", i, f, a[f], b[f]);
        Mismatches += a[f] != b[f];
        if (c[f] != b[f] && RecordMismatches < 5)
          fprintf(stderr, "line %zu record figure %d: %.17g %.17g\n", i, f, c[f], b[f]);
        RecordMismatches += c[f] != b[f];
      }
    }
  }
  ~TPayroll() {
    Lines.clear();
    Tree.reset();
    std::filesystem::remove_all(Dir);
  }
};

TPayroll& Payroll() {
  static TPayroll payroll;
  return payroll;
}

// The peer of every line: the plain function over the inputs, all 310,000 figures kept for the comparison.
auto PlainSide(std::vector<double>& figures) {
  return bench::Side(
      [&figures] {
        TPayroll& p = Payroll();
        double* out = figures.data();
        for (const TPayslipInput& in : p.Inputs) {
          PlainPayslip(in, p.Rates, out);
          out += kFigures;
        }
        benchmark::DoNotOptimize(figures.data());
      },
      [&figures] { return figures; });
}

// Reads the 31 figures of every line with Read, paired with the plain function; Prepare runs before each of
// our turns (not timed).
template <class TRead, class TPrepare = bench::TNoPrepare>
void ReadAllLines(benchmark::State& state, TRead read, TPrepare prepare = {}) {
  TPayroll& p = Payroll();
  std::vector<double> ours(p.Lines.size() * kFigures), plain(p.Lines.size() * kFigures);
  bench::RunPaired(state, {"plain C++ function", "in memory"},
                   bench::Side(
                       [&] {
                         double* out = ours.data();
                         for (const TListaPlacPracownik* l : p.Lines) {
                           read(*l, out);
                           out += kFigures;
                         }
                         benchmark::DoNotOptimize(ours.data());
                       },
                       [&] { return ours; }, prepare),
                   PlainSide(plain));
}

void BM_PayslipGetters_VsPlain(benchmark::State& state) { ReadAllLines(state, GetterPayslip); }
BENCHMARK(BM_PayslipGetters_VsPlain)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PayslipFigures_VsPlain(benchmark::State& state) { ReadAllLines(state, RecordPayslip); }
BENCHMARK(BM_PayslipFigures_VsPlain)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same through the figures record, each read the first since a change: the payment date moves between
// two days of March 2008 (the same rates, so the same figures) before each of our turns, and each line
// computes its figures again instead of answering the ones it remembers.
void BM_PayslipFiguresFirstRead_VsPlain(benchmark::State& state) {
  TPayroll& p = Payroll();
  const TDate days[2] = {EncodeDate(2008, 3, 30), EncodeDate(2008, 3, 31)};
  int pass = 0;
  ReadAllLines(state, RecordPayslip, [&] { p.Payroll->FDataWyplaty = days[pass++ % 2]; });
  p.Payroll->FDataWyplaty = days[1];
}
BENCHMARK(BM_PayslipFiguresFirstRead_VsPlain)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kv
