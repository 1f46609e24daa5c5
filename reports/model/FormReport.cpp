// Form page rendering: page setup, the background's scale and place, the fields' scaled boxes, their
// texts, check marks, lines and labels.
#include "reports/model/FormReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Text.h"
#include "definitions/FormDef.h"
#include "definitions/WindowsMetafile.h"
#include "engine/OXNExcept.h"
#include "filled/FormReportData.h"

namespace kv {

namespace {

// The characters of a UTF-8 text, one string each.
std::vector<std::string> Characters(std::string_view text) {
  // The byte length of each character comes from its lead byte: 0xF0 and above takes four bytes,
  // 0xE0 three, 0xC0 two, anything else one. So "zł" (7A C5 82) gives two strings, and a stray
  // continuation byte becomes a one-byte string of its own.
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    // Clipping n to the bytes that are left makes i land exactly on the end when the text stops
    // inside a multi-byte sequence. For example, a last byte 0xE2 alone yields one one-byte
    // string.
    n = std::min(n, text.size() - i);
    out.emplace_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// Joins count characters starting at index from and stops at the end of the vector. A from at or
// past the end gives an empty string.
std::string Join(const std::vector<std::string>& chars, size_t from, size_t count) {
  std::string s;
  for (size_t i = from; i < chars.size() && i < from + count; ++i) s += chars[i];
  return s;
}

// Reads a little-endian 32-bit value; bytes 01 00 00 00 give 1. The top byte is widened first, so
// shifting it by 24 cannot land in the sign bit of an int.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

// The stored image carries one leading byte before the metafile data, so every offset here is
// taken after image[0]. A placeable metafile is measured by its own helper. Otherwise the record
// at offset 0 must have type 1 and a fixed signature at offset 40. Width is the signed value at 32
// minus the one at 24, for example 2100 - 0 = 2100; height is 36 minus 28. w and h may be written
// even when the answer is false.
bool MetafileSize(const std::vector<uint8_t>& image, double& w, double& h) {
  if (image.size() > 1 && IsPlaceableMetafile(image.data() + 1, image.size() - 1))
    return PlaceableMetafileSize(image.data() + 1, image.size() - 1, w, h);
  if (image.size() < 1 + 56 || U32(&image[1]) != 1 || U32(&image[1 + 40]) != 0x464D4520) return false;
  auto s32 = [&](size_t at) { return static_cast<double>(static_cast<int32_t>(U32(&image[1 + at]))); };
  w = s32(32) - s32(24);
  h = s32(36) - s32(28);
  return w > 0 && h > 0;
}

// Works on its own copy of the file bytes and returns it. The input is returned unchanged unless
// it is an uncompressed one-bit BMP; 26 bytes are needed to read the offsets up to 25.
std::vector<uint8_t> FixOneBitScanLines(std::vector<uint8_t> b) {
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8); };
  if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return b;
  // bits is the offset of the pixel rows in the file; header is the size of the info header that
  // follows the file header.
  const uint32_t bits = U32(&b[10]), header = U32(&b[14]);
  int64_t width = 0, height = 0;
  if (header == 12) {  // the OS/2 header: 16-bit sizes
    width = u16(18);
    height = u16(20);
    // The OS/2 header keeps the bit count at 24, right after its 16-bit sizes.
    if (u16(24) != 1) return b;
  } else if (header >= 40 && b.size() >= 34) {
    width = static_cast<int32_t>(U32(&b[18]));
    height = static_cast<int32_t>(U32(&b[22]));
    if (u16(28) != 1 || U32(&b[30]) != 0) return b;  // 1 bit a pixel, not compressed
  } else {
    return b;
  }
  // With no columns or no rows there is nothing to change.
  if (width <= 0 || height == 0) return b;
  // Rows are padded to whole 32-bit words: a width of 100 pixels takes (100 + 31) / 32 * 4 = 16
  // bytes a row.
  const uint64_t stride = (static_cast<uint64_t>(width) + 31) / 32 * 4;
  // A negative height marks rows stored top-down; only the row count matters here, so its
  // magnitude is used.
  const uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
  for (uint64_t row = 0; row < rows; ++row) {
    const uint64_t at = bits + row * stride;
    // Rows that would start past the end of a short file stop the loop, so no byte outside the
    // vector is read.
    if (at >= b.size()) break;
    // Only the first byte of each row is looked at: 0x80 there becomes 0xFF, and any other value
    // stays.
    if (b[at] == 0x80) b[at] = 0xFF;
  }
  return b;
}

// Labels named kv, kvuid and kvuidf show this fixed text followed by kProductWebAddress.
std::string GeneratorLine() { return std::string("Dokument wygenerowany przez program Kalvor  -  ") + kProductWebAddress; }

// Expands printf-like specifiers, each of them applied to the same value. "%%" gives "%". The only
// flag is '-', for left alignment; a width and a ".precision" may follow, and the type letter is
// case-insensitive. An unknown type copies its specifier text as it stands. For example, "%8.2f"
// of 3.14159 gives "3.14" in fs's notation, padded with four spaces in front.
std::string FormatValue(std::string_view format, double value, const TFormatSettings& fs) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool left = false;
    if (j < format.size() && format[j] == '-') left = true, ++j;
    int width = 0, precision = -1;
    while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) width = width * 10 + (format[j++] - '0');
    if (j < format.size() && format[j] == '.') {
      precision = 0;
      ++j;
      while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])))
        precision = precision * 10 + (format[j++] - '0');
    }
    // A specifier cut off by the end of the format ends the output: "abc%5" gives just "abc".
    if (j >= format.size()) break;
    char type = static_cast<char>(std::tolower(static_cast<unsigned char>(format[j])));
    std::string item;
    switch (type) {
      case 'd':
      case 'u': {
        // 'd' and 'u' both truncate toward zero, and the value is clamped so it fits in a long
        // long. A negative value keeps its '-' even with 'u'. Precision pads the digits after the
        // sign: "%.5d" of -42 gives "-00042".
        long long v = static_cast<long long>(std::clamp(std::trunc(value), -9.2e18, 9.2e18));
        const std::string digits = std::to_string(v < 0 ? -v : v);
        if (v < 0) item += '-';
        if (precision > 0 && static_cast<int>(digits.size()) < precision) item.append(precision - digits.size(), '0');
        item += digits;
        break;
      }
      case 'x': {
        char buffer[32];
        // 'x' clamps negatives to 0 and prints uppercase hexadecimal: 255 gives "FF", and "%.4x"
        // gives "00FF".
        std::snprintf(buffer, sizeof buffer, "%llX",
                      static_cast<unsigned long long>(std::clamp(std::trunc(value), 0.0, 1.8e19)));
        item = buffer;
        if (precision > 0 && static_cast<int>(item.size()) < precision) item.insert(0, precision - item.size(), '0');
        break;
      }
      // Without a precision, 'f' and 'n' use two decimals. 'm' passes the precision on as it is,
      // -1 included.
      case 'f': item = FloatToStrF(value, TFloatFormat::ffFixed, 15, precision < 0 ? 2 : precision, fs); break;
      case 'n': item = FloatToStrF(value, TFloatFormat::ffNumber, 15, precision < 0 ? 2 : precision, fs); break;
      case 'm': item = FloatToStrF(value, TFloatFormat::ffCurrency, 15, precision, fs); break;
      // For 'e' and 'g' the precision is the digit count (15 when missing), and 3 is passed as the
      // digits argument.
      case 'e': item = FloatToStrF(value, TFloatFormat::ffExponent, precision < 0 ? 15 : precision, 3, fs); break;
      case 'g': item = FloatToStrF(value, TFloatFormat::ffGeneral, precision < 0 ? 15 : precision, 3, fs); break;
      case 's': item = FloatToStr(value, fs); break;
      default: item = std::string(format.substr(i, j - i + 1)); break;
    }
    // Width counts UTF-8 characters, not bytes, so "zł" fills two places of "%5s"-style padding.
    if (static_cast<int>(Utf8Length(item)) < width) {
      std::string pad(width - Utf8Length(item), ' ');
      item = left ? item + pad : pad + item;
    }
    out += item;
    // i moves to the type letter; the loop's ++i then steps past it.
    i = j;
  }
  return out;
}

