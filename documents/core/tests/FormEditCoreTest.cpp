// In-place editing without a display: the text editor's filter and its reading of typed arithmetic,
// committing typed numbers and dates, and Tab and Shift+Tab across fields and pages.
#include "documents/core/FormEditCore.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/Exceptions.h"
#include "core/Streams.h"
#include "definitions/FormDef.h"
#include "definitions/FormDefinition.h"
#include "filled/FormReportData.h"

namespace kv {
namespace {

TEST(FormEditCoreTest, TypedArithmeticIsReadAsTheFieldKeepsIt) {
  TFormEditSettings evaluator;
  evaluator.NumericEvaluator = true;
  std::string text = "2,5*4";
  EXPECT_DOUBLE_EQ(EvalFloatValue(evaluator, text), 10);
  text = ",5";
  EXPECT_DOUBLE_EQ(EvalFloatValue(evaluator, text), 0.5);
  EXPECT_EQ(text, "0,5");  // the editor shows the tidied text
  text = "";
  EXPECT_DOUBLE_EQ(EvalFloatValue(evaluator, text), 0);
  evaluator.EvalPrecision = 2;
  text = "10/3";
  EXPECT_DOUBLE_EQ(EvalFloatValue(evaluator, text), 3.33);
  evaluator.EvalTrunc = true;
  text = "2/3";
  EXPECT_DOUBLE_EQ(EvalFloatValue(evaluator, text), 0.66);
  text = "7/2";
  EXPECT_EQ(EvalIntValue(evaluator, text), 3);
  evaluator.EvalTrunc = false;
  text = "7/2";
  EXPECT_EQ(EvalIntValue(evaluator, text), 4);  // halves away from zero
  text = "2+*3";
  try {
    EvalFloatValue(evaluator, text);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Nieprawidłowe wyrażenie.");
  }
  TFormEditSettings plain;
  text = "12,5";
  EXPECT_DOUBLE_EQ(EvalFloatValue(plain, text), 12.5);
  text = "";
  EXPECT_THROW(EvalFloatValue(plain, text), Exception);
}

TEST(FormEditCoreTest, TheFilterLetThroughWhatTheModeAllows) {
  TFormEditSettings s;
  s.EditType = OXNEditType::etdFloat;
  s.Precision = 0;
  EXPECT_FALSE(AcceptsChar(s, "12", U','));
  EXPECT_TRUE(AcceptsChar(s, "12", U'3'));
  s.Precision = 2;
  EXPECT_TRUE(AcceptsChar(s, "12", U','));
  EXPECT_FALSE(AcceptsChar(s, "12", U'-'));  // no minus sign in the numeric modes
  s = {};
  s.EditType = OXNEditType::etdInteger;
  s.MaxLength = 3;
  EXPECT_FALSE(AcceptsChar(s, "123", U'4'));
  EXPECT_TRUE(AcceptsChar(s, "123", U'\b'));
  s = {};
  s.NumericEvaluator = true;
  EXPECT_TRUE(AcceptsChar(s, "1", U'^'));
  EXPECT_FALSE(AcceptsChar(s, "1", U'a'));
  EXPECT_FALSE(AcceptsChar(s, "1", U'.'));
  s = {};
  EXPECT_TRUE(AcceptsChar(s, "Łódź", U'ż'));
}

// A form of fields made in memory: each page a list of (name, type, tab stop, static).
struct TSpec {
  const char* Name;
  uint8_t Type;
  bool TabStop;
  bool Static;
};
std::unique_ptr<OXNFormReportData> Form(const std::vector<std::vector<TSpec>>& pages) {
  OXNFormDefinition d;
  d.Header.ReportID = "Test_1";
  for (const auto& fields : pages) {
    OXNFormDef& page = d.AddPage();
    for (const TSpec& spec : fields) {
      OXNFormField& f = page.AddField();
      f.Name = spec.Name;
      f.FieldType = spec.Type;
      f.TabStop = spec.TabStop;
      f.Static = spec.Static;
      f.Visible = true;
      f.Index = page.FieldCount() - 1;
      f.Precision = 2;
    }
  }
  TMemoryStream m;
  d.SaveToStream(m);
  auto form = std::make_unique<OXNFormReportData>(nullptr);
  form->LoadDefinition(std::make_unique<TMemoryStream>(m.Bytes()));
  form->CreateNewReport();
  return form;
}

TEST(FormEditCoreTest, AnUnreadableExpressionIsKeptRedWithTheValueZero) {
  auto form = Form({{{"Kwota", kFieldTypeCurrency, true, false}}});
  OXNFormField& f = form->Definition().GetPage(0).GetField(0);
  f.Evaluator = true;
  CommitText(*form, f, "100+50");
  EXPECT_TRUE(f.IsValid);
  EXPECT_DOUBLE_EQ(f.DCurrency, 150);
  CommitText(*form, f, "12+*3");
  EXPECT_FALSE(f.IsValid);
  EXPECT_FALSE(f.EIsValid);
  EXPECT_DOUBLE_EQ(f.DCurrency, 0);
  EXPECT_EQ(f.DString, "12+*3");
  EXPECT_EQ(f.EDString, "12+*3");
}

TEST(FormEditCoreTest, ABadDateIsRestoredAndAnEmptiedOneClears) {
  auto form = Form({{{"Data", kFieldTypeDate, true, false}}});
  OXNFormField& f = form->Definition().GetPage(0).GetField(0);
  EXPECT_TRUE(CommitDate(*form, f, "2024-03-15", false));
  EXPECT_EQ(f.DDate, EncodeDate(2024, 3, 15));
  EXPECT_FALSE(CommitDate(*form, f, "2024-13-45", false));  // the caller warns
  EXPECT_EQ(f.DDate, EncodeDate(2024, 3, 15));
  EXPECT_EQ(f.EDString, "2024-03-15");
  EXPECT_TRUE(f.IsValid);
  EXPECT_TRUE(CommitDate(*form, f, "15-03-2025", true));
  EXPECT_EQ(f.DDate, EncodeDate(2025, 3, 15));
  EXPECT_TRUE(CommitDate(*form, f, "", false));
  EXPECT_EQ(f.DDate, 0);
}

TEST(FormEditCoreTest, TabAndShiftTabMoveAcrossPagesPassingOverFieldsThatTakeNoFocus) {
  auto form = Form({{{"A", kFieldTypeString, true, false}, {"B", kFieldTypeString, true, false}},
                    {{"C", kFieldTypeString, true, true}, {"D", kFieldTypeString, true, false}},
                    {{"E", kFieldTypeString, true, false}, {"F", kFieldTypeString, false, false}}});
  auto name = [](const TFieldMove& m) { return m.Field ? m.Field->Name : std::string("-"); };
  EXPECT_EQ(name(MoveToField(*form, 0, 0, false)), "B");
  TFieldMove m = MoveToField(*form, 0, 1, false);  // the last field of a page: the next page, C passed over
  EXPECT_EQ(name(m), "D");
  EXPECT_EQ(m.Page, 1);
  m = MoveToField(*form, 1, 1, true);  // back over C to the previous page's last field
  EXPECT_EQ(name(m), "B");
  EXPECT_EQ(m.Page, 0);
  EXPECT_EQ(name(MoveToField(*form, 0, 0, true)), "-");
  m = MoveToField(*form, 2, 0, false);  // only F follows, and it takes no focus: the editor closes
  EXPECT_EQ(name(m), "-");
  EXPECT_TRUE(m.CloseEditor);
  m = MoveToField(*form, 2, 1, false);  // the last field of the last page: the editor stays
  EXPECT_FALSE(m.CloseEditor);
}

}  // namespace
}  // namespace kv
