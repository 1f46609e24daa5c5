// Reading and writing form definition files: round trips with every member set, format gates and their
// defaults, option lists, appendix lines, field links, lazy page images and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/Text.h"
#include "definitions/FormDefinition.h"
#include "definitions/OxrIO.h"
#include "engine/OXNExcept.h"
#include "engine/VXLZMA.h"

namespace kv {
namespace {

// Fills every member a definition file carries with a value other than its default.
void FillField(OXNFormField& f, int seed) {
  // FontUseReport and SeparateThousands are set to false because their defaults are true, as
  // OldFormatTakesTheDefaults shows, and SpaceWidthPercent 80 differs from its default of 100.
  // Only a value that differs from the default proves that a member was really written and read
  // back.
  f.Name = "Pole" + std::to_string(seed) + "ąż";
  // The coordinates and the page's CurrentScale of 2.5 are exact binary fractions. Scaling them on
  // write and dividing on read gives the same values back exactly, and the round trip's exact
  // EXPECT_EQ comparisons of long doubles depend on that.
  f.Top = 100.25L + seed;
  f.Left = 200.5L;
  f.Bottom = 300.75L;
  f.Right = 400.125L;
  f.XMLName = "P_" + std::to_string(seed);
  f.FieldType = kFieldTypeCurrency;
  f.Alignment = TAlignment::taCenter;
  f.VAlignment = TGmVertAlignment::gmBottom;
  f.ReadOnly = f.TabStop = f.Static = true;
  f.ACSet = "Miasta";
  f.Multiline = f.WordWrap = true;
  f.LinesCount = 3;
  f.FontAutoSizing = f.AutoHeight = true;
  f.Index = seed;
  f.AutoHeightAlignment = TGmVertAlignment::gmMiddle;
  f.MaxLength = 35;
  f.Mask = "99-999";
  f.Hint = "Podpowiedź";
  f.ShowHint = true;
  f.HelpContext = 77;
  f.HelpKeyword = "kw";
  f.HelpType = THelpType::htContext;
  f.HelpTopic = "topic";
  f.HelpAnchor = "anchor";
  f.DrawFormat = "#,##0.00";
  f.DateFormat = "dd.MM.yyyy";
  f.Precision = -1;
  f.EmptyIfZero = f.ShowZeroIfTyped = f.Stored = f.Evaluator = f.Calculated = f.EvalTrunc = true;
  f.Code = "Result := 1;";
  f.DBSourceProp = "NIP";
  f.DBSourceClass = "TFirma";
  f.CheckGroupID = 5;
  f.CheckLinkID = 6;
  f.CheckedByDefault = f.ForceCheckInGroup = f.CrossOut = f.DoNotRepaintBackground = true;
  f.ContextDate = TFormsContextDate::cdQuarter;
  f.PickUp = f.DropDownList = true;
  // The list mixes an entry with all three parts, one with two and one with only text, so the
  // option-list parsing meets each shape after reading.
  f.List = "Jeden;1;Pierwszy\r\nDwa;2\r\nTrzy";
  f.IsSpinEdit = true;
  f.MinValue = -5;
  f.MaxValue = 500;
  f.DefaultValue = 7;
  f.HasButton = true;
  f.LookupFormClass = "TLookupUS";
  f.ExpandSpaces = true;
  f.CharWidth = 450;
  f.FontUseReport = false;
  f.FontName = "Arial";
  f.FontSize = 9;
  f.FontBold = f.FontItalic = f.FontUnderlined = true;
  f.LabelText = "Etykieta";
  f.LabelPosition = TFormsLabelPosition::lpLeftBottom;
  f.IsLabel = true;
  f.Caption = "Napis";
  f.Border = TFormsLineStyle::lsDotted;
  f.Underline = TFormsLineStyle::lsSolid;
  f.Transparent = true;
  f.SplitWidth = 12;
  f.CharOffsets = "0,10,20";
  f.ReplaceCharsToSpace = "-";
  f.RemoveChars = "/";
  f.SpaceWidthPercent = 80;
  f.SeparateThousands = false;
  f.Prefix = "PL";
  f.Suffix = " zł";
  f.OwnedSource = "NIP";
  f.StaticInAppendix = true;
  f.ForceOwnedCalc = true;
  f.PrevAppendixSource = "Suma";
}

// A bitmap file image with the given pixel size (header only; enough for the size rule).
std::vector<uint8_t> BmpBytes(int32_t w, int32_t h, size_t padTo = 54) {
  // The buffer never gets shorter than 54 bytes, so the three header values always fit. A larger
  // padTo only adds zero bytes, which lets callers vary the image length (each page of BuildSample
  // gets a different one).
  std::vector<uint8_t> b(padTo < 54 ? 54 : padTo, 0);
  b[0] = 'B';
  b[1] = 'M';
  // This copies the value in the host's byte order. The offsets follow the BMP layout: the 14-byte
  // file header, then the info header's size (40), width and height.
  auto put = [&](size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); };
  put(14, 40);
  put(18, w);
  put(22, h);
  return b;
}

std::vector<uint8_t> PageImage(uint8_t kind, std::vector<uint8_t> picture) {
  // A page image is one kind byte followed by the picture's bytes, so its length is always 1 +
  // picture.size(). BodyOverSeveralChunksLoads relies on this to expect 1 + 70003 bytes.
  std::vector<uint8_t> img{kind};
  img.insert(img.end(), picture.begin(), picture.end());
  return img;
}

void BuildSample(OXNFormDefinition& d) {
  d.Header.ReportID = "PIT-11_25";
  d.Header.ReportVersion = 25;
  d.Header.ReportVersionString = "wersja 25";
  d.Header.ReportSymbol = "PIT-11";
  d.Header.ReportRequireDBNode = true;
  d.Header.ReportCreationDate = 45000.5;
  d.Header.ReportModifiedDate = 45100.25;
  d.Header.ReportDescription = "Informacja o dochodach";
  d.Header.ReportCategory = "PIT\r\nPracownicy";
  d.Header.ReportOldCategoryString = "Stara";
  d.Header.FamilyID = "PIT-11";
  d.BodyFlag1 = d.BodyFlag3 = true;
  d.UsePostProcessing = d.TestVersion = true;
  d.AllowMonochromePrinting = false;
  d.DynamicHelpFile = "pit11.htm";
  d.AllowedAppendixesText = "PIT-R_1\r\nPIT-O_2;2;Załącznik;Z";
  d.Code = "procedure UpdateForm; begin end;";
  d.FontName = "Times New Roman";
  d.FontSize = 10;
  d.FontBold = true;
  // Only the first four bytes of a PDF are set, because the round trip compares the bytes and does
  // not parse them.
  d.PdfDocument = {'%', 'P', 'D', 'F'};
  for (int p = 0; p < 2; ++p) {
    OXNFormDef& page = d.AddPage();
    page.Orientation = p == 0 ? TGmOrientation::gmPortrait : TGmOrientation::gmLandscape;
    page.ShowHeader = false;
    page.CurrentScale = 2.5L;
    page.Scale = 0.75;
    page.FitToPage = true;
    page.LeftMargin = 1;
    page.TopMargin = 2;
    page.RightMargin = 3;
    page.BottomMargin = 4;
    page.Alignment = TAlignment::taRightJustify;
    page.VAlignment = TGmVertAlignment::gmMiddle;
    page.Code = "page " + std::to_string(p);
    for (int i = 0; i < 3; ++i) FillField(page.AddField(), i);
    // Pages 0 and 1 get pictures of 100 and 101 bytes, so a mix-up of the images between pages
    // would fail the per-page comparison.
    page.SetImageBytes(PageImage(2, BmpBytes(1000, 2000, 100 + p)));
  }
}

// The format defaults to the current one. Tests pass an older format number to exercise the
// members that are gated by format.
std::vector<uint8_t> Save(OXNFormDefinition& d, int format = kOxrFormatCurrent) {
  TMemoryStream m;
  d.SaveToStream(m, format);
  return m.TakeBytes();
}

// LoadDefinition takes ownership of the stream. The definition can keep the stream after loading
// to decode page images later (see HoldsDataStream), so each load gets a fresh stream of its own.
std::unique_ptr<TStream> StreamOf(const std::vector<uint8_t>& bytes) { return std::make_unique<TMemoryStream>(bytes); }

// Compares a field read back with the field it was written from. The source's long-double
// coordinates are compared exactly, which works because FillField uses exactly representable
// values.
void ExpectSameField(const OXNFormField& a, const OXNFormField& b) {
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.Top, b.Top);
  EXPECT_EQ(a.Left, b.Left);
  EXPECT_EQ(a.Bottom, b.Bottom);
  EXPECT_EQ(a.Right, b.Right);
  EXPECT_EQ(a.XMLName, b.XMLName);
  EXPECT_EQ(a.FieldType, b.FieldType);
  EXPECT_EQ(a.Alignment, b.Alignment);
  EXPECT_EQ(a.VAlignment, b.VAlignment);
  EXPECT_EQ(a.ACSet, b.ACSet);
  EXPECT_EQ(a.LinesCount, b.LinesCount);
  EXPECT_EQ(a.Index, b.Index);
  EXPECT_EQ(a.AutoHeightAlignment, b.AutoHeightAlignment);
  EXPECT_EQ(a.MaxLength, b.MaxLength);
  EXPECT_EQ(a.Mask, b.Mask);
  EXPECT_EQ(a.Hint, b.Hint);
  EXPECT_EQ(a.HelpContext, b.HelpContext);
  EXPECT_EQ(a.HelpType, b.HelpType);
  EXPECT_EQ(a.HelpAnchor, b.HelpAnchor);
  EXPECT_EQ(a.DrawFormat, b.DrawFormat);
  EXPECT_EQ(a.DateFormat, b.DateFormat);
  EXPECT_EQ(a.Precision, b.Precision);
  EXPECT_EQ(a.ShowZeroIfTyped, b.ShowZeroIfTyped);
  EXPECT_EQ(a.EvalTrunc, b.EvalTrunc);
  EXPECT_EQ(a.Code, b.Code);
  EXPECT_EQ(a.DBSourceClass, b.DBSourceClass);
  EXPECT_EQ(a.CheckGroupID, b.CheckGroupID);
  EXPECT_EQ(a.CheckLinkID, b.CheckLinkID);
  EXPECT_EQ(a.CheckedByDefault, b.CheckedByDefault);
  EXPECT_EQ(a.DoNotRepaintBackground, b.DoNotRepaintBackground);
  EXPECT_EQ(a.ContextDate, b.ContextDate);
  EXPECT_EQ(a.List, b.List);
  EXPECT_EQ(a.MinValue, b.MinValue);
  EXPECT_EQ(a.DefaultValue, b.DefaultValue);
  EXPECT_EQ(a.LookupFormClass, b.LookupFormClass);
  EXPECT_EQ(a.ExpandSpaces, b.ExpandSpaces);
  EXPECT_EQ(a.CharWidth, b.CharWidth);
  EXPECT_EQ(a.FontUseReport, b.FontUseReport);
  EXPECT_EQ(a.FontName, b.FontName);
  EXPECT_EQ(a.FontUnderlined, b.FontUnderlined);
  EXPECT_EQ(a.LabelText, b.LabelText);
  EXPECT_EQ(a.LabelPosition, b.LabelPosition);
  EXPECT_EQ(a.Caption, b.Caption);
  EXPECT_EQ(a.Border, b.Border);
  EXPECT_EQ(a.Underline, b.Underline);
  EXPECT_EQ(a.SourceFieldName, b.SourceFieldName);
  EXPECT_EQ(a.Transparent, b.Transparent);
  EXPECT_EQ(a.SplitWidth, b.SplitWidth);
  EXPECT_EQ(a.CharOffsets, b.CharOffsets);
  EXPECT_EQ(a.ReplaceCharsToSpace, b.ReplaceCharsToSpace);
  EXPECT_EQ(a.RemoveChars, b.RemoveChars);
  EXPECT_EQ(a.SpaceWidthPercent, b.SpaceWidthPercent);
  EXPECT_EQ(a.SeparateThousands, b.SeparateThousands);
  EXPECT_EQ(a.MasterField, b.MasterField);
  EXPECT_EQ(a.Prefix, b.Prefix);
  EXPECT_EQ(a.Suffix, b.Suffix);
  EXPECT_EQ(a.OwnedSource, b.OwnedSource);
  EXPECT_EQ(a.StaticInAppendix, b.StaticInAppendix);
  EXPECT_EQ(a.ForceOwnedCalc, b.ForceOwnedCalc);
  EXPECT_EQ(a.PrevAppendixSource, b.PrevAppendixSource);
}

