#pragma once
// desktop/ikona.svg, rendered into PNG at build time at the sizes window managers ask for
// (16 to 256 pixels) and built into the program.
#include <cstddef>
#include <span>
#include <vector>

namespace tarvel::ikona {

std::vector<std::span<const unsigned char>> png_bajty();

}  // namespace tarvel::ikona
