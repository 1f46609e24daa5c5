// The filter texts' pieces (ListFilters.h).
#include "domain/ListFilters.h"

namespace kv {

std::string FilterLiteral(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (const char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

}  // namespace kv
