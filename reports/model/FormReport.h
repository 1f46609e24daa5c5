// OXNFormReport: draws a filled tax form into the page list, one page for each page of the form: the
// page background (a bitmap or a metafile of the definition) scaled and placed on the paper, then every
// visible field with its value formatted by the field's display attributes (numbers with and without
// thousands separators, comb and split fields, check boxes, cross-out, labels, a text slightly too long
// squeezed into its box). Plain C++ over the page model; the form must outlive the renderer. GUI thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Formats.h"
#include "reports/model/OXNReports.h"

namespace kv {

class OXNFormDef;
class OXNFormReportData;
struct OXNFormField;

// The drawing object a plain text field got on its page: the page and the object's position there. The
// renderer owns them until its next rendering; a field's Obj points to one.
class TGmTextBoxObject {
 public:
  int Page = 0;          // 1-based page of the preview
  size_t ObjectIndex = 0;
};

// The address in the generator line of the labels "kv", "kvuid" and "kvuidf".
inline constexpr const char* kProductWebAddress = "www.kalvor.pl";
std::string GeneratorLine();

// The text a field's value prints as (the source field's display attributes), before characters are
// removed or replaced and the prefix and suffix added. fs: the local settings of the page (decimal comma,
// no currency string).
std::string FormatFieldText(OXNFormReportData& form, const OXNFormField& source, const TFormatSettings& fs);

// The text a field shows on screen: as FormatFieldText, except that an invalid number or date (IsValid
// False, not a pick-up field) shows what was typed. The form windows' field painting uses it.
std::string FormatShownFieldText(OXNFormReportData& form, const OXNFormField& source, const TFormatSettings& fs);

// The Delphi-style format of one value: "%" [-] [width] [.precision] and one of d u x f n m e g s; text
// around the format item is kept. Used for the fields' DrawFormat.
std::string FormatValue(std::string_view format, double value, const TFormatSettings& fs);

// The frame of a page's metafile image (an enhanced metafile's header frame, or the box of a placeable
// Windows metafile) in hundredths of a millimetre; image holds the kind byte first. False when it is none.
bool MetafileSize(const std::vector<uint8_t>& image, double& w, double& h);

// The copy of a 1-bit BMP file image a form page prints: every scan line whose first byte is 0x80 gets
// 0xFF there. Other pictures come back unchanged; a cut bitmap is mended as far as its bits go.
std::vector<uint8_t> FixOneBitScanLines(std::vector<uint8_t> picture);

class OXNFormReport : public OXNReport {
 public:
  OXNFormReport(TReportPreview* printer, std::string reportID, const std::string& title,
                const std::string& centerHeader, const std::string& leftHeader, const std::string& rightHeader);
  ~OXNFormReport() override;

  OXNFormReportData* Report() const { return FReport; }
  // Stores the form, takes its creation date and clears the page list.
  void SetReport(OXNFormReportData* report);

  int GetPageCount() override;
  // Raises OXNException "OXNFormReport.RenderReport: report data not assigned." without a form.
  void RenderReport() override;
  void SetRenderMonochromeImages(bool value) override;
  void SetSplashType(TSplashType value) override;
  void SetDPI(int value) override;
  std::string GetReportID() const override;

  // Draws page index (0-based) of the form; "OXNFormReport.RenderReport: dane raportu nie przypisane."
  // without a form.
  void RenderPage(int index);
  // Draws one field's text into its scaled box.
  void DrawFieldText(const std::string& text, OXNFormField& field);

  // The PDF attached to the form's definition, opened when the form was set (nullptr without one).
  const std::shared_ptr<TExternalDocument>& Pdf() const { return FPdf; }
  // The page is drawn from the attached PDF: the form has pages, the PDF is open and has that page.
  bool RenderFromPdf(int index) const;
  double CurrentPageScale() const { return FCurrentPageScale; }
  // Fields are drawn as the form windows show them: an invalid value in red with the text the user typed
  // (FormatShownFieldText), and a check box with a border crossed whatever its draw format. Off for
  // printing.
  bool DrawAsOnScreen = false;
  double SecurityMargin() const { return FSecurityMargin; }

 private:
  void DrawField(OXNFormField& field);
  void SetFieldFont(const OXNFormField& field);
  void WhiteBackground(const OXNFormField& box, bool transparent);
  // The text at its natural size stretched over (l, r) and placed vertically in (t, b) by valign.
  void Shrink(const std::string& text, double l, double t, double r, double b, TGmVertAlignment valign);
  void CharInBox(const std::string& ch, double l, double t, double r, double b, TGmVertAlignment valign);
  std::shared_ptr<const std::vector<uint8_t>> Background(OXNFormDef& page, bool monochrome);

  OXNFormReportData* FReport = nullptr;
  std::shared_ptr<TExternalDocument> FPdf;
  double FCurrentPageScale = 1;
  double FSecurityMargin = 80;
  TFormatSettings FLocalSettings;
  std::vector<std::unique_ptr<TGmTextBoxObject>> FTextObjects;
  bool FDrawingInvalid = false;  // the field being drawn shows an invalid value (in red)
  // The background pictures handed to the pages (without the kind byte), by page and kind.
  std::map<std::pair<const OXNFormDef*, bool>, std::shared_ptr<const std::vector<uint8_t>>> FBackgrounds;
};

}  // namespace kv
