// Test fixtures of the form windows' library: PDF files made in memory, pages of given sizes in points,
// each with a black square whose place tells the page.
#pragma once

#include <cstdio>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kv::testing {

// A PDF of pages of the given sizes in points; page k (from 1) has a black square of 72 points at
// (72 k, 72) from the top-left corner.
inline std::vector<uint8_t> MakePdf(const std::vector<std::pair<double, double>>& pages) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  const size_t n = pages.size();
  std::string kids;
  for (size_t i = 0; i < n; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  for (size_t i = 0; i < n; ++i) {
    char box[128];
    std::snprintf(box, sizeof box, "[0 0 %.2f %.2f]", pages[i].first, pages[i].second);
    object("<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) + " /Contents " + std::to_string(4 + 2 * i) +
           " 0 R >>");
    char content[128];
    std::snprintf(content, sizeof content, "0 g %.2f %.2f 72 72 re f", 72.0 * (i + 1), pages[i].second - 144);
    object("<< /Length " + std::to_string(std::strlen(content)) + " >>\nstream\n" + content + "\nendstream");
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t at : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return std::vector<uint8_t>(out.begin(), out.end());
}

}  // namespace kv::testing