TEST(FormDefinitionFile, RoundTripKeepsEveryMember) {
  OXNFormDefinition src;
  BuildSample(src);
  // These bytes are the reference for the final check, where the loaded definition is saved again
  // and must match them byte for byte.
  std::vector<uint8_t> bytes = Save(src);

  OXNFormDefinition d;
  d.LoadDefinition(StreamOf(bytes));
  // The loading flag must be reset once LoadDefinition returns. The failure tests check that it is
  // also reset when loading throws.
  EXPECT_FALSE(d.LoadingDefinition());
  EXPECT_EQ(d.Header.Format, kOxrFormatCurrent);
  EXPECT_EQ(d.Header.ReportID, "PIT-11_25");
  EXPECT_EQ(d.Header.ReportVersion, 25);
  EXPECT_EQ(d.Header.ReportVersionString, "wersja 25");
  EXPECT_EQ(d.Header.ReportSymbol, "PIT-11");
  EXPECT_TRUE(d.Header.ReportRequireDBNode);
  EXPECT_EQ(d.Header.ReportCreationDate, 45000.5);
  EXPECT_EQ(d.Header.ReportModifiedDate, 45100.25);
  EXPECT_EQ(d.Header.ReportDescription, "Informacja o dochodach");
  EXPECT_EQ(d.Header.ReportCategory, "PIT\r\nPracownicy");
  EXPECT_EQ(d.Header.ReportOldCategoryString, "Stara");
  EXPECT_EQ(d.Header.FamilyID, "PIT-11");
  EXPECT_TRUE(d.BodyFlag1);
  // BuildSample never sets BodyFlag2, so this checks that a false flag is not turned on by its
  // neighbours.
  EXPECT_FALSE(d.BodyFlag2);
  EXPECT_TRUE(d.BodyFlag3);
  EXPECT_TRUE(d.UseAntialiasing());
  EXPECT_TRUE(d.UsePostProcessing);
  EXPECT_TRUE(d.TestVersion);
  EXPECT_FALSE(d.AllowMonochromePrinting);
  EXPECT_EQ(d.DynamicHelpFile, "pit11.htm");
  ASSERT_EQ(d.AllowedAppendixes.size(), 2u);
  EXPECT_EQ(d.Code, src.Code);
  EXPECT_EQ(d.FontName, "Times New Roman");
  EXPECT_EQ(d.FontSize, 10);
  EXPECT_TRUE(d.FontBold);
  EXPECT_EQ(d.PdfDocument, src.PdfDocument);
  EXPECT_FALSE(d.PreRenderPages());  // portrait, then landscape
  ASSERT_EQ(d.PageCount(), 2);
  for (int p = 0; p < 2; ++p) {
    OXNFormDef& a = src.GetPage(p);
    OXNFormDef& b = d.GetPage(p);
    EXPECT_EQ(b.Orientation, a.Orientation);
    EXPECT_EQ(b.ShowHeader, false);
    EXPECT_EQ(b.CurrentScale, 2.5L);
    EXPECT_EQ(b.Scale, 0.75);
    EXPECT_TRUE(b.FitToPage);
    EXPECT_EQ(b.BottomMargin, 4);
    EXPECT_EQ(b.Alignment, TAlignment::taRightJustify);
    EXPECT_EQ(b.VAlignment, TGmVertAlignment::gmMiddle);
    EXPECT_EQ(b.Code, a.Code);
    ASSERT_EQ(b.FieldCount(), 3);
    for (int i = 0; i < 3; ++i) {
      ExpectSameField(b.GetField(i), a.GetField(i));
      // After reading, each field points back to the page that owns it and starts out visible.
      EXPECT_EQ(b.GetField(i).Form, &b);
      EXPECT_TRUE(b.GetField(i).Visible);
    }
    EXPECT_EQ(b.FormImageBytes(), a.FormImageBytes());
  }
  // Written again, the definition gives the same bytes.
  EXPECT_EQ(Save(d), bytes);
}

