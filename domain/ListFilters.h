// The pieces of the filter texts the list workspaces build from what a user types: a typed value always
// enters the text as one quoted literal, so that a quote in it cannot change the filter's meaning.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// Text as a literal of the filter language: in single quotes, each quote inside doubled
// ("O'Brien" gives 'O''Brien').
std::string FilterLiteral(std::string_view text);

}  // namespace kv
