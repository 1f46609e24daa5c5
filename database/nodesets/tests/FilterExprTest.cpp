// The filter-expression language: compiled forms and compile errors from tests/filter_cases.txt, the
// buffer layout, and evaluation over nodes of a test class with every scalar property kind.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/Clock.h"
#include "core/Formats.h"
#include "engine/MemBuffer.h"
#include "engine/tests/RegistryFixture.h"
#include "nodesets/FilterEval.h"
#include "nodesets/FilterExpr.h"

namespace kv {
namespace {

using test::ErrorOf;

// The enum is registered in SetUp under the name Rodzaj's As() refers to; filters compare it by
// its ordinal, so rdKorekta is 1 and rdParagon is 2.
enum class TRodzajDok : uint16_t { rdFaktura, rdKorekta, rdParagon };

// A probe object with a property of each scalar kind, so one parsed filter can be evaluated
// against several differently filled instances.
class TFilterProbe : public OXNObject {
  OXN_CLASS(TFilterProbe, OXNObject)

 public:
  std::string FNazwa;
  int32_t FRok = 0, FMiesiac = 0;
  Currency FKwota;
  double FCena = 0, FDataVAT = 0, FChwila = 0, FGodzina = 0;
  bool FOsobaFizyczna = false;
  TRodzajDok FRodzaj = TRodzajDok::rdFaktura;
  Variant FZaliczka;  // an amount that can be null or unassigned
  uint32_t FLicznik = 0;
  int64_t FDuza = 0;
  TMemBuffer FDane{this};

  // The order of the Member calls fixes the field indexes that compiled buffers and dumps carry:
  // Nazwa is 0, Rok 1, Kwota 3 and Cena 4, as BufferLayoutOfOneComparison and ParserOptions
  // expect. Reordering them changes those bytes. As() gives the double fields their date,
  // date-time and time kinds, and gives the variant its Currency kind.
  static void DeclareProperties(OXNProperties<TFilterProbe>& p) {
    p.Member("Nazwa", &TFilterProbe::FNazwa);
    p.Member("Rok", &TFilterProbe::FRok);
    p.Member("Miesiac", &TFilterProbe::FMiesiac);
    p.Member("Kwota", &TFilterProbe::FKwota);
    p.Member("Cena", &TFilterProbe::FCena);
    p.Member("DataVAT", &TFilterProbe::FDataVAT).As("TDate");
    p.Member("Chwila", &TFilterProbe::FChwila).As("TDateTime");
    p.Member("Godzina", &TFilterProbe::FGodzina).As("TTime");
    p.Member("OsobaFizyczna", &TFilterProbe::FOsobaFizyczna);
    p.Member("Rodzaj", &TFilterProbe::FRodzaj).As("TRodzajDok");
    p.Member("Zaliczka", &TFilterProbe::FZaliczka).As("Currency");
    p.Member("Licznik", &TFilterProbe::FLicznik);
    p.Member("Duza", &TFilterProbe::FDuza);
    p.Member("Dane", &TFilterProbe::FDane);
  }
};

class FilterExpr : public test::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    FTypes->AddEnum("TRodzajDok", {"rdFaktura", "rdKorekta", "rdParagon"});
    // FInfo is the class info the parser resolves property names against, so it must be set before
    // any Compile.
    FInfo = &FClasses->Add(TFilterProbe::StaticClass(), 5101);
  }

  // Parser failures come out as exceptions (EDatabaseError or EConvertError in the case-file
  // test), never as an empty buffer.
  TExprData Compile(std::string_view text, TFilterOptions options = 0, TParserOptions parserOptions = poExtSyntax) {
    TExprParser parser(FInfo, text, options, parserOptions);
    return parser.FilterData();
  }

  std::unique_ptr<TFilterProbe> Node(std::string nazwa) {
    auto n = std::make_unique<TFilterProbe>();
    n->FNazwa = std::move(nazwa);
    return n;
  }

