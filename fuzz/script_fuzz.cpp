// libFuzzer target for the form-script interpreter (platform/script): the input is a script text, compiled
// against an empty host library and, when it compiles, run (its main block and a routine "Test") under a
// small step budget. Any text must compile or end in EScriptError, and run or end in a kv::Exception, never
// crash, hang or exhaust memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Exceptions.h"
#include "script/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const kv::TScriptAdapter adapter;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kv::TScriptProgram program(&adapter);
  program.MaxSteps = 100000;
  program.MaxRecursion = 64;
  try {
    program.Compile(text);
  } catch (const kv::Exception&) {
    return 0;
  }
  try {
    program.Run();
  } catch (const kv::Exception&) {
  }
  try {
    (void)program.Call("Test");
  } catch (const kv::Exception&) {
  }
  return 0;
}