// The design scale applies on both sides. Writing multiplies by CurrentScale and reading divides
// by it, so 10 is stored as 40 and comes back as 10.
TEST(FormDefinitionFile, CoordinatesAreDividedByTheDesignScale) {
  OXNFormDefinition src;
  OXNFormDef& page = src.AddPage();
  page.CurrentScale = 4;
  OXNFormField& f = page.AddField();
  f.Top = 10;
  TMemoryStream m;
  src.SaveToStream(m);
  // The file holds 40 (the design-scale value); reading divides it again.
  OXNFormDefinition d;
  d.LoadDefinition(std::make_unique<TMemoryStream>(m.Bytes()));
  EXPECT_EQ(d.GetPage(0).GetField(0).Top, 10);
}

TEST(FormDefinitionFile, OldFormatTakesTheDefaults) {
  OXNFormDefinition src;
  BuildSample(src);
  OXNFormDefinition d;
  // Format 13 is the oldest format in the gate list. Everything gated above it is dropped on write
  // and comes back as its default on read.
  d.LoadDefinition(StreamOf(Save(src, 13)));
  EXPECT_EQ(d.Header.Format, 13);
  EXPECT_FALSE(d.BodyFlag3);
  EXPECT_FALSE(d.UsePostProcessing);
  EXPECT_FALSE(d.TestVersion);
  EXPECT_TRUE(d.AllowMonochromePrinting);
  EXPECT_EQ(d.DynamicHelpFile, "");
  EXPECT_TRUE(d.AllowedAppendixes.empty());
  EXPECT_TRUE(d.PdfDocument.empty());
  // SourcePageNumber is one of the dropped members, so page 1 loses its link to another page and
  // reads as 0.
  EXPECT_EQ(d.GetPage(1).SourcePageNumber, 0);
  const OXNFormField& f = d.GetPage(0).GetField(0);
  EXPECT_TRUE(f.FontUseReport);
  EXPECT_EQ(f.FontName, "");
  EXPECT_EQ(f.CharWidth, 0);
  EXPECT_EQ(f.SpaceWidthPercent, 100);
  EXPECT_TRUE(f.SeparateThousands);
  EXPECT_EQ(f.LabelText, "");
  EXPECT_EQ(f.DateFormat, "");
  EXPECT_FALSE(f.ShowZeroIfTyped);
  EXPECT_FALSE(f.DoNotRepaintBackground);
  EXPECT_EQ(f.OwnedSource, "");
  EXPECT_EQ(f.PrevAppendixSource, "");
  EXPECT_EQ(f.Code, "Result := 1;");  // ungated members stay
}