// The checks run in a fixed order, and the first that applies decides. ShowString returns DString
// unchanged. A picked-up integer or string field gives its value; with a drop-down list, that
// value is mapped through ListIDs to ListStrings, and an empty value, "-1" or an unknown id gives
// an empty text. Only after these does the per-type formatting apply.
std::string FormatFieldText(OXNFormReportData& form, const OXNFormField& f, const TFormatSettings& fs) {
  const uint8_t type = f.FieldType;
  // EmptyIfZero hides a zero value, unless ShowZeroIfTyped is set and EDString holds something.
  auto hidden = [&](bool zero) { return f.EmptyIfZero && zero && !(f.ShowZeroIfTyped && !f.EDString.empty()); };
  if (f.ShowString && (type == kFieldTypeInteger || type == kFieldTypeDouble || type == kFieldTypeCurrency ||
                       type == kFieldTypeString || type == kFieldTypeDate))
    return f.DString;
  if (f.PickUp && (type == kFieldTypeInteger || type == kFieldTypeString)) {
    std::string shown = FieldValueAsString(f, false);
    if (!f.DropDownList) return shown;
    if (shown.empty() || shown == "-1") return {};
    for (size_t i = 0; i < f.ListIDs.size() && i < f.ListStrings.size(); ++i)
      if (f.ListIDs[i] == shown) return f.ListStrings[i];
    return {};
  }
  switch (type) {
    case kFieldTypeInteger:
      if (hidden(f.DInteger == 0)) return {};
      // DrawFormat is given without its '%', so "5d" becomes "%5d". This path uses the global
      // FormatSettings(), not fs, and Trim also strips any padding a width produced.
      return Trim(f.DrawFormat.empty() ? FieldValueAsString(f, false) : FormatValue("%" + f.DrawFormat, f.DInteger, FormatSettings()));
    case kFieldTypeCurrency:
    case kFieldTypeDouble: {
      double value = type == kFieldTypeCurrency ? f.DCurrency : f.DDouble;
      if (hidden(value == 0)) return {};
      // The change is made on a copy, so the caller's fs keeps its separator. Each field chooses a
      // space or '\0' as its thousands separator.
      TFormatSettings local = fs;
      local.ThousandSeparator = f.SeparateThousands ? ' ' : '\0';
      if (!f.DrawFormat.empty()) return Trim(FormatValue("%" + f.DrawFormat, value, local));
      // A negative Precision means no fixed decimal count is set, and the stored text form of the
      // value is used.
      if (f.Precision < 0) return Trim(FieldValueAsString(f, false));
      TFloatFormat kind = type == kFieldTypeCurrency ? TFloatFormat::ffCurrency : TFloatFormat::ffFixed;
      return Trim(FloatToStrF(value, kind, 15, f.Precision, local));
    }
    case kFieldTypeString:
      if (!f.IsLabel) return f.DString;
      if (f.Name == "kv" || f.Name == "kvuid" || f.Name == "kvuidf") return GeneratorLine();
      // The label named edid shows the form's upo_NumerReferencyjny(). Other labels show Caption,
      // or DString when Caption is empty.
      if (f.Name == "edid") return form.upo_NumerReferencyjny();
      return f.Caption.empty() ? f.DString : f.Caption;
    case kFieldTypeDate:
      // A zero date is hidden only with EmptyIfZero. A DateFormat is applied with the global
      // FormatSettings().
      if (f.EmptyIfZero && f.DDate == 0) return {};
      if (!f.DateFormat.empty()) return FormatDateTime(f.DateFormat, f.DDate, FormatSettings());
      return FieldValueAsString(f, false);
    case kFieldTypeBoolean:
      // DrawField draws no text for a field whose own type is boolean; it draws a mark instead.
      return f.DBoolean ? "1" : "0";
    default:
      return {};
  }
}

