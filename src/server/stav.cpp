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
  // Locally first: the server may take its 20 s, and a window closed meanwhile ends the
  // process; the sign-out must already be on its way to the disk by then.
  const Nastavenia predtym = zabudni_prihlasenie(app);
  // The request ends the sign-in just forgotten, with its token and instance. Sends
  // nothing without a token; whatever comes back (or not) changes nothing here.
  (void)vykonaj(app, postup::odhlasenie("/api/hovory/odhlasit"), predtym);
  return Json(nullptr);
}

}  // namespace tarvel::server
