#include "jadro/spustenie.hpp"

namespace tarvel {

void dokonci_nacitanie(Aplikacia& app, const nastavenia::ZoSuboru& zo_suboru,
                       const std::filesystem::path& priecinok, std::chrono::milliseconds limit) {
  if (zo_suboru.token_v_trezore) {
    app.jadro.nacitaj_token(
        [priecinok, limit] { return nastavenia::systemovy_trezor(limit)->nacitaj(priecinok); },
        [&app] { app.shell.emit("stav", nullptr); });
  }
  // Writing the record again clears the store and, once that worked, removes the mark.
  if (zo_suboru.zmazanie_caka) app.jadro.zmen_nastavenia([](Nastavenia&) {});
}

}  // namespace tarvel
