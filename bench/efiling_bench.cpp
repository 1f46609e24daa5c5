// A filled declaration's e-filing XML (efiling/core BuildFormXML) against its time budget, each document
// checked by xmllint validating it against the declaration's schema (untimed). Building a document and
// validating one are different work, so no ratio is drawn between them.
//
// A PIT-36 (17) correction with 30 attachments (14 PIT/B, 15 PIT/ZG, one ORD-ZU), every filled form of
// 2,000 fields; the declaration's schema of 600 positions (~300 KB: sequences, optional elements, choices,
// optional nested sequences, each position documented as the authority's schemas are), the attachments'
// schemas of 60 positions each, all written by the benchmark into a schema folder of its own. Our turn:
// BuildFormXML from the filled form to the whole document, the schema files read and walked each time (the
// time on the line). After each run, untimed: `xmllint --noout --schema` of the declaration's schema over the
// document, whose complaint and our build's failed check must both be empty, so every run proves our output
// valid. Budget: our build under 150 ms (the counter within_budget is 1 when the median run is).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "core/Streams.h"
#include "definitions/FormDefinition.h"
#include "efiling/core/FormXML.h"
#include "efiling/core/HandWrittenBuilders.h"
#include "efiling/core/tests/AuthoredSchemas.h"
#include "filled/FormReportAppendixes.h"
#include "filled/FormReportData.h"
#include "filled/FormStoredValues.h"
#include "forms/tests/TestFields.h"

extern char** environ;