// On screen, an invalid number or date that is not shown as a string or picked up shows its
// DString, the text as typed, rather than a formatted value.
std::string FormatShownFieldText(OXNFormReportData& form, const OXNFormField& f, const TFormatSettings& fs) {
  const uint8_t type = f.FieldType;
  if (!f.IsValid && !f.ShowString && !f.PickUp &&
      (type == kFieldTypeInteger || type == kFieldTypeDouble || type == kFieldTypeCurrency || type == kFieldTypeDate))
    return f.DString;
  return FormatFieldText(form, f, fs);
}

OXNFormReport::OXNFormReport(TReportPreview* printer, std::string reportID, const std::string& title,
                             const std::string& centerHeader, const std::string& leftHeader,
                             const std::string& rightHeader)
    : OXNReport(printer, std::move(reportID), title, centerHeader, leftHeader, rightHeader) {
  // This margin is the room a text must leave in its box, in page units, before DrawFieldText
  // draws it at its natural size instead of squeezing it.
  FSecurityMargin = 80;
}

// DrawFieldText points a field's Obj at an object owned by FTextObjects, so these pointers are
// cleared before that vector goes away.
OXNFormReport::~OXNFormReport() {
  // The fields must not keep objects that go with the renderer.
  if (!FReport) return;
  OXNFormDefinition& d = FReport->Definition();
  for (int p = 0; p < d.PageCount(); ++p)
    for (int i = 0; i < d.GetPage(p).FieldCount(); ++i) d.GetPage(p).GetField(i).Obj = nullptr;
}

// The cached backgrounds are keyed by page objects of the previous report, so they are dropped
// here. A PDF is opened only when the definition holds one and an OpenPdf handler is set.
void OXNFormReport::SetReport(OXNFormReportData* report) {
  FReport = report;
  ReportCreationDate = report ? report->CreationDate() : 0;
  FBackgrounds.clear();
  FPdf.reset();
  if (report && !report->Definition().PdfDocument.empty() && ReportSettings().OpenPdf)
    FPdf = ReportSettings().OpenPdf(report->Definition().PdfDocument);
  if (FPrinter) FPrinter->Clear();
}

// The background comes from the PDF only when the definition has pages, a PDF is open and index is
// one of its pages; otherwise the page's bitmap or metafile is used.
bool OXNFormReport::RenderFromPdf(int index) const {
  return FReport && FReport->Definition().PageCount() > 0 && FPdf && index >= 0 && index < FPdf->PageCount();
}

int OXNFormReport::GetPageCount() { return FReport ? FReport->Definition().PageCount() : 0; }

void OXNFormReport::SetRenderMonochromeImages(bool value) {
  OXNReport::SetRenderMonochromeImages(value);
  if (FReport) FReport->SetRenderMonochromeImages(value);
}

void OXNFormReport::SetSplashType(TSplashType value) {
  OXNReport::SetSplashType(value);
  if (FReport) FReport->SplashType = static_cast<uint8_t>(value);
}

void OXNFormReport::SetDPI(int value) {
  OXNReport::SetDPI(value);
  if (FReport) FReport->DPI = value;
}

std::string OXNFormReport::GetReportID() const { return FReport ? FReport->ReportID() : FReportID; }

