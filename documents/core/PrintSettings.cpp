/*
 * Turns the print dialog's options into keys of a settings store under a per-printer, per-report
 * prefix, reading them back with defaults and the controls' enabled flags. ApplyPrintOptions
 * copies the options into a report and reports whether any value changed. ParsePageList turns the
 * page-list text into numbers. The printer's device settings are written as a versioned
 * little-endian record, compressed with zlib and stored as hexadecimal text together with both
 * sizes. Reading them back checks the sizes, every field's range and the device name.
 */
#include "documents/core/PrintSettings.h"

#include <zlib.h>

#include <cmath>
#include <cstring>

#include "core/Exceptions.h"
#include "reports/model/OXNReports.h"
#include "sql/SQLStorageParams.h"
#include "vx/VXAnsiStrings.h"
#include "vx/VXLib.h"

namespace kv {

namespace {

// Includes the backslash, which separates the levels of the key paths built below.
constexpr std::string_view kStrippedChars = " ()-+.,!;:/\\'{}[]=*\"";

// Accepts an optional sign followed only by digits, within the 32-bit int range. "400" gives 400
// and "+7" gives 7, while "", "-", "4.0" and " 4" give false. value is written only on success.
bool WholeNumber(const std::string& text, int& value) {
  if (text.empty()) return false;
  size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  try {
    long long v = std::stoll(text);
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int>(v);
    return true;
  } catch (...) {
    return false;
  }
}

// The device blob: "KVDM", version 1, then the fields in a fixed order, little-endian.
constexpr char kDeviceMagic[4] = {'K', 'V', 'D', 'M'};
// Written at offset 4 after the magic; FromBytes rejects any other version byte.
constexpr uint8_t kDeviceVersion = 1;

// Always writes 8 bytes, lowest first. 1 becomes 01 followed by seven 00 bytes; negative values go
// out as their two's-complement bits.
void PutInt(std::vector<uint8_t>& out, int64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}
// The bits of the double are copied unchanged, not converted to an integer.
void PutDouble(std::vector<uint8_t>& out, double d) {
  int64_t v;
  std::memcpy(&v, &d, sizeof v);
  PutInt(out, v);
}

// Reads from a referenced byte vector, which must outlive the reader. A read past the end sets Ok
// to false, returns 0 and leaves Pos where it was, so later reads fail too.
struct TReader {
  const std::vector<uint8_t>& Bytes;
  size_t Pos = 0;
  bool Ok = true;
  int64_t Int() {
    if (Pos + 8 > Bytes.size()) { Ok = false; return 0; }
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(Bytes[Pos + i]) << (8 * i);
    Pos += 8;
    return static_cast<int64_t>(v);
  }
  double Double() {
    int64_t v = Int();
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
  }
};

}  // namespace

// For example, "Office Printer (2)" gives "OfficePrinter2".
std::string PrinterSettingsName(std::string_view printer) {
  std::string out;
  for (char c : printer)
    if (kStrippedChars.find(c) == std::string_view::npos) out += c;
  return out;
}

std::string PrinterSettingsPrefix(std::string_view printer, std::string_view reportID) {
  // For example, printer "My Printer" and report "R1" give "PrinterSettings\MyPrinter\R1\".
  return "PrinterSettings\\" + PrinterSettingsName(printer) + "\\" + std::string(reportID) + "\\";
}

std::string ReportPrinterKey(std::string_view reportID) {
  return "PrinterSettings\\" + std::string(reportID) + "\\Printer\\CP";
}

// The *Enabled flags are read from the options passed in, so the caller sets them before loading.
void LoadPrintOptions(TSQLParamsOxnara& store, const std::string& p, TPrintOptions& o) {
  o.Copies = static_cast<int>(store.GetInteger(p + "PageCount", 1));
  bool every = store.GetBoolean(p + "Everypage", true);
  bool current = store.GetBoolean(p + "CurrentPage", false);
  bool selected = store.GetBoolean(p + "SelectedPages", false);
  // The first ticked range wins in the order every, current, selected. When none is stored as
  // true, the range is every page.
  o.Range = every      ? TPageRange::prEveryPage
            : current  ? TPageRange::prCurrentPage
            : selected ? TPageRange::prSelectedPages
                       : TPageRange::prEveryPage;
  o.PagesText = store.GetString(p + "SelectedPagesNum", "");
  o.OddFirst = store.GetBoolean(p + "OddFirst", false);
  o.EvenReversed = store.GetBoolean(p + "EvenReversed", false);
  // A disabled control is not read and comes back ticked.
  o.PrintGrays = o.PrintGraysEnabled ? store.GetBoolean(p + "PrintGrays", true) : true;
  o.PrintBackground = o.PrintBackgroundEnabled ? store.GetBoolean(p + "PrintBackground", true) : true;
  o.PrintText = o.PrintTextEnabled ? store.GetBoolean(p + "PrintText", true) : true;
  if (o.ScaleEnabled) {
    bool expand = store.GetBoolean(p + "ExpandPage", false);
    bool custom = store.GetBoolean(p + "CustomScale", false);
    store.GetBoolean(p + "Scale100", true);
    // Custom is tested before expand, so when both are stored true the scale is custom; when
    // neither is, it is 100%.
    o.Scale = custom ? TScaleChoice::scCustom : expand ? TScaleChoice::scExpandPage : TScaleChoice::sc100;
    o.ScaleValue = static_cast<int>(store.GetInteger(p + "Scale", 100));
  } else {
    o.Scale = TScaleChoice::sc100;
    o.ScaleValue = 100;
  }
  if (o.AlignEnabled) {
    o.Align = static_cast<int>(store.GetInteger(p + "Align", 0));
    o.VAlign = static_cast<int>(store.GetInteger(p + "VAlign", 0));
    // Values outside 0..3 fall back to 0, the default alignment.
    if (o.Align < 0 || o.Align > 3) o.Align = 0;
    if (o.VAlign < 0 || o.VAlign > 3) o.VAlign = 0;
  } else {
    o.Align = o.VAlign = 0;
  }
  // Custom only when CustomMargins is true and DefaultMargins is false. StorePrintOptions writes
  // the two as opposites.
  o.CustomMargins = store.GetBoolean(p + "CustomMargins", false) && !store.GetBoolean(p + "DefaultMargins", true);
  o.TopMargin = store.GetDouble(p + "TopMargin", 1);
  o.BottomMargin = store.GetDouble(p + "BottomMargin", 1);
  o.LeftMargin = store.GetDouble(p + "LeftMargin", 1);
  o.RightMargin = store.GetDouble(p + "RightMargin", 1);

  bool dpiDefaulted = false, splashDefaulted = false;
  if (o.DPIEnabled) {
    // Only an integer node counts. A text node or a missing key gives "400", as does a stored 0.
    if (store.GetNodeType(p + "DPI") == sptInteger) {
      int64_t dpi = store.AsInteger(p + "DPI");
      o.DPIText = dpi == 0 ? "400" : std::to_string(dpi);
      dpiDefaulted = dpi == 0;
    } else {
      o.DPIText = "400";
      dpiDefaulted = true;
    }
  } else {
    o.DPIText.clear();
  }
  if (o.SplashEnabled) {
    if (store.GetNodeType(p + "SplashType") == sptInteger) {
      int64_t index = store.AsInteger(p + "SplashType");
      o.SplashIndex = index >= 0 && index <= 2 ? static_cast<int>(index) : 0;
      splashDefaulted = !(index >= 0 && index <= 2);
    } else {
      o.SplashIndex = 0;
      splashDefaulted = true;
    }
  } else {
    o.SplashIndex = -1;
  }
  // Both flags can be true only when both controls are enabled. Then the DPI is 400 and the colour
  // mode is item 1.
  if (dpiDefaulted && splashDefaulted) {
    o.DPIText = "400";
    o.SplashIndex = 1;
  }
}

// Writes every key, whatever the enabled flags, including SplashType -1 when no colour mode is
// chosen.
void StorePrintOptions(TSQLParamsOxnara& store, const std::string& p, const TPrintOptions& o) {
  store.SetBoolean(p + "Everypage", o.Range == TPageRange::prEveryPage);
  store.SetBoolean(p + "CurrentPage", o.Range == TPageRange::prCurrentPage);
  store.SetBoolean(p + "SelectedPages", o.Range == TPageRange::prSelectedPages);
  store.SetBoolean(p + "OddFirst", o.OddFirst);
  store.SetBoolean(p + "EvenReversed", o.EvenReversed);
  store.SetBoolean(p + "PrintGrays", o.PrintGrays);
  store.SetBoolean(p + "PrintBackground", o.PrintBackground);
  store.SetBoolean(p + "PrintText", o.PrintText);
  store.SetInteger(p + "PageCount", o.Copies);
  store.SetString(p + "SelectedPagesNum", o.PagesText);
  store.SetInteger(p + "SplashType", o.SplashIndex);
  int dpi;
  // When the text is not a whole number, the DPI key keeps its earlier value.
  if (WholeNumber(o.DPIText, dpi)) store.SetInteger(p + "DPI", dpi);
  store.SetBoolean(p + "Scale100", o.Scale == TScaleChoice::sc100);
  store.SetBoolean(p + "ExpandPage", o.Scale == TScaleChoice::scExpandPage);
  store.SetBoolean(p + "CustomScale", o.Scale == TScaleChoice::scCustom);
  store.SetInteger(p + "Scale", o.ScaleValue);
  store.SetInteger(p + "Align", o.Align);
  store.SetInteger(p + "VAlign", o.VAlign);
  store.SetBoolean(p + "DefaultMargins", !o.CustomMargins);
  store.SetBoolean(p + "CustomMargins", o.CustomMargins);
  store.SetDouble(p + "TopMargin", o.TopMargin);
  store.SetDouble(p + "BottomMargin", o.BottomMargin);
  store.SetDouble(p + "LeftMargin", o.LeftMargin);
  store.SetDouble(p + "RightMargin", o.RightMargin);
}

// For example, 0 gives 1, 250 stays 250 and 1200 gives 800.
int LimitCustomScale(int value) { return value < 1 ? 1 : value > 800 ? 800 : value; }

// For example, 2.5 cm gives 2500 and 0.75 cm gives 750.
int MarginFromCm(double cm) { return static_cast<int>(std::lround(cm * 1000)); }

bool ApplyPrintOptions(const TPrintOptions& o, OXNReport& report) {
  bool changed = false;
  // Assigns and marks a change only when the value differs, so applying the same options twice
  // answers false the second time.
  auto set = [&changed](auto& field, auto value) {
    if (field != value) {
      field = value;
      changed = true;
    }
  };
  // Monochrome images only when the greys control is enabled and unticked.
  bool mono = o.PrintGraysEnabled && !o.PrintGrays;
  if (report.RenderMonochromeImages() != mono) {
    report.SetRenderMonochromeImages(mono);
    changed = true;
  }
  set(report.RenderText, o.PrintText);
  set(report.RenderBackground, o.PrintBackground);
  int dpi;
  // A DPI text that is not a whole number leaves the report's DPI as it was.
  if (WholeNumber(o.DPIText, dpi) && dpi != report.DPI()) {
    report.SetDPI(dpi);
    changed = true;
  }
  // Index 0 is mono and 1 is grey; any other value, including -1 for none, gives BGR.
  TSplashType splash = o.SplashIndex == 0   ? TSplashType::stMono
                       : o.SplashIndex == 1 ? TSplashType::stGray
                                            : TSplashType::stBGR;
  if (report.SplashType() != splash) {
    report.SetSplashType(splash);
    changed = true;
  }
  // Only the custom choice writes CustomScale, limited to 1..800; the other choices leave it as it
  // was.
  switch (o.Scale) {
    case TScaleChoice::scExpandPage:
      set(report.ExpandPage, true);
      set(report.UseCustomScale, false);
      break;
    case TScaleChoice::sc100:
      set(report.ExpandPage, false);
      set(report.UseCustomScale, false);
      break;
    case TScaleChoice::scCustom:
      set(report.ExpandPage, false);
      set(report.UseCustomScale, true);
      set(report.CustomScale, LimitCustomScale(o.ScaleValue));
      break;
  }
  // Align 1, 2 and 3 give left, centre and right, and any other non-zero value gives right. With 0
  // the stored CustomAlign is left untouched.
  if (o.Align == 0) {
    set(report.UseCustomAlign, false);
  } else {
    set(report.UseCustomAlign, true);
    set(report.CustomAlign, o.Align == 1 ? TAlignment::taLeftJustify
                            : o.Align == 2 ? TAlignment::taCenter
                                           : TAlignment::taRightJustify);
  }
  if (o.VAlign == 0) {
    set(report.UseCustomVAlign, false);
  } else {
    set(report.UseCustomVAlign, true);
    set(report.CustomVAlign, o.VAlign == 1 ? TGmVertAlignment::gmTop
                             : o.VAlign == 2 ? TGmVertAlignment::gmMiddle
                                             : TGmVertAlignment::gmBottom);
  }
  // Margins are written only when custom, converted so that 1 cm becomes 1000.
  if (!o.CustomMargins) {
    set(report.UseCustomMargins, false);
  } else {
    set(report.UseCustomMargins, true);
    set(report.CustomTopMargin, MarginFromCm(o.TopMargin));
    set(report.CustomBottomMargin, MarginFromCm(o.BottomMargin));
    set(report.CustomLeftMargin, MarginFromCm(o.LeftMargin));
    set(report.CustomRightMargin, MarginFromCm(o.RightMargin));
  }
  return changed;
}

std::vector<int> ParsePageList(std::string_view text) {
  TVXAnsiStringList list;
  VXAnsiStrings::ParseNumberRanges(text, list);
  std::vector<int> pages;
  // Each entry the parser returns goes through std::stoi, which throws for an entry that does not
  // start with a number.
  for (int i = 0; i < list.Count(); ++i) pages.push_back(std::stoi(list[i]));
  return pages;
}

// Layout: 4 magic bytes, 1 version byte, an 8-byte name length, the name's bytes, then seven
// 8-byte fields. A 2-byte name therefore gives 5 + 8 + 2 + 56 = 71 bytes.
std::vector<uint8_t> TPrinterDeviceMode::Bytes() const {
  std::vector<uint8_t> out(kDeviceMagic, kDeviceMagic + 4);
  out.push_back(kDeviceVersion);
  PutInt(out, static_cast<int64_t>(DeviceName.size()));
  out.insert(out.end(), DeviceName.begin(), DeviceName.end());
  PutInt(out, Landscape ? 1 : 0);
  PutInt(out, PageSizeId);
  PutDouble(out, PaperWidthMM);
  PutDouble(out, PaperHeightMM);
  PutInt(out, Color ? 1 : 0);
  PutInt(out, Duplex);
  PutInt(out, Resolution);
  return out;
}

std::optional<TPrinterDeviceMode> TPrinterDeviceMode::FromBytes(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 5 || std::memcmp(bytes.data(), kDeviceMagic, 4) != 0 || bytes[4] != kDeviceVersion)
    return std::nullopt;
  TReader r{bytes, 5};
  int64_t nameSize = r.Int();
  // The name length must lie in 0..4096 and fit in the remaining bytes before it is used to copy.
  if (!r.Ok || nameSize < 0 || nameSize > 4096 || r.Pos + static_cast<size_t>(nameSize) > bytes.size())
    return std::nullopt;
  TPrinterDeviceMode m;
  m.DeviceName.assign(reinterpret_cast<const char*>(bytes.data() + r.Pos), static_cast<size_t>(nameSize));
  r.Pos += static_cast<size_t>(nameSize);
  int64_t landscape = r.Int();
  int64_t pageSize = r.Int();
  m.PaperWidthMM = r.Double();
  m.PaperHeightMM = r.Double();
  int64_t color = r.Int();
  int64_t duplex = r.Int();
  int64_t resolution = r.Int();
  // Any short read, or any trailing byte, rejects the record.
  if (!r.Ok || r.Pos != bytes.size()) return std::nullopt;
  if ((landscape != 0 && landscape != 1) || (color != 0 && color != 1) || duplex < 0 || duplex > 2 ||
      pageSize < 0 || pageSize > 1000 || resolution < 0 || resolution > 10000 ||
      !(m.PaperWidthMM >= 0 && m.PaperWidthMM < 10000) || !(m.PaperHeightMM >= 0 && m.PaperHeightMM < 10000))
    return std::nullopt;
  m.Landscape = landscape == 1;
  m.PageSizeId = static_cast<int>(pageSize);
  m.Color = color == 1;
  m.Duplex = static_cast<int>(duplex);
  m.Resolution = static_cast<int>(resolution);
  return m;
}

