#pragma once
// Sizes of the journal reader, shared with the tests that put bytes around its boundaries
// and with the benchmark.
#include <cstddef>

namespace tarvel::dennik {

// The whole journal is read forward in chunks of this size into one reused buffer, small
// enough that the check of each chunk finds it still in the processor cache.
inline constexpr std::size_t velkost_kusa = 256 * 1024;

// The last lines are then found by reading the end of the file backwards in blocks of
// this size.
inline constexpr std::size_t velkost_bloku_chvosta = 16 * 1024;

}  // namespace tarvel::dennik
