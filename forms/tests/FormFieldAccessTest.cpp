// Typed access to the fields of a page: by name, index and record, value text in both directions, the errors
// for missing fields and bad texts, and the change reports to the owning form.
#include <gtest/gtest.h>

#include <functional>

#include "core/DateUtils.h"
#include "core/Text.h"
#include "definitions/FormDef.h"
#include "engine/OXNExcept.h"

namespace kv {
namespace {

// Collects the name of each field whose change the page reports to its owner; it answers false to
// IsAppendix and OwnerHasField and does nothing when asked to decompress page images.
struct TRecordingOwner : IFormPageOwner {
  std::vector<std::string> Changed;
  void FieldChanged(OXNFormField& f) override { Changed.push_back(f.Name); }
  bool IsAppendix() const override { return false; }
  bool OwnerHasField(std::string_view) const override { return false; }
  void DecompressPageImages(const OXNFormDef&) override {}
};

class FormFieldAccess : public ::testing::Test {
 protected:
  // Gives the new field its name, upper-case name, that name's length, type and precision, so the
  // page can find it by name; the tests below expect lower-case lookups such as "t" and "i" to
  // find it too.
  OXNFormField& Add(const char* name, uint8_t type, int16_t precision = 2) {
    OXNFormField& f = FPage.AddField();
    f.Name = name;
    f.NameUpper = AnsiUpperCase(name);
    f.NameLen = static_cast<int32_t>(f.NameUpper.size());
    f.FieldType = type;
    f.Precision = precision;
    return f;
  }
  TRecordingOwner FOwner;
  // Declared after FOwner so that, with members built in declaration order, the page is handed a
  // pointer to an owner that already exists.
  OXNFormDef FPage{&FOwner};
};

TEST_F(FormFieldAccess, ValuesAsText) {
  Add("I", kFieldTypeInteger);
  Add("D", kFieldTypeDouble);
  Add("G", kFieldTypeDouble, -1);
  Add("C", kFieldTypeCurrency);
  Add("B", kFieldTypeBoolean);
  Add("T", kFieldTypeDate);
  Add("S", kFieldTypeString);
  // Type 7 matches none of the named type constants; the tests below use this field for the
  // unsupported-type paths.
  Add("X", 7);
  // Each case writes text into a field and expects text back, e.g. "12,7" into an integer gives
  // "12", "abc" gives "0", "(1 000,5)" into currency gives "1 000,50", "True" into a boolean gives
  // "0", and a precision of -1 keeps "0,125" as typed.
  struct Case {
    const char* field;
    const char* in;
    const char* out;
  } cases[] = {
      {"I", "12,7", "12"},        {"I", "abc", "0"},          {"I", "-42", "-42"},
      {"D", "1234567,891", "1 234 567,89"}, {"D", "-12,5", "-12,50"}, {"G", "0,125", "0,125"},
      {"C", "(1 000,5)", "1 000,50"}, {"C", "-12,5", "-12,50"}, {"B", "1", "1"},
      {"B", "-1", "1"},           {"B", "True", "0"},         {"T", "2025-03-31", "2025-03-31"},
      {"S", " ąę ", " ąę "},
  };
  for (const Case& c : cases) {
    // Names the field and the input, so a failing case can be told apart from the others.
    SCOPED_TRACE(std::string(c.field) + " <- " + c.in);
    FPage.SetAsString(c.field, c.in);
    EXPECT_EQ(FPage.GetAsString(c.field), c.out);
  }
  // A date of 0 reads back as empty text, and the lower-case "t" finds field T.
  FPage.SetDate("T", 0);
  EXPECT_EQ(FPage.GetAsString("t"), "");
  EXPECT_EQ(FPage.GetAsString("X"), "");
}

TEST_F(FormFieldAccess, ErrorsLeaveTheValue) {
  Add("T", kFieldTypeDate);
  Add("X", 7);
  FPage.SetAsString("T", "2025-01-02");
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { FPage.SetAsString("T", "nie data"); }, "OXNForm.SetDataAsString: błąd konwersji."},
      {[&] { FPage.SetEditAsString("T", "nie data", false); }, "OXNForm.SetEditDataAsString: conversion error."},
      {[&] { FPage.SetAsString("X", "1"); }, "OXNForm.SetDataAsString: unsupported field type."},
      {[&] { FPage.GetString("Brak"); }, "OXNForm.GetString: pole nie istnieje"},
      {[&] { FPage.GetXMLName(5); }, "OXNForm.GetDBField: pole nie istnieje"},
      {[&] { FPage.SetAsString(-1, "1"); }, "OXNForm.SetAsString: pole nie istnieje"},
      {[&] { FPage.SetCurrency("Brak", 1); }, "OXNForm.SetCurrency: pole nie istnieje"},
  };
  // ADD_FAILURE runs only when the call returns normally, so a call that throws nothing fails with
  // its expected message.
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.message;
    } catch (const OXNException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // None of the failed calls above changed the stored date.
  EXPECT_EQ(FPage.GetAsString("T"), "2025-01-02");
}

