#include "sessions/prikazy_relacii.hpp"

#include <algorithm>

#include "server/ziadosti.hpp"
#include "sessions/plochy.hpp"

namespace tarvel::relacie {
namespace {

constexpr std::string_view kCestaPodpory = "/api/brenvik/podpora";

const std::string& text(const Json& argumenty, std::string_view meno) {
  return argumenty.at(meno).get_ref<const std::string&>();
}

// The 9 ID digits of an argument, or the message when there are not exactly 9.
Vysledok<std::string> id_klienta(const Json& argumenty) {
  std::string id = len_cislice(text(argumenty, "id"));
  if (id.size() != 9) return Chyba{"ID má 9 číslic"};
  return id;
}

Vysledok<Json> ako_json(Vysledok<OtvorenaPlocha> plocha) {
  if (!plocha) return std::move(plocha).vezmi_chybu();
  return do_json(*plocha);
}

}  // namespace

std::string len_cislice(std::string_view text) {
  // Byte by byte is enough: no byte of a multi-byte UTF-8 sequence lies in the ASCII
  // range, so a full-width "１" can never pass for a "1".
  std::string cislice;
  std::copy_if(text.begin(), text.end(), std::back_inserter(cislice),
               [](char z) { return z >= '0' && z <= '9'; });
  return cislice;
}

Vysledok<Json> prikaz_pripoj(Aplikacia& app, const Json& argumenty) {
  // The ID is judged first: with both wrong, the technician fixes the ID before the code.
  auto id = id_klienta(argumenty);
  if (!id) return std::move(id).vezmi_chybu();
  const std::string kod = len_cislice(text(argumenty, "kod"));
  if (kod.size() != 6) return Chyba{"Kód má 6 číslic"};

  // Strings, not numbers: an ID or a code may begin with 0.
  const Json telo{{"id", *id}, {"kod", kod}};
  auto odpoved = server::posli_json(app, kCestaPodpory, telo, "Pripojenie sa nepodarilo");
  if (!odpoved) return std::move(odpoved).vezmi_chybu();
  return ako_json(otvor_plochu(app, *id, *odpoved));
}

Vysledok<Json> prikaz_relacie(Aplikacia& app, const Json&) {
  return server::vykonaj(
      app, server::postup::zoznam(std::string(kCestaPodpory), "Zoznam relácií sa nenačítal"));
}

Vysledok<Json> prikaz_ukonci(Aplikacia& app, const Json& argumenty) {
  auto id = id_klienta(argumenty);
  if (!id) return std::move(id).vezmi_chybu();
  return server::vykonaj(
      app, server::postup::zmaz(std::string(kCestaPodpory) + "/" + *id, "Ukončenie zlyhalo"));
}

Vysledok<Json> prikaz_znova(Aplikacia& app, const Json& argumenty) {
  auto id = id_klienta(argumenty);
  if (!id) return std::move(id).vezmi_chybu();

  const std::string oznacenie = oznacenie_plochy(*id);
  if (app.shell.find_window(oznacenie)) {
    // The session runs and its window is here: bring it forward and ask nobody. A window
    // that vanished in between leaves nothing to present, and that is no failure either.
    (void)app.shell.present_window(oznacenie);
    OtvorenaPlocha plocha;
    plocha.signal = true;
    plocha.okno = oznacenie;
    return do_json(plocha);
  }

  auto odpoved = server::posli_json(app, std::string(kCestaPodpory) + "/" + *id + "/znova",
                                    Json::object(), "Znova pripojiť sa nepodarilo");
  if (!odpoved) return std::move(odpoved).vezmi_chybu();
  return ako_json(otvor_plochu(app, *id, *odpoved));
}

Vysledok<Json> prikaz_zavri_skoncene(Aplikacia& app, const Json& argumenty) {
  for (const auto& par : argumenty.at("skoncene")) {
    const std::string& id = par.at(0).get_ref<const std::string&>();
    const std::string oznacenie = oznacenie_plochy(len_cislice(id));
    // A window that is not open is skipped silently: the page sends what it believes.
    if (!app.shell.find_window(oznacenie)) continue;
    zavri_plochu(app, oznacenie, id, par.at(1).get_ref<const std::string&>());
  }
  return Json(nullptr);
}

Vysledok<Json> prikaz_otvorene_plochy(Aplikacia& app, const Json&) {
  return Json(otvorene_plochy(app.shell));
}

}  // namespace tarvel::relacie
