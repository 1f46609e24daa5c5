// Conversion between the JSON source of a form definition and OXNFormDefinition.
#include "oxrtool/OxrSource.h"

#include <functional>
#include <type_traits>
#include <vector>

#include "core/Exceptions.h"
#include "core/Streams.h"
#include "oxrtool/OxrDrawing.h"

namespace kv::OxrSource {

using nlohmann::json;

namespace {

// One member of a record: how it goes into and out of JSON.
template <class R>
struct TMember {
  // Name is the JSON key. Get turns the member into JSON, Set checks the kind and assigns, and
  // IsDefault compares with a value-initialised T.
  std::string Name;
  std::function<json(const R&)> Get;
  std::function<void(R&, const json&)> Set;
  std::function<bool(const R&)> IsDefault;
};

// Builds the three accessors from a pointer to member; if constexpr chooses the conversion by the
// member's type.
template <class R, class T>
TMember<R> M(const char* name, T R::*p) {
  TMember<R> m;
  m.Name = name;
  m.Get = [p](const R& r) -> json {
    // Enums are written as plain integers and read back through their underlying type.
    if constexpr (std::is_enum_v<T>)
      return static_cast<int>(r.*p);
    else if constexpr (std::is_same_v<T, long double>) {
      // Whole coordinates stay whole numbers in the source.
      double d = static_cast<double>(r.*p);
      // 3.0 is written as 3 and 2.5 stays 2.5; the ±1e15 bounds keep the int64_t cast in range.
      if (d == static_cast<double>(static_cast<int64_t>(d)) && d > -1e15 && d < 1e15) return static_cast<int64_t>(d);
      return d;
    }
    else
      return r.*p;
  };
  // The name is copied into the lambda, so the error message does not depend on the caller's
  // pointer.
  m.Set = [p, n = std::string(name)](R& r, const json& v) {
    try {
      if constexpr (std::is_enum_v<T>) {
        r.*p = static_cast<T>(v.get<std::underlying_type_t<T>>());
      } else if constexpr (std::is_same_v<T, long double>) {
        // A long double is read through double, the precision that Get also writes.
        r.*p = v.get<double>();
      } else if constexpr (std::is_same_v<T, bool>) {
        // Strict kinds: 0 or 1 is not accepted for a bool, nor a number for a string. The empty
        // exception is caught below and rethrown naming the member.
        if (!v.is_boolean()) throw Exception("");
        r.*p = v.get<bool>();
      } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) throw Exception("");
        r.*p = v.get<std::string>();
      } else {
        if (!v.is_number()) throw Exception("");
        r.*p = v.get<T>();
      }
    } catch (const std::exception&) {
      // The JSON library's conversion errors and the kind checks above alike: the member and its value
      // are what the author of the source needs to see.
      throw Exception("oxrtool: member \"" + n + "\" has a value of the wrong kind: " + v.dump());
    }
  };
  m.IsDefault = [p](const R& r) { return r.*p == T{}; };
  return m;
}

