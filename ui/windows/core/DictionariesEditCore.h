// TDictionariesEditCore: the rules of the "Edytor słowników" window (windows/DictionariesEditFrm.h) without a
// display: the thirteen dictionaries the user may edit with their captions, and the grid rows of the chosen
// one, whose edits and deletions act on the auto-complete dictionary in memory (its owner saves the file).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv {

class TAutoComplete;
class TVXACDataSet;

// One entry of the "Słownik:" combo: its caption and the dictionary it selects.
struct TDictionaryChoice {
  const char* Caption;
  const char* DataSetName;
};

class TDictionariesEditCore {
 public:
  static constexpr int kDictionaryCount = 13;
  static const TDictionaryChoice kDictionaries[kDictionaryCount];

  // Selects the first dictionary.
  explicit TDictionariesEditCore(TAutoComplete& autoComplete);

  // Chooses the dictionary of the combo's index (none for an index out of range or a dictionary the owner
  // lacks: the grid then shows one empty row).
  void Select(int index);
  int Index() const { return FIndex; }
  TVXACDataSet* DataSet() const { return FDataSet; }

  // The grid's data rows (row 0 of the grid is its header): one per entry in the dictionary's order; one
  // empty row for an empty dictionary.
  std::vector<std::string> Rows() const;
  // The grid's cell of row Row (> 0) was edited: entry Row - 1 takes the text. False when there is no
  // such entry (the grid's empty row of an empty dictionary).
  bool EditRow(int row, std::string_view text);
  // Row Row (> 0) of the grid is deleted: entry Row - 1 leaves the dictionary. False when there is no such
  // entry.
  bool DeleteRow(int row);

 private:
  bool HasEntry(int row) const;

  TAutoComplete& FAutoComplete;
  TVXACDataSet* FDataSet = nullptr;
  int FIndex = -1;
};

}  // namespace kv