  // The names of the nodes that pass Text, in order.
  std::string Select(std::string_view text, TFilterOptions options = 0) {
    // Compiles once, then tests each node in FNodes order and joins the names that pass with
    // commas. The empty-named node therefore shows as a trailing comma or a doubled one: "Nowak,"
    // means Nowak and the empty-named node.
    const TExprData data = Compile(text, options);
    std::string out;
    for (const auto& n : FNodes)
      if (FilterEval::Accepts(data, *n)) out += (out.empty() ? "" : ",") + n->FNazwa;
    return out;
  }

  // Five nodes: Kowalski, kowalska, Nowak, Żółć and one with an empty name.
  void MakeNodes() {
    auto a = Node("Kowalski");
    // FromScaled(1005000) is 100.5, which is why "Kwota + 0,5 = 101" selects Kowalski.
    a->FRok = 2011, a->FMiesiac = 3, a->FKwota = Currency::FromScaled(1005000), a->FCena = 5.5;
    a->FDataVAT = EncodeDate(2011, 3, 1), a->FChwila = EncodeDate(2011, 3, 1) + EncodeTime(10, 30, 0, 0);
    a->FGodzina = EncodeTime(8, 15, 0, 0), a->FOsobaFizyczna = true, a->FRodzaj = TRodzajDok::rdKorekta;
    // The Zaliczka cases: Kowalski is null, kowalska 10, Żółć zero, the empty-named node 3, and
    // Nowak keeps the default Variant.
    a->FZaliczka = Variant::Null();
    auto b = Node("kowalska");
    b->FRok = 2011, b->FMiesiac = 2, b->FCena = 1.25, b->FDataVAT = EncodeDate(2011, 2, 28);
    b->FChwila = EncodeDate(2011, 2, 28) + EncodeTime(23, 59, 59, 0), b->FGodzina = EncodeTime(13, 0, 0, 0);
    b->FZaliczka = Variant(Currency::FromInt(10));
    auto c = Node("Nowak");
    c->FRok = 2010, c->FMiesiac = 3, c->FKwota = Currency::FromInt(20), c->FDataVAT = EncodeDate(2011, 3, 31);
    c->FChwila = EncodeDate(2011, 3, 31), c->FOsobaFizyczna = true, c->FRodzaj = TRodzajDok::rdParagon;
    auto d = Node("Żółć");
    d->FRok = 2011, d->FMiesiac = 4, d->FDataVAT = EncodeDate(2011, 4, 1), d->FZaliczka = Variant(Currency());
    // Every other field keeps its default, so Rok 0 and DataVAT 0 put this node into comparisons
    // such as "2011 > Rok".
    auto e = Node("");
    e->FZaliczka = Variant(Currency::FromInt(3));
    // The push order fixes FNodes[0..4] and the order Select reports names in.
    for (auto* n : {&a, &b, &c, &d, &e}) FNodes.push_back(std::move(*n));
  }

  OXNClassInfo* FInfo = nullptr;
  std::vector<std::unique_ptr<TFilterProbe>> FNodes;
};

// ---- compiled forms from the case file ------------------------------------------------------------

struct TFilterCase {
  int Line = 0;
  std::string Options, Text, Kind, Expected;
};

// A "filter[ option]: text" line opens a case; each following "kind: expected" line yields one
// case that shares that text. Blank lines and lines starting with '#' are skipped. A head of
// "filter ci" gives the option "ci", because substr(7) skips the blank.
std::vector<TFilterCase> ReadCases() {
  std::ifstream in(std::string(KV_NODESETS_TEST_DATA) + "/filter_cases.txt");
  // A missing file yields no cases, so the size check in CompilesTheCaseFile fails rather than
  // passing vacuously.
  EXPECT_TRUE(in.good()) << "filter_cases.txt not found";
  std::vector<TFilterCase> cases;
  std::string line;
  int lineNo = 0;
  TFilterCase current;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    const size_t colon = line.find(": ");
    const std::string head = colon == std::string::npos ? line : line.substr(0, colon);
    const std::string body = colon == std::string::npos ? "" : line.substr(colon + 2);
    // rfind at position 0 is a prefix test on the head.
    if (head.rfind("filter", 0) == 0) {
      current = TFilterCase();
      current.Line = lineNo;
      current.Options = head.size() > 6 ? head.substr(7) : "";
      current.Text = body;
    } else {
      current.Kind = head;
      current.Expected = body;
      cases.push_back(current);
    }
  }
  return cases;
}

