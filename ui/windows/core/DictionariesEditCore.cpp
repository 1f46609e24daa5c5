/*
 * Backs the dictionary editor's grid: Select looks a dictionary up by name in the auto-complete
 * store, Rows lists it for display, and EditRow and DeleteRow map grid rows back onto its entries.
 * Each of these works on the data set chosen by the last Select, so the grid must reload Rows
 * after a Select.
 */
#include "windows/core/DictionariesEditCore.h"

#include "vx/AutoComplete.h"

namespace kv {

// The first text is the combo's caption; the second is the name passed to GetDataSet, written
// without Polish letters (e.g. "Miejscowości" opens "Miasta").
const TDictionaryChoice TDictionariesEditCore::kDictionaries[kDictionaryCount] = {
    {"Nazwiska", "Nazwiska"},
    {"Imiona", "Imiona"},
    {"Miejscowości", "Miasta"},
    {"Ulice", "Ulice"},
    {"Gminy", "Gminy"},
    {"Powiaty", "Powiaty"},
    {"Województwa", "Wojewodztwa"},
    {"Kraje", "Kraje"},
    {"Obywatelstwa", "Obywatelstwa"},
    {"Organy rejestrowe", "OrganyRejestrowe"},
    {"Rejestry", "Rejestry"},
    {"Rodzaje działalności", "RodzajeDzialalnosci"},
    {"Opisy", "Opisy"},
};

// The data set is looked up at once, so the auto-complete store must already hold its dictionaries
// when the core is built.
TDictionariesEditCore::TDictionariesEditCore(TAutoComplete& autoComplete) : FAutoComplete(autoComplete) { Select(0); }

void TDictionariesEditCore::Select(int index) {
  FIndex = index;
  // FIndex keeps even an out-of-range index, while FDataSet becomes nullptr, so Index alone does
  // not prove a dictionary is open.
  FDataSet = index >= 0 && index < kDictionaryCount ? FAutoComplete.GetDataSet(kDictionaries[index].DataSetName)
                                                    : nullptr;
}

std::vector<std::string> TDictionariesEditCore::Rows() const {
  std::vector<std::string> rows;
  if (FDataSet)
    for (int i = 0; i < FDataSet->Count(); ++i) rows.push_back(FDataSet->GetString(i));
  // The placeholder row keeps the grid from having no data row under its header; HasEntry rejects
  // it for an empty or missing dictionary.
  if (rows.empty()) rows.emplace_back();
  return rows;
}

// Grid row 0 is the header, so row N is entry N - 1: with three entries rows 1 to 3 pass and rows
// 0 and 4 fail.
bool TDictionariesEditCore::HasEntry(int row) const { return FDataSet && row > 0 && row <= FDataSet->Count(); }

bool TDictionariesEditCore::EditRow(int row, std::string_view text) {
  if (!HasEntry(row)) return false;
  FDataSet->Replace(row - 1, text);
  return true;
}

bool TDictionariesEditCore::DeleteRow(int row) {
  if (!HasEntry(row)) return false;
  FDataSet->Remove(row - 1);
  return true;
}

}  // namespace kv
