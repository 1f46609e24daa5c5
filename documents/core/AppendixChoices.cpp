/*
 * Turns the catalogue's appendix choices into chooser rows. Choices without ReportInfo are
 * dropped, and a caption gets " - " and the instance description only when that description is not
 * empty.
 */
#include "documents/core/AppendixChoices.h"

#include <algorithm>

namespace kv {

std::vector<TAppendixRow> AppendixRows(const std::vector<TAppendixChoice>& choices) {
  std::vector<TAppendixRow> rows;
  for (const TAppendixChoice& choice : choices) {
    if (!choice.ReportInfo) continue;
    TAppendixRow row;
    row.Caption = choice.ReportInfo->Description;
    if (!choice.Info.InstanceDesc.empty()) row.Caption += " - " + choice.Info.InstanceDesc;
    row.Symbol = choice.ReportInfo->Symbol;
    row.Info = choice.Info;
    rows.push_back(std::move(row));
  }
  // The stable sort keeps rows with equal captions in the catalogue's order; the captions are
  // compared by std::string byte order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const TAppendixRow& a, const TAppendixRow& b) { return a.Caption < b.Caption; });
  return rows;
}

std::vector<TAppendixRow> AppendixRows(const OXNFormReports& catalogue, OXNFormReportData& report) {
  return AppendixRows(catalogue.GetAppendixes(report));
}

}  // namespace kv