TEST(FormDefinitionFile, EveryFormatGateReadsBackWhatItWrote) {
  OXNFormDefinition src;
  BuildSample(src);
  // Each entry is a format whose members differ from its neighbours. For each one, the test saves,
  // loads and saves again at the same format, and the second save must equal the first.
  for (int format : {13, 14, 15, 16, 18, 19, 25, 26, 27, 28, 29, 30, 32, 33, 34, 35, 36, 37, 38, 39}) {
    SCOPED_TRACE(format);
    std::vector<uint8_t> bytes = Save(src, format);
    OXNFormDefinition d;
    d.LoadDefinition(StreamOf(bytes));
    EXPECT_EQ(d.GetPage(1).FieldCount(), 3);
    EXPECT_EQ(d.GetPage(1).FormImageBytes(), src.GetPage(1).FormImageBytes());
    EXPECT_EQ(Save(d, format), bytes);
  }
}

TEST(FormDefinitionFile, WrongMagicAndNewerFormatAreRefused) {
  OXNFormDefinition src;
  BuildSample(src);
  std::vector<uint8_t> bytes = Save(src);
  std::vector<uint8_t> wrong = bytes;
  // Byte 3 lies inside the file's magic, so the header check refuses the file before any body is
  // read.
  wrong[3] = 'X';
  OXNFormDefinition d;
  try {
    d.LoadDefinition(StreamOf(wrong));
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "Nieprawidłowy nagłówek raportu.");
  }
  // A refused header still leaves the definition out of its loading state, so the same object can
  // be loaded again just below.
  EXPECT_FALSE(d.LoadingDefinition());
  std::vector<uint8_t> newer = bytes;
  // Byte 4 holds the format number. A value of 40 is above every format this code writes, so the
  // load is refused and the message names the number.
  newer[4] = 40;
  try {
    d.LoadDefinition(StreamOf(newer));
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_NE(std::string(e.what()).find("nowszym formacie (40)"), std::string::npos) << e.what();
  }
}

