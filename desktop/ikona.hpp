#pragma once
// desktop/ikona.svg, built into the program.
#include <cstddef>
#include <span>

namespace tarvel::ikona {

extern const unsigned char svg[];
extern const std::size_t svg_dlzka;

inline std::span<const unsigned char> svg_bajty() { return {svg, svg_dlzka}; }

}  // namespace tarvel::ikona
