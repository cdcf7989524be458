#pragma once
#include <cstddef>
#include <string>

namespace tarvel {

// Any thread. `bajtov` bytes from the kernel's random source as lower-case hex. Without
// randomness nothing that relies on an unguessable value can work: the program stops.
std::string nahodny_hex(std::size_t bajtov);

}  // namespace tarvel
