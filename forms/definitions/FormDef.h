// OXNFormDef: one page of a form definition: page setup, script, field records and the background image
// (kept as its encoded bytes; decoding to pixels belongs to the renderer). Reads and writes its page
// record of an ".oxr" file, looks fields up by name and resolves nothing by itself: the owner
// (IFormPageOwner: the definition, or the filled form holding it) is told about changed fields and
// decodes images lazily.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Streams.h"
#include "core/Variant.h"
#include "definitions/FormField.h"

namespace kv {

// What a page needs of the form that owns it.
class IFormPageOwner {
 public:
  virtual ~IFormPageOwner() = default;
  // A field's value was changed through the page's typed access.
  virtual void FieldChanged(OXNFormField& field) = 0;
  // The form is an appendix of another form and that owner form has a field of this name.
  virtual bool IsAppendix() const = 0;
  virtual bool OwnerHasField(std::string_view name) const = 0;
  // Decodes the page images in page order up to and including this page.
  virtual void DecompressPageImages(const OXNFormDef& upTo) = 0;
  // False keeps the field records exactly as stored: a linked field is not made static and unsaved.
  virtual bool ApplyFieldRules() const { return true; }
  // A field was added to the page or the page's fields were dropped.
  virtual void PagesChanged() {}
  // The definition holding the pages has been read in full (OXNFormDefinition::LoadDefinition).
  virtual void DefinitionLoaded() {}
};

// Names a field for the page's typed access: by name (case-insensitive), by 0-based index or by record.
// Implicit, so callers pass a name, an index or a record as they have it.
class TFieldRef {
 public:
  TFieldRef(std::string_view name) : FName(name) {}
  TFieldRef(const char* name) : FName(name) {}
  TFieldRef(const std::string& name) : FName(name) {}
  TFieldRef(int index) : FIndex(index), FByIndex(true) {}
  TFieldRef(OXNFormField& field) : FField(&field) {}

  std::string_view Name() const { return FName; }
  int Index() const { return FIndex; }
  bool ByIndex() const { return FByIndex; }
  OXNFormField* Record() const { return FField; }

 private:
  std::string_view FName;
  int FIndex = 0;
  bool FByIndex = false;
  OXNFormField* FField = nullptr;
};

// Kinds of the kind byte in front of a page image.
enum : uint8_t { kPageImageNone = 0, kPageImageMetafile = 1 };

class OXNFormDef {
 public:
  explicit OXNFormDef(IFormPageOwner* report = nullptr);
  virtual ~OXNFormDef();
  OXNFormDef(const OXNFormDef&) = delete;
  OXNFormDef& operator=(const OXNFormDef&) = delete;

  // Drops the page's fields and image, then reads one page record written in the given file format.
  // Counts and lengths are checked against the bytes the stream holds.
  void LoadDefinition(TStream& stream, int format);
  // Writes the page record for the given format (members a format lacks are left out).
  void SaveDefinition(TStream& stream, int format) const;

  // A zero-filled field record appended to the page; the page owns it.
  OXNFormField& AddField();
  int FieldCount() const { return static_cast<int>(FFields.size()); }
  OXNFormField& GetField(int index);  // REQUIRES: 0 <= index < FieldCount()
  const OXNFormField& GetField(int index) const;
  // Case-insensitive; the first field in page order wins; nullptr when absent.
  OXNFormField* GetField(std::string_view name);
  OXNFormField* GetFieldByXMLName(std::string_view xmlName);
  bool FieldExists(std::string_view name) { return GetField(name) != nullptr; }
  bool FieldExists(int index) const { return index >= 0 && index < FieldCount(); }
  bool FieldExists(const OXNFormField& field) const;
  bool FieldExistsByXMLName(std::string_view xmlName) { return GetFieldByXMLName(xmlName) != nullptr; }

  // The field whose drawing object (set by the renderer) is obj; nullptr when none.
  OXNFormField* GetField(const TGmTextBoxObject* obj);