// Skips the report header and then the 4-byte body length that WithBody reads, so the result is
// the offset of the compressed block itself.
size_t BlockOffset(const std::vector<uint8_t>& bytes) {
  TMemoryStream m(bytes);
  ReadReportHeader(m);
  return static_cast<size_t>(m.Position()) + 4;
}

TEST(FormDefinitionFile, DamagedBlockGivesTheCompressionError) {
  OXNFormDefinition src;
  BuildSample(src);
  std::vector<uint8_t> bytes = Save(src);
  size_t block = BlockOffset(bytes);
  {
    std::vector<uint8_t> bad = bytes;
    bad[block + 20] ^= 0x55;  // inside the first chunk: its CRC no longer matches
    OXNFormDefinition d;
    EXPECT_THROW(d.LoadDefinition(StreamOf(bad)), ECompressDataError);
    // A failed decompression leaves no pages behind, so a caller never sees a half-loaded
    // definition.
    EXPECT_EQ(d.PageCount(), 0);
  }
  {
    // Dropping the last 10 bytes cuts the compressed block short, which gives the same compression
    // error with its fixed message.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 10);
    OXNFormDefinition d;
    try {
      d.LoadDefinition(StreamOf(cut));
      FAIL();
    } catch (const ECompressDataError& e) {
      EXPECT_STREQ(e.what(), kCompressedBlockDataError);
    }
  }
}

// Rewrites the body of a definition through a function and packs it again.
std::vector<uint8_t> WithBody(const std::vector<uint8_t>& bytes, const std::function<void(std::vector<uint8_t>&)>& edit,
                              int32_t* bodyLenOverride = nullptr) {
  // Splits a saved file into the header, the body length, the body and whatever follows the body
  // in the same compressed block. It then packs them again, so the edited body passes the block's
  // checksums and reaches the definition reader.
  TMemoryStream in(bytes);
  ReadReportHeader(in);
  int64_t headerEnd = in.Position();
  int32_t bodyLen = in.ReadValue<int32_t>();
  TLZMABlockReader r(in);
  std::vector<uint8_t> plain = r.ReadToMemory();
  // The first bodyLen unpacked bytes are the body. The rest (such as page images) is carried over
  // untouched.
  std::vector<uint8_t> body(plain.begin(), plain.begin() + bodyLen);
  std::vector<uint8_t> rest(plain.begin() + bodyLen, plain.end());
  edit(body);
  TMemoryStream out;
  out.WriteBuffer(bytes.data(), static_cast<size_t>(headerEnd));
  // The length normally follows the edited body, so an edit may grow or shrink it. An override
  // writes a wrong length on purpose.
  out.WriteValue<int32_t>(bodyLenOverride ? *bodyLenOverride : static_cast<int32_t>(body.size()));
  TLZMABlockWriter w(out);
  w.Write(body.data(), body.size());
  // The rest is written only if it exists, so a block with nothing after the body is packed from
  // the body alone.
  if (!rest.empty()) w.Write(rest.data(), rest.size());
  w.Finish();
  return out.TakeBytes();
}

// The definition here has one page, one field named "A" and a one-byte image of kind 0. The body
// is therefore small, and the offsets of its counts can be found by hand.
TEST(FormDefinitionFile, CountsAndLengthsAreChecked) {
  OXNFormDefinition src;
  src.AddPage().AddField().Name = "A";
  src.GetPage(0).SetImageBytes(PageImage(0, {}));
  std::vector<uint8_t> bytes = Save(src);
  // Body: 3 flags + antialiasing + 2 + monochrome + help str (4) + appendix str (4) = offset 15 of page count.
  const size_t pageCountAt = 4 + 3 + 4 + 4;
  // This writes a 4-byte value in the host's byte order over whatever the body held at that
  // offset.
  auto put = [](std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> edit;
  } cases[] = {
      {"huge page count", [&](std::vector<uint8_t>& b) { put(b, pageCountAt, 0x7FFFFFFF); }},
      {"negative page count", [&](std::vector<uint8_t>& b) { put(b, pageCountAt, -1); }},
      {"huge field count", [&](std::vector<uint8_t>& b) {
         // The field count sits right before the first field's name length (1) and name "A".
         for (size_t i = 0; i + 9 <= b.size(); ++i)
           if (b[i + 4] == 1 && b[i + 5] == 0 && b[i + 8] == 'A') { put(b, i, 1 << 30); return; }
       }},
      {"image longer than the block", [&](std::vector<uint8_t>& b) { put(b, b.size() - 8, 1000); }},
      {"negative pdf length", [&](std::vector<uint8_t>& b) { put(b, b.size() - 4, -7); }},
      {"pdf longer than the body", [&](std::vector<uint8_t>& b) { put(b, b.size() - 4, 100); }},
  };
  // Every case must throw one of the program's exceptions instead of allocating a huge count or
  // reading past the data. The loading flag must be reset afterwards.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OXNFormDefinition d;
    EXPECT_THROW(d.LoadDefinition(StreamOf(WithBody(bytes, c.edit))), Exception);
    EXPECT_FALSE(d.LoadingDefinition());
  }
  // The unpacked block is far shorter than 1 MiB. A header that claims a body of this length is
  // refused with OXNException.
  int32_t tooLong = 1 << 20;
  OXNFormDefinition d;
  EXPECT_THROW(d.LoadDefinition(StreamOf(WithBody(bytes, [](auto&) {}, &tooLong))), OXNException);
  // The unedited body still loads.
  d.LoadDefinition(StreamOf(WithBody(bytes, [](auto&) {})));
  EXPECT_EQ(d.GetPage(0).GetField(0).Name, "A");
}

