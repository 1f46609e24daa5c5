// The tax-advance records (Zaliczki.h).
#include "domain/Zaliczki.h"

#include "core/Clock.h"
#include "core/DateUtils.h"

namespace kv {

void TZaliczkaNaPodatek::DeclareProperties(OXNProperties<TZaliczkaNaPodatek>& p) {
  // Rok and Miesiac are also registered under the one-letter aliases R and M.
  p.Member("Rok", &TZaliczkaNaPodatek::FRok).Alias("R");
  p.Member("Miesiac", &TZaliczkaNaPodatek::FMiesiac).Alias("M");
  p.Property("RokMiesiac", &TZaliczkaNaPodatek::GetRokMiesiac);
  p.Property("MiesiacStr", &TZaliczkaNaPodatek::GetMiesiacStr);
}

void TZaliczkaNaPodatek::InitNewNode() {
  TNode::InitNewNode();
  int year = 0, month = 0, day = 0;
  // Today() is decoded once, so the year, month and day all describe the same date.
  DecodeDate(Today(), year, month, day);
  FRok = year;
  // Before the 25th the record is for the previous month. For example, 2011-04-01 gives 3 and
  // 2011-04-25 gives 4.
  FMiesiac = day < 25 ? month - 1 : month;
  // A day before the 25th in January gives month 0. This wraps to December of the previous year,
  // so 2011-01-24 becomes 2010/12.
  if (FMiesiac == 0) {
    FMiesiac = 12;
    FRok = year - 1;
  }
}

std::string TZaliczkaNaPodatek::GetMiesiacStr() const {
  std::string s = std::to_string(FMiesiac);
  // One digit is padded and two digits are kept as they are: 3 gives "03", 11 gives "11".
  return s.size() == 1 ? "0" + s : s;
}

// Position i in this table names FAmount[i], so the order here fixes which array slot each
// property reads and writes. For example, "Dochod" is FAmount[2].
const char* const TPITZaliczka::kAmountNames[kAmounts] = {
    "Przychod", "Koszty", "Dochod", "StratyZLatUbieglych", "StratyZLatUbieglychDoOdliczenia", "SkladkiSpoleczne",
    "SkladkiSpoleczneDoOdliczenia", "InneOdliczenia", "InneOdliczeniaDoOdliczenia", "DochodZwolniony",
    "DochodZwolnionyDoOdliczenia", "KwotyZwiekszajacePodstawe", "RazemOdliczeniaOdDochodu", "PodstawaOpodatkowania",
    "PodatedOdPodstawy", "SkladkiZdrowotne", "SkladkiZdrowotneDoOdliczenia", "InneOdliczeniaOdPodatku",
    "InneOdliczeniaOdPodatkuDoOdliczenia", "RazemOdliczeniaOdPodatku", "PodatekPoOdliczeniach",
    "ZaliczkaZaPoprzednieMiesiace", "NaleznaZaliczkaZaMiesiac", "SumaZaliczekOdPoczatkuRoku"};

void TPITZaliczka::DeclareProperties(OXNProperties<TPITZaliczka>& p) {
  p.Member("TypPodatku", &TPITZaliczka::FTypPodatku).As("TTypPodatkuPIT");
  p.Member("OkresZaliczki", &TPITZaliczka::FOkresZaliczki).As("TOkresZaliczkiPIT").Alias("O");
  // Each name is bound to one element of the shared FAmount array by its index. The table order
  // and the array layout must therefore stay in step.
  for (int i = 0; i < kAmounts; ++i) p.Member(kAmountNames[i], &TPITZaliczka::FAmount, size_t(i));
}

void TRyczaltZaliczka::DeclareProperties(OXNProperties<TRyczaltZaliczka>& p) {
  // Each row holds a property name and its alias. The row's position is the FAmount index it is
  // bound to, so "Przychod" (row 8) is FAmount[8] with alias "P".
  static constexpr const char* kAmounts[][2] = {
      {"SpoleczneDoOdliczenia", "A"}, {"ZdrowotneDoOdliczenia", "B"}, {"SpoleczneOdliczone", "S"},
      {"ZdrowotneOdliczone", "Z"}, {"InneOdliczeniaOdPrzychodu", "I"}, {"InneOdliczeniaOdPrzychoduDoOdliczenia", "D"},
      {"InneOdliczeniaOdPodatku", "J"}, {"InneOdliczeniaOdPodatkuDoOdliczenia", "F"}, {"Przychod", "P"},
      {"Zaliczka", "Q"}, {"PrzychodPoOdliczeniach", "W"}, {"ZaliczkaPoOdliczeniach", "E"}, {"ZaliczkaDoWplaty", "C"}};
  // Fails the build if a row is added or removed without changing kAmounts, which is 13. This
  // keeps every row inside FAmount.
  static_assert(std::size(kAmounts) == TRyczaltZaliczka::kAmounts);
  for (size_t i = 0; i < std::size(kAmounts); ++i)
    p.Member(kAmounts[i][0], &TRyczaltZaliczka::FAmount, i).Alias(kAmounts[i][1]);
  p.Member("Uwagi", &TRyczaltZaliczka::FUwagi).Alias("U");
  p.Member("OkresZaliczki", &TRyczaltZaliczka::FOkresZaliczki).As("TOkresZaliczkiRyczalt");
  p.Member("Przychody", &TRyczaltZaliczka::FPrzychody);
}

}  // namespace kv
