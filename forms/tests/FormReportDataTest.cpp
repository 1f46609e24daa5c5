// The filled form and its stream: plain and compressed round trips with appendices and stored values,
// older stream versions written here by hand, another form's stream, surplus page blocks and appendices
// whose definition is missing.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "core/Clock.h"
#include "core/DateUtils.h"
#include "core/Text.h"
#include "engine/OXNExcept.h"
#include "filled/FormReportData.h"
#include "vx/VXLibBytes.h"

namespace kv {
namespace {

// Tests how a filled form writes and reads its stream, using form definitions built in memory and
// a fake catalogue that can create only the ZAL_1 appendix. NewForm loads a definition before any
// test fills the form or loads a stream into it. Fill sets values on both pages, the header data,
// two stored values and two appendices; ExpectFilled checks them after a reload; Saved writes the
// stream with or without the category and compression. TOldStream writes the older stream versions
// field by field, and other tests corrupt saved bytes with an unknown appendix id, a cut stream or
// an oversized page count.
OXNFormField& AddField(OXNFormDef& page, const char* name, uint8_t type) {
  OXNFormField& f = page.AddField();
  f.Name = name;
  f.FieldType = type;
  f.Stored = true;
  f.Precision = 2;
  return f;
}

// Definition bytes: main form "MAIN_1" of two pages (the second repeats "Nip" of the first) and the
// appendix "ZAL_1" of one page.
std::vector<uint8_t> DefinitionBytes(const std::string& reportID) {
  OXNFormDefinition d;
  d.Header.ReportID = reportID;
  OXNFormDef& p1 = d.AddPage();
  AddField(p1, "Nip", kFieldTypeString);
  AddField(p1, "Kwota", kFieldTypeCurrency);
  AddField(p1, "Ilosc", kFieldTypeInteger);
  AddField(p1, "Tak", kFieldTypeBoolean);
  AddField(p1, "Data", kFieldTypeDate);
  // Opis is the only field with Stored cleared, so ExpectFilled can show that its value does not
  // survive a round trip.
  AddField(p1, "Opis", kFieldTypeString).Stored = false;
  // Only MAIN_1 gets a second page that repeats Nip; the first test expects a lookup of Nip to
  // find page 0's field and Uwagi to find page 1's.
  if (reportID == "MAIN_1") {
    OXNFormDef& p2 = d.AddPage();
    p2.SourcePageNumber = 1;
    AddField(p2, "Nip", kFieldTypeString);
    AddField(p2, "Uwagi", kFieldTypeString);
  }
  // The definition is serialised to bytes, so each NewForm parses its own fresh copy.
  TMemoryStream m;
  d.SaveToStream(m);
  return m.TakeBytes();
}

// The forward declaration is needed because the catalogue's CreateAppendix calls NewForm, and
// NewForm takes the catalogue pointer.
std::unique_ptr<OXNFormReportData> NewForm(const std::string& reportID, struct TFakeCatalogue* catalogue,
                                           OXNFormReportData* owner = nullptr);

struct TFakeCatalogue : IFormCatalogue {
  std::unique_ptr<OXNFormReportData> CreateAppendix(std::string_view reportID, std::string_view tag,
                                                    OXNFormReportData& owner) override {
    // Any other id yields null; the appendix test depends on this after it renames an appendix to
    // ZAL_9.
    if (reportID != "ZAL_1") return nullptr;
    // The appendix gets the main form as its owner, so OwnerForm later points back to it, and its
    // tag is set after its definition is loaded.
    auto a = NewForm(std::string(reportID), this, &owner);
    a->AppendixTag = std::string(tag);
    return a;
  }
};

std::unique_ptr<OXNFormReportData> NewForm(const std::string& reportID, TFakeCatalogue* catalogue,
                                           OXNFormReportData* owner) {
  // The catalogue goes to the form so that it can create appendices while it loads a stream.
  auto f = std::make_unique<OXNFormReportData>(catalogue, owner);
  f->LoadDefinition(std::make_unique<TMemoryStream>(DefinitionBytes(reportID)));
  return f;
}

class FormReportDataTest : public ::testing::Test {
 protected:
  void Fill(OXNFormReportData& f) {
    {
      // The clock is installed only around CreateNewReport; ExpectFilled expects a CreationDate of
      // 45700, so the quarter day is not kept.
      TManualClock clock(45700.25);  // the form is started on that day
      const TScopedInstall<IClock*> use = InstallClock(&clock);
      f.CreateNewReport();
    }
    OXNFormDef& p = f.Definition().GetPage(0);
    p.SetAsString("Nip", "123-456-78-90");
    p.SetAsString("Kwota", "-12,5");
    // After a reload the edit text reads -12,50, without the currency suffix given here.
    p.SetEditAsString("Kwota", "-12,50 zł", false);
    p.SetAsString("Ilosc", "7");
    p.SetAsString("Tak", "1");
    p.SetAsString("Data", "2025-04-30");
    p.SetAsString("Opis", "not stored");
    f.Definition().GetPage(1).SetAsString("Uwagi", "ąęś");
    f.SetDescription("Zeznanie");
    f.SetYear(2025);
    f.SetMonth(4);
    f.InstanceCategory = "PIT";
    // This name is looked up later as BOL_FAKTURA and as bol_faktura, and both must find it.
    OXNStoredValue& v = f.StoredValues().AddStoredValue("bol_Faktura");
    v.FieldType = kFieldTypeBoolean;
    v.DBoolean = true;
    f.StoredValues().AddStoredValue("Kurs").DDouble = 4.25;
    // Appendix A gets an Ilosc of 1 and B gets 2, so the checks can tell them apart; each one
    // moves into the form's appendix list.
    for (const char* tag : {"A", "B"}) {
      auto a = FCatalogue.CreateAppendix("ZAL_1", tag, f);
      a->AppendixDesc = std::string("Załącznik ") + tag;
      a->Definition().GetPage(0).SetAsString("Ilosc", tag[0] == 'A' ? "1" : "2");
      f.Appendixes().AddAppendix(std::move(a));
    }
  }

