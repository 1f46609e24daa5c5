// The filled form: look-ups over pages, stored values, appendices and the filled-form stream.
#include "filled/FormReportData.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "core/Clock.h"
#include "core/Formats.h"
#include "core/Text.h"
#include "nodesets/NodeSet.h"
#include "definitions/OxrIO.h"
#include "engine/OXNExcept.h"
#include "vx/VXLibBytes.h"

namespace kv {

using namespace OxrIO;
using VXLib::StreamReadAnsiString;
using VXLib::StreamWriteAnsiString;

namespace {

// Sets a flag for a scope and clears it on every way out.
struct TScopeFlag {
  bool& Flag;
  explicit TScopeFlag(bool& flag) : Flag(flag) { Flag = true; }
  ~TScopeFlag() { Flag = false; }
};

// The stored-value entry's smallest size: name, type, string, two doubles, flag, date, integer.
constexpr int64_t kMinStoredValueSize = 4 + 1 + 4 + 8 + 8 + 1 + 8 + 4;
// An appendix block's smallest size after its ReportID: description, date, year, month, page count.
constexpr int64_t kMinAppendixSize = 4 + 4 + 8 + 2 + 2 + 4;

}  // namespace

std::string UnknownFormText(const char* operation, std::string_view reportID) {
  return std::string(operation) +
         ": nieznany typ formularza - program nie może odszukać pliku definicji formularza: \"" +
         std::string(reportID) + "\".";
}

Variant IFormCatalogue::GetGlobalValueAsVariant(std::string_view) {
  throw OXNException("OXNFormReportData.SetGlobalValue: zmienna nie zainicjowana.");
}

void IFormCatalogue::SetGlobalValueAsVariant(std::string_view, const Variant&) {}

const TFormEnvironment& IFormCatalogue::Environment() const {
  static const TFormEnvironment environment;
  return environment;
}

OXNFormReportData::OXNFormReportData(IFormCatalogue* catalogue, OXNFormReportData* ownerForm, std::string appendixTag)
    : AppendixTag(std::move(appendixTag)), FCatalogue(catalogue), FOwnerForm(ownerForm) {
  FFakturaWaluta = "PLN";
  FFakturaKursWaluty = 1;
}

OXNFormReportData::OXNFormReportData() : FCatalogue(nullptr), FOwnerForm(nullptr) {
  throw OXNException("Wrong Creator");
}

// Teardown order: the node's lock, errors, the node set, appendices, pages (the base), owned context objects,
// stored values.
OXNFormReportData::~OXNFormReportData() {
  try {
    UnLockNode(false);
  } catch (const Exception&) {
    // The node is still in edit (a new node never saved, or changes not applied): a destructor cannot
    // raise, so the edit is cancelled and the lock given back instead.
    try {
      UnLockNode(true);
    } catch (const Exception&) {
      // Nothing more can be given back; the node set drops its edits and locks when it goes.
    }
  }
  FErrors.clear();
  SetNodeSet(nullptr);
  FAppendixes.clear();
  ClearDefinition();
  FreeContextObjects();
  FStoredValues.clear();
}

void OXNFormReportData::SetRenderMonochromeImages(bool value) {
  FRenderMonochromeImages = value;
  if (!value) return;
  for (int i = 0; i < PageCount(); ++i) GetPage(i).MakeMonochromeImage();
}

IFormNotifier* OXNFormReportData::Notifier() const {
  if (FNotifier) return FNotifier;
  if (FOwnerForm) return FOwnerForm->Notifier();
  return Environment().Notifier;
}

const TFormEnvironment& OXNFormReportData::Environment() const {
  static const TFormEnvironment none;
  return FCatalogue ? FCatalogue->Environment() : none;
}

std::string OXNFormReportData::GetShortCategoryString(std::string_view fullCategory) {
  return std::string(fullCategory.substr(0, fullCategory.find('\\')));
}

std::string OXNFormReportData::GetFullCategoryString(std::string_view shortCategory) const {
  for (const std::string& line : SplitTextLines(Header.ReportCategory))
    if (GetShortCategoryString(line) == shortCategory) return line;
  return std::string();
}

namespace {

// Names as the look-ups compare them: upper case, Polish-aware (the ICU mapping only for names that are
// not plain ASCII, which gives ASCII letters their plain upper case anyway).
std::string UpperName(std::string_view name) {
  if (!IsAscii(name)) return AnsiUpperCase(name);
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return upper;
}

}  // namespace

OXNFormField* OXNFormReportData::GetField(std::string_view name, bool dontThrow) {
  // The index holds, for every name, the field the search over the pages finds: on each page the first
  // field of that name decides the page, and a page copy sends the search on to the next page.
  if (FFieldIndexVersion != StructureVersion() || FFieldIndex.empty()) {
    FFieldIndex.clear();
    for (int p = 0; p < PageCount(); ++p) {
      OXNFormDef& page = GetPage(p);
      std::unordered_set<std::string_view> onPage;
      for (int i = 0; i < page.FieldCount(); ++i) {
        OXNFormField& f = page.GetField(i);
        if (!onPage.insert(f.NameUpper).second || f.IsPageLinked) continue;
        FFieldIndex.try_emplace(f.NameUpper, &f);
      }
    }
    FFieldIndexVersion = StructureVersion();
  }
  auto it = FFieldIndex.find(UpperName(name));
  if (it != FFieldIndex.end()) return it->second;
  if (!dontThrow) throw OXNException("OXNFormReport.GetField: pole \"" + std::string(name) + "\" nie istnieje.");
  return nullptr;
}

OXNFormField& OXNFormReportData::GetField(const TGmTextBoxObject* obj) {
  for (int p = 0; p < PageCount(); ++p)
    if (OXNFormField* f = GetPage(p).GetField(obj)) return *f;
  throw OXNException("OXNFormReport.GetField: pole nie istnieje.");
}

OXNFormField* OXNFormReportData::GetFieldByXMLName(std::string_view xmlName, bool dontThrow) {
  for (int p = 0; p < PageCount(); ++p)
    if (OXNFormField* f = GetPage(p).GetFieldByXMLName(xmlName)) return f;
  if (!dontThrow)
    throw OXNException("OXNFormReport.GetFieldByXMLName: pole \"" + std::string(xmlName) + "\" nie istnieje.");
  return nullptr;
}

void OXNFormReportData::UpdateLinkedFields(const OXNFormField& field) {
  // Mirrors of mirrors are followed as deep as pages can copy one another; a definition whose pages copy
  // each other in a circle stops there instead of recursing without end.
  if (FLinkDepth > PageCount()) return;
  struct TDepth {
    int& Depth;
    ~TDepth() { --Depth; }
  } depth{++FLinkDepth};
  int fieldPage = field.Form ? PageIndex(*field.Form) : -1;
  for (int p = 0; p < PageCount(); ++p) {
    OXNFormDef& page = GetPage(p);
    for (int i = 0; i < page.FieldCount(); ++i) {
      OXNFormField& f2 = page.GetField(i);
      if (&f2 == &field) continue;
      bool mirror = (f2.IsLinked && f2.SourceFieldName == field.Name) ||
                    (f2.IsPageLinked && f2.SourceFieldPageIndex == fieldPage && f2.SourceFieldIndex == field.Index);
      if (!mirror) continue;
      f2.DString = field.DString;
      f2.DCurrency = field.DCurrency;
      f2.DDouble = field.DDouble;
      f2.DInteger = field.DInteger;
      f2.DBoolean = field.DBoolean;
      f2.DDate = field.DDate;
      f2.IsValid = field.IsValid;
      FieldChanged(f2);
    }
  }
}

void OXNFormReportData::AddError(std::string desc, std::string fieldID, TFormErrorLevel level) {
  FErrors.push_back(TFormError{std::move(desc), std::move(fieldID), level, this});
}

void OXNFormReportData::AddContextObject(std::string_view name, TObject* obj, bool freeAfterUse) {
  if (FOwnerForm) throw OXNException("Nie można dodawać kontekstu do załącznika.");
  std::string upper = AnsiUpperCase(name);
  for (const TContextObject& c : FContextObjects)
    if (c.NameUpper == upper) return;
  FContextObjects.push_back(TContextObject{std::string(name), upper, obj, freeAfterUse});
  ++FContextVersion;
}

TObject* OXNFormReportData::GetContextObject(std::string_view name) {
  if (FOwnerForm) return FOwnerForm->GetContextObject(name);
  if (FContextObjects.empty()) return nullptr;
  std::string upper = UpperName(name);
  for (const TContextObject& c : FContextObjects)
    if (c.NameUpper == upper) return c.Obj;
  return nullptr;
}

void OXNFormReportData::FreeContextObjects() {
  ++FContextVersion;
  std::vector<TContextObject> objects;
  objects.swap(FContextObjects);
  for (TContextObject& c : objects)
    if (c.FreeAfterUse) delete c.Obj;
}

TDateTime OXNFormReportData::GetContextDate() {
  int year = 0, month = 0, day = 0;
  // The lenient whole-number reading of a text; nullopt when there is no digit to read.
  auto number = [](std::string_view text) -> std::optional<int> {
    if (text.find_first_of("0123456789") == std::string_view::npos) return std::nullopt;
    int64_t v = LenientStrToInt(text);
    return static_cast<int>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
  };
  for (int p = 0; p < PageCount(); ++p) {
    OXNFormDef& page = GetPage(p);
    for (int i = 0; i < page.FieldCount(); ++i) {
      const OXNFormField& f = page.GetField(i);
      int y = 0, m = 0, d = 0;
      if (f.FieldType == kFieldTypeDate) DecodeDate(f.DDate, y, m, d);
      auto single = [&](int& target, int fromDate) {
        if (target != 0) return;
        if (f.FieldType == kFieldTypeInteger) target = f.DInteger;
        else if (f.FieldType == kFieldTypeDate) target = fromDate;
        else if (f.FieldType == kFieldTypeString) {
          if (auto n = number(f.DString)) target = *n;
        }
      };
      switch (f.ContextDate) {
        case TFormsContextDate::cdDate:
          if (f.FieldType == kFieldTypeDate) return f.DDate;
          break;
        case TFormsContextDate::cdYear: single(year, y); break;
        case TFormsContextDate::cdMonth: single(month, m); break;
        case TFormsContextDate::cdDay: single(day, d); break;
        case TFormsContextDate::cdYearMonth:
        case TFormsContextDate::cdMonthYear:
          if (year != 0 && month != 0) break;
          if (f.FieldType == kFieldTypeDate) {
            year = y;
            month = m;
          } else if (f.FieldType == kFieldTypeString && Utf8Length(f.DString) >= 6) {
            bool ym = f.ContextDate == TFormsContextDate::cdYearMonth;
            size_t len = Utf8Length(f.DString);
            auto yv = number(ym ? Utf8Copy(f.DString, 0, 4) : Utf8Copy(f.DString, len - 4, 4));
            auto mv = number(ym ? Utf8Copy(f.DString, len - 2, 2) : Utf8Copy(f.DString, 0, 2));
            year = yv && mv ? *yv : 0;
            month = yv && mv ? *mv : 0;
          }
          break;
        case TFormsContextDate::cdQuarter:
          if (month != 0) break;
          if (f.FieldType == kFieldTypeInteger) month = 3 * f.DInteger;
          else if (f.FieldType == kFieldTypeString) {
            if (auto n = number(f.DString)) month = 3 * *n;
          }
          break;
        default: break;
      }
    }
  }
  if (year == 0) return 0;
  return EncodeDate(year, month == 0 ? 12 : month, day == 0 ? 1 : day);
}

void OXNFormReportData::CreateNewReport() {
  FFakturaZaplacone = false;
  FFakturaZaplaconeKwota = 0;
  FFakturaKursWaluty = 1;
  FFakturaWaluta = "PLN";
  LoadSourceData();
  TDateTime today = Today();
  FCreationDate = today;
  int y = 0, m = 0, d = 0;
  DecodeDate(today, y, m, d);
  FYear = static_cast<uint16_t>(y);
  FMonth = static_cast<uint16_t>(m);
  char period[16];
  std::snprintf(period, sizeof period, "%d-%.2d", y, m);
  FDescription = Header.ReportSymbol + " - " + period;
  Modified = true;
  NewReport = true;
}

bool OXNFormReportData::OwnerHasField(std::string_view name) const {
  return FOwnerForm && FOwnerForm->GetField(name) != nullptr;
}

OXNStoredValue* OXNFormReportData::GetStoredValue(std::string_view name) {
  if (FOwnerForm) return FOwnerForm->GetStoredValue(name);
  std::string upper = UpperName(name);
  for (auto& v : FStoredValues)
    if (v->NameUpper == upper) return v.get();
  return nullptr;
}

OXNStoredValue& OXNFormReportData::AddStoredValue(std::string_view name) {
  if (FOwnerForm) return FOwnerForm->AddStoredValue(name);
  if (OXNStoredValue* v = GetStoredValue(name)) return *v;
  auto v = NewStoredValue(name, false);
  FStoredValues.push_back(std::move(v));
  return *FStoredValues.back();
}

OXNStoredValue* OXNFormReportData::GetStoredValue(int index) {
  if (FOwnerForm) return FOwnerForm->GetStoredValue(index);
  if (index < 0 || index >= static_cast<int>(FStoredValues.size())) return nullptr;
  return FStoredValues[static_cast<size_t>(index)].get();
}

void OXNFormReportData::DeleteStoredValue(std::string_view name) {
  if (FOwnerForm) return FOwnerForm->DeleteStoredValue(name);
  std::string upper = AnsiUpperCase(name);
  for (size_t i = 0; i < FStoredValues.size(); ++i)
    if (FStoredValues[i]->NameUpper == upper) return DeleteStoredValue(static_cast<int>(i));
}

void OXNFormReportData::DeleteStoredValue(int index) {
  if (FOwnerForm) return FOwnerForm->DeleteStoredValue(index);
  if (index < 0 || index >= static_cast<int>(FStoredValues.size())) return;
  FStoredValues.erase(FStoredValues.begin() + index);
}

void OXNFormReportData::FreeStoredValues() {
  if (FOwnerForm) return FOwnerForm->FreeStoredValues();
  FStoredValues.clear();
}

void OXNFormReportData::StoredFieldChanged() {
  if (FOwnerForm) return FOwnerForm->StoredFieldChanged();
  if (!FLoading && !FCalculating) Modified = true;
}

int OXNFormReportData::StoredValueCount() const {
  return FOwnerForm ? FOwnerForm->StoredValueCount() : static_cast<int>(FStoredValues.size());
}

void OXNFormReportData::AddAppendix(std::unique_ptr<OXNFormReportData> appendix) {
  appendix->FOwnerForm = this;
  appendix->InstanceCategory = InstanceCategory;
  Modified = true;
  TAppendixEntry e;
  e.ReportID = appendix->ReportID();
  e.Tag = appendix->AppendixTag;
  e.Desc = appendix->AppendixDesc;
  e.Form = std::move(appendix);
  FAppendixes.push_back(std::move(e));
}

void OXNFormReportData::ClearAppendixes() {
  while (!FAppendixes.empty()) FAppendixes.pop_back();
}

int OXNFormReportData::AppendixCount(std::string_view reportID, std::string_view tag) const {
  int n = 0;
  for (const TAppendixEntry& e : FAppendixes)
    if (e.ReportID == reportID && (tag.empty() || e.Tag == tag)) ++n;
  return n;
}

std::vector<TAppendixInfo> OXNFormReportData::AllowedNowAppendixes() const {
  std::vector<TAppendixInfo> result;
  for (const TAppendixInfo& a : AllowedAppendixes)
    if (a.MaxCount == -1 || AppendixCount(a.ReportID, a.InstanceTag) < a.MaxCount) result.push_back(a);
  return result;
}

std::unique_ptr<OXNStoredValue> NewStoredValue(std::string_view name, bool global) {
  struct TPrefix {
    const char* Stored;
    const char* Global;
    uint8_t Type;
  };
  static constexpr TPrefix kPrefixes[] = {
      {"INT_", "GINT", kFieldTypeInteger}, {"STR_", "GSTR", kFieldTypeString},   {"DBL_", "GDBL", kFieldTypeDouble},
      {"BOL_", "GBOL", kFieldTypeBoolean}, {"CUR_", "GCUR", kFieldTypeCurrency}, {"DAT_", "GDAT", kFieldTypeDate}};
  auto v = std::make_unique<OXNStoredValue>();
  v->Name = std::string(name);
  v->NameUpper = AnsiUpperCase(name);
  v->NameLen = static_cast<int32_t>(v->NameUpper.size());
  for (const TPrefix& p : kPrefixes)
    if (v->NameUpper.compare(0, 4, global ? p.Global : p.Stored) == 0) v->FieldType = p.Type;
  return v;
}

Variant StoredValueAsVariant(const OXNStoredValue& v) {
  switch (v.FieldType) {
    case kFieldTypeInteger: return Variant(v.DInteger);
    case kFieldTypeDouble: return Variant(v.DDouble);
    case kFieldTypeCurrency: return Variant(v.DCurrency);
    case kFieldTypeDate: return Variant(static_cast<double>(v.DDate));
    case kFieldTypeBoolean: return Variant(v.DBoolean);
    case kFieldTypeString: return Variant::AnsiString(v.DString);
    default: return Variant();
  }
}

bool SetStoredValueFromVariant(OXNStoredValue& v, const Variant& value) {
  try {
    switch (v.FieldType) {
      case kFieldTypeInteger: v.DInteger = value.AsInteger(); break;
      case kFieldTypeDouble: v.DDouble = value.AsDouble(); break;
      case kFieldTypeCurrency: v.DCurrency = value.AsDouble(); break;
      case kFieldTypeDate: v.DDate = value.AsDouble(); break;
      case kFieldTypeBoolean: v.DBoolean = value.IsString() && Trim(value.AsString()) == "-1" ? true : value.AsBoolean(); break;
      case kFieldTypeString: v.DString = VarToStr(value); break;
      default: break;
    }
  } catch (const Exception&) {
    return false;
  }
  return true;
}

void OXNFormReportData::SaveReport(TStream& stream, bool saveCategory, bool useCompression) {
  if (useCompression) {
    TZCompressionStream z(stream, 9);
    WriteReport(z, saveCategory);
    z.Finish();
  } else {
    WriteReport(stream, saveCategory);
  }
}

void OXNFormReportData::WriteReport(TStream& out, bool saveCategory) {
  if (!FOwnerForm) out.WriteBuffer(kFormStreamMagics[kFormStreamVersion - 1].Bytes, 4);
  StreamWriteAnsiString(out, ReportID());
  if (FOwnerForm) {
    StreamWriteAnsiString(out, AppendixTag);
    StreamWriteAnsiString(out, AppendixDesc);
  }
  StreamWriteAnsiString(out, FDescription);
  WriteF64(out, FCreationDate);
  WriteU16(out, FYear);
  WriteU16(out, FMonth);
  if (saveCategory) StreamWriteAnsiString(out, InstanceCategory);
  WriteI32(out, PageCount());
  for (int p = 0; p < PageCount(); ++p) GetPage(p).SaveData(out);
  if (!FOwnerForm) {
    WriteI32(out, AppendixCount());
    for (TAppendixEntry& e : FAppendixes) {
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
    SaveStoredValues(out);
  }
  Modified = false;
}

void OXNFormReportData::SaveStoredValues(TStream& out) {
  WriteI32(out, static_cast<int32_t>(FStoredValues.size()));
  for (auto& v : FStoredValues) {
    StreamWriteAnsiString(out, v->Name);
    WriteU8(out, v->FieldType);
    StreamWriteAnsiString(out, v->DString);
    WriteF64(out, v->DCurrency);
    WriteF64(out, v->DDouble);
    WriteFlag(out, v->DBoolean);
    WriteF64(out, v->DDate);
    WriteI32(out, v->DInteger);
  }
}

void OXNFormReportData::LoadStoredValues(TStream& in) {
  int32_t count = ReadI32(in);
  CheckCount(in, count, kMinStoredValueSize, "OXNFormReportData.LoadStoredValues");
  for (int32_t i = 0; i < count; ++i) {
    OXNStoredValue& v = AddStoredValue(StreamReadAnsiString(in));
    v.FieldType = ReadU8(in);
    v.DString = StreamReadAnsiString(in);
    v.DCurrency = ReadF64(in);
    v.DDouble = ReadF64(in);
    v.DBoolean = ReadFlag(in);
    v.DDate = ReadF64(in);
    v.DInteger = ReadI32(in);
  }
}

bool OXNFormReportData::IsModified() const {
  if (Modified) return true;
  for (const TAppendixEntry& e : FAppendixes)
    if (e.Form && e.Form->IsModified()) return true;
  return false;
}


void OXNFormReportData::LoadReport(TStream& stream, bool readCategory, bool doNotReCalcReport) {
  char magic[4] = {};
  int version = 0;
  if (stream.Read(magic, 4) == 4)
    for (const TFormStreamMagic& m : kFormStreamMagics)
      if (std::memcmp(magic, m.Bytes, 4) == 0) version = m.Version;
  if (version == 0) throw TInvalidFormFile(kInvalidFormFileText);
  std::string id = StreamReadAnsiString(stream);
  ReadReport(stream, readCategory, version, id, doNotReCalcReport);
  if (!doNotReCalcReport) Calculate();
}

void OXNFormReportData::ReadReport(TStream& in, bool readCategory, int version, const std::string& reportID,
                                   bool doNotReCalcReport) {
  // The identity is checked before anything of the form changes.
  if (reportID != ReportID()) throw TInvalidFormData(kInvalidFormDataText);
  struct TReset {
    OXNFormReportData& F;
    ~TReset() {
      F.FLoading = false;
      F.Modified = false;
      F.NewReport = false;
    }
  } reset{*this};
  FLoading = true;
  if (!FOwnerForm) ClearAppendixes();
  FDescription = StreamReadAnsiString(in);
  FCreationDate = ReadF64(in);
  FYear = ReadU16(in);
  FMonth = ReadU16(in);
  if (readCategory) InstanceCategory = StreamReadAnsiString(in);
  ReadPages(in, version);
  if (FOwnerForm) return;
  if (version >= 4) {
    int32_t count = ReadI32(in);
    CheckCount(in, count, 4 + kMinAppendixSize, "OXNFormReportData.LoadReport");
    for (int32_t i = 0; i < count; ++i) {
      TAppendixEntry e;
      e.ReportID = StreamReadAnsiString(in);
      if (version >= 5) {
        e.Tag = StreamReadAnsiString(in);
        e.Desc = StreamReadAnsiString(in);
      }
      std::unique_ptr<OXNFormReportData> form = FCatalogue ? FCatalogue->CreateAppendix(e.ReportID, e.Tag, *this) : nullptr;
      if (form) {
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
        in.SetPosition(start);
        if (!e.Kept.empty()) in.ReadBuffer(e.Kept.data(), e.Kept.size());
        if (IFormNotifier* n = Notifier()) n->FormError(kUnknownFormText, "Nieznany typ formularza");
      }
      OXNFormReportData* loaded = e.Form.get();
      FAppendixes.push_back(std::move(e));
      // An appendix is calculated right after its part.
      if (loaded && !doNotReCalcReport) loaded->Calculate();
    }
  }
  if (version >= 6) LoadStoredValues(in);
}

void OXNFormReportData::ReadPages(TStream& in, int version) {
  int32_t count = ReadI32(in);
  CheckCount(in, count, 4, "OXNFormReportData.LoadReport");
  for (int32_t p = 0; p < count; ++p) {
    // Blocks of pages the definition does not have are read and dropped, so the rest stays in step.
    if (p < PageCount())
      GetPage(p).LoadData(in, version);
    else
      OXNFormDef::SkipData(in, version);
  }
}

void OXNFormReportData::SaveReportFile(const std::string& fileName, bool doNotResetModified, bool useCompression) {
  bool wasModified = Modified;
  TMemoryStream m;
  SaveReport(m, true, useCompression);
  m.SaveToFile(fileName);
  if (doNotResetModified) Modified = wasModified;
  FileName = fileName;
}

void OXNFormReportData::LoadReportFile(const std::string& fileName, bool forceModified, bool preventNewReport,
                                       bool useCompression) {
  bool wasNew = NewReport;
  TMemoryStream m;
  if (useCompression) {
    TFileStream file(fileName, TFileMode::fmOpenRead);
    TZDecompressionStream z(file);
    uint8_t buf[65536];
    for (size_t n; (n = z.Read(buf, sizeof buf)) > 0;) m.WriteBuffer(buf, n);
    m.SetPosition(0);
  } else {
    m.LoadFromFile(fileName);
  }
  LoadReport(m, true);
  if (forceModified) Modified = true;
  if (preventNewReport) NewReport = wasNew;
  FileName = fileName;
}

}  // namespace kv