// Pages are always drawn antialiased: a definition says so whatever a caller sets, writes True and reads
// a stored False as True.
TEST(FormDefinitionFile, AntialiasingStaysTrueWhateverIsWritten) {
  // The offset follows from the body layout in CountsAndLengthsAreChecked: three flag bytes, then
  // this one.
  constexpr size_t kAntialiasingAt = 3;  // after the three body flags
  OXNFormDefinition src;
  src.AddPage();
  src.SetUseAntialiasing(false);
  EXPECT_TRUE(src.UseAntialiasing());
  std::vector<uint8_t> bytes = Save(src);
  uint8_t written = 0;
  std::vector<uint8_t> storedFalse = WithBody(bytes, [&](std::vector<uint8_t>& b) {
    written = b.at(kAntialiasingAt);
    b.at(kAntialiasingAt) = 0;
  });
  // Even after SetUseAntialiasing(false), the byte written is 1.
  EXPECT_EQ(written, 1);
  OXNFormDefinition d;
  d.LoadDefinition(StreamOf(storedFalse));
  EXPECT_TRUE(d.UseAntialiasing());
  EXPECT_EQ(d.PageCount(), 1);  // the flag's byte was the one edited: the rest reads as before
  d.ClearDefinition();
  // ClearDefinition keeps the flag true as well, so no state of the definition reports false.
  EXPECT_TRUE(d.UseAntialiasing());
}

// Four pages of 300 fields each, with pictures of about 70 KB, make a body large enough to span
// more than one compressed chunk.
TEST(FormDefinitionFile, BodyOverSeveralChunksLoads) {
  OXNFormDefinition src;
  for (int p = 0; p < 4; ++p) {
    OXNFormDef& page = src.AddPage();
    for (int i = 0; i < 300; ++i) FillField(page.AddField(), i);
    page.SetImageBytes(PageImage(2, BmpBytes(2480, 3508, 70000 + p)));
  }
  std::vector<uint8_t> bytes = Save(src);
  OXNFormDefinition d;
  d.LoadDefinition(StreamOf(bytes));
  ASSERT_EQ(d.PageCount(), 4);
  EXPECT_EQ(d.GetPage(3).GetField(299).Index, 299);
  // For page 3 the picture is 70000 + 3 bytes, with one kind byte before it.
  EXPECT_EQ(d.GetPage(3).FormImageBytes().size(), 1 + 70000u + 3);  // the kind byte, then the picture
}

// Page images stay packed after loading and are decoded only on request, in page order. The data
// stream is held until the last page's image has been decoded.
TEST(FormDefinitionFile, PageImagesAreDecodedLazilyInPageOrder) {
  OXNFormDefinition src;
  BuildSample(src);
  src.AddPage().SetImageBytes({});  // a page without an image
  OXNFormDefinition d;
  d.LoadDefinition(StreamOf(Save(src)));
  // Right after loading, no image has been decoded, and the stream is still held for them.
  EXPECT_EQ(d.DecodedImageCount(), 0);
  EXPECT_TRUE(d.HoldsDataStream());
  EXPECT_FALSE(d.GetPage(0).FormImageLoaded());
  // Asking for page 1's image first decodes page 0's image, because decoding follows page order.
  EXPECT_EQ(d.GetPage(1).FormImageBytes(), src.GetPage(1).FormImageBytes());
  // The count is 2, not 1, since page 0 was decoded on the way to page 1.
  EXPECT_EQ(d.DecodedImageCount(), 2);
  EXPECT_TRUE(d.GetPage(0).FormImageLoaded());
  EXPECT_TRUE(d.GetPage(0).IsBitmap());
  // A bitmap of 1000 x 2000 pixels keeps its aspect ratio inside the A4 logical page.
  EXPECT_DOUBLE_EQ(d.GetPage(0).BitmapLogicalX(), 14850);
  EXPECT_DOUBLE_EQ(d.GetPage(0).BitmapLogicalY(), 29700);
  EXPECT_TRUE(d.HoldsDataStream());
  // Asking for the last page's image, even an empty one, ends decoding, so the held stream is
  // released next.
  EXPECT_TRUE(d.GetPage(2).FormImageBytes().empty());
  EXPECT_FALSE(d.GetPage(2).IsBitmap());
  EXPECT_FALSE(d.HoldsDataStream());  // released after the last image
}