TEST_F(FilterExpr, CompilesTheCaseFile) {
  const std::vector<TFilterCase> cases = ReadCases();
  // A lower bound, so a truncated or misparsed case file cannot pass silently.
  ASSERT_GE(cases.size(), 40u);
  for (const TFilterCase& c : cases) {
    SCOPED_TRACE("filter_cases.txt:" + std::to_string(c.Line) + ": " + c.Text);
    TFilterOptions options = 0;
    TParserOptions parserOptions = poExtSyntax;
    if (c.Options == "ci") options = foCaseInsensitive;
    else if (c.Options == "nopartial") options = foNoPartialCompare;
    else if (c.Options == "basic") parserOptions = 0;
    else ASSERT_EQ(c.Options, "");
    // Kind and text are compared as one string, so a case that compiles when an error was expected
    // (or the reverse) shows both sides in the failure.
    std::string kind = "dump", got;
    try {
      got = DumpFilterData(Compile(c.Text, options, parserOptions));
    } catch (const EDatabaseError& e) {
      kind = "error", got = e.what();
    } catch (const EConvertError& e) {
      kind = "convert", got = e.what();
    }
    EXPECT_EQ(kind + ": " + got, c.Kind + ": " + c.Expected);
  }
}

// The byte layout of one comparison: header, node area (root first), literal area.
TEST_F(FilterExpr, BufferLayoutOfOneComparison) {
  // Sizes check out: a 10-byte header, nodes of 12, 12 and 14 bytes, giving a literal start of 48.
  // With "Rok\0" (4 bytes) added, the total is 56. The node offsets are relative to the node area.
  const TExprData d = Compile("Rok = 2011");
  const std::vector<uint8_t> expected = {
      2, 0, 56, 0, 0xFF, 0xFF, 10, 0, 48, 0,                       // version, size, -1, node and literal starts
      2, 0, 0, 0, 3, 0, 0, 0, 12, 0, 24, 0,                        // @0 two-operand "=": nodes @12 and @24
      4, 0, 0, 0, 13, 0, 0, 0, 1, 0, 0, 0,                         // @12 field: index 1, name at literal 0
      5, 0, 0, 0, 14, 0, 0, 0, 1, 0, 4, 0, 4, 0,                   // @24 constant: Integer, 4 bytes at literal 4
      'R', 'o', 'k', 0, 0xDB, 0x07, 0, 0};                          // "Rok", 2011
  // 0xDB, 0x07 is 2011 in little-endian order (0x07DB), placed at literal offset 4 right after
  // "Rok\0".
  EXPECT_EQ(d, expected);
}

TEST_F(FilterExpr, ConstantEncodingsOfDatesAndTimes) {
  // Day number since 0001-01-01 plus one; milliseconds since midnight; milliseconds since 0001-01-01.
  EXPECT_EQ(FilterEval::DateToDayNumber(EncodeDate(2011, 3, 1)), 734197);
  EXPECT_EQ(FilterEval::DateToDayNumber(EncodeDate(1, 1, 1)), 1);
  // (10·3600 + 30·60)·1000 + 5 = 37800005.
  EXPECT_EQ(FilterEval::TimeToMSecs(EncodeTime(10, 30, 0, 5)), 37800005);
  EXPECT_EQ(FilterEval::DateTimeToMSecs(EncodeDate(1900, 1, 1) + 0.5), 693595 * 86400000.0 + 43200000.0);
  // Before 1899-12-30 the time of day is held beyond the (negative) day: -1.75 is 1899-12-29 18:00.
  for (double v : {EncodeDate(2011, 3, 1) + 0.25, -1.75, 0.0})
    EXPECT_DOUBLE_EQ(FilterEval::MSecsToDateTime(FilterEval::DateTimeToMSecs(v)), v);
}

