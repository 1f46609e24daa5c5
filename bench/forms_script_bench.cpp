// Recalculating a filled form through its script, beside a plain C++ function doing the same arithmetic on
// arrays, in one run. The form: 20 pages of 100 Currency fields (precision 2) with 10 appendices of one
// page; its Calc reads 1,000 fields and writes 500 (each write differs from the value held, so every
// assignment runs the whole write path: conversion, rounding, texts, the change report). An appendix's Calc
// reads 10 fields and writes 5. One iteration is ReCalc: the ten appendices, then the form with the
// propagation into the appendices. The plain function computes the same 525 results with the same
// rounding. The two take turns in pairs (bench/Paired.h) and all 525 results of each turn are compared in
// grosze. Aim: within 20x of the plain function and under 10 ms per recalculation; the ratio is the counter
// "ratio" of the form's line.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "filled/FormReportData.h"
#include "vx/VXLibNumbers.h"

namespace kv {
namespace {

constexpr int kPages = 20, kFieldsPerPage = 100, kInputs = 1000, kOutputs = 500, kAppendixes = 10;
constexpr int kAppendixInputs = 10, kAppendixOutputs = 5;

// "A17", "O3": a letter and a number (built by appending, which GCC 12's -Wrestrict does not misread).
std::string Name(char letter, int number) {
  std::string name(1, letter);
  name += std::to_string(number);
  return name;
}

// "O<i> := A<2i-1> * 1.5 + A<2i> - N;" for every output, after the run counter N moved on.
std::string Assignments(int outputs) {
  std::string s;
  for (int i = 1; i <= outputs; ++i) {
    s += "  ";
    s += Name('O', i);
    s += " := ";
    s += Name('A', 2 * i - 1);
    s += " * 1.5 + ";
    s += Name('A', 2 * i);
    s += " - N;\n";
  }
  return s;
}

std::string Script(int outputs) {
  std::string s = "var N: Integer;\nprocedure Calc;\nbegin\n  N := N + 1;\n";
  s += Assignments(outputs);
  s += "end;\n";
  return s;
}

OXNFormField& AddField(OXNFormDef& page, const std::string& name) {
  OXNFormField& f = page.AddField();
  f.Name = name;
  f.FieldType = kFieldTypeCurrency;
  f.Precision = 2;
  f.Stored = true;
  f.Index = page.FieldCount() - 1;
  return f;
}

std::vector<uint8_t> MainDefinition() {
  OXNFormDefinition d;
  d.Header.ReportID = "BENCH_1";
  d.Code = Script(kOutputs);
  int a = 0, o = 0, rest = 0;
  for (int p = 0; p < kPages; ++p) {
    OXNFormDef& page = d.AddPage();
    for (int i = 0; i < kFieldsPerPage; ++i) {
      if (a < kInputs) AddField(page, Name('A', ++a));
      else if (o < kOutputs) AddField(page, Name('O', ++o));
      else AddField(page, Name('P', ++rest));
    }
  }
  TMemoryStream m;
  d.SaveToStream(m);
  return m.TakeBytes();
}

std::vector<uint8_t> AppendixDefinition() {
  OXNFormDefinition d;
  d.Header.ReportID = "BENCH_ZAL_1";
  d.Code = Script(kAppendixOutputs);
  OXNFormDef& page = d.AddPage();
  for (int i = 1; i <= kAppendixInputs; ++i) AddField(page, Name('A', i)).OwnedSource = Name('A', i);
  for (int i = 1; i <= kAppendixOutputs; ++i) AddField(page, Name('O', i));
  TMemoryStream m;
  d.SaveToStream(m);
  return m.TakeBytes();
}

struct TBench {
  std::unique_ptr<OXNFormReportData> Form;
  TBench() {
    Form = std::make_unique<OXNFormReportData>(nullptr);
    Form->LoadDefinition(std::make_unique<TMemoryStream>(MainDefinition()));
    const std::vector<uint8_t> appendix = AppendixDefinition();
    for (int i = 0; i < kAppendixes; ++i) {
      auto a = std::make_unique<OXNFormReportData>(nullptr, Form.get(), std::to_string(i));
      a->LoadDefinition(std::make_unique<TMemoryStream>(appendix));
      Form->Appendixes().AddAppendix(std::move(a));
    }
    Form->BeginLoading();
    for (int i = 1; i <= kInputs; ++i) Form->Fields().SetCurrencies(Name('A', i), i * 0.37);
    Form->EndLoading(false);
  }
};

// The same arithmetic on arrays: the appendices, then the form; each result rounded to grosze.
void PlainRecalc(const std::vector<double>& in, std::vector<double>& out, std::vector<double>& appendixIn,
                 std::vector<double>& appendixOut, int64_t& n, std::vector<int64_t>& appendixN) {
  for (int a = 0; a < kAppendixes; ++a) {
    const int64_t k = ++appendixN[static_cast<size_t>(a)];
    for (int i = 0; i < kAppendixOutputs; ++i)
      appendixOut[static_cast<size_t>(a * kAppendixOutputs + i)] =
          VXLib::RoundDecimal(-2, false, appendixIn[static_cast<size_t>(a * kAppendixInputs + 2 * i)] * 1.5 +
                                             appendixIn[static_cast<size_t>(a * kAppendixInputs + 2 * i + 1)] -
                                             static_cast<double>(k));
  }
  ++n;
  for (int i = 0; i < kOutputs; ++i)
    out[static_cast<size_t>(i)] = VXLib::RoundDecimal(
        -2, false, in[static_cast<size_t>(2 * i)] * 1.5 + in[static_cast<size_t>(2 * i + 1)] - static_cast<double>(n));
  // The owned values the form copies into its appendices.
  for (int a = 0; a < kAppendixes; ++a)
    for (int i = 0; i < kAppendixInputs; ++i)
      appendixIn[static_cast<size_t>(a * kAppendixInputs + i)] = in[static_cast<size_t>(i)];
}

// The plain function's state: the inputs, the results and the run counters, as the form holds them.
struct TPlain {
  std::vector<double> In = std::vector<double>(kInputs), Out = std::vector<double>(kOutputs),
                      AppendixIn = std::vector<double>(kAppendixes * kAppendixInputs),
                      AppendixOut = std::vector<double>(kAppendixes * kAppendixOutputs);
  int64_t N = 0;
  std::vector<int64_t> AppendixN = std::vector<int64_t>(kAppendixes);
  TPlain() {
    for (int i = 0; i < kInputs; ++i) In[static_cast<size_t>(i)] = (i + 1) * 0.37;
  }
  void Recalc() {
    PlainRecalc(In, Out, AppendixIn, AppendixOut, N, AppendixN);
    benchmark::DoNotOptimize(Out.data());
    benchmark::DoNotOptimize(AppendixOut.data());
    benchmark::ClobberMemory();
  }
  // The 525 results in grosze: the form's, then each appendix's.
  std::vector<int64_t> Results() const {
    std::vector<int64_t> r = bench::Grosze(Out);
    const std::vector<int64_t> a = bench::Grosze(AppendixOut);
    r.insert(r.end(), a.begin(), a.end());
    return r;
  }
};

// The form's 525 results in grosze, in the plain function's order.
std::vector<int64_t> FormResults(OXNFormReportData& form) {
  std::vector<double> values;
  for (int i = 1; i <= kOutputs; ++i) values.push_back(form.Fields().GetCurrency(Name('O', i)));
  for (int a = 0; a < kAppendixes; ++a)
    for (int i = 1; i <= kAppendixOutputs; ++i)
      values.push_back(form.Appendixes().GetAppendix(a)->Fields().GetCurrency(Name('O', i)));
  return bench::Grosze(values);
}

// ReCalc of the form and its appendices against the plain function, in pairs; every result compared.
void BM_FormRecalc_VsPlain(benchmark::State& state) {
  TBench b;
  TPlain plain;
  b.Form->ReCalc();  // both sides once before the pairs: the form's first run fills its appendices' inputs
  plain.Recalc();
  bench::RunPaired(state, {"plain C++ function", "in memory", 10},
                   bench::Side([&] { b.Form->ReCalc(); }, [&] { return FormResults(*b.Form); }),
                   bench::Side([&] { plain.Recalc(); }, [&] { return plain.Results(); }));
}
BENCHMARK(BM_FormRecalc_VsPlain)->Iterations(15)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kv
