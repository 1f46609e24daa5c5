// Services of the filled form around its fields: look-ups and their errors, linked fields, stored values
// by prefix, their deletion, context objects, errors, the compare-and-mark properties, the form period and the
// start of a new form.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "core/Clock.h"
#include "core/DateUtils.h"
#include "engine/OXNExcept.h"
#include "filled/FormReportData.h"

namespace kv {
namespace {

// Adds a stored field to the page with the given context-date role. The XML name is always "X_"
// plus the name, so "Kopia" is found by XML name as "X_Kopia", or as "x_kopia" since that look-up
// ignores case.
OXNFormField& AddField(OXNFormDef& page, const char* name, uint8_t type, TFormsContextDate role = TFormsContextDate::cdNone) {
  OXNFormField& f = page.AddField();
  f.Name = name;
  f.FieldType = type;
  f.Stored = true;
  f.ContextDate = role;
  f.XMLName = std::string("X_") + name;
  return f;
}

// A form made from a definition built by the given function.
std::unique_ptr<OXNFormReportData> MakeForm(const std::function<void(OXNFormDefinition&)>& build,
                                            OXNFormReportData* owner = nullptr) {
  // Every form made here has ReportID "T_1" and symbol "PIT-37". The definition is saved to a
  // memory stream and loaded from those bytes, so the form works on a copy. A non-null owner makes
  // the new form an appendix of that form.
  OXNFormDefinition d;
  d.Header.ReportID = "T_1";
  d.Header.ReportSymbol = "PIT-37";
  build(d);
  TMemoryStream m;
  d.SaveToStream(m);
  auto f = std::make_unique<OXNFormReportData>(nullptr, owner);
  f->LoadDefinition(std::make_unique<TMemoryStream>(m.Bytes()));
  return f;
}

// The form holds its definition: read through Definition() as through the form, the script is compiled,
// and a value written through a page runs the form's field-changed step.
TEST(FormReportServices, TheHeldDefinitionReadThroughItsAccessorCompilesTheScript) {
  OXNFormDefinition d;
  d.Header.ReportID = "T_1";
  d.Code = "procedure Calc; begin B := A * 2; end;";
  AddField(d.AddPage(), "A", kFieldTypeInteger);
  AddField(d.GetPage(0), "B", kFieldTypeInteger);
  TMemoryStream m;
  d.SaveToStream(m);
  OXNFormReportData form(nullptr);
  // The definition is loaded through the form's Definition() accessor, not through the form. The
  // checks that follow show that the script still compiles and that the ReportID reads through the
  // form.
  form.Definition().LoadDefinition(std::make_unique<TMemoryStream>(m.Bytes()));
  ASSERT_TRUE(form.Scripts().HasScripts());
  EXPECT_EQ(form.ReportID(), "T_1");
  // With A = 21, B reads 42 = 21 * 2 only if writing through the page ran the form's field-changed
  // step, which runs Calc.
  form.Definition().GetPage(0).SetInteger("A", 21);
  EXPECT_EQ(form.Fields().GetInteger("B"), 42);
  EXPECT_TRUE(form.Modified);
}

TEST(FormReportServices, LookUpsAndLinkedFields) {
  auto f = MakeForm([](OXNFormDefinition& d) {
    OXNFormDef& p1 = d.AddPage();
    AddField(p1, "Nip", kFieldTypeString).Index = 4;
    // A field with a SourceFieldName mirrors the named field on its own page.
    AddField(p1, "Kopia", kFieldTypeString).SourceFieldName = "Nip";
    OXNFormDef& p2 = d.AddPage();
    // SourcePageNumber counts from one, so 1 names the first page. This page's "Nip" mirrors the
    // first page's "Nip".
    p2.SourcePageNumber = 1;
    AddField(p2, "Nip", kFieldTypeString);
  });
  OXNFormField& src = f->Definition().GetPage(0).GetField(0);
  // Look-up by name ignores case: "NIP" finds "Nip".
  EXPECT_EQ(f->Fields().GetField("NIP"), &src);
  EXPECT_EQ(f->Fields().GetFieldByXMLName("x_kopia"), &f->Definition().GetPage(0).GetField(1));
  try {
    // With false as the second argument, a missing name throws an OXNException that quotes the
    // name.
    f->Fields().GetField("Brak", false);
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "OXNFormReport.GetField: pole \"Brak\" nie istnieje.");
  }
  try {
    f->Fields().GetFieldByXMLName("Brak", false);
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "OXNFormReport.GetFieldByXMLName: pole \"Brak\" nie istnieje.");
  }
  std::vector<std::string> changed;
  // Records each field-changed call as the page index followed by the field name, so the order of
  // the mirror updates can be checked.
  f->OnFieldChanged = [&](OXNFormReportData&, OXNFormField& field) {
    changed.push_back(std::to_string(f->Definition().PageIndex(*field.Form)) + field.Name);
  };
  // Writing DString directly fires nothing. The call below is what pushes "123" to both mirrors.
  src.DString = "123";
  f->Fields().UpdateLinkedFields(src);
  EXPECT_EQ(f->Definition().GetPage(0).GetString("Kopia"), "123");
  EXPECT_EQ(f->Definition().GetPage(1).GetString("Nip"), "123");
  // Each mirror runs its own field-changed step: the page copy "Nip" is itself a source named "Nip", so
  // "Kopia" follows it once more.
  EXPECT_EQ(changed, (std::vector<std::string>{"0Kopia", "1Nip", "0Kopia"}));
}