void StoreDeviceMode(TSQLParamsOxnara& store, const std::string& p, const TPrinterDeviceMode& mode) {
  std::vector<uint8_t> bytes = mode.Bytes();
  // compressBound gives the largest size zlib may produce. size is then the actual compressed
  // length, used to trim the buffer.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<uint8_t> packed(size);
  if (compress2(packed.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    return;
  packed.resize(size);
  store.SetInteger(p + "DevModeSize", static_cast<int64_t>(bytes.size()));
  store.SetInteger(p + "cDevModeSize", static_cast<int64_t>(packed.size()));
  store.SetString(p + "DevMode", VXLib::BytesToHex(packed.data(), packed.size()));
}

std::optional<TPrinterDeviceMode> LoadDeviceMode(TSQLParamsOxnara& store, const std::string& p,
                                                 std::string_view deviceName) {
  int64_t size = store.GetInteger(p + "DevModeSize", 0);
  int64_t packedSize = store.GetInteger(p + "cDevModeSize", 0);
  // Both sizes must be positive and at most 1 << 20 (1048576) bytes before any buffer is
  // allocated.
  if (size <= 0 || packedSize <= 0 || size > (1 << 20) || packedSize > (1 << 20) || !store.Exists(p + "DevMode"))
    return std::nullopt;
  std::string hex = store.GetString(p + "DevMode");
  if (hex.empty()) return std::nullopt;
  try {
    std::vector<uint8_t> packed(static_cast<size_t>(packedSize));
    // The number of bytes HexToBytes decoded, not the stored packed size, is passed to zlib as the
    // input length.
    int n = VXLib::HexToBytes(hex, packed.data(), static_cast<int>(packed.size()));
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    uLongf outSize = static_cast<uLongf>(bytes.size());
    // The inflated length must equal the stored DevModeSize exactly.
    if (uncompress(bytes.data(), &outSize, packed.data(), static_cast<uLong>(n)) != Z_OK ||
        outSize != bytes.size())
      return std::nullopt;
    std::optional<TPrinterDeviceMode> mode = TPrinterDeviceMode::FromBytes(bytes);
    // A record saved for another device name is treated as absent.
    if (!mode || mode->DeviceName != deviceName) return std::nullopt;
    return mode;
  } catch (const Exception&) {
    return std::nullopt;
  }
}

}  // namespace kv
