// The filter popup's rules: the layout of its panels and controls, and what its two buttons do to the
// working copy and the list's definition.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Variant.h"
#include "explorer/core/FilterFormCore.h"
#include "nodesets/FilterDef.h"

namespace kv::explorer {
namespace {

std::string KindName(TFilterControlKind kind) {
  switch (kind) {
    case TFilterControlKind::fckEdit: return "edit";
    case TFilterControlKind::fckRadioGroup: return "radio";
    case TFilterControlKind::fckCheckBox: return "check";
    case TFilterControlKind::fckDate: return "date";
    case TFilterControlKind::fckChoice: return "choice";
  }
  return "?";
}

// The layout written out: a line per panel (name, top, height, caption, check), a line per control (kind,
// value, left, top, height, items).
std::string Dump(const TFilterFormLayout& layout) {
  std::string text;
  for (const TFilterPanelLayout& p : layout.Panels) {
    text += p.Name + " " + std::to_string(p.Top) + "+" + std::to_string(p.Height) + " \"" + p.Caption + "\"" +
            (p.Checked ? " [x]" : " [ ]") + "\n";
    for (const TFilterControlLayout& c : p.Controls) {
      text += "  " + KindName(c.Kind) + " " + std::to_string(c.ValueIndex) + " @" + std::to_string(c.Left) + "," +
              std::to_string(c.Top) + " h" + std::to_string(c.Height);
      if (c.HasLabel) text += " label@" + std::to_string(c.LabelTop);
      for (const std::string& item : c.Items) text += " |" + item;
      text += "\n";
    }
  }
  text += "group " + std::to_string(layout.GroupHeight) + " buttons " + std::to_string(layout.ButtonPanelTop) + "+" +
          std::to_string(layout.ButtonPanelHeight) + " form " + std::to_string(layout.FormHeight) + "\n";
  return text;
}

// Every kind of value: a number, a radio group, a check box, a date range, a choice and a text.
void AllKinds(TFilterDef& def) {
  TFilterDefItem& amount = def.AddItem("Kwota", "Kwota");
  amount.AddValue("Od", "Od", Variant(int32_t{0}), 2);
  amount.AddValue("Do", "Do", Variant(5.5), 3);
  TFilterDefItem& period = def.AddItem("Okres", "Ostatnie dokumenty");
  period.SetIsRadioGroup(true);
  period.AddValue("M", "Bieżący miesiąc", Variant(true), 4);
  period.AddValue("K", "Bieżący kwartał", Variant(false), 4);
  period.AddValue("R", "Bieżący rok", Variant(false), 4);
  TFilterDefItem& paid = def.AddItem("Zaplacone", "Płatności");
  paid.SetEnabled(true);
  paid.AddValue("Z", "Tylko zapłacone", Variant(true), 4);
  TFilterDefItem& dates = def.AddItem("Daty", "Data wystawienia");
  dates.AddValue("Od", "Od", Variant::Date(46023), 7);
  TFilterDefItem& kind = def.AddItem("Rodzaj", "Rodzaj");
  TFilterDefItemValue& choice = kind.AddValue("R", "Rodzaj", Variant(int32_t{1}), 36);
  choice.AddComboItem("Sprzedaż");
  choice.AddComboItem("Zakup");
  TFilterDefItem& text = def.AddItem("Opis", "Opis");
  text.AddValue("Opis", "Zawiera", Variant("abc"), 20);
}

TEST(FilterFormCore, OnePanelPerItemWithOneControlPerValue) {
  TFilterDef source;
  AllKinds(source);
  TFilterFormCore form;
  form.SetSourceFilterDef(&source);
  TFilterFormMetrics m;  // group padding 4, edits 22, lists 22, check boxes 20, buttons 26 at 6
  EXPECT_EQ(Dump(form.Layout(m)),
            "Panel1 8+120 \"Kwota\" [ ]\n"
            "  edit 0 @16,44 h22 label@22\n"
            "  edit 1 @16,92 h22 label@70\n"
            "Panel2 132+116 \"Ostatnie dokumenty\" [ ]\n"
            "  radio 0 @8,22 h90 |Bieżący miesiąc |Bieżący kwartał |Bieżący rok\n"
            "Panel3 252+46 \"Płatności\" [x]\n"
            "  check 0 @16,22 h20\n"
            "Panel4 302+76 \"Data wystawienia\" [ ]\n"
            "  date 0 @16,48 h22 label@22\n"
            "Panel5 382+76 \"Rodzaj\" [ ]\n"
            "  choice 0 @16,48 h22 label@22 |Sprzedaż |Zakup\n"
            "Panel6 462+72 \"Opis\" [ ]\n"
            "  edit 0 @16,44 h22 label@22\n"
            "group 538 buttons 540+44 form 589\n");

  TFilterDef empty;
  form.SetSourceFilterDef(&empty);
  EXPECT_EQ(Dump(form.Layout(m)), "group 8 buttons 10+44 form 59\n");
}

TEST(FilterFormCore, FilterAndDisableFiltersPassTheCopyToTheList) {
  TFilterDef source;
  AllKinds(source);
  TFilterFormCore form;
  form.SetSourceFilterDef(&source);
  // Not filtered at opening: "Wyłącz filtrowanie" is off.
  EXPECT_FALSE(form.DisableFiltersEnabled());
  EXPECT_FALSE(form.ModalResultOK());

  // The controls write into the copy; the list's definition changes only with a button.
  form.FilterDef().GetItem("Kwota")->SetEnabled(true);
  form.FilterDef().GetItem("Kwota")->GetValue(0).SetValue(Variant(int32_t{7}));
  EXPECT_FALSE(source.GetItem("Kwota")->Enabled());
  form.OK();
  EXPECT_TRUE(form.ModalResultOK());
  EXPECT_TRUE(source.IsFiltered());
  EXPECT_EQ(source.GetItem("Kwota")->GetValue(0).Value().AsInteger(), 7);

  // Opening again: filtered, so "Wyłącz filtrowanie" is on; it switches every item off.
  form.SetSourceFilterDef(&source);
  EXPECT_FALSE(form.ModalResultOK());
  EXPECT_TRUE(form.DisableFiltersEnabled());
  form.DisableFilters();
  EXPECT_TRUE(form.ModalResultOK());
  EXPECT_FALSE(source.Enabled());
  for (int i = 0; i < source.Count(); ++i) EXPECT_FALSE(source.GetItem(i).Enabled()) << i;
  EXPECT_EQ(source.GetItem("Kwota")->GetValue(0).Value().AsInteger(), 7);  // the values stay

  // A single criterion whose check box is off still filters by it.
  TFilterDef single;
  single.AddItem("Opis", "Opis").AddValue("Opis", "Zawiera", Variant("x"), 20);
  form.SetSourceFilterDef(&single);
  form.OK();
  EXPECT_TRUE(single.IsFiltered());

  form.CloseFilter();
  EXPECT_EQ(form.FilterDef().Count(), 0);
}

}  // namespace
}  // namespace kv::explorer
