// TFormReportAppendixes: the appendices of one main form - filled forms of other definitions nested in it,
// in order - with their making (through the form's catalogue), removal and look-ups by ReportID and tag,
// the values that flow from the main form into them and from one appendix into the next, and their part
// of the filled-form stream. Owned by its OXNFormReportData and reached through Appendixes(); used by the
// form windows, the builders, the scripts' host functions and the lists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "definitions/FormDefinition.h"

namespace kv {

class OXNFormReportData;
class TStream;

// An appendix belongs to its main form, which frees it; appendices do not nest (an appendix's own list
// stays empty). An entry whose definition is missing holds no form but the bytes of its part of the
// stream, written back unchanged. GUI thread only.
class TFormReportAppendixes {
 public:
  using TAppendixNotifyEvent = std::function<void(OXNFormReportData& sender, OXNFormReportData& appendix)>;

  // Form: the owner, the main form of the appendices.
  explicit TFormReportAppendixes(OXNFormReportData& form);
  ~TFormReportAppendixes();
  TFormReportAppendixes(const TFormReportAppendixes&) = delete;
  TFormReportAppendixes& operator=(const TFormReportAppendixes&) = delete;

  // Takes the appendix in (IsAppendix, its owner and instance category set) and marks the form.
  void AddAppendix(std::unique_ptr<OXNFormReportData> appendix);
  // A new appendix of that definition made by the catalogue, added, started as a new report; the form is
  // calculated and OnAppendixCreated fires. No catalogue or no such definition: TUnknownForm.
  OXNFormReportData& CreateAppendix(std::string_view appendixID, std::string_view appendixTag);
  // OnAppendixDeleted fires, the appendix is freed and the form marked; the appendix before the gap carries
  // its values on to its next one, then the form is calculated. REQUIRES: 0 <= index < AppendixCount().
  void RemoveAppendix(int index);
  // Frees every appendix, last first, without events and without marking the form.
  void ClearAppendixes();
  int AppendixCount() const { return static_cast<int>(FEntries.size()); }
  // Appendices of that ReportID and, unless tag is empty, that tag (exact comparisons). Look-ups by tag
  // compare each appendix's AppendixTag as it is now.
  int AppendixCount(std::string_view reportID, std::string_view tag = {}) const;
  // The allowed appendix kinds of the form's definition whose maximum count is not reached (-1: no
  // limit), in their order.
  std::vector<TAppendixInfo> AllowedNowAppendixes() const;
  // nullptr for an appendix whose definition is missing (its stream part is kept and written back).
  // REQUIRES: 0 <= index < AppendixCount() (std::out_of_range otherwise).
  OXNFormReportData* GetAppendix(int index) const { return FEntries.at(static_cast<size_t>(index)).Form.get(); }
  // The index-th (from 0) appendix of that ReportID; with a tag, of that ReportID and exactly that tag (an
  // empty tag matches only appendices without one). nullptr when there are fewer.
  OXNFormReportData* GetAppendix(std::string_view reportID, int index) const;
  OXNFormReportData* GetAppendix(std::string_view reportID, std::string_view tag, int index) const;
  // The number of appendices of the appendix's ReportID (and, unless tag is empty, that tag) before it;
  // -1 when it is not in the list.
  int GetAppendixIndex(const OXNFormReportData& appendix) const { return GetAppendixIndex(appendix, {}); }
  int GetAppendixIndex(const OXNFormReportData& appendix, std::string_view tag) const;
  const std::string& AppendixReportID(int index) const { return FEntries.at(static_cast<size_t>(index)).ReportID; }
  TAppendixNotifyEvent OnAppendixCreated, OnAppendixDeleted;

  // The values that flow with the calculation (OXNFormReportData::Calculate). A main form copies its
  // fields into the fields of its appendices that name them as OwnedSource (unless an appendix's change
  // caused the run); an appendix copies its fields into the next appendix of its ReportID in the owner's
  // list, into the fields that name them as PrevAppendixSource (a main form: into its first appendix).
  // A copied field's step does not run unless it forces the calculation; a target that took a value
  // (or, in the owned copy, has a field forcing the calculation) is calculated.
  void UpdateOwnedFields();
  void UpdateNextAppendixFields();

  // The appendices' part of the filled-form stream: the count, then each appendix's block (or the kept
  // bytes of one whose definition is missing). Read clears the list first, makes each appendix through
  // the catalogue (a missing definition is shown through the notifier and its part kept) and calculates
  // each one after its block unless doNotReCalcReport.
  void Write(TStream& out);
  void Read(TStream& in, int version, bool doNotReCalcReport);

 private:
  struct TAppendixEntry {
    // Tag and Desc are written back for an entry without a form; look-ups by tag use CurrentTag().
    std::string ReportID, Tag, Desc;
    std::unique_ptr<OXNFormReportData> Form;  // nullptr: definition missing, Kept holds its part
    std::vector<uint8_t> Kept;                // the part after ReportID, tag and description
    const std::string& CurrentTag() const;
  };

  OXNFormReportData& FForm;
  std::vector<TAppendixEntry> FEntries;
};

}  // namespace kv