  void ExpectFilled(OXNFormReportData& f, bool withCategory) {
    OXNFormDef& p = f.Definition().GetPage(0);
    EXPECT_EQ(p.GetString("Nip"), "123-456-78-90");
    EXPECT_EQ(p.GetCurrency("Kwota"), -12.5);
    EXPECT_EQ(p.GetEditAsString("Kwota"), "-12,50");
    EXPECT_EQ(p.GetInteger("Ilosc"), 7);
    EXPECT_TRUE(p.GetBoolean("Tak"));
    EXPECT_EQ(p.GetAsString("Data"), "2025-04-30");
    EXPECT_EQ(p.GetString("Opis"), "");  // not stored
    EXPECT_EQ(f.Definition().GetPage(1).GetString("Uwagi"), "ąęś");
    EXPECT_EQ(f.Description(), "Zeznanie");
    EXPECT_EQ(f.CreationDate(), 45700);
    EXPECT_EQ(f.Year(), 2025);
    EXPECT_EQ(f.Month(), 4);
    // InstanceCategory survives only when the stream was written with the category flag.
    EXPECT_EQ(f.InstanceCategory, withCategory ? "PIT" : "");
    ASSERT_NE(f.StoredValues().GetStoredValue("BOL_FAKTURA"), nullptr);
    EXPECT_TRUE(f.StoredValues().GetStoredValue("bol_faktura")->DBoolean);
    EXPECT_EQ(f.StoredValues().GetStoredValue("Kurs")->DDouble, 4.25);
    ASSERT_EQ(f.Appendixes().AppendixCount(), 2);
    EXPECT_EQ(f.Appendixes().GetAppendix(1)->AppendixTag, "B");
    EXPECT_EQ(f.Appendixes().GetAppendix(1)->AppendixDesc, "Załącznik B");
    EXPECT_EQ(f.Appendixes().GetAppendix(1)->Definition().GetPage(0).GetInteger("Ilosc"), 2);
    EXPECT_EQ(f.Appendixes().GetAppendix(1)->OwnerForm(), &f);
    // A freshly loaded form must not count as modified.
    EXPECT_FALSE(f.Modified);
  }

  std::vector<uint8_t> Saved(OXNFormReportData& f, bool category = true, bool compress = false) {
    TMemoryStream m;
    f.SaveReport(m, category, compress);
    return m.TakeBytes();
  }

