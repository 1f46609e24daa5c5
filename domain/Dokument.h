// The ledger documents of a month (under its "Dokumenty" section): TDokument, what every document has
// (number, date, contractor); TDokumentVAT, the document with VAT amounts by rate, its register, the VAT date
// and the split of input VAT by the sales structure; and the three kinds the books keep: TDokumentKPiR (an
// entry of the revenue-and-expense book), TDokumentR (a lump-sum entry) and TDokumentKR (a double-entry
// posting document with twenty lines). The aggregators and declaration builders read them by property name
// and through the getters below. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/DateUtils.h"
#include "domain/DomainEnums.h"
#include "engine/Node.h"
#include "engine/NodeRef.h"

namespace kv {

class TKlient;
class TKonto;
class TRejestrVAT;
class TRok;

class TDokument : public TNode {
  OXN_CLASS(TDokument, TNode)

 public:
  std::string FSymbolTyp;
  std::string FSymbolPrefix;
  std::string FSymbol;
  std::string FSymbolSufix;
  int32_t FLP = 0;
  bool FLPFrozen = false;
  TDateTime FData = 0;
  TTypDokumentu FTypDokumentu = TTypDokumentu::tdSprzedaz;
  TTypDokumentuVAT FTypDokumentuVAT = TTypDokumentuVAT::tdvVAT;
  std::string FOpis;
  std::string FKNazwa, FKNIP, FKUlica, FKDom, FKLokal, FKKod, FKMsc, FKPoczta;
  std::string FMiejsceUzytkowaniaWyposazenia;
  TDateTime FDataLikwidacjiWyposazenia = 0;
  std::string FPrzyczynaLikwidacjiWyposazenia;

  static void DeclareProperties(OXNProperties<TDokument>& p);
  static void DefineAliases(OXNClassInfo& info);

  std::string GetNodeName() const override { return GetSymbolDokumentu(); }
  std::string GetNodeDescription() const override { return GetSymbolNumer(); }

  void SetSymbolTyp(std::string value);
  void SetSymbolPrefix(std::string value);
  void SetSymbol(std::string value);
  void SetSymbolSufix(std::string value);

  std::string GetNumer() const { return FSymbolPrefix + FSymbol + FSymbolSufix; }
  std::string GetSymbolDokumentu() const { return FSymbolTyp + " " + GetNumer(); }
  std::string GetSymbolNumer() const { return FSymbolTyp.empty() ? GetNumer() : FSymbolTyp + " " + GetNumer(); }
  std::string GetLPMiesiacRok() const;
  std::string GetTypDokumentuStr() const;
  // The Miesiac and Rok of the nearest month and year above the document, and the company above it; the
  // node cache's parent-not-found error outside them.
  int32_t GetMiesiac() const;
  int32_t GetRok() const;
  TKlient& Klient() const;
  std::string GetKontrahentAdres() const;
  std::string GetKontrahentNazwaAdres() const { return FKNazwa + "\r\n" + GetKontrahentAdres(); }
  std::string GetKontrahentNazwaAdresNIP() const;
  // The contractor block with the name broken after its Column-th character.
  std::string GetKontrahentNazwaAdresNIPZawijany(int column) const;
  // The value of purchased equipment: 0 here, the document's amount in the book kinds.
  virtual double GetWartoscWyposazenia() const { return 0; }

 private:
  void SetNumberPart(std::string& member, std::string value, const char* name);
};

// The seven VAT rates, in the order every family of properties follows; 0 % and ZW carry a net amount only.
inline constexpr int kVATRateCount = 7;
inline constexpr std::array<int, kVATRateCount> kVATRates = {23, 22, 8, 7, 6, 5, 3};

// The split of an undocumented sale by the purchase structure: 23 amounts.
struct TStrukturaZakupu {
  double Netto[kVATRateCount] = {};  // Netto23 .. Netto3
  double Netto0 = 0;
  double NettoZW = 0;
  double VAT[kVATRateCount] = {};
  double Brutto[kVATRateCount] = {};
};

class TDokumentVAT : public TDokument {
  OXN_CLASS(TDokumentVAT, TDokument)

 public:
  TDateTime FDataVAT = 0;
  OXNNodeRef FRejestrVATRef{this};
  double FNetto[kVATRateCount] = {};
  double FNetto0 = 0;
  double FNettoZW = 0;
  double FVAT[kVATRateCount] = {};
  double FNettoBO = 0;
  double FVATBO = 0;
  double FSprzedazNieudokumentowana = 0;
  double FPrzebiegWartosc = 0;
  OXNNodeRef FPojazdID{this};

  static void DeclareProperties(OXNProperties<TDokumentVAT>& p);

  // DataVAT goes along as the date field "E" when it differs from Data; a record without "E" loads with
  // DataVAT = Data.
  void SaveExtraData(TDataPacket& packet, bool withCalculated) override;
  void LoadExtraData(TDataPacket& packet) override;

  void SetNettoNP(double value);
  double GetNettoNP() const { return FNettoBO; }

  // The gross amount at a rate (index 0 = 23 % ... 6 = 3 %).
  double GetBrutto(int rate) const { return FNetto[rate] + FVAT[rate]; }

  // The totals of the document alone, read through one accessor with an index specifier.
  enum TTotal : int {
    tNetto, tVAT, tBrutto, tBruttoBO, tNettoZNP, tVATZNP, tBruttoZNP, tNettoZBO, tVATZBO, tBruttoZBO, tNettoZakup,
    tVATZakup, tBruttoZakup, tNettoZakupBO, tVATZakupBO, tBruttoZakupBO, tTotalCount
  };
  static const char* const kTotalNames[tTotalCount];
  double GetTotal(int total) const;

