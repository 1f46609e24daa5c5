// Polish number words: groups of three digits, each with its magnitude word in the right grammatical form.
#include "vx/liczby.h"

namespace kv::liczby {

namespace {

const char* const kJednosci[10] = {"", "jeden", "dwa", "trzy", "cztery", "pięć", "sześć", "siedem", "osiem",
                                   "dziewięć"};
const char* const kNascie[10] = {"dziesięć", "jedenaście", "dwanaście", "trzynaście", "czternaście",
                                 "piętnaście", "szesnaście", "siedemnaście", "osiemnaście", "dziewiętnaście"};
const char* const kDziesiatki[10] = {"", "", "dwadzieścia", "trzydzieści", "czterdzieści", "pięćdziesiąt",
                                     "sześćdziesiąt", "siedemdziesiąt", "osiemdziesiąt", "dziewięćdziesiąt"};
const char* const kSetki[10] = {"", "sto", "dwieście", "trzysta", "czterysta", "pięćset", "sześćset",
                                "siedemset", "osiemset", "dziewięćset"};

// The three forms of a magnitude word: after one, after 2-4 (not 12-14), after the rest.
const char* const kTysiace[3] = {"tysiąc", "tysiące", "tysięcy"};
const char* const kMiliony[3] = {"milion", "miliony", "milionów"};
const char* const kMiliardy[3] = {"miliard", "miliardy", "miliardów"};

void UsunSpacje(std::string& text) {
  if (!text.empty() && text.back() == ' ') text.pop_back();
}

std::string TrzyCyfrySlownie(int h, int t, int u) {
  std::string s;
  if (h != 0) (s += kSetki[h]) += ' ';
  if (t != 0 && t != 1) (s += kDziesiatki[t]) += ' ';
  if (u != 0 && t != 1) s += kJednosci[u];
  if (t == 1) s += kNascie[u];
  UsunSpacje(s);
  return s;
}

std::string RzadSlownie(int h, int t, int u, const char* const (&forms)[3]) {
  std::string words = TrzyCyfrySlownie(h, t, u);
  if (words.empty()) return words;
  if (words == "jeden") return words + ' ' + forms[0] + ' ';
  const char* form = (u >= 2 && u <= 4 && t != 1) ? forms[1] : forms[2];
  return words + ' ' + form + ' ';
}

}  // namespace

std::string LiczbaSlownie(int32_t value) {
  // Widened first so that the magnitude of the lowest value is spelled as well.
  int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  int d[10];  // right-aligned ten-digit field: billions, millions, thousands, units
  for (int i = 9; i >= 0; --i) {
    d[i] = static_cast<int>(magnitude % 10);
    magnitude /= 10;
  }
  std::string s = RzadSlownie(0, 0, d[0], kMiliardy);
  s += RzadSlownie(d[1], d[2], d[3], kMiliony);
  s += RzadSlownie(d[4], d[5], d[6], kTysiace);
  s += TrzyCyfrySlownie(d[7], d[8], d[9]);
  if (value < 0) s.insert(0, "minus ");
  if (s.empty()) s = "zero";
  UsunSpacje(s);
  return s;
}

}  // namespace kv::liczby