// Built once on first use. Apply and Differences look members up by Name, so every key a field may
// carry in the source has to be listed here.
const std::vector<TMember<OXNFormField>>& FieldMembers() {
  using F = OXNFormField;
  static const std::vector<TMember<F>> members = {
      M("Name", &F::Name), M("Top", &F::Top), M("Left", &F::Left), M("Bottom", &F::Bottom),
      M("Right", &F::Right), M("XMLName", &F::XMLName), M("FieldType", &F::FieldType),
      M("Alignment", &F::Alignment), M("VAlignment", &F::VAlignment), M("ReadOnly", &F::ReadOnly),
      M("TabStop", &F::TabStop), M("Static", &F::Static), M("ACSet", &F::ACSet), M("Multiline", &F::Multiline),
      M("WordWrap", &F::WordWrap), M("LinesCount", &F::LinesCount), M("FontAutoSizing", &F::FontAutoSizing),
      M("AutoHeight", &F::AutoHeight), M("Index", &F::Index), M("AutoHeightAlignment", &F::AutoHeightAlignment),
      M("MaxLength", &F::MaxLength), M("Mask", &F::Mask), M("Hint", &F::Hint), M("ShowHint", &F::ShowHint),
      M("HelpContext", &F::HelpContext), M("HelpKeyword", &F::HelpKeyword), M("HelpType", &F::HelpType),
      M("HelpTopic", &F::HelpTopic), M("HelpAnchor", &F::HelpAnchor), M("DrawFormat", &F::DrawFormat),
      M("DateFormat", &F::DateFormat), M("Precision", &F::Precision), M("EmptyIfZero", &F::EmptyIfZero),
      M("ShowZeroIfTyped", &F::ShowZeroIfTyped), M("Stored", &F::Stored), M("Evaluator", &F::Evaluator),
      M("Calculated", &F::Calculated), M("Code", &F::Code), M("EvalTrunc", &F::EvalTrunc),
      M("DBSourceProp", &F::DBSourceProp), M("DBSourceClass", &F::DBSourceClass),
      M("CheckGroupID", &F::CheckGroupID), M("CheckLinkID", &F::CheckLinkID),
      M("CheckedByDefault", &F::CheckedByDefault), M("ForceCheckInGroup", &F::ForceCheckInGroup),
      M("CrossOut", &F::CrossOut), M("DoNotRepaintBackground", &F::DoNotRepaintBackground),
      M("ContextDate", &F::ContextDate), M("PickUp", &F::PickUp), M("DropDownList", &F::DropDownList),
      M("List", &F::List), M("IsSpinEdit", &F::IsSpinEdit), M("MinValue", &F::MinValue),
      M("MaxValue", &F::MaxValue), M("DefaultValue", &F::DefaultValue), M("HasButton", &F::HasButton),
      M("LookupFormClass", &F::LookupFormClass), M("ExpandSpaces", &F::ExpandSpaces),
      M("CharWidth", &F::CharWidth), M("FontUseReport", &F::FontUseReport), M("FontName", &F::FontName),
      M("FontSize", &F::FontSize), M("FontBold", &F::FontBold), M("FontItalic", &F::FontItalic),
      M("FontUnderlined", &F::FontUnderlined), M("LabelText", &F::LabelText),
      M("LabelPosition", &F::LabelPosition), M("IsLabel", &F::IsLabel), M("Caption", &F::Caption),
      M("Border", &F::Border), M("Underline", &F::Underline), M("SourceFieldName", &F::SourceFieldName),
      M("Transparent", &F::Transparent), M("SplitWidth", &F::SplitWidth), M("CharOffsets", &F::CharOffsets),
      M("ReplaceCharsToSpace", &F::ReplaceCharsToSpace), M("RemoveChars", &F::RemoveChars),
      M("SpaceWidthPercent", &F::SpaceWidthPercent), M("SeparateThousands", &F::SeparateThousands),
      M("MasterField", &F::MasterField), M("Prefix", &F::Prefix), M("Suffix", &F::Suffix),
      M("OwnedSource", &F::OwnedSource), M("StaticInAppendix", &F::StaticInAppendix),
      M("ForceOwnedCalc", &F::ForceOwnedCalc), M("PrevAppendixSource", &F::PrevAppendixSource),
  };
  return members;
}

// What a field or page of the source holds when a key is left out. Differs from the zero record where
// the reader of an old file would assume otherwise, so that a typical source stays short.
OXNFormField DefaultField() {
  // Used both as the starting record for each field being built and as the reference record when
  // dumping. Members equal to these values are therefore left out of a dump and come back on the
  // next build.
  OXNFormField f;
  f.FontUseReport = true;
  f.SpaceWidthPercent = 100;
  f.SeparateThousands = true;
  f.TabStop = true;
  f.Stored = true;
  return f;
}

