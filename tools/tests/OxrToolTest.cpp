// The definition converter: a source builds an ".oxr" that dumps back to the same source, a page drawing
// becomes the page's metafile background, and bad sources are refused with the key named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/Exceptions.h"
#include "oxrtool/OxrSource.h"
#include "tools/tests/MetafileRecords.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Reads the whole file in binary mode, with no newline translation, so fixtures such as the PNG
// compare byte for byte. A file that cannot be opened gives an empty string.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary mode, so the bytes reach the tool unchanged on every platform. Any file of that name is
// overwritten.
void WriteText(const fs::path& p, const std::string& text) {
  std::ofstream o(p, std::ios::binary);
  o << text;
}

class OxrToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent runs of the test binary apart. The directory is cleared
    // first because a run that stopped before TearDown leaves its files behind.
    FDir = fs::temp_directory_path() / ("oxrtool-" + std::to_string(::getpid()));
    fs::remove_all(FDir);
    fs::create_directories(FDir / "src");
    fs::create_directories(FDir / "out");
  }
  void TearDown() override { fs::remove_all(FDir); }

  // Runs the converter through the shell with the arguments pasted after its path. The result is
  // std::system's status, and 0 means the tool exited successfully.
  int Run(const std::string& args) { return std::system((std::string(OXRTOOL_PATH) + " " + args).c_str()); }

  fs::path FDir;
};

TEST_F(OxrToolTest, SourceBuildsAndDumpsBackUnchanged) {
  // A PNG signature and header chunk followed by filler text. The round trip below compares these
  // bytes exactly, and the page size checks at the end depend on the dimensions this header gives.
  static const char kPng[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x09\xb0\0\0\x0d\xb4 and the rest";
  // sizeof counts the literal's terminating zero, hence the minus one. The explicit length keeps
  // the embedded zero bytes, where a C-string constructor would stop at the first one.
  std::string png(kPng, sizeof kPng - 1);
  WriteText(FDir / "src/test-page1.png", png);
  WriteText(FDir / "src/test.pas", "procedure UpdateForm;\nbegin\n  SetAsString('Kwota', '12,50');\nend;\n");
  WriteText(FDir / "src/test.pdf", "%PDF-1.4 minimal");
  json src = json::parse(R"({
    "format": 39,
    "header": {"ReportID": "TEST_1", "ReportVersion": 1, "ReportSymbol": "TEST", "FamilyID": "TEST",
               "ReportDescription": "Formularz testowy – żółć", "ReportCategory": "Testy\r\nInne",
               "ReportCreationDate": 45658.5},
    "body": {"AllowMonochromePrinting": false, "AllowedAppendixes": "ZAL_1;3;Załącznik;Z", "FontName": "Arial",
             "FontSize": 9},
    "script": "test.pas",
    "pdf": "test.pdf",
    "pages": [
      {"Code": "// strona 1", "image": "test-page1.png", "fields": [
        {"Name": "Kwota", "FieldType": 5, "Top": 1000, "Left": 2000, "Bottom": 1500, "Right": 6000,
         "Precision": 2, "XMLName": "P_10"},
        {"Name": "Nip", "FieldType": 20, "CharWidth": 450, "ExpandSpaces": true, "MaxLength": 10},
        {"Name": "Tak", "FieldType": 4, "CheckGroupID": 1, "CheckedByDefault": true},
        {"Name": "Nie", "FieldType": 4, "CheckGroupID": 1},
        {"Name": "Rodzaj", "FieldType": 1, "PickUp": true, "DropDownList": true, "List": "Pierwszy;1\r\nDrugi;2"},
        {"Name": "Suma", "FieldType": 5, "MasterField": "Kwota", "Calculated": true}
      ]},
      {"Orientation": 1, "SourcePageNumber": 1, "imageKind": 0, "fields": [{"Name": "Nip", "FieldType": 20}]}
    ]
  })");
  // The files the source names (script, pdf, image) sit beside it in src, under the names it
  // gives.
  WriteText(FDir / "src/test.json", src.dump(2));
  // ASSERT, because every later check reads files that the build and the dump produce.
  ASSERT_EQ(Run("build " + (FDir / "src/test.json").string() + " " + (FDir / "test.oxr").string()), 0);
  ASSERT_EQ(Run("dump " + (FDir / "test.oxr").string() + " " + (FDir / "out").string()), 0);

  json dumped = json::parse(ReadText(FDir / "out/test.json"));
  // Whole-document equality: the dump must give back exactly the keys written. Members left at
  // their default are therefore left out again; Nip's TabStop, absent here, still reads true
  // below.
  EXPECT_EQ(dumped, src) << dumped.dump(2);
  EXPECT_EQ(ReadText(FDir / "out/test-page1.png"), png);
  EXPECT_EQ(ReadText(FDir / "out/test.pas"), ReadText(FDir / "src/test.pas"));
  EXPECT_EQ(ReadText(FDir / "out/test.pdf"), "%PDF-1.4 minimal");

  // The built file read the ordinary way applies the field rules.
  OXNFormDefinition def;
  def.LoadDefinitionFile((FDir / "test.oxr").string());
  // The appendix entry "ZAL_1;3;Załącznik;Z" carries 3 in its second place, and that value becomes
  // MaxCount.
  EXPECT_EQ(def.AllowedAppendixes.at(0).MaxCount, 3);
  OXNFormDef& p1 = def.GetPage(0);
  // Looked up in lower case, so field names match regardless of case. Suma names Kwota as its
  // MasterField, which gives Kwota one slave field.
  EXPECT_EQ(p1.GetField("kwota")->SlaveFieldsCount, 1);
  // Suma is Calculated, so the loaded field is not Stored.
  EXPECT_FALSE(p1.GetField("Suma")->Stored);
  // Each list line "caption;id" contributes the part after the semicolon.
  EXPECT_EQ(p1.GetField("Rodzaj")->ListIDs, (std::vector<std::string>{"1", "2"}));
  // The second page repeats the name Nip, so its field is linked to page one's.
  EXPECT_TRUE(def.GetPage(1).GetField("Nip")->IsPageLinked);
  EXPECT_TRUE(p1.GetField("Nip")->TabStop);  // the source's default
  // Until FormImageBytes decodes the PNG, the logical width still reads 0.
  EXPECT_DOUBLE_EQ(p1.BitmapLogicalX(), 0);  // still encoded
  p1.FormImageBytes();
  // 2480 x 3508 pixels is a little narrower than A4: the width shrinks to the bitmap's ratio.
  EXPECT_DOUBLE_EQ(p1.BitmapLogicalX(), 29700.0 * 2480 / 3508);
  EXPECT_DOUBLE_EQ(p1.BitmapLogicalY(), 29700);
}

