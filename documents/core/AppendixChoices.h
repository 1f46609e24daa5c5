// The rows of the appendix chooser: the appendix kinds the catalogue allows a filled form now, each with
// its caption ("<Description> - <InstanceDesc>") and symbol, kinds whose definition is not installed left
// out, sorted by caption. TNewAppendixForm (documents/NewAppendixFrm.h) shows them.
#pragma once

#include <string>
#include <vector>

#include "catalogue/FormReports.h"

namespace kv {

struct TAppendixRow {
  std::string Caption;
  std::string Symbol;
  TAppendixInfo Info;
};

std::vector<TAppendixRow> AppendixRows(const std::vector<TAppendixChoice>& choices);
std::vector<TAppendixRow> AppendixRows(const OXNFormReports& catalogue, OXNFormReportData& report);

}  // namespace kv
