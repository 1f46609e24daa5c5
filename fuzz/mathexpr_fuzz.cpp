// libFuzzer target for the expression evaluator of numeric form fields (documents/core): the input is the
// text a user types. Any text must give a code (with a result only on success) or end in a kv::Exception,
// never crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/Exceptions.h"
#include "documents/core/MathExpression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // a field holds far less; longer texts only slow the bracket scan
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string result;
  try {
    const uint16_t code = kv::MathExpression::Evaluate(text, result);
    if (code > kv::MathExpression::mxOverflow || (code != kv::MathExpression::mxOK && !result.empty())) std::abort();
  } catch (const kv::Exception&) {
  }
  return 0;
}
