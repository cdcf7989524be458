#pragma once
// Sizes of the journal reader, shared with the tests that put bytes around its boundaries
// and with the benchmark.
#include <cstddef>

namespace tarvel::dennik {

// The whole journal is read forward in chunks of this size into one reused buffer, small
// enough that the check of each chunk finds it still in the processor cache.
inline constexpr std::size_t velkost_kusa = 256 * 1024;

// From this size on the two halves of the journal are read and checked side by side, one
// on a thread of its own: both copying from the page cache and checking UTF-8 cost about
// as much as each other, and the program runs on two cores at least.
inline constexpr std::size_t prah_dvoch_polovic = 8 * 1024 * 1024;

// The last lines are then found by reading the end of the file backwards in blocks of
// this size.
inline constexpr std::size_t velkost_bloku_chvosta = 16 * 1024;

}  // namespace tarvel::dennik