TEST_F(FilterExpr, NoSilentLimitsOnListsAndTexts) {
  MakeNodes();
  std::string list = "Rok IN (";
  // Eighty values 1900..1979 plus 2010, more than any small fixed list would hold; only Nowak has
  // Rok 2010.
  for (int i = 0; i < 80; ++i) list += std::to_string(1900 + i) + ", ";
  list += "2010)";
  EXPECT_EQ(Select(list), "Nowak");

  const std::string longName(300, 'x');
  FNodes[0]->FNazwa = longName;
  // Same length and the same first 299 characters as the first name, so only a full-length
  // comparison tells them apart.
  FNodes[1]->FNazwa = longName.substr(1) + "y";
  EXPECT_EQ(Select("Nazwa = '" + longName + "'"), longName);
  EXPECT_EQ(Select("Nazwa = '" + longName + "y'"), "");
  EXPECT_EQ(Select("Nazwa <> '" + longName + "'", foCaseInsensitive), FNodes[1]->FNazwa + ",Nowak,Żółć,");

  // Beyond the 16-bit offsets the filter is refused with a message, never cut.
  EXPECT_EQ(ErrorOf([&] { Compile("Nazwa = '" + std::string(70000, 'x') + "'"); }), "Filter expression too large");
  // 7001 list items push the literal area past what 16-bit offsets can address.
  std::string huge = "Rok IN (1";
  for (int i = 0; i < 7000; ++i) huge += ", 1";
  EXPECT_EQ(ErrorOf([&] { Compile(huge + ")"); }), "Filter expression too large");
  // Three hundred nested parentheses exceed the nesting the parser accepts, which is a different
  // refusal from size.
  EXPECT_EQ(ErrorOf([&] { Compile(std::string(300, '(') + "Rok = 1" + std::string(300, ')')); }),
            "Filter expression too complex");
  // The deepest trees that fit compile, evaluate and dump.
  std::string chain = "Rok = 2011";
  // 1201 comparisons joined by AND make a buffer just under the offset limit.
  for (int i = 0; i < 1200; ++i) chain += " and Rok = 2011";
  const TExprData data = Compile(chain);
  EXPECT_GT(data.size(), 60000u);
  // Żółć (FNodes[3]) has Rok 2011; Nowak (FNodes[2]) has 2010.
  EXPECT_TRUE(FilterEval::Accepts(data, *FNodes[3]));
  EXPECT_FALSE(FilterEval::Accepts(data, *FNodes[2]));
  EXPECT_EQ(DumpFilterData(data).size(), 1201 * 23 + 1200 * 7u);  // "AND(" ", " ")" round "EQ(Rok#1, Integer:2011)"
}

TEST_F(FilterExpr, ParserOptions) {
  std::vector<bool> deps;
  // With poFieldDepend the vector is marked per field index: Nazwa (0) and Rok (1) are set, and
  // Miesiac (2) is not.
  TExprParser parser(FInfo, "(Rok = 1) and (Nazwa = 'x')", 0, poExtSyntax | poFieldDepend, {}, &deps);
  ASSERT_GE(deps.size(), 2u);
  EXPECT_TRUE(deps[0] && deps[1]);
  EXPECT_FALSE(deps.size() > 2 && deps[2]);

  // ErrorOf returns "no error" when the call throws nothing.
  EXPECT_EQ(ErrorOf([&] { Compile("SUM(Kwota)", 0, poExtSyntax | poAggregate); }), "no error");
  EXPECT_EQ(ErrorOf([&] { Compile("Kwota > 1", 0, poExtSyntax | poAggregate); }),
            "Expression is not an aggregate expression");

  // With poDefaultExpr and a named field, the expression compiles into an assignment to that field
  // (Kwota#3). A text result for a Currency field is a type mismatch.
  TExprParser def(FInfo, "Cena * 2", 0, poExtSyntax | poDefaultExpr | poFieldNameGiven, "Kwota");
  EXPECT_EQ(DumpFilterData(def.FilterData()), "ASSIGN(Kwota#3, MUL(Cena#4, Double:2))");
  EXPECT_EQ(ErrorOf([&] { TExprParser(FInfo, "Nazwa", 0, poExtSyntax | poDefaultExpr | poFieldNameGiven, "Kwota"); }),
            "Type mismatch in expression");
}

