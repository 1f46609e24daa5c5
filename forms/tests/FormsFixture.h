// Helpers of the forms library's tests: a temporary folder per test, definition files written from a
// header and a few fields, the definitions the build makes from forms/sources (KALVOR_FORMS_DIR), and a
// notifier that records the message boxes a form shows.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "definitions/FormDefinition.h"
#include "filled/FormEnvironment.h"

namespace kv::test {

// A folder of its own for the running test, removed when the helper goes.
class TTempFolder {
 public:
  TTempFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    FPath = std::filesystem::temp_directory_path() / ("kv-forms-" + std::to_string(::getpid()) + "-" +
                                                      info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(FPath);
    std::filesystem::create_directories(FPath);
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::string File(const std::string& name) const { return (FPath / name).string(); }

 private:
  std::filesystem::path FPath;
};

// One field of a test definition.
struct TTestField {
  std::string Name;
  uint8_t Type = kFieldTypeString;
};

// Writes a definition of one page holding the fields.
inline void WriteDefinition(const std::string& fileName, const TReportFileHeader& header,
                            const std::vector<TTestField>& fields = {}, const std::string& code = {}) {
  OXNFormDefinition d;
  d.Header = header;
  d.Code = code;
  OXNFormDef& page = d.AddPage();
  int index = 0;
  for (const TTestField& tf : fields) {
    OXNFormField& f = page.AddField();
    f.Name = tf.Name;
    f.FieldType = tf.Type;
    f.Stored = true;
    f.Index = index++;
    f.Precision = 2;
  }
  d.SaveToFile(fileName);
}

inline TReportFileHeader Header(std::string reportID, std::string family, uint16_t version, TDateTime modified = 1,
                                std::string category = "TEST", std::string description = {}) {
  TReportFileHeader h;
  h.ReportID = std::move(reportID);
  h.FamilyID = std::move(family);
  h.ReportVersion = version;
  h.ReportVersionString = std::to_string(version);
  h.ReportSymbol = h.ReportID;
  h.ReportModifiedDate = modified;
  h.ReportCategory = std::move(category);
  h.ReportDescription = description.empty() ? "Formularz " + h.ReportID : std::move(description);
  return h;
}

// The definition built from forms/sources/<reportID>.
inline std::string BuiltDefinition(const std::string& reportID) {
  return std::string(KALVOR_FORMS_DIR) + "/" + reportID + ".oxr";
}

// The message boxes a form showed: "caption: text".
struct TRecordingNotifier : IFormNotifier {
  std::vector<std::string> Messages;
  void FormError(const std::string& text, const std::string& caption) override {
    Messages.push_back(caption + ": " + text);
  }
};

}  // namespace kv::test
