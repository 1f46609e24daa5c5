// The form properties dialog's rules: the pages by invoice and XML builder, the payment rules, the rate-date
// check, and the values read from a filled form and written back.
#include <gtest/gtest.h>

#include "core/DateUtils.h"
#include "filled/FormReportData.h"
#include "pitwizard/core/FormPropertiesRules.h"

namespace kv::pit {
namespace {

const TDateTime kToday = EncodeDate(2024, 3, 15);

// A filled form without a definition; an invoice when Gross is given (net + VAT make the gross amount).
void MakeInvoice(OXNFormReportData& form, double net, double vat) {
  OXNStoredValue& flag = form.StoredValues().AddStoredValue("bol_Faktura");
  flag.FieldType = kFieldTypeBoolean;
  flag.DBoolean = true;
  form.StoredValues().AddStoredValue("cur_SumaNetto").DCurrency = net;
  form.StoredValues().AddStoredValue("cur_SumaVAT").DCurrency = vat;
  form.StoredValues().AddStoredValue("str_NazwaKontrahenta").DString = "Hurtownia";
}

TEST(FormPropertiesRules, PagesFollowTheInvoiceAndTheXMLBuilder) {
  struct Case {
    bool invoice;
    TFormFilingKind builder;
    TFormPropertiesPages pages;
  } const cases[] = {
      {false, TFormFilingKind::None, {false, false, false}},
      {true, TFormFilingKind::None, {true, false, false}},
      {false, TFormFilingKind::Available, {false, true, true}},
      {false, TFormFilingKind::QualifiedSign, {false, true, false}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormPropertiesPages(c.invoice, c.builder), c.pages) << c.invoice << static_cast<int>(c.builder);
}

TEST(FormPropertiesRules, PaidAmountAndTickFollowEachOther) {
  OXNFormReportData form(nullptr);
  MakeInvoice(form, 1000, 230);
  TFormProperties p(kToday);
  p.Fill(form);
  EXPECT_EQ(p.Values().SumaBrutto, 1230);
  EXPECT_FALSE(p.Values().Zaplacone);
  EXPECT_EQ(p.Values().PozostajeDoZaplaty, 1230);

  // Part of the amount: the remainder, no tick.
  p.SetZaplaconeKwota(1000.015);
  EXPECT_EQ(p.Values().PozostajeDoZaplaty, 229.99);  // 229.985 rounded half away from zero
  EXPECT_FALSE(p.Values().Zaplacone);
  EXPECT_EQ(p.Values().DataZaplaty, 0);

  // 1230 paid: nothing left, ticked, paid today.
  p.SetZaplaconeKwota(1230);
  EXPECT_EQ(p.Values().PozostajeDoZaplaty, 0);
  EXPECT_TRUE(p.Values().Zaplacone);
  EXPECT_EQ(p.Values().DataZaplaty, kToday);

  // The tick removed: nothing paid, the gross amount left, no payment date.
  p.SetZaplacone(false);
  EXPECT_EQ(p.Values().ZaplaconeKwota, 0);
  EXPECT_EQ(p.Values().PozostajeDoZaplaty, 1230);
  EXPECT_EQ(p.Values().DataZaplaty, 0);

  // Ticked again: the gross amount paid today.
  p.SetZaplacone(true);
  EXPECT_EQ(p.Values().ZaplaconeKwota, 1230);
  EXPECT_EQ(p.Values().PozostajeDoZaplaty, 0);
  EXPECT_EQ(p.Values().DataZaplaty, kToday);
}

TEST(FormPropertiesRules, AForeignCurrencyNeedsTheDateOfItsRate) {
  TFormProperties p(kToday);
  EXPECT_FALSE(p.RateDateMissing());  // PLN
  p.Edit().Waluta = "EURO";
  EXPECT_TRUE(p.RateDateMissing());
  p.Edit().DataKursuWaluty = 0.5;  // before 1899-12-31 counts as empty
  EXPECT_TRUE(p.RateDateMissing());
  p.Edit().DataKursuWaluty = kToday;
  EXPECT_FALSE(p.RateDateMissing());
}

TEST(FormPropertiesRules, UnchangedValuesAreWrittenBackUnchanged) {
  OXNFormReportData form(nullptr);
  MakeInvoice(form, 1000, 230);
  form.SetDescription("Faktura marcowa");
  form.SetYear(2010);
  form.SetMonth(5);
  form.SetPrinted(true);
  const TDateTime stamp = EncodeDate(2010, 5, 4) + EncodeTime(13, 30, 0, 0);
  form.SetPrintedDateTime(stamp);
  form.SetFakturaWaluta("EURO");
  form.SetFakturaKursWaluty(4.32);
  form.SetFakturaDataKursuWaluty(EncodeDate(2010, 5, 3));
  form.SetFakturaZaplacone(false);
  form.SetFakturaZaplaconeKwota(200);
  form.SetFakturaZaplataUwagi("przelew");
  form.Setda_NIP("1234563218");
  form.Modified = false;

  TFormProperties p(kToday);
  p.Fill(form);
  EXPECT_EQ(p.Values().DataWydruku, EncodeDate(2010, 5, 4));
  EXPECT_EQ(p.Values().CzasWydruku, EncodeTime(13, 30, 0, 0));
  EXPECT_EQ(p.Values().ZaplaconeKwota, 200);
  EXPECT_EQ(p.Values().PozostajeDoZaplaty, 1030);
  EXPECT_EQ(p.Values().BruttoWPLN, 5313.6);  // 1230 x 4.32
  EXPECT_EQ(p.Values().NIP, "1234563218");
  p.Write(form, true);
  EXPECT_FALSE(form.Modified);
  EXPECT_EQ(form.PrintedDateTime(), stamp);

  // A changed value marks the form; the authorisation data only when its page is shown.
  p.Edit().Opis = "Faktura kwietniowa";
  p.Edit().NIP = "9999999999";
  p.Write(form, false);
  EXPECT_TRUE(form.Modified);
  EXPECT_EQ(form.Description(), "Faktura kwietniowa");
  EXPECT_EQ(form.da_NIP(), "1234563218");
}

TEST(FormPropertiesRules, AFormThatIsNoInvoiceStillWritesItsInvoiceValues) {
  OXNFormReportData form(nullptr);
  form.SetFakturaWaluta("PLN");
  form.SetFakturaKursWaluty(1);
  form.SetYear(0);  // the spin boxes hold the year within 1000 ... 2100 and the month within 1 ... 12
  TFormProperties p(kToday);
  p.Fill(form);
  EXPECT_EQ(p.Values().SumaBrutto, 0);
  EXPECT_EQ(p.Values().Rok, 1000);
  EXPECT_EQ(p.Values().Miesiac, 1);
  p.Edit().Uwagi = "bez faktury";
  p.Write(form, false);
  EXPECT_EQ(form.FakturaZaplataUwagi(), "bez faktury");
  EXPECT_EQ(form.Year(), 1000);
}

}  // namespace
}  // namespace kv::pit
