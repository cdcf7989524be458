#pragma once
// Small files of the data directory, read and written whole with plain system calls.
// Both callers' formats are rewritten in place (no temporary file, no rename), so that a
// file another program watches keeps its inode.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel::zaklad {

// The whole file, or nothing when it cannot be opened or read. Any thread.
std::optional<std::string> precitaj_subor(const std::filesystem::path& cesta);

// Writes the whole text over the file, created with `prava` when missing. With
// `vynut_prava` an existing file gets `prava` too (a file that may hold a secret and was
// left readable by an older version); where that fails the text is still written.
// False when the text is not on disk whole; close(2) is checked, the last place a delayed
// write error shows. Any thread.
bool zapis_subor(const std::filesystem::path& cesta, std::string_view obsah, mode_t prava,
                 bool vynut_prava = false);

}  // namespace tarvel::zaklad
