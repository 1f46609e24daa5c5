// The filter popup: its widgets over a definition, the values read back by "Przefiltruj" and "Wyłącz
// filtrowanie", and the tree view's ShowFilterDialog (replacing an open popup, applying only after a button).
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "controls/OXNDate.h"
#include "core/Variant.h"
#include "explorer/FilterFrm.h"
#include "explorer/OXNStringTree.h"
#include "nodesets/FilterDef.h"

namespace kv::explorer {
namespace {

// A number, a radio group, a check box, a date, a choice and a text.
void AllKinds(TFilterDef& def) {
  TFilterDefItem& amount = def.AddItem("Kwota", "Kwota");
  amount.AddValue("Od", "Od", Variant(int32_t{1}), 2);
  amount.AddValue("Do", "Do", Variant(2.5), 3);
  TFilterDefItem& period = def.AddItem("Okres", "Ostatnie dokumenty");
  period.SetIsRadioGroup(true);
  period.AddValue("M", "Bieżący miesiąc", Variant(true), 4);
  period.AddValue("R", "Bieżący rok", Variant(false), 4);
  def.AddItem("Zaplacone", "Płatności").AddValue("Z", "Tylko zapłacone", Variant(false), 4);
  def.AddItem("Daty", "Data wystawienia").AddValue("Od", "Od", Variant::Date(DateTimeOfQ(QDate(2026, 1, 1))), 7);
  TFilterDefItemValue& choice = def.AddItem("Rodzaj", "Rodzaj").AddValue("R", "Rodzaj", Variant(int32_t{0}), 36);
  choice.AddComboItem("Sprzedaż");
  choice.AddComboItem("Zakup");
  def.AddItem("Opis", "Opis").AddValue("Opis", "Zawiera", Variant(""), 20);
}

template <class W>
W* In(QWidget& form, const char* panel, int index = 0) {
  QWidget* p = form.findChild<QWidget*>(panel);
  if (p == nullptr) return nullptr;
  const auto found = p->findChildren<W*>();
  return index < found.size() ? found[index] : nullptr;
}

TEST(FilterFrm, TheControlsShowTheDefinitionAndAreReadBackByTheButtons) {
  TFilterDef source;
  AllKinds(source);
  TFilterForm form;
  form.SetSourceFilterDef(&source);
  for (const char* name : {"Panel1", "Panel2", "Panel3", "Panel4", "Panel5", "Panel6"})
    EXPECT_NE(form.findChild<QFrame*>(name), nullptr) << name;
  EXPECT_EQ(form.findChild<QFrame*>("Panel7"), nullptr);
  EXPECT_FALSE(form.cmdDisableFilters->isEnabled());
  EXPECT_EQ(In<QLineEdit>(form, "Panel1")->text(), "1");
  EXPECT_TRUE(In<QRadioButton>(form, "Panel2", 0)->isChecked());

  // The user's choices.
  In<QCheckBox>(form, "Panel1")->setChecked(true);  // the caption
  In<QLineEdit>(form, "Panel1", 0)->setText("7");
  In<QLineEdit>(form, "Panel1", 1)->setText("9.25");
  In<QRadioButton>(form, "Panel2", 1)->setChecked(true);
  In<QCheckBox>(form, "Panel3", 1)->setChecked(true);  // the value's check box, below the caption's
  In<QDateEdit>(form, "Panel4")->setDate(QDate(2026, 3, 15));
  In<QComboBox>(form, "Panel5")->setCurrentIndex(1);
  In<QLineEdit>(form, "Panel6")->setText("faktura");
  bool closed = false;
  form.OnClose = [&] { closed = true; };
  form.cmdOK->click();
  EXPECT_TRUE(closed);
  EXPECT_TRUE(form.ModalResultOK());
  EXPECT_TRUE(source.IsFiltered());
  EXPECT_TRUE(source.GetItem("Kwota")->Enabled());
  EXPECT_FALSE(source.GetItem("Okres")->Enabled());
  EXPECT_EQ(source.GetItem("Kwota")->GetValue(0).Value().AsInteger(), 7);
  EXPECT_DOUBLE_EQ(source.GetItem("Kwota")->GetValue(1).Value().AsDouble(), 9.25);
  EXPECT_FALSE(source.GetItem("Okres")->GetValue(0).Value().AsBoolean());
  EXPECT_TRUE(source.GetItem("Okres")->GetValue(1).Value().AsBoolean());
  EXPECT_TRUE(source.GetItem("Zaplacone")->GetValue(0).Value().AsBoolean());
  EXPECT_EQ(QDateOf(source.GetItem("Daty")->GetValue(0).Value().AsDateTime()), QDate(2026, 3, 15));
  EXPECT_EQ(source.GetItem("Rodzaj")->GetValue(0).Value().AsInteger(), 1);
  EXPECT_EQ(source.GetItem("Opis")->GetValue(0).Value().AsString(), "faktura");

  // Opened again: the choices shown, "Wyłącz filtrowanie" on; it switches the items off, keeping values.
  form.SetSourceFilterDef(&source);
  EXPECT_TRUE(form.cmdDisableFilters->isEnabled());
  EXPECT_EQ(In<QLineEdit>(form, "Panel6")->text(), "faktura");
  EXPECT_EQ(In<QComboBox>(form, "Panel5")->currentIndex(), 1);
  form.cmdDisableFilters->click();
  EXPECT_FALSE(source.IsFiltered());
  EXPECT_FALSE(source.GetItem("Kwota")->Enabled());
  EXPECT_EQ(source.GetItem("Kwota")->GetValue(0).Value().AsInteger(), 7);
}

TEST(FilterFrm, TheTreeViewAppliesThePopupOnlyAfterAButton) {
  TOXNStringTree tree;
  TFilterDef def;
  def.AddItem("Opis", "Opis").AddValue("Opis", "Zawiera", Variant("x"), 20);
  int applied = 0;
  tree.ShowFilterDialog(def, [&] { ++applied; });
  EXPECT_EQ(tree.FilterPopup(), nullptr);  // a tree in tree mode has no filter popup

  tree.Core().SetIsDetailView(true);
  tree.ShowFilterDialog(def, [&] { ++applied; });
  ASSERT_NE(tree.FilterPopup(), nullptr);
  tree.FilterPopup()->close();  // closed without a button
  EXPECT_EQ(applied, 0);
  EXPECT_FALSE(def.IsFiltered());

  tree.ShowFilterDialog(def, [&] { ++applied; });
  tree.ShowFilterDialog(def, [&] { applied += 10; });  // replaces the open popup, which applies nothing
  EXPECT_NE(tree.FilterPopup(), nullptr);
  EXPECT_EQ(applied, 0);
  tree.FilterPopup()->Form().cmdOK->click();  // a lone criterion filters even with its check box off
  EXPECT_EQ(applied, 10);
  EXPECT_TRUE(def.IsFiltered());
  EXPECT_FALSE(tree.FilterPopup()->isVisible());
}

}  // namespace
}  // namespace kv::explorer
