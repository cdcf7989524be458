#pragma once
// The data directory and the journal "dennik.log": one line per event, appended and
// never rewritten; the only log the program keeps.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "zaklad/vysledok.hpp"

namespace tarvel::dennik {

// VIDEZED_DATA_DIR when set and non-empty; else $XDG_DATA_HOME (default ~/.local/share)
// plus the application identifier; else the identifier relative to the current directory.
// Worked out anew on every call: nothing is cached and nothing is created.
std::filesystem::path datovy_priecinok();

// Whether the program can keep its data: the data directory is a folder it may write in,
// or its nearest existing ancestor is one (the directory is made at the first write), and
// none of XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME that is set names anything but
// a folder. Creates nothing. The failure names the path and what is wrong with it.
Vysledok<bool> over_priecinky();

// Appends "<unix seconds> <sprava>\n" with one write(2) on an O_APPEND descriptor, so
// lines of other threads and of a second instance never interleave. Never fails:
// a line that cannot be written is lost. Any thread.
void zapis_dennika(std::string_view sprava);

// Same, with an explicit clock reading (seconds since the epoch; negative gives 0).
void zapis_dennika(std::string_view sprava, std::int64_t sekundy);

// The last 20 lines of the journal joined by "\n" (CR before LF dropped), or "" when
// the file is missing, unreadable or not valid UTF-8 anywhere.
std::string dennik_posledne();

// The same rule on a given file and line count; the command uses the journal path.
std::string posledne_riadky(const std::filesystem::path& subor, std::size_t pocet);

}  // namespace tarvel::dennik
