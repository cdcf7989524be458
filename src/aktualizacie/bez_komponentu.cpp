// The build has no updater component (its library is not part of the tree yet): every
// check ends in the journal, and for the technician, with a description saying so.
#include "aktualizacie/komponent.hpp"

#include <utility>

namespace tarvel::aktualizacie {

Komponent vyrobny_komponent(std::string verejny_kluc, std::string cesta_programu) {
  Komponent k;
  k.vytvor = [](updater::Config) -> Vysledok<std::unique_ptr<updater::Updater>> {
    return Chyba{"aktualizačný komponent nie je súčasťou tejto zostavy"};
  };
  k.verejny_kluc = std::move(verejny_kluc);
  k.ciel = "linux-x86_64";
  k.cesta_programu = std::move(cesta_programu);
  return k;
}

}  // namespace tarvel::aktualizacie