// The page setup members; a page record's defaults are those of a new page (portrait, header and footer
// shown, scales 1).
struct TPageSetup {
  // A copy of a page's setup members, filled in member by member in both BuildDefinition and
  // DumpDefinition. A new member needs both copy blocks and PageMembers changed.
  TGmOrientation Orientation = TGmOrientation::gmPortrait;
  bool ShowHeader = true, ShowFooter = true;
  long double CurrentScale = 1;
  double Scale = 1;
  bool FitToPage = false;
  int32_t LeftMargin = 0, TopMargin = 0, RightMargin = 0, BottomMargin = 0;
  TAlignment Alignment = TAlignment::taLeftJustify;
  TGmVertAlignment VAlignment = TGmVertAlignment::gmTop;
  int32_t SourcePageNumber = 0;
  std::string Code;
};

const std::vector<TMember<TPageSetup>>& PageMembers() {
  using P = TPageSetup;
  static const std::vector<TMember<P>> members = {
      M("Orientation", &P::Orientation), M("ShowHeader", &P::ShowHeader), M("ShowFooter", &P::ShowFooter),
      M("CurrentScale", &P::CurrentScale), M("Scale", &P::Scale), M("FitToPage", &P::FitToPage),
      M("LeftMargin", &P::LeftMargin), M("TopMargin", &P::TopMargin), M("RightMargin", &P::RightMargin),
      M("BottomMargin", &P::BottomMargin), M("Alignment", &P::Alignment), M("VAlignment", &P::VAlignment),
      M("SourcePageNumber", &P::SourcePageNumber), M("Code", &P::Code),
  };
  return members;
}

// Format is not listed: it travels as the top-level "format" key instead.
const std::vector<TMember<TReportFileHeader>>& HeaderMembers() {
  using H = TReportFileHeader;
  static const std::vector<TMember<H>> members = {
      M("ReportID", &H::ReportID), M("ReportVersion", &H::ReportVersion),
      M("ReportVersionString", &H::ReportVersionString), M("ReportSymbol", &H::ReportSymbol),
      M("ReportRequireDBNode", &H::ReportRequireDBNode), M("ReportCreationDate", &H::ReportCreationDate),
      M("ReportModifiedDate", &H::ReportModifiedDate), M("ReportDescription", &H::ReportDescription),
      M("ReportCategory", &H::ReportCategory), M("ReportOldCategoryString", &H::ReportOldCategoryString),
      M("FamilyID", &H::FamilyID),
  };
  return members;
}

// Body settings of the definition (public members of OXNFormDefinition).
struct TBodySettings {
  // Gathered into a record of its own, so Apply and Differences can work on it; the members are
  // copied to and from OXNFormDefinition one by one.
  bool BodyFlag1 = false, BodyFlag2 = false, BodyFlag3 = false;
  bool UsePostProcessing = false, TestVersion = false, AllowMonochromePrinting = true;
  std::string DynamicHelpFile, AllowedAppendixes, FontName;
  int32_t FontSize = 0;
  bool FontBold = false, FontItalic = false, FontUnderlined = false;
};

const std::vector<TMember<TBodySettings>>& BodyMembers() {
  using B = TBodySettings;
  static const std::vector<TMember<B>> members = {
      M("BodyFlag1", &B::BodyFlag1), M("BodyFlag2", &B::BodyFlag2), M("BodyFlag3", &B::BodyFlag3),
      M("UsePostProcessing", &B::UsePostProcessing), M("TestVersion", &B::TestVersion),
      M("AllowMonochromePrinting", &B::AllowMonochromePrinting), M("DynamicHelpFile", &B::DynamicHelpFile),
      M("AllowedAppendixes", &B::AllowedAppendixes), M("FontName", &B::FontName), M("FontSize", &B::FontSize),
      M("FontBold", &B::FontBold), M("FontItalic", &B::FontItalic), M("FontUnderlined", &B::FontUnderlined),
  };
  return members;
}