TEST_F(FormFieldAccess, EditValueAndChangeReports) {
  Add("N", kFieldTypeInteger);
  Add("S", kFieldTypeString);
  // With false only the edit value is written, so the shown value stays "0"; with true it is also
  // taken into the shown value.
  FPage.SetEditAsString("N", "5", false);
  EXPECT_EQ(FPage.GetEditAsString("N"), "5");
  EXPECT_EQ(FPage.GetAsString("N"), "0");
  FPage.SetEditAsString("N", "6", true);
  EXPECT_EQ(FPage.GetAsString("N"), "6");
  FOwner.Changed.clear();
  FPage.SetString("N", "text");  // not a String field: no report
  FPage.SetString("N", "text", true);
  FPage.SetString("s", "text");
  FPage.SetInteger("N", 3);
  // Expected reports: N from the forced SetString, S from the String field, N from SetInteger; the
  // plain SetString on N reports nothing.
  EXPECT_EQ(FOwner.Changed, (std::vector<std::string>{"N", "S", "N"}));
  FPage.ClearData(false);
  // ClearData(false) reports both fields again, taking the count from 3 to 5.
  EXPECT_EQ(FOwner.Changed.size(), 5u);
  EXPECT_EQ(FPage.GetString("S"), "");
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

TEST_F(FormFieldAccess, ValuesAsVariants) {
  Add("I", kFieldTypeInteger);
  Add("C", kFieldTypeCurrency);
  Add("T", kFieldTypeDate);
  Add("B", kFieldTypeBoolean);
  Add("S", kFieldTypeString);
  Add("X", 7);
  // The text "12" is converted, so the integer field returns an integer variant holding 12.
  FPage.SetAsVariant("I", Variant("12"));
  EXPECT_EQ(FPage.GetAsVariant("I").VType(), varInteger);
  EXPECT_EQ(FPage.GetAsVariant("I").AsInteger(), 12);
  FPage.SetAsVariant("C", Variant(12.5));
  EXPECT_EQ(FPage.GetAsVariant("C").VType(), varDouble);
  FPage.SetAsVariant("T", Variant::Date(45000));
  EXPECT_EQ(FPage.GetAsVariant("T").VType(), varDouble);  // a date comes back as its plain number
  EXPECT_EQ(FPage.GetAsVariant("T").AsDouble(), 45000);
  // Each of these five variants leaves the box checked after it is reset to false, unlike the text
  // "True" in ValuesAsText, which gave "0".
  for (const Variant& v : {Variant(int32_t(-1)), Variant("-1"), Variant(true), Variant("True"), Variant(1)}) {
    FPage.SetBoolean("B", false);
    FPage.SetAsVariant("B", v);
    EXPECT_TRUE(FPage.GetBoolean("B")) << v.AsString();
  }
  // A double written into a String field is stored as text with a decimal comma.
  FPage.SetAsVariant("S", Variant(3.5));
  EXPECT_EQ(FPage.GetAsVariant("S").VType(), varString);
  EXPECT_EQ(FPage.GetString("S"), "3,5");
  EXPECT_TRUE(FPage.GetAsVariant("X").IsEmpty());
  // With false only the edit value changes; the shown integer stays 12.
  FPage.SetEditAsVariant("I", Variant(5), false);
  EXPECT_EQ(FPage.GetEditAsVariant("I").AsInteger(), 5);
  EXPECT_EQ(FPage.GetInteger("I"), 12);

  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { FPage.SetAsVariant("I", Variant("abc")); }, "OXNForm.SetDataAsVariant: błąd konwersji."},
      {[&] { FPage.SetEditAsVariant("I", Variant::Null(), true); }, "OXNForm.SetEditDataAsVariant: conversion error."},
      {[&] { FPage.SetAsVariant("X", Variant(1)); }, "OXNForm.SetDataAsVariant: unsupported field type."},
      {[&] { FPage.GetAsVariant("Brak"); }, "OXNForm.GetAsVariant: pole nie istnieje"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.message;
    } catch (const OXNException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // The failed conversions left the earlier value in place.
  EXPECT_EQ(FPage.GetInteger("I"), 12);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// Every typed setter, by name, index and record: the member it writes, the operation its missing-field
// error names, and whether the change is reported.
TEST_F(FormFieldAccess, TypedSettersByNameIndexAndRecord) {
  OXNFormField& i = Add("I", kFieldTypeInteger);
  OXNFormField& s = Add("S", kFieldTypeString);
  Add("N", kFieldTypeInteger);
  struct Case {
    const char* op;
    std::function<void(const TFieldRef&)> set;
    std::function<bool()> written;
    bool reported;
  } cases[] = {
      {"SetInteger", [&](const TFieldRef& r) { FPage.SetInteger(r, 5); }, [&] { return i.DInteger == 5; }, true},
      {"SetDouble", [&](const TFieldRef& r) { FPage.SetDouble(r, 1.5); }, [&] { return i.DDouble == 1.5; }, true},
      {"SetBoolean", [&](const TFieldRef& r) { FPage.SetBoolean(r, true); }, [&] { return i.DBoolean; }, true},
      {"SetDate", [&](const TFieldRef& r) { FPage.SetDate(r, 45000); }, [&] { return i.DDate == 45000; }, true},
      {"SetCurrency", [&](const TFieldRef& r) { FPage.SetCurrency(r, 2.25); },
        [&] { return i.DCurrency == 2.25; }, true},
      {"SetEditInteger", [&](const TFieldRef& r) { FPage.SetEditInteger(r, 6); },
        [&] { return i.EDInteger == 6; }, true},
      {"SetEditDouble", [&](const TFieldRef& r) { FPage.SetEditDouble(r, 3.5); },
        [&] { return i.EDDouble == 3.5; }, true},
      {"SetEditBoolean", [&](const TFieldRef& r) { FPage.SetEditBoolean(r, true); }, [&] { return i.EDBoolean; }, true},
      {"SetEditDate", [&](const TFieldRef& r) { FPage.SetEditDate(r, 45001); },
        [&] { return i.EDDate == 45001; }, true},
      {"SetEditCurrency", [&](const TFieldRef& r) { FPage.SetEditCurrency(r, 4.75); },
        [&] { return i.EDCurrency == 4.75; }, true},
      // Texts into a non-String field are not reported.
      {"SetString", [&](const TFieldRef& r) { FPage.SetString(r, "a"); }, [&] { return i.DString == "a"; }, false},
      {"SetEditString", [&](const TFieldRef& r) { FPage.SetEditString(r, "b"); },
        [&] { return i.EDString == "b"; }, false},
  };
  // The same field three ways: by name in another case, by index 0, and by record.
  const std::vector<TFieldRef> refs = {TFieldRef("i"), TFieldRef(0), TFieldRef(i)};
  for (const Case& c : cases) {
    for (const TFieldRef& r : refs) {
      SCOPED_TRACE(std::string(c.op) + (r.Record() ? " by record" : r.ByIndex() ? " by index" : " by name"));
      // Clearing before the reset of Changed keeps any reports from ClearData out of the count
      // checked for the setter.
      FPage.ClearData(true);
      FOwner.Changed.clear();
      c.set(r);
      EXPECT_TRUE(c.written());
      EXPECT_EQ(FOwner.Changed.size(), c.reported ? 1u : 0u);
    }
    // An unknown name, the index one past the three fields, and -1 must each throw an error that
    // names the setter, and must report nothing.
    for (const TFieldRef& missing : {TFieldRef("Brak"), TFieldRef(3), TFieldRef(-1)}) {
      FOwner.Changed.clear();
      try {
        c.set(missing);
        ADD_FAILURE() << c.op << " raised nothing";
      } catch (const OXNException& e) {
        EXPECT_EQ(std::string(e.what()), std::string("OXNForm.") + c.op + ": pole nie istnieje");
      }
      EXPECT_TRUE(FOwner.Changed.empty());
    }
  }
  // A String field reports its texts; a forced change reports any field.
  FOwner.Changed.clear();
  FPage.SetEditString(1, "x");
  FPage.SetString(s, "y");
  FPage.SetEditString("I", "z", true);
  EXPECT_EQ(FOwner.Changed, (std::vector<std::string>{"S", "S", "I"}));
  EXPECT_EQ(FPage.GetString(1), "y");
  EXPECT_EQ(FPage.GetEditAsString(s), "x");
  // The string writes never touched the integer value of I.
  EXPECT_EQ(FPage.GetInteger(0), 0);
}

TEST_F(FormFieldAccess, FieldByDrawingObject) {
  // The cast only supplies a distinct pointer value to match against the field's Obj member.
  auto* obj = reinterpret_cast<TGmTextBoxObject*>(&FOwner);  // only compared, never used
  Add("A", kFieldTypeString);
  OXNFormField& b = Add("B", kFieldTypeString);
  b.Obj = obj;
  EXPECT_EQ(FPage.GetField(obj), &b);
  // A pointer that no field holds as its Obj finds no field.
  EXPECT_EQ(FPage.GetField(reinterpret_cast<TGmTextBoxObject*>(&b)), nullptr);
}

}  // namespace
}  // namespace kv
