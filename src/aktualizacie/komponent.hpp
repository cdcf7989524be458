#pragma once
// The updater component of this build, as the assembly hands it to the subsystem.
#include <functional>
#include <string>
#include <string_view>

#include "aktualizacie/stav.hpp"

namespace tarvel::aktualizacie {

// Once at startup, before an update could replace the file: the running program
// (updater::this_program(): also right when it was started through the dynamic loader).
// An empty path when it cannot be found; then nothing is ever installed.
updater::ProgramFile subor_programu();

// `verejny_kluc`: the embedded Minisign public key; `program`: subor_programu(); `krok`:
// the test hook of the installation's steps (empty in the program).
Komponent vyrobny_komponent(std::string verejny_kluc, updater::ProgramFile program,
                            std::function<void(std::string_view)> krok);

}  // namespace tarvel::aktualizacie
