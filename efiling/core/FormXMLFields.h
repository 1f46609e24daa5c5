// TFormXMLFields: IXMLFieldSource over a filled form (OXNFormReportData): typed field reads by name and by
// XML name through the form's field look-ups, and the form's attachments in its order. Made by whoever builds
// a filled form's XML (the sending window); lives no longer than the form.
#pragma once

#include <map>
#include <memory>

#include "efiling/core/XMLFields.h"

namespace kv {

class OXNFormReportData;
struct OXNFormField;

class TFormXMLFields : public IXMLFieldSource {
 public:
  explicit TFormXMLFields(OXNFormReportData& form) : FForm(form) {}

  // Missing fields raise the form's errors ("OXNFormReport.GetField: pole ... nie istnieje.").
  TXMLFieldValue Field(std::string_view name, int index = -1) override;
  bool HasField(std::string_view name, int index = -1) override;
  bool HasXMLName(std::string_view xmlName) override;
  TXMLFieldValue FieldByXMLName(std::string_view xmlName) override;
  std::string StoredValueText(std::string_view name) override;
  std::string ReportID() override;
  std::vector<IXMLFieldSource*> Appendixes() override;

  static TXMLFieldValue ValueOf(const OXNFormField& field);

 private:
  OXNFormReportData& FForm;
  std::map<OXNFormReportData*, std::unique_ptr<TFormXMLFields>> FAppendixes;
};

}  // namespace kv