// Each source must be refused with an Exception whose text contains the expected piece naming the
// wrong key, kind or rule.
TEST_F(OxrToolTest, BadSourcesNameTheKey) {
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
      {R"({"pages": [{"fields": [{"Nmae": "X"}]}]})", "unknown key \"Nmae\" in field"},
      {R"({"pages": [{"fields": [{"Stored": 1}]}]})", "member \"Stored\" has a value of the wrong kind"},
      {R"({"header": {"ReportID": 5}})", "member \"ReportID\""},
      {R"({"format": 40})", "format out of range"},
      {R"({"scirpt": "a.pas"})", "unknown key \"scirpt\""},
      {R"({"pages": [{"drawing": {"Height": 100}}]})", "drawing needs the key \"Width\""},
      {R"({"pages": [{"drawing": {"Width": 100, "Height": 100, "shapes": [{"Kind": "oval", "Left": 0, "Top": 0,
          "Bottom": 5}]}}]})", "unknown shape kind \"oval\""},
      {R"({"pages": [{"drawing": {"Width": 100, "Height": 100, "shapes": [{"Kind": "line", "Lfet": 0}]}}]})",
       "unknown key \"Lfet\" in shape"},
      {R"({"pages": [{"drawing": {"Width": 100, "Height": 100, "Color": "red"}}]})", "member \"Color\""},
      {R"({"pages": [{"drawing": {"Width": 100, "Height": 100}, "image": "a.png"}]})", "either a drawing or an image"},
  };
  for (const Case& c : cases) {
    // Labels any failure inside the loop with the source that caused it.
    SCOPED_TRACE(c.source);
    OXNFormDefinition def;
    try {
      // FDir is the folder in which file names from the source are looked up.
      OxrSource::BuildDefinition(json::parse(c.source), FDir.string(), def);
      // Reached only when the source was accepted.
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      // A substring match, so the wording around the named key can change without breaking the
      // case.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  OXNFormDefinition def;
  // A script file that does not exist is refused as well; only the exception type is checked.
  EXPECT_THROW(OxrSource::BuildDefinition(json::parse(R"({"script": "missing.pas"})"), FDir.string(), def),
               Exception);
}

// A page's drawing becomes its metafile background: frame of the drawing's size, logical units in
// hundredths of a millimetre as the fields use them, each shape once per copy unless it names its copy.
TEST_F(OxrToolTest, ADrawingBecomesThePagesMetafileBackground) {
  // Copies lists vertical offsets. A shape without Copy is drawn once per offset, while a shape
  // naming its copy is drawn once, as the counts below show.
  json src = json::parse(R"({"pages": [{"drawing": {
    "Width": 15000, "Height": 21000, "Color": "#A0282D", "Copies": [0, 10000], "shapes": [
      {"Kind": "rect", "Left": 1000, "Top": 700, "Right": 14000, "Bottom": 9000, "Fill": "#FCEDED", "Pen": 25},
      {"Kind": "comb", "Left": 1500, "Top": 1500, "Bottom": 1950, "Cells": 4, "CellWidth": 450},
      {"Kind": "text", "Left": 1500, "Top": 1240, "Text": "nazwa odbiorcy – żółć"},
      {"Kind": "text", "Left": 9000, "Top": 1000, "Text": "odcinek dla banku", "Copy": 1},
      {"Kind": "line", "Left": 0, "Top": 9500, "Right": 15000, "Bottom": 9500, "Dashed": true, "Copy": 1}
    ]}}]})");
  OXNFormDefinition def;
  OxrSource::BuildDefinition(src, FDir.string(), def);
  OXNFormDef& page = def.GetPage(0);
  ASSERT_TRUE(page.IsMetafile());
  const std::vector<uint8_t>& img = page.FormImageBytes();
  // The first byte of the page's image bytes precedes the metafile. The reader therefore starts
  // one byte in, since it expects the header at offset 0.
  test::TMetafileRecords m = test::ReadMetafileRecords(img.data() + 1, img.size() - 1);
  ASSERT_TRUE(m.Valid);
  // The frame is the drawing's Width and Height.
  EXPECT_EQ(m.Frame, (test::TMetafileBox{0, 0, 15000, 21000}));
  for (int32_t dy : {0, 10000}) {
    EXPECT_TRUE(m.HasRectangle({1000, 700 + dy, 14000, 9000 + dy}));
    // Worked: 4 cells of 450 starting at 1500 end at Right 3300.
    EXPECT_TRUE(m.HasRectangle({1500, 1500 + dy, 1500 + 4 * 450, 1950 + dy}));  // the comb's frame
    for (int32_t i = 1; i < 4; ++i) {  // and the walls between its cells
      // Walls sit at 1950, 2400 and 2850, each a vertical line from the comb's Top to its Bottom.
      test::TMetafileBox wall{1500 + i * 450, 1500 + dy, 1500 + i * 450, 1950 + dy};
      // Lines have no guaranteed order, so each wall is searched for.
      EXPECT_NE(std::find(m.Lines.begin(), m.Lines.end(), wall), m.Lines.end()) << i << " " << dy;
    }
  }
  // The rect and the comb frame, each drawn in both copies.
  EXPECT_EQ(m.Rectangles.size(), 4u);
  EXPECT_EQ(m.Lines.size(), 2 * 3 + 1u);  // the dashed line in the first copy only
  // Two copies of the caption plus the single-copy text. ASSERT guards the indexing below.
  ASSERT_EQ(m.Texts.size(), 3u);
  EXPECT_EQ(m.Texts[0].Text, "nazwa odbiorcy – żółć");
  // Texts come copy by copy in shape order, so the third is the first caption moved down by 10000.
  EXPECT_EQ(m.Texts[2].Top, 1240 + 10000);
  EXPECT_EQ(m.Texts[1].Text, "odcinek dla banku");
}

}  // namespace
}  // namespace kv
