// The build has the updater component: checks go through updater::create.
#include "aktualizacie/komponent.hpp"

#include <utility>

namespace tarvel::aktualizacie {

Komponent vyrobny_komponent(std::string verejny_kluc, std::string cesta_programu) {
  Komponent k;
  k.vytvor = [](updater::Config c) { return updater::create(std::move(c)); };
  k.verejny_kluc = std::move(verejny_kluc);
  k.ciel = updater::this_target();
  k.cesta_programu = std::move(cesta_programu);
  return k;
}

}  // namespace tarvel::aktualizacie
