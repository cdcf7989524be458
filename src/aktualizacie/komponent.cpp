// The build has the updater component: checks go through updater::create.
#include "aktualizacie/komponent.hpp"

#include <utility>

namespace tarvel::aktualizacie {

updater::ProgramFile subor_programu() {
  auto program = updater::this_program();
  // Without a found program, a default ProgramFile is returned, the empty path under which nothing
  // gets installed.
  if (!program) return {};
  return std::move(*program);
}

Komponent vyrobny_komponent(std::string verejny_kluc, updater::ProgramFile program,
                            std::function<void(std::string_view)> krok) {
  Komponent k;
  k.vytvor = [](updater::Config c) { return updater::create(std::move(c)); };
  k.verejny_kluc = std::move(verejny_kluc);
  k.ciel = updater::this_target();
  // The path is captured here, before `program` is moved into the component on the next line;
  // capturing afterwards would read a moved-from object.
  k.uprac = [cesta = program.path] { updater::clean_up_install(cesta); };
  k.subor_programu = std::move(program);
  k.krok = std::move(krok);
  return k;
}

}  // namespace tarvel::aktualizacie