namespace kv {
namespace {

constexpr int kPositions = 600;
constexpr int kAttachmentPositions = 60;
constexpr int kFieldsAForm = 2000;
constexpr int kPitB = 14, kPitZG = 15;  // and one ORD-ZU: 30 attachments

// The documentation of every position, as long as the authority's run (a schema of ~300 KB).
const std::string kDocumentation =
    "Kwota z tej pozycji obejmuje przychody, koszty uzyskania przychodów, dochód lub stratę wykazane w "
    "części zeznania dotyczącej źródeł przychodów opodatkowanych na zasadach ogólnych; wpisuje się ją w "
    "złotych i groszach, a przy braku wartości pozycję pozostawia się niewypełnioną, zgodnie z objaśnieniami "
    "do formularza i art. 27 ustawy.";

// Position k's schema type and whether it is optional, by its place in its group of ten: four amounts,
// two optional whole amounts, a text, a choice of two amounts, an optional nested sequence of one amount.
enum class TKind { Amount, OptionalWhole, Text, ChoiceFirst, ChoiceSecond, NestedWhole };
TKind KindOf(int k) {
  switch ((k - 1) % 10) {
    case 0: case 1: case 2: case 3: return TKind::Amount;
    case 4: case 5: return TKind::OptionalWhole;
    case 6: return TKind::Text;
    case 7: return TKind::ChoiceFirst;
    case 8: return TKind::ChoiceSecond;
    default: return TKind::NestedWhole;
  }
}

std::string PositionElement(int k, const char* type, bool optional) {
  return "<xsd:element name=\"P_" + std::to_string(k) + "\" type=\"" + type + "\"" +
         (optional ? " minOccurs=\"0\"" : "") + ">\n<xsd:annotation>\n<xsd:documentation>" + kDocumentation +
         "</xsd:documentation>\n</xsd:annotation>\n</xsd:element>\n";
}

// The element lines of positions 1 to count, in groups of ten.
std::string Positions(int count) {
  std::string s;
  for (int k = 1; k <= count; ++k) {
    switch (KindOf(k)) {
      case TKind::Amount: s += PositionElement(k, "TKwota2", false); break;
      case TKind::OptionalWhole: s += PositionElement(k, "TKwotaC", true); break;
      case TKind::Text: s += PositionElement(k, "TTekstowy", false); break;
      case TKind::ChoiceFirst: s += "<xsd:choice>\n" + PositionElement(k, "TKwota2", false); break;
      case TKind::ChoiceSecond: s += PositionElement(k, "TKwota2", false) + "</xsd:choice>\n"; break;
      case TKind::NestedWhole:
        s += "<xsd:sequence minOccurs=\"0\">\n" + PositionElement(k, "TKwotaC", false) + "</xsd:sequence>\n";
        break;
    }
  }
  return s;
}

// Position k's value: zeros here and there, so optional positions, choices and nested sequences go both ways.
void FillPosition(OXNFormReportData& form, int k, int seed) {
  const std::string name = "P" + std::to_string(k);
  const int group = (k - 1) / 10 + seed;
  switch (KindOf(k)) {
    case TKind::Amount: form.Fields().SetCurrency(name, k % 7 == 0 ? 0 : k * 12.34 + seed); break;
    case TKind::OptionalWhole: form.Fields().SetCurrency(name, k % 4 == 0 ? 0 : k * 3 + seed); break;
    case TKind::Text: form.Fields().SetString(name, "Opis " + std::to_string(k) + " & <źródło> żółć"); break;
    case TKind::ChoiceFirst: form.Fields().SetCurrency(name, group % 2 == 0 ? 0 : k + 0.5); break;
    case TKind::ChoiceSecond: form.Fields().SetCurrency(name, k + 0.25); break;
    case TKind::NestedWhole: form.Fields().SetCurrency(name, group % 3 == 0 ? 0 : k * 100); break;
  }
}

// A filled form of kFieldsAForm fields on four pages: the header fields (declaration only), the taxpayer,
// the positions ("P<k>", XML name "<k>") and further amounts up to the count.
std::unique_ptr<OXNFormReportData> MakeForm(IFormCatalogue& catalogue, const std::string& reportID, int positions,
                                            bool declaration, int seed) {
  OXNFormDefinition definition;
  definition.Header.ReportID = reportID;
  std::vector<OXNFormDef*> pages;
  for (int p = 0; p < 4; ++p) pages.push_back(&definition.AddPage());
  int count = 0;
  const auto add = [&](const std::string& name, const std::string& xmlName, uint8_t type) {
    test::AddStoredField(*pages[static_cast<size_t>(count * 4 / kFieldsAForm)], name, type).XMLName = xmlName;
    ++count;
  };
  if (declaration)
    for (const testing::TFieldRow& row : testing::kDeclarationHeaderFields) add(row.Name, row.XMLName, row.Type);
  for (const testing::TFieldRow& row : testing::kTaxpayerFields) add(row.Name, row.XMLName, row.Type);
  for (int k = 1; k <= positions; ++k)
    add("P" + std::to_string(k), std::to_string(k), KindOf(k) == TKind::Text ? kFieldTypeString : kFieldTypeCurrency);
  while (count < kFieldsAForm) add("K" + std::to_string(count), "K." + std::to_string(count), kFieldTypeCurrency);
  std::unique_ptr<OXNFormReportData> form = test::LoadedForm(definition, &catalogue);

  form->StoredValues().AddStoredValue("str_KodUrzedu").DString = "1471";
  if (declaration) {
    form->Fields().SetInteger("Rok", 2010);
    form->Fields().SetBoolean("Korekta", true);
    form->Fields().SetBoolean("NipSkr2", true);
    form->Setda_NIP("525-000-11-22");
    form->Setda_ImiePierwsze("Anna");
    form->Setda_Nazwisko("Żak");
    form->Setda_DataUrodzenia(EncodeDate(1980, 1, 2));
    form->Setda_Kwota(45000.5);
  }
  form->Fields().SetString("NIP", "525-000-11-22");
  form->Fields().SetString("Imie", "Anna");
  form->Fields().SetString("Nazwisko", "Żak");
  form->Fields().SetDate("DataUrodzenia", EncodeDate(1980, 1, 2));
  form->Fields().SetString("Wojewodztwo", "ŁÓDZKIE");
  form->Fields().SetString("Powiat", "Łódź");
  form->Fields().SetString("Gmina", "Łódź-Bałuty");
  form->Fields().SetString("NrDomu", "5");
  form->Fields().SetString("Miejscowosc", "Łódź");
  form->Fields().SetString("KodPocztowy", "91-001");
  form->Fields().SetString("Poczta", "Łódź");
  for (int k = 1; k <= positions; ++k) FillPosition(*form, k, seed);
  for (int i = 0; i < kFieldsAForm; i += 3)
    if (OXNFormField* f = form->Fields().GetField("K" + std::to_string(i), true)) form->Fields().SetCurrency(*f, i);
  return form;
}

std::string AttachmentSchema(int positions) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
         "<xsd:simpleType name=\"TKwotaC\">\n<xsd:restriction base=\"xsd:integer\"/>\n</xsd:simpleType>\n"
         "<xsd:simpleType name=\"TKwota2\">\n<xsd:restriction base=\"xsd:decimal\"/>\n</xsd:simpleType>\n"
         "<xsd:simpleType name=\"TTekstowy\">\n<xsd:restriction base=\"xsd:string\"/>\n</xsd:simpleType>\n"
         "<xsd:element name=\"PozycjeSzczegolowe\">\n<xsd:complexType>\n<xsd:sequence>\n" +
         Positions(positions) + "</xsd:sequence>\n</xsd:complexType>\n</xsd:element>\n</xsd:schema>\n";
}

// The schema folder, the filled declaration with its attachments, and the document path.
struct TFiling {
  std::filesystem::path Folder, Ed, Schema, Document, Complaint;
  test::TNoAppendixCatalogue Catalogue;
  std::unique_ptr<OXNFormReportData> Form;
  size_t SchemaBytes = 0;