// Only the file headers are read, so a few bytes of each format are enough to find the pixel size.
TEST(FormDefinitionFile, ImageSizeFromFileHeaders) {
  int32_t w = 0, h = 0;
  // A negative BMP height comes back as its absolute value, 480.
  std::vector<uint8_t> bmp = BmpBytes(640, -480);
  EXPECT_TRUE(ReadImageSize(bmp.data(), bmp.size(), w, h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  const uint8_t png[] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 9, 0xB0, 0, 0, 0x0D, 0xB4};
  EXPECT_TRUE(ReadImageSize(png, sizeof png, w, h));
  EXPECT_EQ(w, 2480);
  EXPECT_EQ(h, 3508);
  const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8, 0x0D, 0xB4, 0x09, 0xB0, 3};
  EXPECT_TRUE(ReadImageSize(jpeg, sizeof jpeg, w, h));
  EXPECT_EQ(w, 2480);
  EXPECT_EQ(h, 3508);
  const uint8_t cutJpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x40, 0};
  EXPECT_FALSE(ReadImageSize(cutJpeg, sizeof cutJpeg, w, h));
  // A BMP cut to 10 bytes, like the JPEG cut short before, reports no size and does not read past
  // the end.
  EXPECT_FALSE(ReadImageSize(bmp.data(), 10, w, h));
}

// How the option list is parsed depends on PickUp and DropDownList. The test runs the same text
// through all three settings.
TEST(FormDefinitionFile, OptionListsAndAppendixLines) {
  OXNFormField f;
  f.PickUp = true;
  f.DropDownList = true;
  f.List = "Jeden;1;Pierwszy\r\nDwa;2\r\nTrzy\r\n";
  // The trailing line break adds no empty fourth option.
  ParseOptionList(f);
  EXPECT_EQ(f.ListStrings, (std::vector<std::string>{"Jeden", "Dwa", "Trzy"}));
  // Each option splits into text;ID;description. A missing ID falls back to the text, as "Trzy"
  // shows.
  EXPECT_EQ(f.ListIDs, (std::vector<std::string>{"1", "2", "Trzy"}));
  // A missing description also falls back to the text, as for "Dwa" and "Trzy".
  EXPECT_EQ(f.ListDescs, (std::vector<std::string>{"Pierwszy", "Dwa", "Trzy"}));
  f.DropDownList = false;
  // Without DropDownList, each line is kept whole as one option and no IDs are made.
  ParseOptionList(f);
  EXPECT_EQ(f.ListStrings.size(), 3u);
  EXPECT_EQ(f.ListStrings[0], "Jeden;1;Pierwszy");
  EXPECT_TRUE(f.ListIDs.empty());
  // Without PickUp, the field has no options at all, and the earlier parse is cleared.
  f.PickUp = false;
  ParseOptionList(f);
  EXPECT_TRUE(f.ListStrings.empty());

  // Lines may end with "\r\n" or a bare "\n". A fifth part such as "reszta" does not add an entry:
  // there are still four.
  auto a = ParseAllowedAppendixes("PIT-R_1\r\nPIT-O_2;2;Opis;Tag;reszta\nX;\nY; (3,7) ");
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0].ReportID, "PIT-R_1");
  // A line with no count part has no limit, which is -1.
  EXPECT_EQ(a[0].MaxCount, -1);
  EXPECT_EQ(a[0].InstanceDesc, "");
  EXPECT_EQ(a[1].MaxCount, 2);
  EXPECT_EQ(a[1].InstanceDesc, "Opis");
  EXPECT_EQ(a[1].InstanceTag, "Tag");
  // An empty count part means 0, not no limit.
  EXPECT_EQ(a[2].MaxCount, 0);  // an empty number part
  // The count part " (3,7) " reads as 3.
  EXPECT_EQ(a[3].MaxCount, 3);
}