// Each key found in members is applied through Set; keys in otherKeys are accepted but left to the
// caller. Absent keys keep r's current values, so r's starting contents act as the defaults.
template <class R>
void Apply(const std::vector<TMember<R>>& members, const json& obj, R& r, const char* what,
           std::initializer_list<const char*> otherKeys = {}) {
  if (!obj.is_object()) throw Exception(std::string("oxrtool: ") + what + " must be an object");
  for (auto& [key, value] : obj.items()) {
    bool known = false;
    for (const auto& m : members)
      if (m.Name == key) {
        m.Set(r, value);
        known = true;
        break;
      }
    for (const char* k : otherKeys) known = known || key == k;
    if (!known) throw Exception("oxrtool: unknown key \"" + key + "\" in " + what);
  }
}

// Members that differ from those of the reference record.
template <class R>
json Differences(const std::vector<TMember<R>>& members, const R& r, const R& reference) {
  json obj = json::object();
  for (const auto& m : members) {
    json v = m.Get(r);
    if (v != m.Get(reference)) obj[m.Name] = v;
  }
  return obj;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  TMemoryStream m;
  m.LoadFromFile(path);
  return m.TakeBytes();
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  TMemoryStream m(bytes);
  m.SaveToFile(path);
}

// An empty dir or a name starting with '/' gives the name unchanged; Join("src", "a.pas") and
// Join("src/", "a.pas") both give "src/a.pas".
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty() || name.starts_with('/')) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Only s is lowered, so ext must be given in lowercase; "Page1.EMF" matches ".emf".
bool EndsWithCI(const std::string& s, const char* ext) {
  std::string e(ext);
  if (s.size() < e.size()) return false;
  for (size_t i = 0; i < e.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - e.size() + i])) != e[i]) return false;
  return true;
}

// The kind byte a picture file gets when the source does not say: metafiles 1, everything else 2.
uint8_t KindByExtension(const std::string& file) {
  return EndsWithCI(file, ".emf") || EndsWithCI(file, ".wmf") ? kPageImageMetafile : 2;
}

// img[0] is the kind byte and the picture starts at index 1, so the signatures are checked at
// offsets 1 and 2. at gives 0 past the end.
std::string ExtensionOf(const std::vector<uint8_t>& img) {
  if (img[0] == kPageImageMetafile) return ".emf";
  auto at = [&](size_t i) { return i < img.size() ? img[i] : 0; };
  if (at(1) == 'B' && at(2) == 'M') return ".bmp";
  if (at(1) == 0x89 && at(2) == 'P') return ".png";
  if (at(1) == 0xFF && at(2) == 0xD8) return ".jpg";
  return ".bin";
}

}  // namespace