TEST(FormReportServices, StoredValuesContextObjectsAndErrors) {
  auto build = [](OXNFormDefinition& d) { AddField(d.AddPage(), "A", kFieldTypeInteger); };
  auto f = MakeForm(build);
  // The type comes from the name's prefix, and the prefix ignores case: "int_" gives integer,
  // "Cur_" gives currency, and "dat_" gives date even with nothing after it. A name with no known
  // prefix gets type 0.
  EXPECT_EQ(f->StoredValues().AddStoredValue("int_Licznik").FieldType, kFieldTypeInteger);
  EXPECT_EQ(f->StoredValues().AddStoredValue("Cur_Kwota").FieldType, kFieldTypeCurrency);
  EXPECT_EQ(f->StoredValues().AddStoredValue("dat_").FieldType, kFieldTypeDate);
  EXPECT_EQ(f->StoredValues().AddStoredValue("Inne").FieldType, 0);
  // Adding a name that already exists, in any case, returns the existing entry and adds no
  // duplicate.
  EXPECT_EQ(&f->StoredValues().AddStoredValue("INT_LICZNIK"), f->StoredValues().GetStoredValue("int_licznik"));
  auto appendix = MakeForm(build, f.get());
  // A value written through the appendix is found in the owner's list.
  appendix->StoredValues().AddStoredValue("str_Z").DString = "z";
  EXPECT_EQ(f->StoredValues().GetStoredValue("STR_Z")->DString, "z");
  // The count is 5: int_Licznik, Cur_Kwota, dat_, Inne and str_Z. INT_LICZNIK was not added again,
  // and the appendix counts its owner's entries.
  EXPECT_EQ(appendix->StoredValues().StoredValueCount(), 5);

  // Counts its own destructions through a shared int, so a test can tell which objects the form
  // freed.
  struct TCounted : TObject {
    int& Deleted;
    explicit TCounted(int& deleted) : Deleted(deleted) {}
    ~TCounted() override { ++Deleted; }
  };
  int deleted = 0;
  TCounted kept(deleted);
  auto owned = std::make_unique<TCounted>(deleted);
  TObject* ownedObject = owned.get();
  // The unique_ptr overload hands ownership to the form. The reference overload below only borrows
  // the object.
  f->AddContextObject("Firma", std::move(owned));
  f->AddContextObject("Rok", kept);
  // Context names ignore case.
  EXPECT_EQ(f->GetContextObject("firma"), ownedObject);
  // An appendix reads its owner's context objects.
  EXPECT_EQ(appendix->GetContextObject("Rok"), &kept);
  // An unknown name gives nullptr, not an exception.
  EXPECT_EQ(f->GetContextObject("Brak"), nullptr);
  try {
    appendix->AddContextObject("X", kept);
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "Nie można dodawać kontekstu do załącznika.");
  }
  try {
    // The owned object the appendix refused is destroyed, which makes the count 1.
    appendix->AddContextObject("X", std::make_unique<TCounted>(deleted));
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "Nie można dodawać kontekstu do załącznika.");
  }
  EXPECT_EQ(deleted, 1);  // the object the appendix refused is not left behind

  f->AddError("Brak NIP", "Nip", TFormErrorLevel::felError);
  ASSERT_EQ(f->ErrorCount(), 1);
  // Each error records the form it belongs to.
  EXPECT_EQ(f->GetError(0).Report, f.get());
  EXPECT_EQ(f->GetError(0).ErrorLevel, TFormErrorLevel::felError);
  f->ClearErrors();
  EXPECT_EQ(f->ErrorCount(), 0);
  // The appendix was given f as its owner through a raw pointer, so it is destroyed first.
  appendix.reset();
  f.reset();
  // The count of 2 is the refused object plus the owned "Firma". The borrowed object kept lives
  // until the end of the test.
  EXPECT_EQ(deleted, 2);  // the owned object went with the form, the borrowed one stays
}

