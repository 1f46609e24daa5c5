// OXNFormField: one field of a form page, holding both its definition (box, type, display and editing
// attributes, links) as read from an ".oxr" file and its current values (shown and edit value in every
// value type). Pages (OXNFormDef) own their field records; the filled form, the renderer and the form
// document window read and write them. Also the small enumerations the field members use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/DateUtils.h"

namespace kv {

class OXNFormDef;

// Value type codes of form fields (shared with stored values, scripts and the filled-form stream).
enum : uint8_t {
  kFieldTypeNone = 0,
  kFieldTypeInteger = 1,
  kFieldTypeDouble = 3,
  kFieldTypeBoolean = 4,
  kFieldTypeCurrency = 5,
  kFieldTypeDate = 11,
  kFieldTypeString = 20,
};

enum class TAlignment : uint8_t { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
enum class TGmVertAlignment : uint8_t { gmTop = 0, gmMiddle = 1, gmBottom = 2 };
enum class TGmOrientation : uint8_t { gmPortrait = 0, gmLandscape = 1 };
enum class THelpType : uint8_t { htKeyword = 0, htContext = 1 };
enum class TFormsContextDate : uint8_t {
  cdNone = 0, cdDate, cdYear, cdMonth, cdDay, cdYearMonth, cdMonthYear, cdQuarter
};
enum class TFormsLabelPosition : uint8_t { lpNone = 0, lpTopLeft, lpLeftCenter, lpLeftTop, lpLeftBottom };
enum class TFormsLineStyle : uint8_t { lsNone = 0, lsSolid, lsDotted };

// The drawing object the preview attaches to a field; defined by the rendering code.
class TGmTextBoxObject;

// Members keep the declaration order of the record; the byte enumerations above keep the values the
// definition file stores, unchecked (a byte outside an enumeration's range is carried through).
struct OXNFormField {
  // Definition box, in page-image units after division by the page's design scale.
  long double Top = 0, Left = 0, Bottom = 0, Right = 0;
  // Printed box and comb cell width, written by the renderer.
  long double STop = 0, SLeft = 0, SBottom = 0, SRight = 0, SCharWidth = 0;
  // Screen box in pixels of the form document window.
  int32_t PTop = 0, PLeft = 0, PBottom = 0, PRight = 0;
  int32_t PLabelTop = 0, PLabelLeft = 0, PLabelBottom = 0, PLabelRight = 0;
  double PCharWidth = 0;
  std::string Name, NameUpper;
  int32_t NameLen = 0;
  OXNFormDef* Form = nullptr;
  std::string XMLName, XMLNameUpper;
  int32_t XMLNameLen = 0;
  uint8_t FieldType = 0;
  TAlignment Alignment = TAlignment::taLeftJustify;
  TGmVertAlignment VAlignment = TGmVertAlignment::gmTop;
  TGmTextBoxObject* Obj = nullptr;
  bool ReadOnly = false, TabStop = false, Static = false;
  std::string OwnedSource;
  bool ForceOwnedCalc = false;
  std::string PrevAppendixSource;
  bool StaticInAppendix = false;
  std::string ACSet, DString;
  double DCurrency = 0, DDouble = 0;
  int32_t DInteger = 0;
  bool DBoolean = false;
  TDateTime DDate = 0;
  bool IsValid = false, ShowString = false;
  std::string EDString;
  double EDCurrency = 0, EDDouble = 0;
  int32_t EDInteger = 0;
  bool EDBoolean = false;
  TDateTime EDDate = 0;
  bool EIsValid = false, Multiline = false, WordWrap = false;
  uint16_t LinesCount = 0;
  bool FontAutoSizing = false, AutoHeight = false;
  TGmVertAlignment AutoHeightAlignment = TGmVertAlignment::gmTop;
  bool ExpandSpaces = false;
  int32_t CharWidth = 0, SplitWidth = 0;
  bool Transparent = false;
  std::string CharOffsets;
  int32_t Index = 0, MaxLength = 0;
  std::string Mask, Hint;
  bool ShowHint = false;
  int32_t HelpContext = 0;
  std::string HelpKeyword;
  THelpType HelpType = THelpType::htKeyword;
  std::string HelpTopic, HelpAnchor, DrawFormat, DateFormat;
  int16_t Precision = 0;
  bool EmptyIfZero = false, ShowZeroIfTyped = false, Stored = false, Evaluator = false, EvalTrunc = false,
       Calculated = false;
  std::string Code, DBSourceProp, DBSourceClass;
  uint16_t CheckGroupID = 0, CheckLinkID = 0;
  bool ForceCheckInGroup = false, CheckedByDefault = false, CrossOut = false, DoNotRepaintBackground = false;
  TFormsContextDate ContextDate = TFormsContextDate::cdNone;
  bool PickUp = false, DropDownList = false;
  std::string List;
  // The option list split into lines (only with PickUp); ListIDs and ListDescs are filled only when
  // DropDownList is set too, in step with ListStrings.
  std::vector<std::string> ListStrings, ListIDs, ListDescs;
  bool IsSpinEdit = false;
  int32_t MinValue = 0, MaxValue = 0, DefaultValue = 0;
  bool HasButton = false;
  std::string LookupFormClass;
  bool FontUseReport = false;
  std::string FontName;
  int32_t FontSize = 0;
  bool FontBold = false, FontItalic = false, FontUnderlined = false;
  std::string LabelText;
  TFormsLabelPosition LabelPosition = TFormsLabelPosition::lpNone;
  bool IsLabel = false;
  std::string Caption;
  TFormsLineStyle Border = TFormsLineStyle::lsNone, Underline = TFormsLineStyle::lsNone;
  std::string SourceFieldName;
  bool IsLinked = false, IsPageLinked = false;
  int32_t SourceFieldIndex = 0, SourceFieldPageIndex = 0;
  std::string ReplaceCharsToSpace, RemoveChars;
  int32_t SpaceWidthPercent = 0;
  bool SeparateThousands = false;
  std::string MasterField;
  int32_t SlaveFieldsCount = 0;
  std::string Prefix, Suffix;
  bool Visible = false;
};

}  // namespace kv
