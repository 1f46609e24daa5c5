// The definition converter: a source builds an ".oxr" that dumps back to the same source, and bad
// sources are refused with the key named.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/Exceptions.h"
#include "oxrtool/OxrSource.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const fs::path& p, const std::string& text) {
  std::ofstream o(p, std::ios::binary);
  o << text;
}

class OxrToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() / ("oxrtool-" + std::to_string(::getpid()));
    fs::remove_all(FDir);
    fs::create_directories(FDir / "src");
    fs::create_directories(FDir / "out");
  }
  void TearDown() override { fs::remove_all(FDir); }

  int Run(const std::string& args) { return std::system((std::string(OXRTOOL_PATH) + " " + args).c_str()); }

  fs::path FDir;
};

TEST_F(OxrToolTest, SourceBuildsAndDumpsBackUnchanged) {
  static const char kPng[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x09\xb0\0\0\x0d\xb4 and the rest";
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
  WriteText(FDir / "src/test.json", src.dump(2));
  ASSERT_EQ(Run("build " + (FDir / "src/test.json").string() + " " + (FDir / "test.oxr").string()), 0);
  ASSERT_EQ(Run("dump " + (FDir / "test.oxr").string() + " " + (FDir / "out").string()), 0);

  json dumped = json::parse(ReadText(FDir / "out/test.json"));
  EXPECT_EQ(dumped, src) << dumped.dump(2);
  EXPECT_EQ(ReadText(FDir / "out/test-page1.png"), png);
  EXPECT_EQ(ReadText(FDir / "out/test.pas"), ReadText(FDir / "src/test.pas"));
  EXPECT_EQ(ReadText(FDir / "out/test.pdf"), "%PDF-1.4 minimal");

  // The built file read the ordinary way applies the field rules.
  OXNFormDefinition def;
  def.LoadDefinitionFile((FDir / "test.oxr").string());
  EXPECT_EQ(def.AllowedAppendixes.at(0).MaxCount, 3);
  OXNFormDef& p1 = def.GetPage(0);
  EXPECT_EQ(p1.GetField("kwota")->SlaveFieldsCount, 1);
  EXPECT_FALSE(p1.GetField("Suma")->Stored);
  EXPECT_EQ(p1.GetField("Rodzaj")->ListIDs, (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(def.GetPage(1).GetField("Nip")->IsPageLinked);
  EXPECT_TRUE(p1.GetField("Nip")->TabStop);  // the source's default
  EXPECT_DOUBLE_EQ(p1.BitmapLogicalX(), 0);  // still encoded
  p1.FormImageBytes();
  // 2480 x 3508 pixels is a little narrower than A4: the width shrinks to the bitmap's ratio.
  EXPECT_DOUBLE_EQ(p1.BitmapLogicalX(), 29700.0 * 2480 / 3508);
  EXPECT_DOUBLE_EQ(p1.BitmapLogicalY(), 29700);
}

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    OXNFormDefinition def;
    try {
      OxrSource::BuildDefinition(json::parse(c.source), FDir.string(), def);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  OXNFormDefinition def;
  EXPECT_THROW(OxrSource::BuildDefinition(json::parse(R"({"script": "missing.pas"})"), FDir.string(), def),
               Exception);
}

}  // namespace
}  // namespace kv