// ---- evaluation -----------------------------------------------------------------------------------

TEST_F(FilterExpr, UnquotedDatesSelectExactlyMarch) {
  MakeNodes();
  EXPECT_EQ(Select("(DataVAT >= 2011-03-01) and (DataVAT <= 2011-03-31)"), "Kowalski,Nowak");
  EXPECT_EQ(Select("(Rok=2011) and (Miesiac=3)", foCaseInsensitive), "Kowalski");
  // Nowak's 2010 and the empty-named node's 0 are both below 2011.
  EXPECT_EQ(Select("2011 > Rok"), "Nowak,");
}

TEST_F(FilterExpr, CaseInsensitiveAndPrefixComparisons) {
  MakeNodes();
  // A trailing star under "=" makes a prefix comparison; only foCaseInsensitive lets it match
  // "kowalska".
  EXPECT_EQ(Select("Nazwa = 'KOW*'", foCaseInsensitive), "Kowalski,kowalska");
  EXPECT_EQ(Select("Nazwa = 'Kow*'"), "Kowalski");
  EXPECT_EQ(Select("Nazwa = 'kowalski'", foCaseInsensitive), "Kowalski");
  EXPECT_EQ(Select("Nazwa <> 'KOWALSKI'", foCaseInsensitive), "kowalska,Nowak,Żółć,");
  EXPECT_EQ(Select("Nazwa = 'kowalski'"), "");
  // Polish letters fold too.
  EXPECT_EQ(Select("Nazwa = 'żółć'", foCaseInsensitive), "Żółć");
  EXPECT_EQ(Select("Nazwa = 'ŻÓ*'", foCaseInsensitive), "Żółć");
}

TEST_F(FilterExpr, NullMeansNullOrUnassigned) {
  MakeNodes();
  // FNodes[2] is Nowak; its Zaliczka is reset to unassigned here.
  FNodes[2]->FZaliczka = Variant();  // unassigned
  // Kowalski's Zaliczka is null, Nowak's unassigned; zero and an empty text are values.
  EXPECT_EQ(Select("Zaliczka = NULL"), "Kowalski,Nowak");
  EXPECT_EQ(Select("Zaliczka IS NULL"), "Kowalski,Nowak");
  EXPECT_EQ(Select("Zaliczka <> NULL"), "kowalska,Żółć,");
  // An ordering comparison with NULL is false for every node, null or not.
  EXPECT_EQ(Select("Zaliczka > NULL"), "");
  EXPECT_EQ(Select("Kwota > NULL"), "");
  EXPECT_EQ(Select("Zaliczka >= 0"), "kowalska,Żółć,");
  EXPECT_EQ(Select("Zaliczka IN (10, 0)"), "kowalska,Żółć");
  EXPECT_EQ(Select("Nazwa = NULL"), "");
  EXPECT_EQ(Select("Nazwa = ''"), "");
  // A comparison with a null side is false, not null; AND and OR are false when either side is null.
  EXPECT_EQ(Select("(Zaliczka + 1 > 0) or (Rok = 2011)"), "Kowalski,kowalska,Żółć,");
  // Trace for Kowalski: Rok = 2011 is true, but NOT of its null Zaliczka is null, so the OR is
  // false and Kowalski drops out.
  EXPECT_EQ(Select("(Rok = 2011) or NOT Zaliczka"), "kowalska,Żółć");
  // NOT of a null value is null; NOT of a false comparison is true.
  EXPECT_EQ(Select("NOT (Zaliczka > 5)"), "Kowalski,Nowak,Żółć,");
  EXPECT_EQ(Select("NOT OsobaFizyczna"), "kowalska,Żółć,");
}

