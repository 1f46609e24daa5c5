// The class name of an exception (ExceptionClass.h).
#include "core/ExceptionClass.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace kv {

std::string ExceptionClassName(const std::exception& error) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
  // The mangled name is used when demangling fails; std::free accepts the null pointer left in
  // that case.
  std::string name = status == 0 && demangled ? demangled : typeid(error).name();
  std::free(demangled);
  // Only the text after the last "::" is kept, and a name without one comes back whole.
  const size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace kv