// BeginUpdate is matched by EndUpdate on both the normal path and the exception path, and the
// exception is rethrown.
void OXNFormReport::RenderReport() {
  if (!FReport) throw OXNException("OXNFormReport.RenderReport: report data not assigned.");
  BeginUpdate();
  try {
    if (FPrinter && FPrinter->PageCount() > 0) FPrinter->Clear();
    FTextObjects.clear();
    // Each rendering starts from the same canvas: no text padding, a 12-point form font, and black
    // text and pen.
    if (TCanvasState* c = Canvas()) {
      c->TextBoxPadding = 0;
      c->Font = TReportFont{};
      c->Font.Size = 12;
      c->Font.Name = ReportSettings().FormFontName();
      c->Font.Color = 0;
      c->Pen.Color = 0;
    }
    for (int i = 0; i < FReport->Definition().PageCount(); ++i) RenderPage(i);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// One entry is cached per page and monochrome choice. The leading byte of the stored image is
// dropped, and bitmaps also go through the one-bit scan-line step. An image of one byte or less
// leaves the slot empty: the answer is null, and the next call tries again.
std::shared_ptr<const std::vector<uint8_t>> OXNFormReport::Background(OXNFormDef& page, bool monochrome) {
  auto& slot = FBackgrounds[{&page, monochrome}];
  if (!slot) {
    const std::vector<uint8_t>& image = monochrome ? page.MonochromeImage() : page.FormImageBytes();
    if (image.size() > 1) {
      std::vector<uint8_t> picture(image.begin() + 1, image.end());
      if (page.IsBitmap()) picture = FixOneBitScanLines(std::move(picture));
      slot = std::make_shared<const std::vector<uint8_t>>(std::move(picture));
    }
  }
  return slot;
}

void OXNFormReport::RenderPage(int index) {
  if (!FReport) throw OXNException("OXNFormReport.RenderReport: dane raportu nie przypisane.");
  // Fields are formatted with local settings whose CurrencyString is emptied.
  FillFormatSettings(FLocalSettings);
  FLocalSettings.CurrencyString.clear();
  OXNFormDef& def = FReport->Definition().GetPage(index);
  double scale = 1;
  // Without a printer, a local preview still supplies minimum margins and header sizes.
  TReportPreview dummy;
  TReportPreview& preview = FPrinter ? *FPrinter : dummy;
  TReportPage* page = &PageToRender(index);
  page->ShowFooter = def.ShowFooter;
  // The header is shown only when the page asks for it and at least one of the first two header
  // texts is set.
  page->ShowHeader = def.ShowHeader && (!preview.Header[1].empty() || !preview.Header[0].empty());
  page->Orientation = def.Orientation == TGmOrientation::gmLandscape ? TGmOrientation::gmLandscape
                                                                      : TGmOrientation::gmPortrait;
  // Margins.
  TMargins minimum = preview.MinimumMargins(page->Orientation);
  TMargins m;
  // Custom margins are used as given. Otherwise a page margin under 1 takes the printer minimum,
  // and every margin is raised to at least that minimum: a left margin of 50 with a minimum of 120
  // becomes 120.
  if (UseCustomMargins) {
    m = {double(CustomLeftMargin), double(CustomTopMargin), double(CustomRightMargin), double(CustomBottomMargin)};
  } else {
    m = {def.LeftMargin < 1 ? minimum.Left : def.LeftMargin, def.TopMargin < 1 ? minimum.Top : def.TopMargin,
         def.RightMargin < 1 ? minimum.Right : def.RightMargin, def.BottomMargin < 1 ? minimum.Bottom : def.BottomMargin};
    m.Left = std::max(m.Left, minimum.Left);
    m.Top = std::max(m.Top, minimum.Top);
    m.Right = std::max(m.Right, minimum.Right);
    m.Bottom = std::max(m.Bottom, minimum.Bottom);
  }
  page->Margins = m;
  // From here on, coordinates are measured from the top-left corner inside the margins.
  preview.Canvas.Origin = {m.Left, m.Top};
  double W = page->Width() - m.Left - m.Right;
  double H = page->Height() - m.Top - m.Bottom;
  // A shown header takes its height plus 200 from the room below it; a shown footer takes its
  // height.
  if (page->ShowHeader) H -= preview.HeaderHeight + 200;
  if (page->ShowFooter) H -= preview.FooterHeight;

  // Background: its size, scale and place.
  double w = 0, h = 0, x = 0, y = 0;
  const std::vector<uint8_t>& image = def.FormImageBytes();
  bool haveImage = false;
  const bool fromPdf = RenderFromPdf(index);
  if (fromPdf) {
    const TPointD size = FPdf->PageSize(index);
    w = size.X;
    h = size.Y;
    // PageSize gives the size for portrait, so it is swapped for a landscape page.
    if (def.Orientation == TGmOrientation::gmLandscape) std::swap(w, h);
    haveImage = w > 0 && h > 0;
  } else if (def.IsBitmap()) {
    w = def.BitmapLogicalX();
    h = def.BitmapLogicalY();
    haveImage = w > 0 && h > 0;
  } else if (def.IsMetafile()) {
    haveImage = MetafileSize(image, w, h);
  }
  if (haveImage) {
    // The scale comes from a custom percentage, from fitting, or from the page's own Scale.
    // Fitting takes the smaller ratio: W 1900, H 2700, w 2100, h 2970 give min(0.905, 0.909) =
    // 0.905. Without ExpandPage the fitted scale never goes above 1.
    if (UseCustomScale) {
      scale = CustomScale / 100.0;
    } else if (def.FitToPage) {
      scale = std::min(W / w, H / h);
      if (scale > 1 && !ExpandPage) scale = 1;
    } else {
      scale = def.Scale;
    }
    TAlignment align = UseCustomAlign ? CustomAlign : def.Alignment;
    // Left alignment keeps x at 0. A background wider than W gets a negative x when it is
    // right-aligned or centred.
    if (align == TAlignment::taRightJustify) x = W - scale * w;
    else if (align == TAlignment::taCenter) x = (W - scale * w) / 2;
    TGmVertAlignment valign = UseCustomVAlign ? CustomVAlign : def.VAlignment;
    if (valign == TGmVertAlignment::gmMiddle) y = (H - scale * h) / 2;
    else if (valign == TGmVertAlignment::gmBottom) y = H - scale * h;
    // A background that would start inside the header is moved down by the header's room.
    if (page->ShowHeader && y < preview.HeaderHeight + 200) y += preview.HeaderHeight + 200;
    // A PDF background is recorded as a placeholder that refers to FPdf and the page index, not as
    // pixels.
    if (RenderBackground && fromPdf) {
      TDrawObject& o = Placeholder(x, y, x + scale * w, y + scale * h);
      o.Kind = TDrawKind::dkExternalPage;
      o.External = FPdf;
      o.PageIndex = index;
    } else if (RenderBackground) {
      // The monochrome image is used only for metafiles, only when the report asks for it and only
      // when such an image exists.
      bool mono = def.IsMetafile() && FReport->RenderMonochromeImages() && !def.MonochromeImage().empty();
      if (auto picture = Background(def, mono)) StretchDraw(x, y, x + scale * w, y + scale * h, picture);
    }
  }
  // SetFieldFont, DrawFieldText and the label size all read this scale.
  FCurrentPageScale = scale;

  // Every field's scaled box is set before any field is drawn, because DrawField also uses slave
  // fields' boxes. Obj is reset here because the objects it pointed to belong to an earlier
  // rendering.
  for (int i = 0; i < def.FieldCount(); ++i) {
    OXNFormField& f = def.GetField(i);
    f.SLeft = f.Left * scale + x;
    f.STop = f.Top * scale + y;
    f.SRight = f.Right * scale + x;
    f.SBottom = f.Bottom * scale + y;
    f.SCharWidth = f.CharWidth * scale;
    f.Obj = nullptr;
  }
  for (int i = 0; i < def.FieldCount(); ++i) {
    OXNFormField& f = def.GetField(i);
    // Fields with a MasterField are not drawn on their own; their master fills them in through
    // GetSlaveFields.
    if (f.MasterField.empty() && f.Visible) DrawField(f);
  }
}

// With FontUseReport the definition's font is used; otherwise the field's own name and size win,
// with the definition's as fallback. ForceFormFont replaces every name with the settings' form
// font. The size is scaled and rounded (10 at scale 0.905 gives 9) and is at least 1. Invalid
// fields drawn as on screen get a fixed colour.
void OXNFormReport::SetFieldFont(const OXNFormField& f) {
  TCanvasState* c = Canvas();
  if (!c) return;
  const TReportSettings& settings = ReportSettings();
  const OXNFormDefinition& d = FReport->Definition();
  TReportFont font;
  if (f.FontUseReport) {
    font.Name = d.FontName.empty() || settings.ForceFormFont ? settings.FormFontName() : d.FontName;
    font.Size = std::round(d.FontSize * FCurrentPageScale);
    font.Bold = d.FontBold;
    font.Italic = d.FontItalic;
    font.Underline = d.FontUnderlined;
  } else {
    font.Name = settings.ForceFormFont ? settings.FormFontName()
                : !f.FontName.empty()  ? f.FontName
                : !d.FontName.empty()  ? d.FontName
                                       : settings.FormFontName();
    font.Size = std::round((f.FontSize != 0 ? f.FontSize : d.FontSize) * FCurrentPageScale);
    font.Bold = f.FontBold;
    font.Italic = f.FontItalic;
    font.Underline = f.FontUnderlined;
  }
  if (font.Size <= 0) font.Size = 1;
  if (FDrawingInvalid) font.Color = 0xFF0000;
  c->Font = font;
}

// Paints the field's scaled box with no outline, then puts back the caller's pen and brush; a
// transparent field is left as it is.
void OXNFormReport::WhiteBackground(const OXNFormField& box, bool transparent) {
  if (transparent) return;
  TCanvasState* c = Canvas();
  if (!c) return;
  TReportPen pen = c->Pen;
  TReportBrush brush = c->Brush;
  c->Pen.Style = TPenStyle::psClear;
  c->Brush = {0xFFFFFF, TBrushStyle::bsSolid};
  Rectangle(double(box.SLeft), double(box.STop), double(box.SRight), double(box.SBottom));
  c->Pen = pen;
  c->Brush = brush;
}

// The text, the type and the flags come from the source field. It is found by SourceFieldName, or
// through a valid linked page and index, or it is the field itself. The box, the length limits and
// the character rules always come from f.
void OXNFormReport::DrawField(OXNFormField& f) {
  OXNFormField* source = &f;
  if (!f.SourceFieldName.empty()) {
    source = FReport->Fields().GetField(f.SourceFieldName, false);
  } else if (f.IsLinked && f.SourceFieldPageIndex >= 0 && f.SourceFieldPageIndex < FReport->Definition().PageCount()) {
    OXNFormDef& sp = FReport->Definition().GetPage(f.SourceFieldPageIndex);
    if (sp.FieldExists(f.SourceFieldIndex)) source = &sp.GetField(f.SourceFieldIndex);
  }
  const OXNFormField& s = *source;
  TCanvasState* c = Canvas();
  TCanvasState fallback;
  if (!c) c = &fallback;
  c->Pen.Style = TPenStyle::psClear;
  // SetFieldFont reads this flag, so it must be set before the font is chosen.
  FDrawingInvalid = DrawAsOnScreen && !s.IsValid;
  std::string text = DrawAsOnScreen ? FormatShownFieldText(*FReport, s, FLocalSettings)
                                       : FormatFieldText(*FReport, s, FLocalSettings);
  // Removal and blanking compare whole UTF-8 characters: RemoveChars "-" turns "12-345" into
  // "12345", and ReplaceCharsToSpace "/" turns "a/b" into "a b".
  if (!f.RemoveChars.empty() || !f.ReplaceCharsToSpace.empty()) {
    const std::vector<std::string> remove = Characters(f.RemoveChars), blank = Characters(f.ReplaceCharsToSpace);
    auto in = [](const std::vector<std::string>& set, const std::string& ch) {
      return std::find(set.begin(), set.end(), ch) != set.end();
    };
    std::string kept;
    for (const std::string& ch : Characters(text)) {
      if (in(remove, ch)) continue;
      kept += in(blank, ch) ? std::string(1, ' ') : ch;
    }
    text = std::move(kept);
  }
  // Prefix and Suffix are added only to a non-empty text, and after the removal, so their own
  // characters are kept.
  if (!text.empty()) text = s.Prefix + text + s.Suffix;
  SetFieldFont(f);

  const bool isBoolean = s.FieldType == kFieldTypeBoolean;
  // A boolean field with CrossOut keeps the background under its mark, unless
  // DoNotRepaintBackground asks for it to be painted.
  if (!s.Transparent && (!(isBoolean && s.CrossOut) || f.DoNotRepaintBackground)) WhiteBackground(f, false);
  c->Brush.Style = s.Transparent ? TBrushStyle::bsClear : TBrushStyle::bsSolid;

  const bool label = s.FieldType == kFieldTypeString && s.IsLabel;
  // Labels are drawn even when RenderText is off.
  if (!text.empty() && f.FieldType != kFieldTypeBoolean && (RenderText || label)) {
    std::vector<std::string> chars = Characters(text);
    // MaxLength keeps the last characters of a right-aligned field and the first of any other:
    // MaxLength 3 turns "12345" into "345" or "123".
    if (f.Multiline || f.SlaveFieldsCount < 1) {
      if (f.MaxLength > 0 && chars.size() > static_cast<size_t>(f.MaxLength)) {
        size_t n = static_cast<size_t>(f.MaxLength);
        text = f.Alignment == TAlignment::taRightJustify ? Join(chars, chars.size() - n, n) : Join(chars, 0, n);
      }
      DrawFieldText(text, f);
    } else {
      // The master takes up to its MaxLength characters, each slave takes its own MaxLength, and
      // the last slave takes all that is left. For example, "ABCDEFG" with limits 3 and 2 and a
      // third slave gives ABC, DE, FG. A slave's background is painted even when no text is left
      // for it.
      size_t taken = f.MaxLength > 0 ? std::min(chars.size(), static_cast<size_t>(f.MaxLength)) : chars.size();
      DrawFieldText(Join(chars, 0, taken), f);
      std::vector<OXNFormField*> slaves = FReport->Fields().GetSlaveFields(f);
      for (size_t i = 0; i < slaves.size(); ++i) {
        OXNFormField& slave = *slaves[i];
        SetFieldFont(slave);
        WhiteBackground(slave, s.Transparent);
        if (taken >= chars.size()) continue;
        size_t n = i + 1 == slaves.size() || slave.MaxLength <= 0 ? chars.size() - taken
                                                                  : std::min(chars.size() - taken, size_t(slave.MaxLength));
        DrawFieldText(Join(chars, taken, n), slave);
        taken += n;
      }
      SetFieldFont(f);
    }
  }

  // The mark is drawn with a pen 3 wide. "O" draws a circle and "-" a middle line; anything else,
  // and any bordered field drawn as on screen, gets a cross.
  if (isBoolean && s.DBoolean && RenderText) {
    c->Pen = {0, TPenStyle::psSolid, 3};
    double l = double(f.SLeft), t = double(f.STop), r = double(f.SRight), b = double(f.SBottom);
    const bool crossed = DrawAsOnScreen && f.Border != TFormsLineStyle::lsNone;
    if (f.DrawFormat == "O" && !crossed) {
      TReportBrush brush = c->Brush;
      c->Brush.Style = TBrushStyle::bsClear;
      Ellipse(l, t, r, b);
      c->Brush = brush;
    } else if (f.DrawFormat == "-" && !crossed) {
      Line(l, (t + b) / 2, r, (t + b) / 2);
    } else {
      Line(l, t, r, b);
      Line(l, b, r, t);
    }
  }

  // An underline runs along the bottom edge, and a border is a closed outline of the box; a dotted
  // style gives a dotted pen.
  c->Brush.Style = TBrushStyle::bsSolid;
  auto linePen = [&](TFormsLineStyle style) {
    c->Pen = {0, style == TFormsLineStyle::lsDotted ? TPenStyle::psDot : TPenStyle::psSolid, 1};
  };
  if (f.Underline != TFormsLineStyle::lsNone) {
    linePen(f.Underline);
    Line(double(f.SLeft), double(f.SBottom), double(f.SRight), double(f.SBottom));
  }
  if (f.Border != TFormsLineStyle::lsNone) {
    linePen(f.Border);
    Polyline({{double(f.SLeft), double(f.STop)}, {double(f.SLeft), double(f.SBottom)},
              {double(f.SRight), double(f.SBottom)}, {double(f.SRight), double(f.STop)},
              {double(f.SLeft), double(f.STop)}});
  }

  if (f.LabelPosition != TFormsLabelPosition::lpNone && !f.LabelText.empty()) {
    // The label size is the definition's size times the page scale divided by 1.5, rounded with a
    // 0.51 offset and at least 1: size 10 gives 6.67, and floor(7.18) = 7.
    double size = FReport->Definition().FontSize * FCurrentPageScale / 1.5;
    c->Font.Size = std::max(1.0, size < 0 ? -std::floor(-size + 0.51) : std::floor(size + 0.51));
    c->Font.Bold = true;
    c->Font.Color = 0;
    c->Brush.Style = TBrushStyle::bsClear;
    double l = double(f.SLeft), t = double(f.STop), b = double(f.SBottom);
    // lpTopLeft puts the label in a box as tall as the field, just above it. lpLeftTop puts it
    // left of the field, in a box as wide as the text plus 100, which leaves a gap of 100 before
    // the field.
    if (f.LabelPosition == TFormsLabelPosition::lpTopLeft) {
      TextBox(l, t - (b - t), double(f.SRight), t, f.LabelText, TAlignment::taLeftJustify, TGmVertAlignment::gmBottom);
    } else if (f.LabelPosition == TFormsLabelPosition::lpLeftTop) {
      double width = TextWidth(f.LabelText);
      TextBox(l - width - 100, t, l, b, f.LabelText, TAlignment::taLeftJustify, TGmVertAlignment::gmTop);
    }
    c->Brush.Style = TBrushStyle::bsSolid;
  }
}

// The text keeps its natural height, placed by the vertical alignment, and is stretched across
// l..r. Natural records its unscaled size, so a long text is squeezed into the width.
void OXNFormReport::Shrink(const std::string& text, double l, double t, double r, double b, TGmVertAlignment valign) {
  TTextSize size = TextExtent(text);
  double top = t;
  if (valign == TGmVertAlignment::gmMiddle) top = t + (b - t - size.Height) / 2;
  else if (valign == TGmVertAlignment::gmBottom) top = b - size.Height;
  TDrawObject& o = StretchText(l, top, r, top + size.Height, text, false);
  o.Natural = {0, 0, size.Width, size.Height};
}

void OXNFormReport::CharInBox(const std::string& ch, double l, double t, double r, double b, TGmVertAlignment valign) {
  TextBox(l, t, r, b, ch, TAlignment::taCenter, valign);
}

// The drawing mode is the first that applies: multiline, split at a comma, shrink when too wide,
// expanded spaces, per-character offsets, fixed pitch, and finally a plain box.
void OXNFormReport::DrawFieldText(const std::string& input, OXNFormField& f) {
  std::string text = input;
  const double L = double(f.SLeft), T = double(f.STop), R = double(f.SRight), B = double(f.SBottom);
  const double BW = R - L, BH = B - T;
  TCanvasState* c = Canvas();
  const TReportFont font = c ? c->Font : TReportFont{};

  if (f.Multiline) {
    // Text that fits is drawn as a text box. Text that does not fit is stretched, and its natural
    // size takes the larger of the box and the measured text on each axis.
    TTextSize size = ReportMeasurer().Measure(font, text, std::max(1.0, BW), f.WordWrap);
    if (BW >= size.Width && BH >= size.Height) {
      TDrawObject& o = TextBox(L, T, R, B, text, f.Alignment, f.VAlignment);
      o.WordWrap = f.WordWrap;
    } else {
      TDrawObject& o = StretchText(L, T, R, B, text, true);
      o.WordWrap = f.WordWrap;
      o.Align = f.Alignment;
      o.VAlign = f.VAlignment;
      o.Natural = {0, 0, BW >= size.Width ? BW : size.Width, BH >= size.Height ? BH : size.Height};
    }
    return;
  }

  if (f.FieldType == kFieldTypeDouble && font.Italic) text += ' ';
  const double width = TextWidth(text);
  // Only a comma is looked for. With SplitWidth 300 at scale 1, "1 234,56" puts "1 234" in
  // L..R-300 and "56" in the last 300. Each part is squeezed when it leaves less than
  // FSecurityMargin of room.
  if (f.SplitWidth != 0 && f.Alignment != TAlignment::taCenter) {
    size_t comma = text.find(',');
    std::string intPart = comma == std::string::npos ? text : text.substr(0, comma);
    std::string fraction = comma == std::string::npos ? std::string() : text.substr(comma + 1);
    const double S = f.SplitWidth * FCurrentPageScale;
    if (!intPart.empty()) {
      if (BW - S - FSecurityMargin > TextWidth(intPart))
        TextBox(L, T, R - S, B, intPart, f.Alignment, f.VAlignment);
      else
        Shrink(intPart, L, T, R - S, B, f.VAlignment);
    }
    if (!fraction.empty()) {
      if (S - FSecurityMargin > TextWidth(fraction))
        TextBox(R - S, T, R, B, fraction, f.Alignment, f.VAlignment);
      else
        Shrink(fraction, R - S, T, R, B, f.VAlignment);
    }
    return;
  }
  // With a box 1000 wide and text 950 wide, 1000 - 80 = 920 is not more than 950, so the text is
  // squeezed.
  if (!(BW - FSecurityMargin > width)) {
    Shrink(text, L, T, R, B, f.VAlignment);
    return;
  }
  std::vector<std::string> chars = Characters(text);
  const size_t n = chars.size();
  size_t blanks = 0;
  for (const std::string& ch : chars) blanks += ch == " ";
  // The free width is shared over all n characters. SpaceWidthPercent gives spaces a smaller or
  // larger share, and the other characters make up the difference. For example, 200 free over 10
  // characters with 2 spaces at 50% gives each space 10 and each other character 22.5, still 200
  // in all.
  if (f.ExpandSpaces) {
    const double free = BW - width;
    double e = free / n, eBlank = e, eOther = e;
    if (f.SpaceWidthPercent != 100 && blanks > 0) {
      eBlank = f.SpaceWidthPercent * e / 100;
      if (n > blanks) eOther = e + (e - eBlank) * blanks / (n - blanks);
    }
    double x = L;
    for (const std::string& ch : chars) {
      double step = TextWidth(ch) + (ch == " " ? eBlank : eOther);
      CharInBox(ch, x, T, x + step, B, f.VAlignment);
      x += step;
    }
    return;
  }
  // Each line of CharOffsets is an unscaled offset from the left edge. Left-justified text takes
  // them from the first line on; any other alignment takes them from the last line backward. With
  // fewer offsets than characters, the box is cut into equal cells.
  if (!f.CharOffsets.empty() && f.Alignment != TAlignment::taCenter) {
    std::vector<std::string> lines = SplitTextLines(f.CharOffsets);
    if (lines.size() < n) {
      double cell = BW / n;
      for (size_t i = 0; i < n; ++i) CharInBox(chars[i], L + i * cell, T, L + (i + 1) * cell, B, f.VAlignment);
    } else {
      for (size_t i = 0; i < n; ++i) {
        size_t at = f.Alignment == TAlignment::taLeftJustify ? i : lines.size() - 1 - i;
        double x = L + LenientStrToFloat(lines[at]) * FCurrentPageScale;
        double cell = std::max(double(f.SCharWidth), TextWidth(chars[i]));
        CharInBox(chars[i], x, T, x + cell, B, f.VAlignment);
      }
    }
    return;
  }
  // Each character gets a cell of SCharWidth, and spaces may be SpaceWidthPercent of that. If the
  // total is wider than the box, every cell shrinks by the same ratio: 12 cells of 100 in a box of
  // 1000 become 83.3 each.
  if (f.CharWidth != 0) {
    double p = double(f.SCharWidth);
    double pBlank = f.SpaceWidthPercent != 100 && blanks > 0 ? f.SpaceWidthPercent * p / 100 : p;
    double total = (n - blanks) * p + blanks * pBlank;
    double t = total > 0 ? BW / total : 1;
    if (t < 1) p *= t, pBlank *= t;
    double x = L;
    for (const std::string& ch : chars) {
      double step = ch == " " ? pBlank : p;
      CharInBox(ch, x, T, x + step, B, f.VAlignment);
      x += step;
    }
    return;
  }
  // A plain text box; the text is drawn as it is (no character is taken for a mnemonic prefix).
  TextBox(L, T, R, B, text, f.Alignment, f.VAlignment);
  // The text box just added is the last object on the current page. The record stores where it is,
  // is owned by FTextObjects, and stays reachable from the field through Obj.
  if (FPrinter) {
    auto obj = std::make_unique<TGmTextBoxObject>();
    obj->Page = FPrinter->CurrentPageIndex();
    obj->ObjectIndex = FPrinter->CurrentPage()->Objects.size() - 1;
    f.Obj = obj.get();
    FTextObjects.push_back(std::move(obj));
  }
}

}  // namespace kv