TEST_F(FilterExpr, LikeMasks) {
  MakeNodes();
  EXPECT_EQ(Select("Nazwa LIKE 'K*i'"), "Kowalski");
  EXPECT_EQ(Select("Nazwa LIKE 'k?wal*'"), "Kowalski,kowalska");
  EXPECT_EQ(Select("Nazwa LIKE '[k-n]*'"), "Kowalski,kowalska,Nowak");
  // Masks ignore letter case even without foCaseInsensitive (see "abc" against "ABC" below), so
  // [!k] also excludes Kowalski. The empty name has no first character to test.
  EXPECT_EQ(Select("Nazwa LIKE '[!k]*'"), "Nowak,Żółć");
  // The star inside and at the end of the mask both count, with or without the case option.
  EXPECT_EQ(Select("Nazwa LIKE 'K*i*'"), "Kowalski");
  EXPECT_EQ(Select("Nazwa LIKE 'K*i*'", foCaseInsensitive), "Kowalski");
  // "*" matches the empty name too, hence the trailing comma.
  EXPECT_EQ(Select("Nazwa LIKE '*'"), "Kowalski,kowalska,Nowak,Żółć,");

  struct {
    const char* Text;
    const char* Mask;
    bool Match;
  } cases[] = {
      {"abc", "abc", true},      {"abc", "ABC", true},      {"abc", "a?c", true},     {"ac", "a?c", false},
      {"abc", "*c", true},       {"abc", "*b", false},      {"", "*", true},          {"", "?", false},
      {"ab[c", "ab[c", true},    {"b", "[a-c]", true},      {"d", "[a-c]", false},    {"d", "[!a-c]", true},
      {"zażółć", "ZAŻ*Ć", true}, {"ł", "[ął]", true},       {"aXbXc", "*x*x*", true}, {"abcabd", "*abd", true},
  };
  for (const auto& c : cases) EXPECT_EQ(FilterEval::MatchesMask(c.Text, c.Mask), c.Match) << c.Text << " " << c.Mask;
}

TEST_F(FilterExpr, InLists) {
  MakeNodes();
  EXPECT_EQ(Select("Nazwa IN ('Nowak', 'Kowalski')"), "Kowalski,Nowak");
  EXPECT_EQ(Select("Rok IN (2010)"), "Nowak");
  EXPECT_EQ(Select("DataVAT IN (2011-03-31, '2011-04-01')"), "Nowak,Żółć");
  // Ordinals 1 and 2 are rdKorekta (Kowalski) and rdParagon (Nowak).
  EXPECT_EQ(Select("Rodzaj IN (1, 2)"), "Kowalski,Nowak");
  // A null item matches nothing and does not end the list.
  EXPECT_EQ(Select("Rok IN (NULL, 2010)"), "Nowak");
  EXPECT_EQ(Select("Zaliczka IN (NULL)"), "");
  // Without a blank after the comma "2010,2011" is one number, 2010.2011.
  EXPECT_EQ(Select("Rok IN (2010,2011)"), "");
}

TEST_F(FilterExpr, EnumsAndBooleans) {
  MakeNodes();
  EXPECT_EQ(Select("Rodzaj = 1"), "Kowalski");
  EXPECT_EQ(Select("Rodzaj > 0"), "Kowalski,Nowak");
  EXPECT_EQ(Select("OsobaFizyczna"), "Kowalski,Nowak");
  EXPECT_EQ(Select("OsobaFizyczna = False"), "kowalska,Żółć,");
}

