// Runs the language's case files (tests/cases/*.txt). A case is a script defining `function Test`, or one
// expression after "? ", followed by the value Test returns or the exact error the script raises:
//
//   === name of the case
//   @maxsteps 1000                         (optional settings: @maxsteps, @maxrecursion)
//   ? 7 div 2                              (or the lines of a script)
//   --> 3
//
// Expected values: 3 (an integer), 3.5 (a real, exactly), ~3.5 (a real within 1e-9), 'text', True, False,
// Empty, Null, nil, [1, 'a'] (an array), or "error <message>" (EScriptError's message, position included).
// The clock stands at 2012-01-25 10:30 for Now and Date.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/Clock.h"
#include "script/Script.h"

namespace kv {
namespace {

struct TCase {
  std::string File;
  int Line = 0;
  std::string Name;
  std::string Source;
  std::string Expected;
  int64_t MaxSteps = TScriptProgram::DefaultMaxSteps;
  int MaxRecursion = TScriptProgram::DefaultMaxRecursion;
};

std::vector<TCase> ReadCases(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<TCase> cases;
  std::string line;
  int n = 0;
  TCase* c = nullptr;
  while (std::getline(in, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("=== ", 0) == 0) {
      cases.push_back(TCase{path.filename().string(), n, line.substr(4), {}, {}});
      c = &cases.back();
    } else if (!c) {
      continue;  // file header comments
    } else if (line.rfind("--> ", 0) == 0) {
      c->Expected = line.substr(4);
    } else if (line.rfind("@maxsteps ", 0) == 0) {
      c->MaxSteps = std::stoll(line.substr(10));
    } else if (line.rfind("@maxrecursion ", 0) == 0) {
      c->MaxRecursion = std::stoi(line.substr(14));
    } else if (line.rfind("? ", 0) == 0) {
      c->Source += "function Test: Variant;\nbegin\n  Result := " + line.substr(2) + ";\nend;\n";
    } else if (c->Expected.empty()) {
      c->Source += line + "\n";
    }
  }
  return cases;
}

std::string Describe(const Variant& v) {
  if (v.IsArray()) {
    std::string s = "[";
    for (size_t i = 0; i < v.Items().size(); ++i) s += (i ? ", " : "") + Describe(v.Items()[i]);
    return s + "]";
  }
  switch (v.VType()) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varBoolean: return v.AsBoolean() ? "True" : "False";
    case varDouble: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", v.AsDouble());
      std::string s = buf;
      if (s.find_first_of(".en") == std::string::npos) s += ".0";
      return s;
    }
    default:
      if (v.IsString()) {
        std::string s = "'";
        for (char ch : v.AsString()) s += ch == '\'' ? std::string("''") : std::string(1, ch);
        return s + "'";
      }
      return std::to_string(v.AsInt64());
  }
}

std::string Describe(const TScriptVariant& v) {
  if (v.IsNil()) return "nil";
  if (v.IsObject()) return "object";
  return Describe(v.AsVariant());
}

// Whether the actual value matches the expected literal (exact kinds: 3 is not 3.0).
bool Matches(const std::string& expected, const TScriptVariant& actual) {
  const std::string e = expected;
  if (e.size() > 1 && e[0] == '~') {
    const Variant& v = actual.AsVariant();
    if (v.VType() != varDouble) return false;
    const double want = std::stod(e.substr(1)), got = v.AsDouble();
    return std::fabs(want - got) <= 1e-9 * std::max(1.0, std::fabs(want));
  }
  return Describe(actual) == e || (actual.AsVariant().VType() == varDouble && [&] {
           // 3.5 and 3.50 are the same real
           try {
             size_t used = 0;
             const double want = std::stod(e, &used);
             return used == e.size() && e.find_first_of(".eE") != std::string::npos &&
                    want == actual.AsVariant().AsDouble();
           } catch (const std::logic_error&) {
             return false;  // std::stod's invalid_argument or out_of_range: the expected text is no number
           }
         }());
}

std::vector<std::filesystem::path> CaseFiles() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(SCRIPT_CASES_DIR))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

class ScriptCases : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(ScriptCases, File) {
  TManualClock clock(EncodeDate(2012, 1, 25) + EncodeTime(10, 30, 0, 0));
  const TScopedInstall<IClock*> clockGuard = InstallClock(&clock);
  const std::vector<TCase> cases = ReadCases(GetParam());
  ASSERT_FALSE(cases.empty());
  for (const TCase& c : cases) {
    const std::string where = c.File + ":" + std::to_string(c.Line) + " (" + c.Name + ")";
    if (c.Expected.empty()) {
      ADD_FAILURE() << where << ": no expected value";
      continue;
    }
    std::string actual;
    bool ok;
    try {
      TScriptAdapter adapter;
      TScriptProgram program(&adapter);
      program.MaxSteps = c.MaxSteps;
      program.MaxRecursion = c.MaxRecursion;
      program.Compile(c.Source);
      const TScriptVariant result = program.Call("Test");
      actual = Describe(result);
      ok = Matches(c.Expected, result);
    } catch (const EScriptError& e) {
      actual = "error " + e.Message();
      ok = actual == c.Expected;
    } catch (const std::exception& e) {
      actual = std::string("host exception ") + e.what();
      ok = false;
    }
    EXPECT_TRUE(ok) << where << "\n  expected: " << c.Expected << "\n  actual:   " << actual;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptCases, ::testing::ValuesIn(CaseFiles()),
                         [](const ::testing::TestParamInfo<std::filesystem::path>& info) {
                           return info.param.stem().string();
                         });

}  // namespace
}  // namespace kv