  // Typed access by name (case-insensitive), by index or by record (TFieldRef). A missing field (or an
  // index outside 0..FieldCount()-1) raises OXNException "OXNForm.<operation>: pole nie istnieje" and
  // changes nothing. Setters report the change to the owner; SetString and SetEditString only for a
  // String field, unless forceChanged.
  std::string GetString(const TFieldRef& field);
  int32_t GetInteger(const TFieldRef& field);
  double GetDouble(const TFieldRef& field);
  bool GetBoolean(const TFieldRef& field);
  TDateTime GetDate(const TFieldRef& field);
  double GetCurrency(const TFieldRef& field);
  uint8_t GetFieldType(const TFieldRef& field);
  std::string GetXMLName(const TFieldRef& field);
  std::string GetAsString(const TFieldRef& field);
  std::string GetEditAsString(const TFieldRef& field);
  Variant GetAsVariant(const TFieldRef& field);
  Variant GetEditAsVariant(const TFieldRef& field);
  void SetString(const TFieldRef& field, std::string_view value, bool forceChanged = false);
  void SetInteger(const TFieldRef& field, int32_t value);
  void SetDouble(const TFieldRef& field, double value);
  void SetBoolean(const TFieldRef& field, bool value);
  void SetDate(const TFieldRef& field, TDateTime value);
  void SetCurrency(const TFieldRef& field, double value);
  void SetAsString(const TFieldRef& field, std::string_view value);
  void SetAsVariant(const TFieldRef& field, const Variant& value);
  void SetEditString(const TFieldRef& field, std::string_view value, bool forceChanged = false);
  void SetEditInteger(const TFieldRef& field, int32_t value);
  void SetEditDouble(const TFieldRef& field, double value);
  void SetEditBoolean(const TFieldRef& field, bool value);
  void SetEditDate(const TFieldRef& field, TDateTime value);
  void SetEditCurrency(const TFieldRef& field, double value);
  // Text (variant) into the edit value and, with setViewVal, into the shown value too.
  void SetEditAsString(const TFieldRef& field, std::string_view value, bool setViewVal);
  void SetEditAsVariant(const TFieldRef& field, const Variant& value, bool setViewVal);

  // One page block of the filled-form stream: the stored fields' values. LoadData resets every field
  // (reported), then reads the entries of the given stream version; entries of fields the page lacks are
  // read and dropped. SkipData reads a page block without a page.
  void SaveData(TStream& stream) const;
  void LoadData(TStream& stream, int version);
  static void SkipData(TStream& stream, int version);

  // Resets every field value (texts empty, numbers 0, Booleans to CheckedByDefault, a drop-down pick-up
  // list to -1); each change is reported to the owner unless doNotNotify.
  void ClearData(bool doNotNotify);
  // Frees every field record and the background image.
  void Clear();

  // Background image: the kind byte and picture bytes as stored. Decoded lazily through the owner.
  const std::vector<uint8_t>& FormImageBytes();
  void LoadImage(TStream& stream, int64_t length);  // reads length bytes (the kind byte first)
  void SetImageBytes(std::vector<uint8_t> bytes);   // for writers: the page's image as it will be stored
  bool FormImageLoaded() const { return FFormImageLoaded.load(std::memory_order_acquire); }
  uint8_t ImageKind() const { return FFormImage.empty() ? uint8_t(kPageImageNone) : FFormImage[0]; }
  bool IsBitmap() const { return ImageKind() != kPageImageNone && ImageKind() != kPageImageMetafile; }
  bool IsMetafile() const { return ImageKind() == kPageImageMetafile; }
  double BitmapLogicalX() const { return FBitmapLogicalX; }
  double BitmapLogicalY() const { return FBitmapLogicalY; }
  int32_t FormImageLen() const { return FFormImageLen; }
  // The monochrome copy of a metafile background, stored like FormImageBytes (kind byte, then an enhanced
  // metafile); empty until MakeMonochromeImage made it. Monochrome printing draws it in place of the
  // background.
  const std::vector<uint8_t>& MonochromeImage() const { return FMonochromeImage; }
  // Makes the copy once, for a metafile background only (a placeable Windows metafile's copy is the
  // enhanced metafile it translates into): every solid brush whose colour is neither black nor white
  // becomes white. The background itself stays as it is.
  void MakeMonochromeImage();
  void SetFormImageLen(int32_t len) { FFormImageLen = len; }

