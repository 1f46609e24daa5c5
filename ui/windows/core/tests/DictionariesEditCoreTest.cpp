// The dictionaries editor's rules over an auto-complete file of its own: the thirteen dictionaries it
// offers, the rows it shows, and edits and deletions that the dictionaries' file keeps once saved.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "vx/AutoComplete.h"
#include "windows/core/DictionariesEditCore.h"

namespace kv {
namespace {

class DictionariesEditCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FFile = std::filesystem::temp_directory_path() / ("kv-dict-" + std::to_string(::getpid()) + ".xml");
    std::filesystem::remove(FFile);
  }
  void TearDown() override { std::filesystem::remove(FFile); }
  std::filesystem::path FFile;
};

TEST_F(DictionariesEditCoreTest, EveryComboEntrySelectsADictionaryOfTheOwner) {
  TAutoComplete ac(FFile.string());
  TDictionariesEditCore core(ac);
  EXPECT_EQ(core.Index(), 0);
  EXPECT_EQ(core.DataSet(), ac.GetDataSet("Nazwiska"));
  for (int i = 0; i < TDictionariesEditCore::kDictionaryCount; ++i) {
    core.Select(i);
    ASSERT_NE(core.DataSet(), nullptr) << TDictionariesEditCore::kDictionaries[i].DataSetName;
    EXPECT_EQ(core.DataSet()->Name(), TDictionariesEditCore::kDictionaries[i].DataSetName);
    EXPECT_EQ(core.Rows(), std::vector<std::string>{""});  // empty: one empty row
  }
  EXPECT_STREQ(TDictionariesEditCore::kDictionaries[2].Caption, "Miejscowości");
  EXPECT_STREQ(TDictionariesEditCore::kDictionaries[2].DataSetName, "Miasta");
  EXPECT_STREQ(TDictionariesEditCore::kDictionaries[6].DataSetName, "Wojewodztwa");
  EXPECT_FALSE(core.EditRow(1, "x"));  // the empty row of an empty dictionary is no entry
  EXPECT_EQ(core.DataSet()->Count(), 0);
}

TEST_F(DictionariesEditCoreTest, EditsAndDeletionsActOnTheDictionaryAndAreSaved) {
  {
    TAutoComplete ac(FFile.string());
    TVXACDataSet* miasta = ac.GetDataSet("Miasta");
    miasta->Add("Kraków", 5, false);
    miasta->Add("Gdańsk", 3, false);
    miasta->Add("Łódź", 1, false);
    TDictionariesEditCore core(ac);
    core.Select(2);
    EXPECT_EQ(core.Rows(), (std::vector<std::string>{"Kraków", "Gdańsk", "Łódź"}));
    EXPECT_TRUE(core.EditRow(2, "Gdynia"));  // row 2 holds entry 1
    EXPECT_TRUE(core.DeleteRow(1));
    EXPECT_FALSE(core.DeleteRow(0));  // the header
    EXPECT_FALSE(core.DeleteRow(3));
    EXPECT_EQ(core.Rows(), (std::vector<std::string>{"Gdynia", "Łódź"}));
    ac.Save();
  }
  TAutoComplete again(FFile.string());
  TDictionariesEditCore core(again);
  core.Select(2);
  EXPECT_EQ(core.Rows(), (std::vector<std::string>{"Gdynia", "Łódź"}));
}

}  // namespace
}  // namespace kv