  TFiling() {
    Folder = std::filesystem::temp_directory_path() / ("efiling_bench_" + std::to_string(::getpid()));
    Ed = Folder / "ed";
    std::filesystem::create_directories(Ed);
    std::string schema = testing::DeclarationSchema(
        "http://example.org/pit36/", Positions(kPositions),
        testing::Statement("Pouczenie1", "Za uchybienie obowiązkom grozi kara.") +
            testing::Statement("Pouczenie2", "Zeznanie jest tytułem wykonawczym.") +
            testing::Statement("Oswiadczenie", "Oświadczam, że dane są zgodne z prawdą."));
    schema.replace(schema.find(" xmlns:etd="), 0,
                   " xmlns:zb36=\"http://example.org/pitb/\" xmlns:zg36=\"http://example.org/pitzg/\""
                   " xmlns:zzu=\"http://example.org/ordzu/\"");
    Schema = Ed / "PIT-36(17)_v1-0E.xsd";
    std::ofstream(Schema, std::ios::binary) << schema;
    SchemaBytes = schema.size();
    for (const char* name : {"PIT_B(11)_Z36_v1-0E.xsd", "PIT_ZG(4)_Z36_v1-0E.xsd", "ORD-ZU(2)_v2-0E.xsd"})
      std::ofstream(Ed / name, std::ios::binary) << AttachmentSchema(kAttachmentPositions);
    Document = Folder / "PIT-36.xml";
    Complaint = Folder / "xmllint.txt";

    RegisterXMLBuilders();
    Form = MakeForm(Catalogue, "PIT36_17", kPositions, true, 0);
    for (int i = 0; i < kPitB + kPitZG + 1; ++i) {
      const char* reportID = i < kPitB ? "PITB_11" : i < kPitB + kPitZG ? "PITZG_4" : "ORDZU_2";
      Form->Appendixes().AddAppendix(MakeForm(Catalogue, reportID, kAttachmentPositions, false, i + 1));
    }
  }
  ~TFiling() {
    Form.reset();
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
  }
};

// xmllint's complaint about the document: "" when it validates, else its messages (or why it did not run).
std::string XmllintComplaint(const TFiling& filing) {
  const std::string schema = filing.Schema.string(), document = filing.Document.string();
  std::vector<char*> argv = {const_cast<char*>("xmllint"), const_cast<char*>("--noout"),
                             const_cast<char*>("--schema"), const_cast<char*>(schema.c_str()),
                             const_cast<char*>(document.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, filing.Complaint.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "xmllint", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return "xmllint did not start";
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  std::ifstream in(filing.Complaint, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return "xmllint: " + text.str();
}

void BM_Pit36With30Attachments_BuildXml(benchmark::State& state) {
  constexpr double kBudgetMs = 150;
  TFiling filing;
  TFormXML built;
  std::vector<double> runs;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    built = BuildFormXML(*filing.Form, filing.Ed);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    runs.push_back(ms);
    state.SetIterationTime(ms / 1000);
    std::ofstream(filing.Document, std::ios::binary) << built.Xml;
    const std::string failed = built.WystapilBlad ? built.OpisBledu : std::string();
    const std::string complaint = XmllintComplaint(filing);
    if (!failed.empty() || !complaint.empty()) {
      state.SkipWithError((failed.empty() ? complaint : failed).c_str());
      break;
    }
  }
  const double median = bench::Median(runs);
  state.counters["build_ms"] = median;
  state.counters["budget_ms"] = kBudgetMs;
  state.counters["within_budget"] = median < kBudgetMs ? 1 : 0;
  state.counters["schema_kb"] = static_cast<double>(filing.SchemaBytes) / 1024;
  state.counters["xml_kb"] = static_cast<double>(built.Xml.size()) / 1024;
}
BENCHMARK(BM_Pit36With30Attachments_BuildXml)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kv
