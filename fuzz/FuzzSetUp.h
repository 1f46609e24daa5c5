// The fuzz targets' own set-up steps (the fixed databases, definitions and streams each target builds to
// feed its input into): a failure there is the harness's fault, not a finding about the input, so it
// ends the run loudly with the step's name and the error instead of being taken for a refused input.
// Used by every target in fuzz/ and by the seed generator.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace kv {

template <class TStep>
decltype(auto) FuzzSetUp(const char* step, TStep&& run) {
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz set-up failed: %s: %s\n", step, e.what());
  } catch (...) {
    std::fprintf(stderr, "fuzz set-up failed: %s: unknown exception\n", step);
  }
  std::abort();
}

}  // namespace kv
