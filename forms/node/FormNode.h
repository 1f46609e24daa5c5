// OXNFormNode: the database node in which a filled form is stored: the whole filled-form stream (zlib-
// compressed) in FormContent, and beside it plain copies of what lists and the sending window show without
// opening the form: which form it is, its period and description, the printing and filing state, the
// official receipt, the authorisation data and the invoice totals with the payment state. The filled form
// writes them when it is saved into the node and reads them back when it is opened (filled/
// FormReportData.h). The domain's own form-node classes (TFormVAT7, TFormVAT7_7, TFormDowodyKsiegowe,
// TFormDW_1) derive from it and are declared here, since the domain sits below the forms library.
#pragma once

#include <cstdint>
#include <string>

#include "core/DateUtils.h"
#include "engine/MemBuffer.h"
#include "engine/Node.h"

namespace kv {

class OXNFormNode : public TNode {
  OXN_CLASS(OXNFormNode, TNode)

 public:
  static constexpr int32_t kClassID = 3001;

  static void DeclareProperties(OXNProperties<OXNFormNode>& p);

  void InitNewNode() override;
  // FormContent is compressed by the filled form already: the storage keeps it as it is.
  void InitTransientData() override;
  std::string GetNodeDescription() const override { return FDescription; }

  // Year, "-", month as two digits ("2011-03").
  std::string YearMonth() const;
  // The date-time texts of the lists: "-" unless the state is set and the time is not 0.
  std::string PrintedDateTimeStr() const;
  std::string SentDateTimeStr() const;
  std::string UPODateTimeStr() const;  // "-" unless Sent and UPODate is not 0
  // Invoice totals: gross = net + VAT; the zloty amounts rounded to 0.01 (halves away from zero); what is
  // left to pay, unrounded.
  double FakturaSumaBrutto() const { return FFakturaSumaNetto + FFakturaSumaVAT; }
  double FakturaNettoWPLN() const;
  double FakturaVATWPLN() const;
  double FakturaWartoscWPLN() const;
  double FakturaPozostajeDoZaplaty() const { return FakturaSumaBrutto() - FFakturaZaplaconeKwota; }

  // Year and Month report a change of YearMonth too.
  void SetYear(uint16_t value);
  void SetMonth(uint16_t value);

  TMemBuffer FFormContent{this};
  int32_t FCreatorID = 0;
  std::string FReportID, FCategory, FSymbol, FDescription;
  uint16_t FYear = 0, FMonth = 0;
  int32_t FTagInt = 0;
  bool FPrinted = false;
  TDateTime FPrintedDateTime = 0;
  bool FSent = false;
  TDateTime FSentDateTime = 0;
  bool FQualifiedSignMode = false;
  int32_t FStatus = 0;
  std::string FStatusOpis, FRefId;
  bool FUPOReceived = false;
  std::string FUPO;
  TDateTime FUPODate = 0;
  std::string Fupo_NazwaPodmiotuPrzyjmujacego, Fupo_NumerReferencyjny, Fupo_SkrotDokumentu,
      Fupo_SkrotZlozonejStruktury, Fupo_NazwaStrukturyLogicznej, Fupo_DataWplyniecia, Fupo_StempelCzasu, Fupo_NIP1,
      Fupo_NIP2, Fupo_PESEL1, Fupo_PESEL2, Fupo_Przyjeto, Fupo_DataWystawienia, Fupo_KodUrzedu;
  std::string Fda_NIP, Fda_ImiePierwsze, Fda_Nazwisko, Fda_PESEL;
  TDate Fda_DataUrodzenia = 0;
  double Fda_Kwota = 0;
  std::string FFakturaKontrahent, FFakturaKontrahentNIP, FFakturaNumer;
  TDate FFakturaDataWystawienia = 0, FFakturaDataSprzedazy = 0;
  double FFakturaSumaNetto = 0, FFakturaSumaVAT = 0;
  std::string FFakturaWaluta = "PLN";
  double FFakturaKursWaluty = 1;
  TDate FFakturaDataKursuWaluty = 0;
  std::string FFakturaFormaPlatnosci;
  bool FFakturaZaplacone = false;
  double FFakturaZaplaconeKwota = 0;
  TDate FFakturaTerminZaplaty = 0, FFakturaDataZaplaty = 0;
  std::string FFakturaZaplataUwagi;
};

// The domain's form-node classes: nodes of the VAT declarations and of the accounting evidence, which are
// form nodes with no fields of their own. They are registered under the domain's class ids so that a
// stored node of these classes loads as the form node it is.
class TFormVAT7 : public OXNFormNode {
  OXN_CLASS(TFormVAT7, OXNFormNode)

 public:
  static constexpr int32_t kClassID = 3010;
};

class TFormVAT7_7 : public TFormVAT7 {
  OXN_CLASS(TFormVAT7_7, TFormVAT7)

 public:
  static constexpr int32_t kClassID = 3011;
};

class TFormDowodyKsiegowe : public OXNFormNode {
  OXN_CLASS(TFormDowodyKsiegowe, OXNFormNode)

 public:
  static constexpr int32_t kClassID = 3020;
};

class TFormDW_1 : public TFormDowodyKsiegowe {
  OXN_CLASS(TFormDW_1, TFormDowodyKsiegowe)

 public:
  static constexpr int32_t kClassID = 3021;
};

// Registers OXNFormNode and the domain's form-node classes with the class registry under their class ids,
// each once per engine run (before any form node is made or loaded); a class already registered is left as
// it is.
void RegisterFormNodeClass();

}  // namespace kv