  TFakeCatalogue FCatalogue;
};

TEST_F(FormReportDataTest, FieldsAcrossPagesPassOverPageCopies) {
  auto f = NewForm("MAIN_1", &FCatalogue);
  // Field lookup ignores case, and the first match across pages wins.
  EXPECT_EQ(f->Fields().GetField("nip"), &f->Definition().GetPage(0).GetField(0));
  EXPECT_EQ(f->Fields().GetField("UWAGI"), &f->Definition().GetPage(1).GetField(1));
  EXPECT_EQ(f->Fields().GetField("Brak"), nullptr);
  EXPECT_FALSE(f->Modified);
  // Setting any page value marks the whole form as modified.
  f->Definition().GetPage(0).SetAsString("Ilosc", "3");
  EXPECT_TRUE(f->Modified);
}

TEST_F(FormReportDataTest, StreamRoundTripsPlainAndCompressed) {
  auto src = NewForm("MAIN_1", &FCatalogue);
  Fill(*src);
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress);
    std::vector<uint8_t> bytes = Saved(*src, true, compress);
    // Only the plain stream begins with the OXR6 magic.
    EXPECT_EQ(std::memcmp(bytes.data(), "OXR6", 4) == 0, !compress);
    auto f = NewForm("MAIN_1", &FCatalogue);
    TMemoryStream m(bytes);
    if (compress) {
      // The stream loader rejects compressed bytes, so they are written to a temporary file and
      // loaded through LoadReportFile.
      EXPECT_THROW(f->LoadReport(m, true), TInvalidFormFile);
      TMemoryStream file(bytes);
      file.SaveToFile(testing::TempDir() + "form.oxd");
      f->LoadReportFile(testing::TempDir() + "form.oxd", false, false, true);
    } else {
      f->LoadReport(m, true);
    }
    ExpectFilled(*f, true);
    // Written again, the same bytes.
    EXPECT_EQ(Saved(*f, true, compress), bytes);
  }
  // Written without the category and loaded with the flag off, the form ends up with an empty
  // InstanceCategory.
  auto f = NewForm("MAIN_1", &FCatalogue);
  TMemoryStream m(Saved(*src, false, false));
  f->LoadReport(m, false);
  ExpectFilled(*f, false);
}

TEST_F(FormReportDataTest, AnotherFormsStreamChangesNothing) {
  auto other = NewForm("ZAL_1", &FCatalogue);
  other->Definition().GetPage(0).SetAsString("Nip", "999");
  TMemoryStream m(Saved(*other));
  auto f = NewForm("MAIN_1", &FCatalogue);
  Fill(*f);
  // A stream with another ReportID raises TInvalidFormData and leaves the filled form's values,
  // appendices and description as they were.
  EXPECT_THROW(f->LoadReport(m, true), TInvalidFormData);
  EXPECT_EQ(f->Definition().GetPage(0).GetString("Nip"), "123-456-78-90");
  EXPECT_EQ(f->Appendixes().AppendixCount(), 2);
  EXPECT_EQ(f->Description(), "Zeznanie");

  // An unknown magic is refused from the header alone, before any of the body is read.
  TMemoryStream junk(std::vector<uint8_t>{'O', 'X', 'R', '7', 0, 0, 0, 0});
  try {
    f->LoadReport(junk, true);
    FAIL();
  } catch (const TInvalidFormFile& e) {
    EXPECT_STREQ(e.what(), "Nieprawidłowy nagłówek pliku.");
  }
}

// Writes streams of the older versions the way their writers did.
struct TOldStream {
  TMemoryStream M;
  int Version;
  // The magic comes first in every version.
  explicit TOldStream(int version, const char* magic) : Version(version) { M.WriteBuffer(magic, 4); }
  void Str(std::string_view s) { VXLib::StreamWriteAnsiString(M, s); }
  template <class T>
  void Val(T v) { M.WriteValue(v); }
  // Only the header fields common to these versions are written, with no category, which matches
  // loads with the category flag off.
  void Head(std::string_view id, std::string_view desc) {
    Str(id);
    Str(desc);
    Val<double>(45000);
    Val<uint16_t>(2024);
    Val<uint16_t>(12);
  }
  // Each entry is a field name and then a value block, written twice from version 2 on and once in
  // version 1. Before version 3 the currency is an int64 scaled by 10000, so 12345 is written as
  // 123450000; from version 3 it is a double.
  void Entry(std::string_view name, std::string_view text, double currency, int32_t integer) {
    Str(name);
    for (int pass = 0; pass < (Version >= 2 ? 2 : 1); ++pass) {
      Str(text);
      if (Version >= 3)
        Val<double>(currency);
      else
        Val<int64_t>(static_cast<int64_t>(currency * 10000));
      Val<double>(0);
      Val<uint8_t>(1);
      Val<double>(0);
      Val<int32_t>(integer);
      Val<uint8_t>(1);
    }
  }
  std::vector<uint8_t> Bytes() { return M.Bytes(); }
};

