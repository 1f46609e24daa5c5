// OXNFormReportInfo: the catalogue's record of one installed form definition, filled from the header of
// its ".oxr" file. The catalogue (catalogue/FormReports.h) owns the records through shared pointers and every
// filled form made from a record holds it the same way, so a record whose file vanished at a rescan
// leaves the catalogue but stays valid for the forms still open on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/DateUtils.h"

namespace kv {

class OXNClass;
class TReportCategory;

struct OXNFormReportInfo {
  std::string ReportID;  // the key
  std::string FamilyID;
  std::string Symbol;
  std::string FileName;  // folder and file name
  uint16_t Version = 0;
  std::string VersionString;
  TDateTime CreationDate = 0;
  TDateTime ModificationDate = 0;
  // One entry per category line: the category of that name, or the root when the tree has none.
  std::vector<TReportCategory*> ReportCategories;
  std::vector<std::string> ReportCategoryStrings;
  std::vector<std::string> ReportOldCategoryStrings;
  std::string Description;
  // The node class that stores filled forms of this definition (OXNFormNode or a descendant).
  const OXNClass* NodeClass = nullptr;
  bool DataFileFound = false;
  bool IsCurrent = false;
};

}  // namespace kv
