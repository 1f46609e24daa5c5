// aggdump's tree printing, period reading and command line (AggDump.h).
#include "aggdump/AggDump.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <unistd.h>

#include "core/Formats.h"
#include "domain/KV3DBClasses.h"
#include "domain/Klient.h"
#include "engine/Engine.h"
#include "engine/Node.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"
#ifdef KALVOR_AGGDUMP_FIXTURE
#include "domain/fixture/DomainFixture.h"
#endif

namespace kv::aggdump {

namespace {

// Whole numbers below 1e15 print as integers, whole hundredths print with two decimals, and
// anything else prints in shortest round-trip form. For 12.5, v*100 is 1250 and equals its
// rounding, giving "12.50". For 0.125, 12.5 rounds to 13, the gap of 0.5 is too large, so to_chars
// gives "0.125".
std::string FormatNumber(double v) {
  // Negative zero also compares equal here, so it prints as "0" and not "-0".
  if (v == 0) return "0";
  // The 1e15 bound keeps the cast to int64_t in range; larger whole values fall through to the
  // two-decimal branch.
  if (std::abs(v) < 1e15 && v == std::trunc(v)) return std::to_string(static_cast<int64_t>(v));
  const double cents = std::round(v * 100);
  // The tolerance grows with the magnitude, so floating-point noise in v*100 for large amounts
  // still counts as whole hundredths.
  if (std::abs(v * 100 - cents) < 1e-6 * std::max(1.0, std::abs(v))) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", cents / 100);
    return buf;
  }
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Pre-order walk: a child's line is added before those of its own children. Its path is the
// parent's path, a backslash and its name; top-level children have bare names.
void Dump(const TDataTreeNode& node, const std::string& path, std::vector<std::string>& lines) {
  for (const TDataTreeNode* c = node.FirstChild(); c != nullptr; c = c->NextSibling()) {
    const std::string p = path.empty() ? c->Name() : path + "\\" + c->Name();
    const std::string_view type = c->TypeInfo();
    lines.push_back(p + " = " + FormatValue(*c) + " (" + (type.empty() ? std::string("-") : std::string(type)) +
                    ", " + std::to_string(c->SortPos()) + ")");
    Dump(*c, p, lines);
  }
}

// True only when the whole text is an integer that fits in int; empty text, trailing characters or
// overflow give false. from_chars accepts a leading minus.
bool ToInt(std::string_view text, int& value) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Needs exactly ten characters with dashes at positions 4 and 7. The date is written only when
// TryEncodeDate accepts the three numbers; otherwise it keeps its old value.
bool ToDate(std::string_view text, TDate& date) {
  int y = 0, m = 0, d = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  if (!ToInt(text.substr(0, 4), y) || !ToInt(text.substr(5, 2), m) || !ToInt(text.substr(8, 2), d)) return false;
  TDateTime out = 0;
  if (!TryEncodeDate(y, m, d, out)) return false;
  date = out;
  return true;
}

// The first company of the page file: a TKlient root, else the first TKlient child of a root.
TGUID FirstClient(TBaseDBTree& tree) {
  // Roots are collected once so both passes see the same order. A TKlient root wins over any
  // TKlient child, and with neither the empty GUID is returned.
  std::unique_ptr<TNodeSet> set = TNodeSet::CreateRoots(&tree);
  std::vector<TNode*> roots;
  for (int i = 0; i < set->Count(); ++i) roots.push_back(set->GetVisibleNode(i));
  for (TNode* root : roots)
    if (dynamic_cast<TKlient*>(root)) return root->ID();
  for (TNode* root : roots)
    for (int i = 0, n = root->ChildCount(); i < n; ++i)
      if (TNode* child = root->GetChild(i); dynamic_cast<TKlient*>(child)) return child->ID();
  return {};
}

void Usage(std::ostream& err) {
  err << "aggdump (<page file> | --fixture <documents>) <aggregator> <period> [--previous] [--vat-date]"
         " [--subject <GUID>]\n"
         "  period: 2026-03, 2026-03..05, 2026-Q1, 2026, 2026-03-15..2026-04-20\n"
         "  subject: the client (the page file's first company when left out), or the owner\n"
         "  aggregators:\n";
  // The aggregator list comes from the registry, so the help text follows whatever
  // NamedAggregators holds.
  for (const TNamedAggregator& a : NamedAggregators()) err << "    " << a.Name << ": " << a.Description << "\n";
}

}  // namespace

std::string FormatValue(const TDataTreeNode& node) {
  const Variant& v = node.Value();
  if (v.IsEmptyOrNull()) return "null";
  // Single and currency values go through the same number formatting as doubles; types not listed
  // fall back to the variant's own string.
  switch (v.VType()) {
    case varDouble:
    case varSingle:
    case varCurrency: return FormatNumber(v.AsDouble());
    case varBoolean: return v.AsBoolean() ? "True" : "False";
    case varDate: return DateToStr(v.AsDouble());
    default: return v.AsString();
  }
}

std::vector<std::string> DumpLines(const TDataTree& tree) {
  std::vector<std::string> lines;
  // The root itself yields no line; paths begin at its children.
  Dump(*tree.Root(), {}, lines);
  return lines;
}

bool ParsePeriod(std::string_view text, TAggregatorPeriod& p) {
  // Resetting p means fields the chosen form does not set keep their default values.
  p = TAggregatorPeriod{};
  const size_t range = text.find("..");
  if (range != std::string_view::npos) {
    const std::string_view first = text.substr(0, range), last = text.substr(range + 2);
    // A ten-character left side selects a day range parsed as two full dates. Any other left side
    // is read as year-month followed by a bare month number, so a months range has the form
    // YYYY-MM..MM.
    if (first.size() == 10) {
      p.Kind = TAggregatorPeriod::pkPeriod;
      return ToDate(first, p.FirstDay) && ToDate(last, p.LastDay);
    }
    p.Kind = TAggregatorPeriod::pkMonths;
    return first.size() == 7 && first[4] == '-' && ToInt(first.substr(0, 4), p.Year) &&
           ToInt(first.substr(5), p.Month) && ToInt(last, p.LastMonth);
  }
  // A four-character text is only ever a year, so it is settled before the seven-character forms.
  if (text.size() == 4) {
    p.Kind = TAggregatorPeriod::pkYear;
    return ToInt(text, p.Year);
  }
  if (text.size() == 7 && text[4] == '-' && (text[5] == 'Q' || text[5] == 'q')) {
    p.Kind = TAggregatorPeriod::pkQuarter;
    return ToInt(text.substr(0, 4), p.Year) && ToInt(text.substr(6), p.Quarter) && p.Quarter >= 1 && p.Quarter <= 4;
  }
  // Kind is set before the checks, so on false the caller must ignore p altogether.
  p.Kind = TAggregatorPeriod::pkMonth;
  return text.size() == 7 && text[4] == '-' && ToInt(text.substr(0, 4), p.Year) && ToInt(text.substr(5), p.Month) &&
         p.Month >= 1 && p.Month <= 12;
}

// Exit code is 2 for a command-line mistake, 1 when generating, opening or aggregating throws, and
// 0 after printing.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string file, name, periodText, subjectText;
  int fixtureDocuments = -1;
  bool previous = false, vatDate = false;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Options may stand anywhere among the positional arguments. --subject and --fixture take the
    // next argument only when there is one; as the last argument they fall to the unknown-option
    // branch and end with usage.
    if (a == "--previous") previous = true;
    else if (a == "--vat-date") vatDate = true;
    else if (a == "--subject" && i + 1 < args.size()) subjectText = args[++i];
    else if (a == "--fixture" && i + 1 < args.size()) {
      if (!ToInt(args[++i], fixtureDocuments) || fixtureDocuments < 0) {
        err << "aggdump: not a number of documents: " << args[i] << "\n";
        return 2;
      }
    } else if (!a.empty() && a[0] == '-') {
      err << "aggdump: unknown option " << a << "\n";
      Usage(err);
      return 2;
    } else {
      positional.push_back(a);
    }
  }
  // With --fixture the page file is generated, so only the aggregator and period are positional;
  // otherwise the file comes first. Either way need-2 and need-1 index the last two.
  const size_t need = fixtureDocuments >= 0 ? 2 : 3;
  if (positional.size() != need) {
    Usage(err);
    return 2;
  }
  if (fixtureDocuments < 0) file = positional[0];
  name = positional[need - 2];
  periodText = positional[need - 1];
  const TNamedAggregator* aggregator = FindNamedAggregator(name);
  if (aggregator == nullptr) {
    err << "aggdump: no aggregator named " << name << "\n";
    Usage(err);
    return 2;
  }
  TAggregatorPeriod period;
  if (!ParsePeriod(periodText, period)) {
    err << "aggdump: not a period: " << periodText << "\n";
    return 2;
  }
  period.AddPrevious = previous;
  period.FiltrujPoDacieVAT = vatDate;
  // Stays empty without --subject; it is then filled from the page file's first company once the
  // tree is open.
  TGUID subject;
  if (!subjectText.empty()) {
    const std::optional<TGUID> id = TryStringToGUID(subjectText);
    if (!id) {
      err << "aggdump: not a GUID: " << subjectText << "\n";
      return 2;
    }
    subject = *id;
  }

  std::filesystem::path scratch;
  try {
    TEngineScope engine;
    RegisterDBTypes(nullptr);
    if (fixtureDocuments >= 0) {
#ifdef KALVOR_AGGDUMP_FIXTURE
      // The process id keeps concurrent runs apart; removing the folder first means the fixture is
      // written into an empty one.
      scratch = std::filesystem::temp_directory_path() / ("kv-aggdump-" + std::to_string(::getpid()));
      std::filesystem::remove_all(scratch);
      std::filesystem::create_directories(scratch);
      file = (scratch / "fixture.oxn").string();
      TDomainFixtureOptions options;
      options.Documents = fixtureDocuments;
      WriteDomainFixture(file, options);
#else
      err << "aggdump: this build has no domain fixture\n";
      return 2;
#endif
    }
    {
      // The tree gets the page file's folder, or "." when the path has no folder part. The
      // enclosing block ends the tree's and aggregator's lifetime before the scratch folder is
      // removed.
      auto dir = std::filesystem::path(file).parent_path();
      TServerDBTree tree(dir.empty() ? std::string(".") : dir.string());
      tree.OpenLocalDatabase(file);
      if (subject.IsEmpty()) subject = FirstClient(tree);
      std::unique_ptr<TAggregator> a = aggregator->Run(tree, subject, period);
      for (const std::string& line : DumpLines(*a->DataTree())) out << line << "\n";
    }
    if (!scratch.empty()) std::filesystem::remove_all(scratch);
    return 0;
  } catch (const std::exception& e) {
    // The scratch folder is removed on failure too; exceptions not derived from std::exception are
    // not caught here.
    if (!scratch.empty()) std::filesystem::remove_all(scratch);
    err << "aggdump: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace kv::aggdump
