// The enumerations of the bookkeeping domain, as stored (16-bit ordinals) and as registered with the type
// registry under their own names with their Polish descriptions (KV3DBClasses.h). The constants keep the
// system's names; the order of the constants is the stored ordinal.
#pragma once

#include <cstdint>

namespace kv {

// Each enumeration is 16 bits wide, matching the stored ordinal. New constants belong at the end,
// because inserting one shifts the ordinals of records already stored.
enum class TGender : uint16_t { Unknown, Male, Female };
enum class TFakturySposobWystawiania : uint16_t { fkswNetto, fkswBrutto };
enum class TFakturyRodzajPlatnosci : uint16_t {
  fkrpGotowka, fkrpPrzelew, fkrpZaPobraniem, fkrpZaplaconoPrzelewem, fkrpZaplaconoGotowka, fkrpKarta,
  fkrpWeksel, fkrpCzek, fkrpKompensata, fkrpPrzekazPocztowy
};
enum class TFakturySposobWyliczaniaVAT : uint16_t { fkswvOdSumyNetto, fkswvSumaVAT };
enum class TFakturyTyp : uint16_t {
  fktFakturaVAT, fktFakturaVATMP, fktMarza, fktWewnetrzna, fktRachunek, fktRR, fktZaliczkowa, fktParagon, fktWNT
};
enum class TFakturyRodzajNumeracji : uint16_t { fkrnAutomatyczna, fkrnReczna };
enum class TRodzajTerminuPlatnosci : uint16_t {
  fktpDzisiaj, fktp7Dni, fktp14Dni, fktp21Dni, fktp30Dni, fktp45Dni, fktp60Dni, fktp90Dni, fktpZgodnieZUmowa,
  fktpWDniuDostawy, fktpInne
};
enum class TFakturyFormaWydruku : uint16_t { fkfwOryginalIKopia, fkfwBezNapisu, fkfwOryginalKopia, fkfwOryginalKopie };
// TDokumentVAT tests tdSprzedaz and tdSprzedazNieudokumentowana to keep sales out of the
// structure-of-sales deduction. It tests tdSprzedazNieudokumentowana alone to look for a structure
// register.
enum class TTypDokumentu : uint16_t {
  tdSprzedaz, tdZakup, tdZakupWyposazenia, tdZakupSrodkaTrwalego, tdWydatkiNaSamochodPrywatny,
  tdSprzedazNieudokumentowana, tdWydatekR
};
// tvNieZdefiniowane holds ordinal 0. GetTypVAT also returns it when the document's register cannot
// be found.
enum class TTypVAT : uint16_t {
  tvNieZdefiniowane, tvSprzedaz, tvZakup, tvZakupStrukturaSprzedazy, tvZakupSrodkiTrwale,
  tvZakupSrodkiTrwaleStrukturaSprzedazy, tvSprzedazNieudokumentowana, tvSprzedazWDT, tvSprzedazExport,
  tvSprzedazWNT, tvSprzedazImportUslug, tvDostawaTowarowDlaKtorejPodatnikiemJestNabywca,
  tvSprzedazZWPozaTerytorium, tvSprzedazImportTowarowArt33a, tvSprzedazZWPozaTerytoriumSwiadczenieUslugUE,
  tvSprzedazImportUslugOdPodatnikowUEArt28b
};
// Documents marked tdvNieVAT are skipped when summing the purchase structure for undocumented
// sales.
enum class TTypDokumentuVAT : uint16_t { tdvVAT, tdvNieVAT };
enum class TOdliczenieVAT : uint16_t { ovOdliczany, ovNieOdliczany };
enum class TTypKonta : uint16_t { kontoNieZdefiniowane, kontoBilansowe, kontoWynikowe, kontoInne, kontoPozabilansowe };
enum class TTypKontaKontrahenta : uint16_t {
  kontrahentNie, kontrahentDostawcaOdbiorca, kontrahentDostawca, kontrahentOdbiorca
};
enum class TFormaEwidencji : uint16_t { NieznanaForma, KPiR, Ryczalt, KR };
// TDokumentVAT registers KolumnaBP and Kolumna2BP under this type's name.
enum class TKolumnyKPiR : uint16_t {
  kNDK, k1, k2, k3, k4, k5, k6, kPS, kPP, kPR, kZTH, kKUZ, kKRiR, kWNW, kPW, kWR, kInne, kUwagi
};
enum class TTrybNumerowania : uint16_t { tnMiesieczne, tnRoczne };
enum class TTrybNumerowaniaDokumentow : uint16_t { tndNone, tndNMonthYear, tndNYear };
enum class TSTSposobNabycia : uint16_t {
  stsZakup, stsWytworzenie, stsDzierzawa, stsNieodplatnePrzyjecie, stsAport, stsUjawnienieNadwyzki
};
enum class TSTMetodaAmortyzacji : uint16_t { stmLiniowa, stmDegresywna, stmJednorazowa };
enum class TSTStatus : uint16_t { sttNieUzywany, sttUzywany, sttAmortyzowany, sttZlikwidowany, sttSprzedany };
enum class TTypPojazduOsobowego : uint16_t { tpoDo900, tpoPonad900, tpoMotocykl, tpoMotorower };
enum class TTypPodatkuPIT : uint16_t { tzpSkala, tzpLiniowy19 };
enum class TOkresZaliczkiPIT : uint16_t { ozpMiesiac, ozpKwartal };
enum class TOkresZaliczkiRyczalt : uint16_t { ozrMiesiac, ozrKwartal };
enum class TTaskState : uint16_t { tsNotStarted, tsInProgress, tsCompleted, tsCanceled, tsPostponed };
enum class TTaskPriority : uint16_t { tpLow, tpNormal, tpHigh };

}  // namespace kv