TEST_F(FilterExpr, DatesAndFunctions) {
  MakeNodes();
  // GETDATE() reads the installed clock, fixed at 2011-03-15 12:00; the guard uninstalls it when
  // the test ends.
  TManualClock clock(EncodeDate(2011, 3, 15) + 0.5);
  const TScopedInstall<IClock*> guard = InstallClock(&clock);
  EXPECT_EQ(Select("YEAR(DataVAT) = 2010 + 1"), "Kowalski,kowalska,Nowak,Żółć");
  EXPECT_EQ(Select("MONTH(DataVAT) = 3"), "Kowalski,Nowak");
  EXPECT_EQ(Select("DAY(DataVAT) = 28"), "kowalska");
  EXPECT_EQ(Select("(HOUR(Chwila) = 10) and (MINUTE(Chwila) = 30)"), "Kowalski");
  EXPECT_EQ(Select("SECOND(Chwila) = 59"), "kowalska");
  EXPECT_EQ(Select("Chwila >= '2011-03-01 10:00'"), "Kowalski,Nowak");
  EXPECT_EQ(Select("Godzina < '12:00'"), "Kowalski,Nowak,Żółć,");
  // Żółć: 2011-04-01 minus 30 days is 2011-03-02, which is later. Nowak: 2011-03-31 minus 30 is
  // exactly 2011-03-01, which is not greater.
  EXPECT_EQ(Select("DataVAT - 30 > '2011-03-01'"), "Żółć");
  EXPECT_EQ(Select("Chwila < GETDATE() - 14"), "Kowalski,kowalska,Żółć,");
  // "14,5" is 14.5 days, so the bound is 2011-03-01 00:00. Kowalski's 10:30 on that day no longer
  // lies before it, whereas with 14 (bound 12:00) it did.
  EXPECT_EQ(Select("Chwila < GETDATE() - 14,5"), "kowalska,Żółć,");
  EXPECT_EQ(Select("DATE(Chwila) = DataVAT"), "Kowalski,kowalska,Nowak,");
  EXPECT_EQ(Select("DATE('01-03-2011', 'dd-MM-yyyy') = DataVAT"), "Kowalski");
  // Whole days beyond the 32-bit range keep their value and sign.
  EXPECT_EQ(Select("DATE(DataVAT + 4000000000) > 4000000000"), "Kowalski,kowalska,Nowak,Żółć");
  EXPECT_EQ(Select("DATE(DataVAT - 5000000000) < -4000000000"), "Kowalski,kowalska,Nowak,Żółć,");
  EXPECT_EQ(Select("TIME(Chwila) > '23:00'"), "kowalska");

  EXPECT_EQ(Select("UPPER(Nazwa) = 'KOWALSKI'"), "Kowalski");
  EXPECT_EQ(Select("LOWER(Nazwa) = 'nowak'"), "Nowak");
  EXPECT_EQ(Select("UPPER(Nazwa) = 'ŻÓŁĆ'"), "");  // ASCII letters only
  // Unlike the IN list, "2,3" here reads as two parameters: start 2, length 3, counted from 1.
  EXPECT_EQ(Select("SUBSTRING(Nazwa, 2,3) = 'owa'"), "Kowalski,kowalska,Nowak");
  EXPECT_EQ(Select("SUBSTRING(Nazwa, 2, 3) = 'owa'"), "Kowalski,kowalska,Nowak");
  EXPECT_EQ(Select("SUBSTRING(Nazwa, 3) = 'walski'"), "Kowalski");
  // Positions count characters, not bytes: characters 2–3 of "Żółć" are "ół".
  EXPECT_EQ(Select("SUBSTRING(Nazwa, 2, 2) = 'ół'"), "Żółć");
  EXPECT_EQ(Select("TRIM('  ' + Nazwa + ' ') = 'Nowak'"), "Nowak");
  EXPECT_EQ(Select("TRIMLEFT(' ' + Nazwa + ' ') = 'Nowak '"), "Nowak");
  EXPECT_EQ(Select("TRIMRIGHT(' ' + Nazwa + ' ') = ' Nowak'"), "Nowak");
  EXPECT_EQ(ErrorOf([&] { Select("SUBSTRING(Nazwa) = 'a'"); }), "TNodeSet.ParseFilter: missing parameter.");
}