  // The book columns the aggregators read from any VAT document: those of a tax-book entry, kNDK (0) for
  // every other document.
  virtual TKolumnyKPiR GetKolumnaBP() const { return TKolumnyKPiR::kNDK; }
  virtual TKolumnyKPiR GetKolumna2BP() const { return TKolumnyKPiR::kNDK; }

  // The register RejestrVATRef names, nullptr when there is none (never raises).
  TRejestrVAT* GetRejestrVAT() const;
  std::string GetRejestrVATStr() const;
  TTypVAT GetTypVAT() const;
  // The Nazwa of the vehicle PojazdID names; empty when there is none or it no longer exists.
  std::string GetPojazdStr() const;

  // Input VAT is deducted by the sales structure (the year's partial deduction).
  bool GetVATOdliczanyStrukturaSprzedazy() const;
  // The deductible (ZO) and non-deductible (BO) shares. Slots: the six families by rate (7 each, rates in
  // order: fNettoZO + rate ...), then the totals; one accessor with an index specifier reads each.
  enum TSplitSlot : int {
    fNettoZO = 0, fVATZO = 7, fBruttoZO = 14, fNettoBO = 21, fVATBO = 28, fBruttoBO = 35,
    sNettoDoOdliczenia = 42, sVATDoOdliczenia, sBruttoDoOdliczenia, sNettoNieDoOdliczenia, sVATNieDoOdliczenia,
    sBruttoNieDoOdliczenia, sNettoZO, sVATZO, sBruttoZO, sNettoZakupZO, sVATZakupZO, sBruttoZakupZO,
    sNettoZakupBOStruktura, sVATZakupBOStruktura, sBruttoZakupBOStruktura, sNettoBOiStruktura, sVATBOiStruktura,
    sBruttoBOiStruktura, sSlotCount
  };
  struct TSplit {
    double Slot[sSlotCount] = {};
  };
  TSplit Split() const;
  double GetSplitValue(int slot) const { return Split().Slot[slot]; }

  // The undocumented sale is split by the purchase structure of its register's structure register.
  bool GetVATNaleznyObliczanyStrukturaZakupu() const;
  void PrzeliczVATNaleznyStrukturaZakupu(TStrukturaZakupu& struktura) const;

 private:
  TRejestrVAT* StructureRegister() const;
};

class TDokumentKPiR : public TDokumentVAT {
  OXN_CLASS(TDokumentKPiR, TDokumentVAT)

 public:
  TKolumnyKPiR FKolumna = TKolumnyKPiR::kNDK;
  double FWartosc = 0;
  TKolumnyKPiR FKolumna2 = TKolumnyKPiR::kNDK;
  double FWartosc2 = 0;
  double FK16 = 0;
  std::string FKU;

  static void DeclareProperties(OXNProperties<TDokumentKPiR>& p);

  double GetWartoscWyposazenia() const override { return FWartosc; }
  // The caption of a book column ("" for 1 to 6 and values without one).
  static std::string KolumnaCaption(TKolumnyKPiR column);
  std::string GetKolumnaStr() const { return KolumnaCaption(FKolumna); }
  std::string GetKolumnaStr2() const { return KolumnaCaption(FKolumna2); }
  TKolumnyKPiR GetKolumnaBP() const override { return FKolumna; }
  TKolumnyKPiR GetKolumna2BP() const override { return FKolumna2; }
};

class TDokumentR : public TDokumentVAT {
  OXN_CLASS(TDokumentR, TDokumentVAT)

 public:
  double FWartosc = 0;
  double FStawkaRyczaltu = 0;

  static void DeclareProperties(OXNProperties<TDokumentR>& p);

  double GetWartoscWyposazenia() const override { return FWartosc; }
};

// Twenty posting lines, each a debit account, a credit account and an amount.
class TDokumentKR : public TDokumentVAT {
  OXN_CLASS(TDokumentKR, TDokumentVAT)

 public:
  static constexpr int kLines = 20;
#define KV_REF20(o) o, o, o, o, o, o, o, o, o, o, o, o, o, o, o, o, o, o, o, o
  OXNNodeRef FKontoDtRef[kLines] = {KV_REF20(OXNNodeRef(this))};
  OXNNodeRef FKontoCtRef[kLines] = {KV_REF20(OXNNodeRef(this))};
#undef KV_REF20
  double FKwota[kLines] = {};

  static void DeclareProperties(OXNProperties<TDokumentKR>& p);

  // Line is 1 to 20. The account of the line's debit (credit) reference, nullptr when the reference is
  // empty; a reference to a node that no longer exists raises the node cache's node-not-found error.
  TKonto* GetKontoDt(int line) const;
  TKonto* GetKontoCt(int line) const;
  void SetKontoDt(int line, const TKonto& konto);
  void SetKontoCt(int line, const TKonto& konto);
  // The account's Symbol, Nazwa, Sciezka and SciezkaNazw; empty without an account.
  std::string GetSymbolKontaDt(int line) const;
  std::string GetSymbolKontaCt(int line) const;
  std::string GetNazwaKontaDt(int line) const;
  std::string GetNazwaKontaCt(int line) const;
  std::string GetSciezkaKontaDt(int line) const;
  std::string GetSciezkaKontaCt(int line) const;
  std::string GetSciezkaNazwKontaDt(int line) const;
  std::string GetSciezkaNazwKontaCt(int line) const;

 private:
  TKonto* Konto(const OXNNodeRef& ref) const;
};

}  // namespace kv
