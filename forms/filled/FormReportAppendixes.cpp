// The appendices of a filled form: making, removing and finding them, the values that flow into and between
// them, and their part of the filled-form stream.
#include "filled/FormReportAppendixes.h"

#include "core/FlagScope.h"
#include "definitions/OxrIO.h"
#include "filled/FormReportData.h"
#include "vx/VXLibBytes.h"

namespace kv {

using namespace OxrIO;
using VXLib::StreamReadAnsiString;
using VXLib::StreamWriteAnsiString;

namespace {

// An appendix block's smallest size after its ReportID: description, date, year, month, page count.
constexpr int64_t kMinAppendixSize = 4 + 4 + 8 + 2 + 2 + 4;

// Both fields go through the same variant conversion, so a copy is skipped only when the values
// already agree. This keeps both flows from rewriting a value, and from calculating a next
// appendix that took nothing.
bool SameValue(const OXNFormField& a, const OXNFormField& b) {
  return FieldValueAsVariant(a, false) == FieldValueAsVariant(b, false);
}

}  // namespace

// The appendix's own tag, which callers may change after adding it; the kept copy only for an appendix
// whose definition is missing.
const std::string& TFormReportAppendixes::TAppendixEntry::CurrentTag() const {
  return Form ? Form->AppendixTag : Tag;
}

TFormReportAppendixes::TFormReportAppendixes(OXNFormReportData& form) : FForm(form) {}

TFormReportAppendixes::~TFormReportAppendixes() = default;

void TFormReportAppendixes::AddAppendix(std::unique_ptr<OXNFormReportData> appendix) {
  // The owner pointer is what marks this form as an appendix: UpdateOwnedFields,
  // UpdateNextAppendixFields, UpdateForm and UpdateActionAvailable all branch on it.
  appendix->FOwnerForm = &FForm;
  appendix->InstanceCategory = FForm.InstanceCategory;
  FForm.Modified = true;
  TAppendixEntry e;
  // ReportID, tag and description are copied before the form is moved into the entry, since the
  // unique_ptr is empty after the move.
  e.ReportID = appendix->ReportID();
  e.Tag = appendix->AppendixTag;
  e.Desc = appendix->AppendixDesc;
  e.Form = std::move(appendix);
  FEntries.push_back(std::move(e));
}

OXNFormReportData& TFormReportAppendixes::CreateAppendix(std::string_view appendixID, std::string_view appendixTag) {
  IFormCatalogue* catalogue = FForm.Catalogue();
  std::unique_ptr<OXNFormReportData> made = catalogue ? catalogue->CreateAppendix(appendixID, appendixTag, FForm)
                                                      : nullptr;
  if (!made) throw TUnknownForm(UnknownFormText("OXNFormReportData.CreateAppendix", appendixID));
  made->AppendixTag = std::string(appendixTag);
  // The reference is taken before the move and stays valid, because the entry owns the heap object
  // even when FEntries grows.
  OXNFormReportData& appendix = *made;
  AddAppendix(std::move(made));
  appendix.CreateNewReport();
  // The main form is calculated after the new appendix is in the list, so values flow into it. For
  // example, a form with no loaded appendices makes the new one its first, and it takes the
  // PrevAppendixSource values.
  FForm.Calculate();
  if (OnAppendixCreated) OnAppendixCreated(FForm, appendix);
  return appendix;
}

void TFormReportAppendixes::RemoveAppendix(int index) {
  // at() throws std::out_of_range for a bad index before any event fires or anything changes.
  TAppendixEntry& e = FEntries.at(static_cast<size_t>(index));
  if (OnAppendixDeleted && e.Form) OnAppendixDeleted(FForm, *e.Form);
  FEntries.erase(FEntries.begin() + index);
  FForm.Modified = true;
  // After the erase, index-1 is the entry that stood before the removed one. For X0, X1, X2 of one
  // ReportID, removing index 1 makes X0 pass its values on to X2. At index 0 the main form's
  // Calculate feeds the new first appendix.
  if (index > 0) {
    if (OXNFormReportData* before = FEntries[static_cast<size_t>(index - 1)].Form.get())
      before->Appendixes().UpdateNextAppendixFields();
  }
  FForm.Calculate();
}

void TFormReportAppendixes::ClearAppendixes() {
  while (!FEntries.empty()) FEntries.pop_back();
}

// For entries (X,"a"), (X,"") and (Y,"a"), AppendixCount("X") is 2 and AppendixCount("X","a") is
// 1.
int TFormReportAppendixes::AppendixCount(std::string_view reportID, std::string_view tag) const {
  int n = 0;
  for (const TAppendixEntry& e : FEntries)
    if (e.ReportID == reportID && (tag.empty() || e.CurrentTag() == tag)) ++n;
  return n;
}

std::vector<TAppendixInfo> TFormReportAppendixes::AllowedNowAppendixes() const {
  std::vector<TAppendixInfo> result;
  for (const TAppendixInfo& a : FForm.Definition().AllowedAppendixes)
    if (a.MaxCount == -1 || AppendixCount(a.ReportID, a.InstanceTag) < a.MaxCount) result.push_back(a);
  return result;
}

OXNFormReportData* TFormReportAppendixes::GetAppendix(std::string_view reportID, int index) const {
  for (const TAppendixEntry& e : FEntries)
    if (e.ReportID == reportID && index-- == 0) return e.Form.get();
  return nullptr;
}

OXNFormReportData* TFormReportAppendixes::GetAppendix(std::string_view reportID, std::string_view tag,
                                                      int index) const {
  for (const TAppendixEntry& e : FEntries)
    if (e.ReportID == reportID && e.CurrentTag() == tag && index-- == 0) return e.Form.get();
  return nullptr;
}

int TFormReportAppendixes::GetAppendixIndex(const OXNFormReportData& appendix, std::string_view tag) const {
  int before = 0;
  for (const TAppendixEntry& e : FEntries) {
    // The appendix itself is found by address whatever its tag, so a tag other than its own still
    // returns the number of earlier entries with that tag.
    if (e.Form.get() == &appendix) return before;
    if (e.ReportID == appendix.ReportID() && (tag.empty() || e.CurrentTag() == tag)) ++before;
  }
  return -1;
}

// ---- the values that flow with the calculation ----

void TFormReportAppendixes::UpdateOwnedFields() {
  if (FForm.FOwnerForm || FForm.FAppendixChanged) return;
  for (TAppendixEntry& e : FEntries) {
    OXNFormReportData* a = e.Form.get();
    if (!a) continue;
    bool recalc = false;
    {
      // FLoading is held on the appendix for the whole scan, so FieldChanged returns before the
      // step of a silently copied field.
      TFlagScope loading(a->FLoading, true);
      OXNFormDefinition& d = a->Definition();
      for (int p = 0; p < d.PageCount(); ++p) {
        OXNFormDef& page = d.GetPage(p);
        for (int i = 0; i < page.FieldCount(); ++i) {
          OXNFormField& f = page.GetField(i);
          if (f.OwnedSource.empty()) {
            // A field with no OwnedSource but with ForceOwnedCalc still calls for one calculation
            // of the appendix after the scan.
            if (f.ForceOwnedCalc) recalc = true;
            continue;
          }
          const OXNFormField* source = FForm.Fields().GetField(f.OwnedSource, true);
          if (!source || SameValue(f, *source)) continue;
          // A field that forces the calculation has its field-changed step run; the others copy silently.
          TFlagScope stepRuns(a->FLoading, !f.ForceOwnedCalc);
          page.SetAsVariant(f, FieldValueAsVariant(*source, false));
        }
      }
    }
    if (recalc) a->Calculate();
  }
}

void TFormReportAppendixes::UpdateNextAppendixFields() {
  OXNFormReportData* target = nullptr;
  if (OXNFormReportData* owner = FForm.FOwnerForm) {
    // The next appendix of this one's ReportID in its owner's list, whatever kinds stand between them:
    // the values belong to the next page of the same attachment.
    bool after = false;
    for (TAppendixEntry& e : owner->Appendixes().FEntries) {
      if (e.Form.get() == &FForm) {
        after = true;
      } else if (after && e.ReportID == FForm.ReportID() && e.Form) {
        target = e.Form.get();
        break;
      }
    }
  } else {
    // A main form targets its first entry that has a form, whatever its ReportID. For [missing, X,
    // Y], the target is X.
    for (TAppendixEntry& e : FEntries)
      if ((target = e.Form.get())) break;
  }
  if (!target) return;
  bool changed = false;
  {
    // No copied field's step runs here, even one with ForceOwnedCalc. Instead the target's
    // Calculate runs its own UpdateNextAppendixFields, so values pass down the chain X0 to X1 to
    // X2.
    TFlagScope loading(target->FLoading, true);
    OXNFormDefinition& d = target->Definition();
    for (int p = 0; p < d.PageCount(); ++p) {
      OXNFormDef& page = d.GetPage(p);
      for (int i = 0; i < page.FieldCount(); ++i) {
        OXNFormField& f = page.GetField(i);
        if (f.PrevAppendixSource.empty()) continue;
        const OXNFormField* source = FForm.Fields().GetField(f.PrevAppendixSource, true);
        if (!source || SameValue(f, *source)) continue;
        page.SetAsVariant(f, FieldValueAsVariant(*source, false));
        changed = true;
      }
    }
  }
  if (changed) target->Calculate();
}

// ---- the stream ----

void TFormReportAppendixes::Write(TStream& out) {
  // The count covers every entry, including those without a form, and each writes a block, so Read
  // meets as many blocks as the count says.
  WriteI32(out, AppendixCount());
  for (TAppendixEntry& e : FEntries) {
    if (e.Form) {
      e.Form->WriteReport(out, false);
    } else {
      // An appendix whose definition is missing goes back as it came.
      StreamWriteAnsiString(out, e.ReportID);
      StreamWriteAnsiString(out, e.Tag);
      StreamWriteAnsiString(out, e.Desc);
      if (!e.Kept.empty()) out.WriteBuffer(e.Kept.data(), e.Kept.size());
    }
  }
}

void TFormReportAppendixes::Read(TStream& in, int version, bool doNotReCalcReport) {
  int32_t count = ReadI32(in);
  // With kMinAppendixSize at 24, each entry is given a minimum of 28 bytes.
  CheckCount(in, count, 4 + kMinAppendixSize, "OXNFormReportData.LoadReport");
  IFormCatalogue* catalogue = FForm.Catalogue();
  for (int32_t i = 0; i < count; ++i) {
    TAppendixEntry e;
    e.ReportID = StreamReadAnsiString(in);
    // Older streams carry no tag or description, so these stay empty and the appendices match only
    // empty-tag look-ups.
    if (version >= 5) {
      e.Tag = StreamReadAnsiString(in);
      e.Desc = StreamReadAnsiString(in);
    }
    std::unique_ptr<OXNFormReportData> form = catalogue ? catalogue->CreateAppendix(e.ReportID, e.Tag, FForm) : nullptr;
    if (form) {
      // Tag and description are set before ReadReport, so the appendix has them while its block is
      // read.
      form->AppendixTag = e.Tag;
      form->AppendixDesc = e.Desc;
      form->ReadReport(in, false, version, e.ReportID, doNotReCalcReport);
      e.Form = std::move(form);
    } else {
      // The definition is missing: keep the appendix's part as it is and go on with the rest.
      int64_t start = in.Position();
      StreamReadAnsiString(in);
      ReadF64(in);
      ReadU16(in);
      ReadU16(in);
      int32_t pages = ReadI32(in);
      CheckCount(in, pages, 4, "OXNFormReportData.LoadReport");
      for (int32_t p = 0; p < pages; ++p) OXNFormDef::SkipData(in, version);
      int64_t end = in.Position();
      e.Kept.resize(static_cast<size_t>(end - start));
      // The stream is rewound and the bytes are copied into Kept, which leaves the position at the
      // block's end again.
      in.SetPosition(start);
      if (!e.Kept.empty()) in.ReadBuffer(e.Kept.data(), e.Kept.size());
      if (IFormNotifier* n = FForm.Notifier()) n->FormError(kUnknownFormText, "Nieznany typ formularza");
    }
    // The pointer is taken before the move. The entry is pushed before the calculation, so the
    // appendix already finds itself in its owner's list.
    OXNFormReportData* loaded = e.Form.get();
    FEntries.push_back(std::move(e));
    // An appendix is calculated right after its part.
    if (loaded && !doNotReCalcReport) loaded->Calculate();
  }
}

}  // namespace kv
