// Helpers of the reports library's tests: a printer that records its print jobs, a notifier that
// answers the duplex prompt as told, and pdftotext (poppler-utils) over a written PDF file.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "reports/model/OXNReports.h"

namespace kv::test {

class TFakePrinter : public IReportPrinter {
 public:
  bool PrintJob(const TReportPreview& preview, const std::vector<int>& pages, int copies) override {
    Jobs.push_back(pages);
    Copies = copies;
    PageCountSeen = preview.PageCount();
    return true;
  }
  std::vector<std::vector<int>> Jobs;
  int Copies = 0;
  int PageCountSeen = 0;
};

class TFakeNotifier : public IReportNotifier {
 public:
  bool Confirm(const std::string& text, const std::string& caption) override {
    Asked.push_back(caption + ": " + text);
    return Answer;
  }
  bool Answer = true;
  std::vector<std::string> Asked;
};

// A file name in the temporary folder, unique to the running test.
inline std::string TempFile(const std::string& suffix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return (std::filesystem::temp_directory_path() /
          ("kv-reports-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name() + suffix))
      .string();
}

// The text of a PDF file as pdftotext gives it (one page, or all with page 0), layout kept.
inline std::string PdfText(const std::string& pdf, int page = 0) {
  std::string command = "pdftotext -layout -enc UTF-8 ";
  if (page > 0) command += "-f " + std::to_string(page) + " -l " + std::to_string(page) + " ";
  command += "'" + pdf + "' -";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// The number of pages pdftotext finds (form feeds end pages).
inline int PdfPageCount(const std::string& pdf) {
  std::string text = PdfText(pdf);
  int count = 0;
  for (char c : text) count += c == '\f';
  return count;
}

}  // namespace kv::test