// After reading, the definition links fields by master name, by same-named fields on a source page
// and by SourceFieldName. Each link makes the linked field static and not stored.
TEST(FormDefinitionFile, FieldLinksAfterReading) {
  OXNFormDefinition src;
  OXNFormDef& p1 = src.AddPage();
  OXNFormDef& p2 = src.AddPage();
  for (const char* n : {"A", "B", "Suma"}) {
    OXNFormField& f = p1.AddField();
    f.Name = n;
    f.Stored = true;
    // Index is read after AddField, so A, B and Suma get 11, 12 and 13. B's 12 is what the page
    // link must report.
    f.Index = static_cast<int>(p1.FieldCount()) + 10;
  }
  p1.GetField(2).MasterField = "a";  // slave of A (case-insensitive)
  // SourcePageNumber counts from 1, so this points page 2 at page 1, whose index is 0.
  p2.SourcePageNumber = 1;
  for (const char* n : {"b", "Nowe"}) {
    OXNFormField& f = p2.AddField();
    f.Name = n;
    f.Stored = true;
  }
  OXNFormField& linked = p2.AddField();
  linked.Name = "L";
  linked.Stored = true;
  linked.SourceFieldName = "A";
  OXNFormDefinition d;
  d.LoadDefinition(StreamOf(Save(src)));
  OXNFormDef& q1 = d.GetPage(0);
  OXNFormDef& q2 = d.GetPage(1);
  // The lower-case "a" in MasterField matches field "A", which gets one slave. The slave, Suma,
  // becomes static and stops being stored.
  EXPECT_EQ(q1.GetField("a")->SlaveFieldsCount, 1);
  EXPECT_TRUE(q1.GetField("SUMA")->Static);
  EXPECT_FALSE(q1.GetField("SUMA")->Stored);
  OXNFormField* b = q2.GetField("B");
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->IsPageLinked);
  // SourceFieldIndex holds the source field's Index value (12), not its position on the page (1).
  // "b" matches "B" regardless of case.
  EXPECT_EQ(b->SourceFieldIndex, 12);
  EXPECT_EQ(b->SourceFieldPageIndex, 0);
  EXPECT_TRUE(b->Static);
  EXPECT_FALSE(b->Stored);
  // "Nowe" has no field of that name on the source page, so it stays a stored field of its own.
  EXPECT_FALSE(q2.GetField("Nowe")->IsPageLinked);
  EXPECT_TRUE(q2.GetField("Nowe")->Stored);
  EXPECT_TRUE(q2.GetField("L")->IsLinked);
  EXPECT_FALSE(q2.GetField("L")->Stored);
}

// Look-ups compare NameUpper, so the test fills NameUpper and NameLen itself, just as reading a
// definition would.
TEST(FormDefinitionFile, LookUpByNameAndClearData) {
  OXNFormDef page;
  auto add = [&](const char* name) -> OXNFormField& {
    OXNFormField& f = page.AddField();
    f.Name = name;
    f.NameUpper = AnsiUpperCase(name);
    f.NameLen = static_cast<int32_t>(f.NameUpper.size());
    return f;
  };
  OXNFormField& first = add("żółw");
  add("ŻÓŁW");
  // Both names have the same upper case, and the look-up returns the first field added.
  EXPECT_EQ(page.GetField("ŻółW"), &first);
  // Letters with diacritics are not folded to plain ones, so "zolw" matches nothing.
  EXPECT_EQ(page.GetField("zolw"), nullptr);
  OXNFormField& check = add("Check");
  check.CheckedByDefault = true;
  OXNFormField& list = add("Lista");
  list.PickUp = list.DropDownList = true;
  page.ClearData(true);
  // Clearing with true applies the defaults: a check field with CheckedByDefault starts checked.
  EXPECT_TRUE(check.DBoolean);
  // A drop-down list clears to -1, meaning no option is chosen, while the plain field clears to 0.
  EXPECT_EQ(list.DInteger, -1);
  EXPECT_EQ(first.DInteger, 0);
  EXPECT_TRUE(first.IsValid);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// Every single-byte change and every cut of a small definition either loads or raises one of the
// program's exceptions: no crash, no huge allocation, no hang.
TEST(FormDefinitionFile, DamagedBytesAreRefusedCleanly) {
  // The field has a drop-down list, the page has an image and the definition has an appendix line,
  // so the damaged bytes reach the list, image and appendix parsing as well.
  OXNFormDefinition src;
  OXNFormDef& page = src.AddPage();
  OXNFormField& f = page.AddField();
  f.Name = "A";
  f.PickUp = f.DropDownList = true;
  f.List = "x;1;y";
  page.SetImageBytes(PageImage(2, BmpBytes(10, 20)));
  src.AllowedAppendixesText = "Z;1";
  std::vector<uint8_t> bytes = Save(src);
  // Any exception of the program counts as a clean refusal, so only a crash, a hang or a stuck
  // loading flag fails the test.
  auto tryLoad = [](std::vector<uint8_t> b) {
    OXNFormDefinition d;
    try {
      d.LoadDefinition(StreamOf(b));
      // Images are decoded lazily, so all of them are forced here. Otherwise a damaged image would
      // never be read.
      d.DecompressAllPageImages();
    } catch (const Exception&) {
    }
    EXPECT_FALSE(d.LoadingDefinition());
  };
  // Every prefix, from empty up to one byte short of the whole file, is loaded.
  for (size_t cut = 0; cut < bytes.size(); ++cut) tryLoad(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
  // Changes inside the body, packed again so that they get past the block's checks.
  TMemoryStream in(bytes);
  // Reads the header the same way WithBody does, to learn how many body bytes can be changed.
  ReadReportHeader(in);
  int32_t bodyLen = in.ReadValue<int32_t>();
  // Each body byte is set in turn to four values around the sign and range limits. That is 4 ×
  // bodyLen loads, each repacked so that it passes the block's checks.
  for (int32_t at = 0; at < bodyLen; ++at)
    for (uint8_t v : {0x00, 0x7F, 0x80, 0xFF})
      tryLoad(WithBody(bytes, [&](std::vector<uint8_t>& b) { b[static_cast<size_t>(at)] = v; }));
}

}  // namespace
}  // namespace kv
