#include "server/stav.hpp"

#include "server/ziadosti.hpp"
#include "zaklad/konfiguracia.hpp"

namespace tarvel::server {

Vysledok<Json> stav(Aplikacia& app, const Json&) {
  auto n = app.jadro.snimka_nastaveni();
  Json s;
  s["instancia"] = adresa_instancie(n.instancia);
  s["prihlaseny"] = !n.token.empty();
  s["email"] = n.email;
  s["meno"] = n.meno;
  s["nazov_instancie"] = n.nazov_instancie;
  s["verzia"] = std::string(konfiguracia::verzia);
  s["os"] = std::string(konfiguracia::os);
  return s;
}

Vysledok<Json> odhlas(Aplikacia& app, const Json&) {
  // Sends nothing without a token; whatever comes back (or not) changes nothing here.
  (void)vykonaj(app, postup::odhlasenie("/api/hovory/odhlasit"));
  zabudni_prihlasenie(app);
  return Json(nullptr);
}

}  // namespace tarvel::server