  IFormPageOwner* Report() const { return FReport; }

  // Page setup (plain members, as read from the definition).
  TGmOrientation Orientation = TGmOrientation::gmPortrait;
  bool ShowHeader = true;
  bool ShowFooter = true;
  long double CurrentScale = 1;
  double Scale = 1;
  bool FitToPage = false;
  int32_t LeftMargin = 0, TopMargin = 0, RightMargin = 0, BottomMargin = 0;
  TAlignment Alignment = TAlignment::taLeftJustify;
  TGmVertAlignment VAlignment = TGmVertAlignment::gmTop;
  int32_t SourcePageNumber = 0;
  std::string Code;

 protected:
  virtual void Initialize() {}

 private:
  void ReadField(TStream& stream, int format, OXNFormField& f);
  OXNFormField& Need(const TFieldRef& field, const char* operation);
  void Changed(OXNFormField& f);

  std::vector<std::unique_ptr<OXNFormField>> FFields;
  std::vector<uint8_t> FFormImage;
  std::vector<uint8_t> FMonochromeImage;
  // Set (release) once FFormImage holds the decoded image, which the owner decodes under its lock; a
  // render thread that reads it set (acquire) reads the image without the lock.
  std::atomic<bool> FFormImageLoaded = false;
  int32_t FFormImageLen = 0;
  double FBitmapLogicalX = 0, FBitmapLogicalY = 0;
  IFormPageOwner* FReport;
};

// A field's shown (or, with edit, its edit) value as text: Integer in decimal, Double and Currency in
// the shortest form (Precision below 0) or grouped with Precision decimals, Boolean "1"/"0", Date in the
// short date format (empty for 0), String unchanged, other types empty.
std::string FieldValueAsString(const OXNFormField& field, bool edit);
// Text into the shown (edit) value by the field's type: numbers read leniently (an empty text is 0),
// Boolean True for "1" (and "-1", what scripts write for True), Date by the short date format, String
// unchanged. Raises OXNException "OXNForm.SetDataAsString: unsupported field type." or
// "OXNForm.SetDataAsString: błąd konwersji." (edit: "OXNForm.SetEditDataAsString: ..." with
// "conversion error."); the field keeps its value then.
void SetFieldValueAsString(OXNFormField& field, std::string_view text, bool edit);

// The shown (edit) value as a variant: Integer as a 32-bit integer, Double, Currency and Date as a plain
// double, Boolean as a Boolean, String as an 8-bit string; empty for other types.
Variant FieldValueAsVariant(const OXNFormField& field, bool edit);
// A variant into the shown (edit) value by the variant conversions (a String field takes the variant's
// text; a Boolean field also takes the text "-1" as True). Raises "OXNForm.SetDataAsVariant:
// unsupported field type." / "OXNForm.SetDataAsVariant: błąd konwersji." (edit: "OXNForm.
// SetEditDataAsVariant: ..." with "conversion error."); the field keeps its value then.
void SetFieldValueAsVariant(OXNFormField& field, const Variant& value, bool edit);

// Splits a text into lines the way a string list takes it (CR LF, CR or LF; no empty last line).
std::vector<std::string> SplitTextLines(std::string_view text);

// Splits a field's option list into ListStrings (and ListIDs/ListDescs for a drop-down list).
void ParseOptionList(OXNFormField& field);

// The enhanced metafile (its file bytes) with every solid brush-creation record whose colour is neither
// black nor white made white; records are walked as the header counts them and only while each lies
// within the bytes. Empty when the bytes are no enhanced metafile.
std::vector<uint8_t> MonochromeMetafile(const uint8_t* data, size_t size);

// Width and height in pixels of a BMP, PNG or JPEG file image; false when the header is not one of these
// or is damaged.
bool ReadImageSize(const uint8_t* data, size_t size, int32_t& width, int32_t& height);

}  // namespace kv