TEST_F(FilterExpr, Arithmetic) {
  MakeNodes();
  EXPECT_EQ(Select("Kwota + 0,5 = 101"), "Kowalski");
  EXPECT_EQ(Select("Cena * 2 = 11"), "Kowalski");
  // 1.25 / 2 = 0.625, with a decimal comma in the literal.
  EXPECT_EQ(Select("Cena / 2 = 0,625"), "kowalska");
  EXPECT_EQ(Select("Nazwa + 'x' = 'Nowakx'"), "Nowak");
  EXPECT_EQ(Select("Rok - 1 = 2009"), "Nowak");
  // The empty-named node has Rok 0, and its division raises the error.
  EXPECT_EQ(ErrorOf([&] { Select("Cena / Rok > 1"); }), "Floating point division by zero");
}

// Evaluation errors, from buffers patched the way a damaged one could look.
TEST_F(FilterExpr, EvaluationErrors) {
  MakeNodes();
  const TFilterProbe& node = *FNodes[0];
  // Compiles the text, overwrites one byte at an absolute buffer offset, evaluates against
  // Kowalski and returns the error text. The offsets add the 10-byte header to the node offsets of
  // BufferLayoutOfOneComparison.
  auto patched = [&](std::string_view text, size_t pos, uint8_t value) {
    TExprData d = Compile(text);
    d.at(pos) = value;
    return ErrorOf([&] { FilterEval::ParseFilter(d, node); });
  };
  // "Rok = 2011": root @10, field @22 (operator @26), constant @34 (type @42).
  EXPECT_EQ(patched("Rok = 2011", 26, 99), "TNodeSet.ParseFilter: unknown operator.");
  EXPECT_EQ(patched("Rok = 2011", 42, 99), "TNodeSet.ParseFilter: unknown field type.");
  // Byte 14 is the root's operator (root at 10, operator 4 bytes in); code 12 is not accepted at
  // the root of this buffer.
  EXPECT_EQ(patched("Rok = 2011", 14, 12), "TNodeSet.ParseFilter: operator not supported.");
  EXPECT_EQ(patched("Nazwa = 'x*'", 14, 5), "TNodeSet.ParseFilter: operator not supported.");
  // "YEAR(DataVAT) = 2011": the function node @22, its name first in the literal area.
  const TExprData y = Compile("YEAR(DataVAT) = 2011");
  // Bytes 8–9 of the header hold the literal start; the function name is stored first there, so
  // patching that offset changes its first letter.
  EXPECT_EQ(patched("YEAR(DataVAT) = 2011", y[8] | (y[9] << 8), 'X'), "TNodeSet.ParseFilter: invalid function.");
  EXPECT_EQ(patched("YEAR(DataVAT) = 2011", 26, 99), "TNodeSet.ParseFilter: operator not supported");
  // Byte 0 is the version, 2 in every buffer built here.
  EXPECT_EQ(patched("Rok = 2011", 0, 3), "TNodeSet.ParseFilter: damaged filter data.");
  // Byte 18 is the low byte of the root's first operand offset (12); 200 points outside the node
  // area.
  EXPECT_EQ(patched("Rok = 2011", 18, 200), "TNodeSet.ParseFilter: damaged filter data.");
  // A field index that does not fit the node falls back to the name; a name the class lacks is refused.
  TExprData d = Compile("Rok = 2011");
  // The field index sits 8 bytes into the field node at 22; index 50 exceeds the probe's
  // properties.
  d.at(22 + 8) = 50;
  EXPECT_TRUE(FilterEval::Accepts(d, node));
  // Byte 48 is the literal start, the 'R' of "Rok", so the name becomes "Xok".
  d.at(48) = 'X';
  EXPECT_EQ(ErrorOf([&] { FilterEval::Accepts(d, node); }), "OXNObject.GetFieldValue: nieznana właściwość Xok.");
}

}  // namespace
}  // namespace kv