// A first pass validates every top-level key and the format before anything is read, so a bad key
// fails before any file is opened.
int BuildDefinition(const json& src, const std::string& baseDir, OXNFormDefinition& def) {
  if (!src.is_object()) throw Exception("oxrtool: the source must be a JSON object");
  int format = kOxrFormatCurrent;
  for (auto& [key, value] : src.items()) {
    if (key == "format") {
      // Without the key, the format is kOxrFormatCurrent.
      format = value.get<int>();
      if (format < 0 || format > kOxrFormatCurrent) throw Exception("oxrtool: format out of range: " + value.dump());
    } else if (key != "header" && key != "body" && key != "script" && key != "pdf" && key != "pages") {
      throw Exception("oxrtool: unknown key \"" + key + "\"");
    }
  }
  // Applied straight onto def.Header, so header members left out keep the definition's own values.
  if (src.contains("header")) Apply(HeaderMembers(), src["header"], def.Header, "header");
  TBodySettings body;
  if (src.contains("body")) Apply(BodyMembers(), src["body"], body, "body");
  def.BodyFlag1 = body.BodyFlag1;
  def.BodyFlag2 = body.BodyFlag2;
  def.BodyFlag3 = body.BodyFlag3;
  def.UsePostProcessing = body.UsePostProcessing;
  def.TestVersion = body.TestVersion;
  def.AllowMonochromePrinting = body.AllowMonochromePrinting;
  def.DynamicHelpFile = body.DynamicHelpFile;
  // Kept both as text, for dumping, and parsed, for use.
  def.AllowedAppendixesText = body.AllowedAppendixes;
  def.AllowedAppendixes = ParseAllowedAppendixes(body.AllowedAppendixes);
  def.FontName = body.FontName;
  def.FontSize = body.FontSize;
  def.FontBold = body.FontBold;
  def.FontItalic = body.FontItalic;
  def.FontUnderlined = body.FontUnderlined;
  if (src.contains("script")) {
    std::vector<uint8_t> code = ReadFileBytes(Join(baseDir, src["script"].get<std::string>()));
    def.Code.assign(code.begin(), code.end());
  }
  if (src.contains("pdf")) def.PdfDocument = ReadFileBytes(Join(baseDir, src["pdf"].get<std::string>()));
  if (src.contains("pages")) {
    // Each page: its setup is read first, with the four image and field keys allowed through, then
    // a page is added and the setup copied onto it.
    for (const json& p : src["pages"]) {
      TPageSetup setup;
      Apply(PageMembers(), p, setup, "page", {"fields", "image", "imageKind", "drawing"});
      OXNFormDef& page = def.AddPage();
      page.Orientation = setup.Orientation;
      page.ShowHeader = setup.ShowHeader;
      page.ShowFooter = setup.ShowFooter;
      page.CurrentScale = setup.CurrentScale;
      page.Scale = setup.Scale;
      page.FitToPage = setup.FitToPage;
      page.LeftMargin = setup.LeftMargin;
      page.TopMargin = setup.TopMargin;
      page.RightMargin = setup.RightMargin;
      page.BottomMargin = setup.BottomMargin;
      page.Alignment = setup.Alignment;
      page.VAlignment = setup.VAlignment;
      page.SourcePageNumber = setup.SourcePageNumber;
      page.Code = setup.Code;
      if (p.contains("fields"))
        for (const json& fj : p["fields"]) {
          OXNFormField& f = page.AddField();
          // Reset to DefaultField before Apply, so keys left out take those defaults and not the
          // zero record's values.
          f = DefaultField();
          Apply(FieldMembers(), fj, f, "field");
        }
      // A page's image is its kind byte followed by the picture's bytes. It is only the kind byte
      // when just imageKind is given, and empty when neither is.
      std::vector<uint8_t> img;
      if (p.contains("drawing")) {
        // The checks here are against the page's keys, not their values.
        if (p.contains("image") || p.contains("imageKind"))
          throw Exception("oxrtool: a page has either a drawing or an image");
        img.push_back(kPageImageMetafile);
        std::vector<uint8_t> picture = OxrDrawing::DrawingToMetafile(p["drawing"]);
        img.insert(img.end(), picture.begin(), picture.end());
      } else if (p.contains("image")) {
        std::string file = p["image"].get<std::string>();
        // An explicit imageKind wins over the kind guessed from the extension.
        img.push_back(p.contains("imageKind") ? p["imageKind"].get<uint8_t>() : KindByExtension(file));
        std::vector<uint8_t> picture = ReadFileBytes(Join(baseDir, file));
        img.insert(img.end(), picture.begin(), picture.end());
      } else if (p.contains("imageKind")) {
        img.push_back(p["imageKind"].get<uint8_t>());
      }
      page.SetImageBytes(std::move(img));
    }
  }
  return format;
}