TEST_F(FormReportDataTest, OlderVersionsLoad) {
  {
    TOldStream s(1, "OXRD");
    s.Head("MAIN_1", "v1");
    // A page count of 1 and then an entry count of 2 for that page.
    s.Val<int32_t>(1);
    s.Val<int32_t>(2);
    s.Entry("Kwota", "", 12345, 0);
    // An entry whose name the definition lacks is skipped, and loading goes on to the following
    // fields.
    s.Entry("Skasowane", "x", 0, 5);  // a field the definition no longer has
    auto f = NewForm("MAIN_1", &FCatalogue);
    TMemoryStream m(s.Bytes());
    f->LoadReport(m, false);
    // The scaled integer 123450000 comes back as 12345.0, and the edit text is formatted with a
    // thousands space.
    EXPECT_EQ(f->Definition().GetPage(0).GetCurrency("Kwota"), 12345.0);
    EXPECT_EQ(f->Definition().GetPage(0).GetEditAsString("Kwota"), "12 345,00");
    EXPECT_TRUE(f->Definition().GetPage(0).GetBoolean("Kwota"));
    EXPECT_EQ(f->Description(), "v1");
  }
  for (auto [version, magic] : {std::pair{2, "OXED"}, {3, "OXR3"}}) {
    TOldStream s(version, magic);
    s.Head("MAIN_1", "old");
    // Two pages, each holding a single entry.
    s.Val<int32_t>(2);
    s.Val<int32_t>(1);
    s.Entry("Ilosc", "", 0.5, 9);
    s.Val<int32_t>(1);
    s.Entry("Uwagi", "u", 0, 0);
    auto f = NewForm("MAIN_1", &FCatalogue);
    TMemoryStream m(s.Bytes());
    f->LoadReport(m, false);
    EXPECT_EQ(f->Definition().GetPage(0).GetInteger("Ilosc"), 9);
    // The currency written beside the integer lands in the field's EDCurrency.
    EXPECT_EQ(f->Definition().GetPage(0).GetField("Ilosc")->EDCurrency, 0.5);
    EXPECT_EQ(f->Definition().GetPage(1).GetString("Uwagi"), "u");
  }
  {
    TOldStream s(4, "OXR4");
    s.Head("MAIN_1", "v4");
    // No page blocks for the main form.
    s.Val<int32_t>(0);
    s.Val<int32_t>(1);   // one appendix, no tag or description
    // The appendix record is its ReportID, description, date, year and month, and then its own
    // page count and entry count.
    s.Str("ZAL_1");
    s.Str("zał");
    s.Val<double>(0);
    s.Val<uint16_t>(0);
    s.Val<uint16_t>(0);
    s.Val<int32_t>(1);
    s.Val<int32_t>(1);
    s.Entry("Ilosc", "", 0, 4);
    auto f = NewForm("MAIN_1", &FCatalogue);
    TMemoryStream m(s.Bytes());
    f->LoadReport(m, false);
    ASSERT_EQ(f->Appendixes().AppendixCount(), 1);
    EXPECT_EQ(f->Appendixes().GetAppendix(0)->AppendixTag, "");
    EXPECT_EQ(f->Appendixes().GetAppendix(0)->Description(), "zał");
    EXPECT_EQ(f->Appendixes().GetAppendix(0)->Definition().GetPage(0).GetInteger("Ilosc"), 4);
    // A version 4 stream has no stored values.
    EXPECT_EQ(f->StoredValues().StoredValueCount(), 0);
  }
}