// A name given again takes the new object; an owned object it displaces is freed at once (never leaked),
// a borrowed one is left to its owner, and the object that takes the place is never freed by it.
TEST(FormReportServices, ContextObjectUnderATakenNameReplacesTheEarlierOne) {
  struct TCounted : TObject {
    int& Deleted;
    explicit TCounted(int& deleted) : Deleted(deleted) {}
    ~TCounted() override { ++Deleted; }
  };
  // kSameBorrowed gives the form the object it already holds, this time by reference.
  enum TKind { kBorrowed, kOwned, kSameBorrowed };
  struct Case {
    const char* what;
    TKind first, second;
    int deletedAfterSecond;  // of the first object
  } cases[] = {
      {"owned by owned", kOwned, kOwned, 1},
      {"owned by borrowed", kOwned, kBorrowed, 1},
      {"borrowed by owned", kBorrowed, kOwned, 0},
      {"borrowed by borrowed", kBorrowed, kBorrowed, 0},
      {"owned, then the same object borrowed", kOwned, kSameBorrowed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int firstDeleted = 0, secondDeleted = 0;
    // Both borrowed objects and their counters are made fresh on each pass, so every case starts
    // from zero.
    TCounted borrowedFirst(firstDeleted), borrowedSecond(secondDeleted);
    auto f = MakeForm([](OXNFormDefinition& d) { d.AddPage(); });
    TObject* first = &borrowedFirst;
    if (c.first == kOwned) {
      auto owned = std::make_unique<TCounted>(firstDeleted);
      first = owned.get();
      f->AddContextObject("Firma", std::move(owned));
    } else {
      f->AddContextObject("Firma", borrowedFirst);
    }
    // The version is read between the two adds to show that a replacement changes it.
    const uint64_t version = f->ContextVersion();
    TObject* second = &borrowedSecond;
    if (c.second == kOwned) {
      auto owned = std::make_unique<TCounted>(secondDeleted);
      second = owned.get();
      // "FIRMA" differs from "Firma" only in case, so it replaces the entry instead of adding a
      // second one.
      f->AddContextObject("FIRMA", std::move(owned));
    } else if (c.second == kSameBorrowed) {
      // Here the same owned object is given again by reference. The row expects it still alive
      // after the second add and freed once when the form goes. So the form does not free it and
      // still frees it at the end.
      second = first;
      f->AddContextObject("FIRMA", *first);
    } else {
      f->AddContextObject("FIRMA", borrowedSecond);
    }
    EXPECT_EQ(f->GetContextObject("firma"), second);
    EXPECT_NE(f->ContextVersion(), version);  // a script's place that kept the first looks again
    EXPECT_EQ(firstDeleted, c.deletedAfterSecond);
    EXPECT_EQ(secondDeleted, 0);
    f.reset();
    // Whatever the form still owned went with it, exactly once; borrowed objects stay their owners'.
    EXPECT_EQ(firstDeleted, c.first == kOwned ? 1 : 0);
    EXPECT_EQ(secondDeleted, c.second == kOwned ? 1 : 0);
  }
}

TEST(FormReportServices, ContextDate) {
  using R = TFormsContextDate;
  struct Case {
    const char* what;
    std::function<void(OXNFormDef&)> fields;
    std::function<void(OXNFormDef&)> values;
    // An expected value of 0 means the fields make no date.
    TDateTime expected;
  } cases[] = {
      {"year only", [](OXNFormDef& p) { AddField(p, "R", kFieldTypeInteger, R::cdYear); },
       [](OXNFormDef& p) { p.SetInteger("R", 2011); }, EncodeDate(2011, 12, 1)},
      {"year-month text", [](OXNFormDef& p) { AddField(p, "YM", kFieldTypeString, R::cdYearMonth); },
       [](OXNFormDef& p) { p.SetString("YM", "2011/05"); }, EncodeDate(2011, 5, 1)},
      {"month-year text", [](OXNFormDef& p) { AddField(p, "MY", kFieldTypeString, R::cdMonthYear); },
       [](OXNFormDef& p) { p.SetString("MY", "05.2011"); }, EncodeDate(2011, 5, 1)},
      {"quarter and year",
       [](OXNFormDef& p) {
         // Quarter "2" with year "2011" gives the first day of the quarter's last month,
         // 2011-06-01.
         AddField(p, "K", kFieldTypeString, R::cdQuarter);
         AddField(p, "R", kFieldTypeString, R::cdYear);
       },
       [](OXNFormDef& p) {
         p.SetString("K", "2");
         p.SetString("R", "2011");
       },
       EncodeDate(2011, 6, 1)},
      {"date field wins at once",
       [](OXNFormDef& p) {
         AddField(p, "R", kFieldTypeInteger, R::cdYear);
         // A cdDate field supplies the whole date at once, so the year field's 2000 plays no part.
         AddField(p, "D", kFieldTypeDate, R::cdDate);
       },
       [](OXNFormDef& p) {
         p.SetInteger("R", 2000);
         p.SetDate("D", EncodeDate(2012, 2, 29));
       },
       EncodeDate(2012, 2, 29)},
      {"first year wins, day from a date",
       [](OXNFormDef& p) {
         AddField(p, "R1", kFieldTypeInteger, R::cdYear);
         // A second year field is ignored: R1's 2010 is used and R2's 2020 is not.
         AddField(p, "R2", kFieldTypeInteger, R::cdYear);
         AddField(p, "M", kFieldTypeInteger, R::cdMonth);
         // A cdDay date field gives only its day. From 2000-01-15 it gives 15, which combines with
         // 2010 and month 2 into 2010-02-15.
         AddField(p, "D", kFieldTypeDate, R::cdDay);
       },
       [](OXNFormDef& p) {
         p.SetInteger("R1", 2010);
         p.SetInteger("R2", 2020);
         p.SetInteger("M", 2);
         p.SetDate("D", EncodeDate(2000, 1, 15));
       },
       EncodeDate(2010, 2, 15)},
      {"no year", [](OXNFormDef& p) { AddField(p, "M", kFieldTypeInteger, R::cdMonth); },
       [](OXNFormDef& p) { p.SetInteger("M", 3); }, 0},
      {"letters only", [](OXNFormDef& p) { AddField(p, "R", kFieldTypeString, R::cdYear); },
       [](OXNFormDef& p) { p.SetString("R", "brak"); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the fields go into the definition. The values are set afterwards on the loaded form's
    // own page.
    auto f = MakeForm([&](OXNFormDefinition& d) { c.fields(d.AddPage()); });
    c.values(f->Definition().GetPage(0));
    EXPECT_EQ(f->Fields().GetContextDate(), c.expected);
  }
}

TEST(FormReportServices, CreateNewReport) {
  // The clock stands at noon, 0.5 of a day, on 9 March 2011.
  TManualClock clock(EncodeDate(2011, 3, 9) + 0.5);
  TScopedInstall<IClock*> installed = InstallClock(&clock);
  auto f = MakeForm([](OXNFormDefinition& d) { d.AddPage(); });
  f->CreateNewReport();
  // The clock is uninstalled before the checks. CreateNewReport must therefore have stored
  // everything it read from the clock.
  installed.Reset();
  // The description is the ReportSymbol, " - ", then year and month.
  EXPECT_EQ(f->Description(), "PIT-37 - 2011-03");
  // The creation date keeps the day and drops the noon time of day.
  EXPECT_EQ(f->CreationDate(), EncodeDate(2011, 3, 9));
  EXPECT_EQ(f->Year(), 2011);
  EXPECT_EQ(f->Month(), 3);
  EXPECT_TRUE(f->Modified);
  EXPECT_TRUE(f->NewReport);
}

// A new form carries the period its fields name once filled (a return for a tax year is dated the last month
// of that year from the day it is made); an appendix without a period of its own carries its form's; a
// period that makes no date, like no period at all, leaves today's month.
TEST(FormReportServices, ANewFormCarriesThePeriodItsFieldsNameOrItsFormsPeriod) {
  using R = TFormsContextDate;
  TManualClock clock(EncodeDate(2011, 3, 9) + 0.5);
  TScopedInstall<IClock*> installed = InstallClock(&clock);
  // Returns a definition builder whose LoadSourceData script assigns the given field values. Each
  // page has year, month and day role fields.
  auto period = [](const char* loadSourceData) {
    return [loadSourceData](OXNFormDefinition& d) {
      d.Code = std::string("procedure LoadSourceData; begin ") + loadSourceData + " end;";
      OXNFormDef& p = d.AddPage();
      AddField(p, "Rok", kFieldTypeInteger, R::cdYear);
      AddField(p, "Miesiac", kFieldTypeInteger, R::cdMonth);
      AddField(p, "Dzien", kFieldTypeInteger, R::cdDay);
    };
  };
  // This form serves as the owner of the appendix cases. Its year 2010 alone gives the period
  // 2010-12.
  std::unique_ptr<OXNFormReportData> annual = MakeForm(period("Rok := 2010;"));
  annual->CreateNewReport();
  struct Case {
    const char* what;
    std::function<void(OXNFormDefinition&)> build;
    OXNFormReportData* owner;
    int year, month;
  };
  // In the third row, month 2 with day 30 makes no valid date, so the form falls back to the
  // clock's month, 2011-03.
  const Case cases[] = {
      {"a tax year", period("Rok := 2010;"), nullptr, 2010, 12},
      {"a tax month", period("Rok := 2010; Miesiac := 4;"), nullptr, 2010, 4},
      {"a period that makes no date", period("Rok := 2010; Miesiac := 2; Dzien := 30;"), nullptr, 2011, 3},
      {"an appendix without a period", [](OXNFormDefinition& d) { d.AddPage(); }, annual.get(), 2010, 12},
      {"an appendix with its own period", period("Rok := 2009;"), annual.get(), 2009, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<OXNFormReportData> f = MakeForm(c.build, c.owner);
    // Each case without an owner relies on a compiled LoadSourceData to fill its period.
    ASSERT_TRUE(c.owner != nullptr || f->Scripts().HasScripts());
    f->CreateNewReport();
    EXPECT_EQ(f->Year(), c.year);
    EXPECT_EQ(f->Month(), c.month);
    char description[32];
    // %.2d pads the month to two digits, so 4 prints as "04" and gives "PIT-37 - 2010-04".
    std::snprintf(description, sizeof description, "PIT-37 - %d-%.2d", c.year, c.month);
    EXPECT_EQ(f->Description(), description);
    // The creation date stays the clock's day whatever period the fields name.
    EXPECT_EQ(f->CreationDate(), EncodeDate(2011, 3, 9));
  }
}

// A new form is paid in zloty; starting it anew drops the payment state a caller set before.
TEST(FormReportServices, CreateNewReportResetsTheInvoicePaymentState) {
  auto f = MakeForm([](OXNFormDefinition& d) { d.AddPage(); });
  // A freshly loaded form already has currency "PLN" and rate 1.
  EXPECT_EQ(f->FakturaWaluta(), "PLN");
  EXPECT_EQ(f->FakturaKursWaluty(), 1);
  f->SetFakturaWaluta("EUR");
  f->SetFakturaKursWaluty(4.25);
  f->SetFakturaZaplacone(true);
  f->SetFakturaZaplaconeKwota(12.5);
  // Starting the form anew restores currency and rate and clears the paid flag and paid amount.
  f->CreateNewReport();
  EXPECT_EQ(f->FakturaWaluta(), "PLN");
  EXPECT_EQ(f->FakturaKursWaluty(), 1);
  EXPECT_FALSE(f->FakturaZaplacone());
  EXPECT_EQ(f->FakturaZaplaconeKwota(), 0);
}

TEST(FormReportServices, TheConstructorWithoutArgumentsRaisesWrongCreator) {
  try {
    // The constructor without arguments throws "Wrong Creator" rather than making a form.
    OXNFormReportData f;
    FAIL() << "constructed";
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "Wrong Creator");
  }
}

TEST(FormReportServices, DeletingAndFreeingStoredValues) {
  auto build = [](OXNFormDefinition& d) { AddField(d.AddPage(), "A", kFieldTypeInteger); };
  auto f = MakeForm(build);
  auto appendix = MakeForm(build, f.get());
  for (const char* name : {"INT_A", "STR_B", "DBL_C"}) f->StoredValues().AddStoredValue(name);
  // An appendix looks up its owner's stored values, ignoring case.
  EXPECT_TRUE(appendix->StoredValues().StoredValueExists("str_b"));
  // The index overload accepts only 0 up to count minus 1. With three entries, 2 exists and 3 and
  // -1 do not.
  EXPECT_TRUE(f->StoredValues().StoredValueExists(2));
  EXPECT_FALSE(f->StoredValues().StoredValueExists(3));
  EXPECT_FALSE(f->StoredValues().StoredValueExists(-1));
  appendix->StoredValues().DeleteStoredValue("Str_B");  // an appendix acts on its owner's list
  EXPECT_FALSE(f->StoredValues().StoredValueExists("STR_B"));
  // Deleting STR_B at index 1 moves DBL_C down from index 2 to index 1.
  EXPECT_EQ(f->StoredValues().GetStoredValue(1)->Name, "DBL_C");
  f->StoredValues().DeleteStoredValue(0);
  // An index out of range and an unknown name are both ignored: the count stays at 1.
  f->StoredValues().DeleteStoredValue(5);
  f->StoredValues().DeleteStoredValue("Brak");
  ASSERT_EQ(f->StoredValues().StoredValueCount(), 1);
  EXPECT_EQ(appendix->StoredValues().GetStoredValue(0)->Name, "DBL_C");
  // Freeing through the appendix empties the owner's list.
  appendix->StoredValues().FreeStoredValues();
  EXPECT_EQ(f->StoredValues().StoredValueCount(), 0);

  f->Modified = false;
  // StoredFieldChanged marks the form modified.
  f->StoredValues().StoredFieldChanged();
  EXPECT_TRUE(f->Modified);
}

// A setter marks the form modified only when the value differs.
TEST(FormReportServices, CompareAndMarkProperties) {
  auto f = MakeForm([](OXNFormDefinition& d) { AddField(d.AddPage(), "A", kFieldTypeInteger); });
  int changes = 0;
  // Counts field-changed calls. The check at the end expects none, because these properties are
  // not fields.
  f->OnFieldChanged = [&](OXNFormReportData&, OXNFormField&) { ++changes; };
  struct Case {
    const char* name;
    std::function<void()> setNew, setSame;
    std::function<bool()> stored;
  } cases[] = {
      {"Description", [&] { f->SetDescription("PIT"); }, [&] { f->SetDescription("PIT"); },
       [&] { return f->Description() == "PIT"; }},
      {"Year", [&] { f->SetYear(2025); }, [&] { f->SetYear(2025); }, [&] { return f->Year() == 2025; }},
      {"Month", [&] { f->SetMonth(4); }, [&] { f->SetMonth(4); }, [&] { return f->Month() == 4; }},
      {"CreatorID", [&] { f->SetCreatorID(7); }, [&] { f->SetCreatorID(7); }, [&] { return f->CreatorID() == 7; }},
      {"RefId", [&] { f->SetRefId("r"); }, [&] { f->SetRefId("r"); }, [&] { return f->RefId() == "r"; }},
      {"ReportDescription", [&] { f->SetReportDescription("d"); }, [&] { f->SetReportDescription("d"); },
       [&] { return f->Definition().Header.ReportDescription == "d"; }},
      {"FakturaWaluta", [&] { f->SetFakturaWaluta("EUR"); }, [&] { f->SetFakturaWaluta("EUR"); },
       [&] { return f->FakturaWaluta() == "EUR"; }},
      {"FakturaZaplacone", [&] { f->SetFakturaZaplacone(true); }, [&] { f->SetFakturaZaplacone(true); },
       [&] { return f->FakturaZaplacone(); }},
      {"FakturaZaplaconeKwota", [&] { f->SetFakturaZaplaconeKwota(10.5); }, [&] { f->SetFakturaZaplaconeKwota(10.5); },
       [&] { return f->FakturaZaplaconeKwota() == 10.5; }},
      {"FakturaZaplataUwagi", [&] { f->SetFakturaZaplataUwagi("u"); }, [&] { f->SetFakturaZaplataUwagi("u"); },
       [&] { return f->FakturaZaplataUwagi() == "u"; }},
      {"FakturaKursWaluty", [&] { f->SetFakturaKursWaluty(4.5); }, [&] { f->SetFakturaKursWaluty(4.5); },
       [&] { return f->FakturaKursWaluty() == 4.5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Modified is cleared before each setter so that only that setter can set it.
    f->Modified = false;
    c.setNew();
    EXPECT_TRUE(c.stored());
    EXPECT_TRUE(f->Modified);
    f->Modified = false;
    // Setting the same value again must leave Modified false.
    c.setSame();
    EXPECT_FALSE(f->Modified);
  }
  EXPECT_EQ(changes, 0);
}

TEST(FormReportServices, FieldByDrawingObject) {
  auto f = MakeForm([](OXNFormDefinition& d) {
    AddField(d.AddPage(), "A", kFieldTypeInteger);
    AddField(d.AddPage(), "B", kFieldTypeInteger);
  });
  auto* obj = reinterpret_cast<TGmTextBoxObject*>(f.get());  // only compared, never used
  // The look-up by drawing object matches the field whose Obj is this pointer. Here that field is
  // on the second page.
  f->Definition().GetPage(1).GetField(0).Obj = obj;
  EXPECT_EQ(&f->Fields().GetField(obj), &f->Definition().GetPage(1).GetField(0));
  // Once no field holds the object, the look-up throws a message without a name.
  f->Definition().GetPage(1).GetField(0).Obj = nullptr;
  try {
    f->Fields().GetField(obj);
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "OXNFormReport.GetField: pole nie istnieje.");
  }
}

}  // namespace
}  // namespace kv
