#pragma once
// Installing a verified package, per operating system:
//   Linux    instalacia_linux.cpp: the package is the new executable; it replaces the file
//            at the program's path in one rename.
//   Windows  instalacia_windows.cpp (not built here): the package is the installer, run in
//            passive mode.
// The restart of the program is the caller's.
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "updater/updater.hpp"
#include "zaklad/vysledok.hpp"

namespace updater {

// The calling thread; reads the file system only. Whether the file at program.path can be
// replaced by an update: a regular file, still the file the program was started from, in
// a directory this process may write, and not installed by a package (a line of one of
// dpkg's file lists in `package_lists` names it; such a copy is apt's to update).
// A short Slovak description otherwise.
tarvel::Vysledok<std::monostate> check_install_target(const ProgramFile& program,
                                                      const std::string& package_lists);

// The calling thread; blocks for the file writes. On failure (a short Slovak description)
// the file at install_path is the old one, untouched, and nothing new is left in its
// directory. A process killed meanwhile leaves the old program or the whole new one at
// install_path, never a part, and at most its temporary file beside it, which
// clean_up_install() removes. `on_step` (may be empty) runs at the steps InstallStep names.
tarvel::Vysledok<std::monostate> install_package(std::span<const std::uint8_t> package,
                                                 const std::string& install_path,
                                                 const InstallStep& on_step = {});

}  // namespace updater
