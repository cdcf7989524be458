#pragma once
// Installing a verified package, per operating system:
//   Linux    instalacia_linux.cpp: the package is the new executable; it replaces the file
//            at install_path in one rename.
//   Windows  instalacia_windows.cpp (not built here): the package is the installer, run in
//            passive mode.
// The restart of the program is the caller's.
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "zaklad/vysledok.hpp"

namespace updater {

// The calling thread; blocks for the file writes. On failure (a short Slovak description)
// the file at install_path is the old one, untouched, and nothing new is left in its
// directory.
tarvel::Vysledok<std::monostate> install_package(std::span<const std::uint8_t> package,
                                                 const std::string& install_path);

}  // namespace updater