TEST_F(FormReportDataTest, SurplusPageBlocksAreDropped) {
  TOldStream s(6, "OXR6");
  s.Head("MAIN_1", "more pages");
  s.Val<int32_t>(3);
  s.Val<int32_t>(1);
  s.Entry("Ilosc", "", 0, 1);
  s.Val<int32_t>(0);
  // The third block is read but dropped, so Ilosc on page 0 keeps the 1 from the first block.
  s.Val<int32_t>(1);  // a third page the definition lacks
  s.Entry("Ilosc", "", 0, 3);
  s.Val<int32_t>(0);  // no appendices
  s.Val<int32_t>(1);  // one stored value
  s.Str("Kurs");
  // The stored value's type byte 3 comes back as its FieldType, and 4.5 is read as DDouble.
  s.Val<uint8_t>(3);
  s.Str("");
  s.Val<double>(0);
  s.Val<double>(4.5);
  s.Val<uint8_t>(0);
  s.Val<double>(0);
  s.Val<int32_t>(0);
  auto f = NewForm("MAIN_1", &FCatalogue);
  TMemoryStream m(s.Bytes());
  f->LoadReport(m, false);
  EXPECT_EQ(f->Definition().GetPage(0).GetInteger("Ilosc"), 1);
  ASSERT_NE(f->StoredValues().GetStoredValue("Kurs"), nullptr);
  EXPECT_EQ(f->StoredValues().GetStoredValue("Kurs")->DDouble, 4.5);
  EXPECT_EQ(f->StoredValues().GetStoredValue("Kurs")->FieldType, 3);
}

TEST_F(FormReportDataTest, AppendixWithoutDefinitionIsKeptAndWrittenBack) {
  auto src = NewForm("MAIN_1", &FCatalogue);
  Fill(*src);
  std::vector<uint8_t> bytes = Saved(*src);
  // Rename the first appendix's definition to one the catalogue does not know (same length).
  std::string all(bytes.begin(), bytes.end());
  // The first ZAL_1 in the bytes is appendix A's ReportID; changing the '1' to '9' gives ZAL_9 and
  // keeps every length and offset valid.
  size_t at = all.find("ZAL_1");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 4] = '9';

  auto f = NewForm("MAIN_1", &FCatalogue);
  struct TNotes : IFormNotifier {
    std::vector<std::string> Messages;
    // Each warning is recorded as caption plus text, so the test can check how it begins.
    void FormError(const std::string& text, const std::string& caption) override {
      Messages.push_back(caption + ": " + text);
    }
  } notes;
  f->SetNotifier(&notes);
  std::vector<std::string>& warnings = notes.Messages;
  TMemoryStream m(bytes);
  f->LoadReport(m, true);
  // The unknown appendix raises one warning instead of an exception; its slot stays null with its
  // id kept, and the following appendix and the stored values still load.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("Nieznany typ formularza: Program nie może odszukać", 0), 0u);
  ASSERT_EQ(f->Appendixes().AppendixCount(), 2);
  EXPECT_EQ(f->Appendixes().GetAppendix(0), nullptr);
  EXPECT_EQ(f->Appendixes().AppendixReportID(0), "ZAL_9");
  EXPECT_EQ(f->Appendixes().GetAppendix(1)->Definition().GetPage(0).GetInteger("Ilosc"), 2);  // loading went on
  EXPECT_EQ(f->StoredValues().GetStoredValue("Kurs")->DDouble, 4.25);
  // Saving writes the unknown appendix's data back unchanged, so the output equals the altered
  // input.
  EXPECT_EQ(Saved(*f), bytes);
}

TEST_F(FormReportDataTest, DamagedStreamsRaiseAndResetTheFlags) {
  auto src = NewForm("MAIN_1", &FCatalogue);
  Fill(*src);
  std::vector<uint8_t> bytes = Saved(*src);
  // Every cut shorter than the whole stream, in steps of 7 bytes, must throw and leave Modified
  // false.
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    auto f = NewForm("MAIN_1", &FCatalogue);
    TMemoryStream m(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
    EXPECT_THROW(f->LoadReport(m, true), Exception) << cut;
    EXPECT_FALSE(f->Modified);
  }
  std::vector<uint8_t> huge = bytes;
  int32_t count = 0x7FFFFFF0;
  // The page count follows magic, ReportID, description, date, year, month and category.
  size_t pageCountAt = 4 + 4 + 6 + 4 + 8 + 8 + 2 + 2 + 4 + 3;
  std::memcpy(&huge[pageCountAt], &count, 4);
  auto f = NewForm("MAIN_1", &FCatalogue);
  TMemoryStream m(huge);
  // A page count far beyond the stream's size must raise OXNException.
  EXPECT_THROW(f->LoadReport(m, true), OXNException);
}

}  // namespace
}  // namespace kv
