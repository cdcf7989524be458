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
// Returns once the text is on the disk (fdatasync, and for a new file the directory's
// fsync too); false when it is not there whole, a failed sync or close(2) included. Any
// thread; blocks for as long as the disk takes.
bool zapis_subor(const std::filesystem::path& cesta, std::string_view obsah, mode_t prava,
                 bool vynut_prava = false);

}  // namespace tarvel::zaklad
