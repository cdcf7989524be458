// The program's version, alone in its object file: an executable that brings its own
// definition (the next version, built for the update tests) links that one instead, and
// the linker never pulls this member of the library in.
#include "zaklad/konfiguracia.hpp"

#ifndef TARVEL_VERZIA_TEXT
#error TARVEL_VERZIA_TEXT is set by the build
#endif

namespace tarvel::konfiguracia {
// A constant initializer: ready before any dynamic initialization that reads it.
const std::string_view verzia = TARVEL_VERZIA_TEXT;
}  // namespace tarvel::konfiguracia