json DumpDefinition(OXNFormDefinition& def, const std::string& outDir, const std::string& stem) {
  // Decoding every page image first makes FormImageBytes hold the decoded picture that is written
  // to disk.
  if (!def.RawRecords) throw Exception("oxrtool: dump needs a definition read with RawRecords set");
  def.DecompressAllPageImages();
  json out = json::object();
  out["format"] = def.Header.Format;
  // Format is reset to the default, so Differences leaves it out; it is written once as the
  // top-level "format" instead.
  TReportFileHeader h = def.Header, h0;
  h.Format = h0.Format;
  out["header"] = Differences(HeaderMembers(), h, h0);
  TBodySettings body, body0;
  body.BodyFlag1 = def.BodyFlag1;
  body.BodyFlag2 = def.BodyFlag2;
  body.BodyFlag3 = def.BodyFlag3;
  body.UsePostProcessing = def.UsePostProcessing;
  body.TestVersion = def.TestVersion;
  body.AllowMonochromePrinting = def.AllowMonochromePrinting;
  body.DynamicHelpFile = def.DynamicHelpFile;
  // The text form is dumped, and BuildDefinition parses it again.
  body.AllowedAppendixes = def.AllowedAppendixesText;
  body.FontName = def.FontName;
  body.FontSize = def.FontSize;
  body.FontBold = def.FontBold;
  body.FontItalic = def.FontItalic;
  body.FontUnderlined = def.FontUnderlined;
  out["body"] = Differences(BodyMembers(), body, body0);
  if (!def.Code.empty()) {
    // Only the bare name is stored, so building the dump with baseDir set to outDir finds the
    // file.
    out["script"] = stem + ".pas";
    WriteFileBytes(Join(outDir, stem + ".pas"), std::vector<uint8_t>(def.Code.begin(), def.Code.end()));
  }
  if (!def.PdfDocument.empty()) {
    out["pdf"] = stem + ".pdf";
    WriteFileBytes(Join(outDir, stem + ".pdf"), def.PdfDocument);
  }
  json pages = json::array();
  // The same reference record that BuildDefinition starts each field from.
  OXNFormField f0 = DefaultField();
  for (int i = 0; i < def.PageCount(); ++i) {
    OXNFormDef& page = def.GetPage(i);
    TPageSetup setup, setup0;
    setup.Orientation = page.Orientation;
    setup.ShowHeader = page.ShowHeader;
    setup.ShowFooter = page.ShowFooter;
    setup.CurrentScale = page.CurrentScale;
    setup.Scale = page.Scale;
    setup.FitToPage = page.FitToPage;
    setup.LeftMargin = page.LeftMargin;
    setup.TopMargin = page.TopMargin;
    setup.RightMargin = page.RightMargin;
    setup.BottomMargin = page.BottomMargin;
    setup.Alignment = page.Alignment;
    setup.VAlignment = page.VAlignment;
    setup.SourcePageNumber = page.SourcePageNumber;
    setup.Code = page.Code;
    json pj = Differences(PageMembers(), setup, setup0);
    json fields = json::array();
    for (int k = 0; k < page.FieldCount(); ++k) {
      fields.push_back(Differences(FieldMembers(), page.GetField(k), f0));
    }
    if (!fields.empty()) pj["fields"] = fields;
    const std::vector<uint8_t>& img = page.FormImageBytes();
    // A lone kind byte has no picture to write, matching BuildDefinition's imageKind-only case.
    if (img.size() == 1) {
      pj["imageKind"] = img[0];
    } else if (img.size() > 1) {
      // Page numbers start at 1: stem "form" with a metafile on page index 0 gives
      // "form-page1.emf".
      std::string file = stem + "-page" + std::to_string(i + 1) + ExtensionOf(img);
      pj["image"] = file;
      // imageKind is written only when the file's extension would not give the same kind back.
      if (img[0] != KindByExtension(file)) pj["imageKind"] = img[0];
      // The file holds the picture without its kind byte.
      WriteFileBytes(Join(outDir, file), std::vector<uint8_t>(img.begin() + 1, img.end()));
    }
    pages.push_back(pj);
  }
  // "pages" is always written, even as an empty array.
  out["pages"] = pages;
  return out;
}

}  // namespace kv::OxrSource
