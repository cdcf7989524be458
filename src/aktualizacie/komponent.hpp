#pragma once
// The updater component of this build, as the assembly hands it to the subsystem.
#include <string>

#include "aktualizacie/stav.hpp"

namespace tarvel::aktualizacie {

// `verejny_kluc`: the embedded Minisign public key; `cesta_programu`: the running
// executable's path as resolved at startup.
Komponent vyrobny_komponent(std::string verejny_kluc, std::string cesta_programu);

}  // namespace tarvel::aktualizacie
