#pragma once
// A broken property ends the fuzz run like a crash does, with the property's text, so
// libFuzzer keeps the input that broke it.
#include <cstdio>
#include <cstdlib>

namespace tarvel::fuzz {

inline void over(bool plati, const char* vlastnost) {
  if (plati) return;
  std::fprintf(stderr, "neplatí: %s\n", vlastnost);
  std::abort();
}

}  // namespace tarvel::fuzz
