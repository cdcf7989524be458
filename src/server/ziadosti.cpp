/*
 * Turns a request recipe (Postup) into one HTTP request and a judged answer. The postup factories
 * fill in the recipes. vykonaj takes the address and token from one settings snapshot, handles a
 * missing token by the recipe's choice, and sends through posli. It then maps the answer: 401
 * forgets the rejected token, 2xx is parsed according to the recipe, 404 may mean an empty list,
 * and anything else becomes the server's own message or the recipe's prefix with the status.
 * zabudni_prihlasenie and zabudni_odmietnuty_token clear the sign-in while keeping the instance
 * address.
 */
#include "server/ziadosti.hpp"

#include <cassert>
#include <utility>

#include "zaklad/json.hpp"

namespace tarvel::server {
namespace {

constexpr std::string_view najprv_sa_prihlas = "Najprv sa prihlás účtom Rurodev";
constexpr std::string_view prihlasenie_neplati = "Prihlásenie už neplatí — prihlás sa znova";
constexpr std::string_view nezrozumitelna = "Nezrozumiteľná odpoveď servera";

// Text that is not JSON, or nests deeper than any real answer, gives a discarded value.
Json parsuj(std::string_view text) {
  auto j = parsuj_json(text);
  // A discarded value stands for "not usable JSON", so callers test is_discarded() rather than
  // catching an exception.
  return j ? std::move(*j) : Json(Json::value_t::discarded);
}

}  // namespace

// Example: status 500 with body {"statusMessage":""} never looks at "message", and the empty text
// fails the check below, so the result is predpona + " (HTTP 500)".
std::string chyba_servera(std::uint16_t status, std::string_view telo, std::string_view predpona) {
  Json j = parsuj(telo);
  if (!j.is_discarded() && j.is_object()) {
    auto clen = j.find("statusMessage");
    // "message" counts only when "statusMessage" is absent, whatever the latter holds.
    if (clen == j.end()) clen = j.find("message");
    if (clen != j.end() && clen->is_string() && !clen->get_ref<const std::string&>().empty()) {
      return clen->get<std::string>();
    }
  }
  return std::string(predpona) + " (HTTP " + std::to_string(status) + ")";
}

// The copy is taken inside the same update that clears the fields, so it holds exactly the token
// that was forgotten. The instance address and its name survive, so the next sign-in starts from
// the same server.
Nastavenia zabudni_prihlasenie(Aplikacia& app) {
  Nastavenia predtym;
  app.jadro.zmen_nastavenia([&](Nastavenia& n) {
    predtym = n;
    n.token.clear();
    n.email.clear();
    n.meno.clear();
  });
  app.shell.emit("stav", Json(nullptr));
  return predtym;
}

void zabudni_odmietnuty_token(Aplikacia& app, const std::string& odmietnuty) {
  bool zabudnute = false;
  app.jadro.zmen_nastavenia([&](Nastavenia& n) {
    // A sign-in that finished while the rejected request was under way has a new token;
    // the server's "no" was not about that one.
    if (n.token != odmietnuty) return;
    n.token.clear();
    n.email.clear();
    n.meno.clear();
    zabudnute = true;
  });
  // No event when nothing changed, so windows are not told the status moved.
  if (zabudnute) app.shell.emit("stav", Json(nullptr));
}

namespace postup {

Postup posli_json(std::string cesta, Json telo, std::string predpona) {
  return {.metoda = Metoda::post, .cesta = std::move(cesta), .telo = std::move(telo),
          .predpona = std::move(predpona)};
}

Postup zoznam(std::string cesta, std::string predpona) {
  return {.cesta = std::move(cesta), .predpona = std::move(predpona),
          .bez_tokenu = BezTokenu::prazdny_zoznam};
}

// Same as zoznam, but a 404 answer gives [] instead of an error.
Postup zoznam_404_prazdny(std::string cesta, std::string predpona) {
  Postup p = zoznam(std::move(cesta), std::move(predpona));
  p.prazdny_zoznam_pri_404 = true;
  return p;
}

// Sent even without a token, and a 401 is reported as a server error rather than forgetting the
// sign-in. A successful body is ignored.
Postup zmaz(std::string cesta, std::string predpona) {
  return {.metoda = Metoda::delete_, .cesta = std::move(cesta), .predpona = std::move(predpona),
          .bez_tokenu = BezTokenu::posli, .pravidlo_401 = false,
          .pri_uspechu = PriUspechu::ignoruj};
}

// No Authorization header, so the missing-token switch is skipped. A 2xx body that is not JSON
// becomes null, which vymen_kod reports as "no token".
Postup vymena_tokenu(std::string cesta, Json telo, std::string predpona) {
  Postup p = posli_json(std::move(cesta), std::move(telo), std::move(predpona));
  p.autorizacia = false;
  p.pravidlo_401 = false;
  p.pri_uspechu = PriUspechu::json_alebo_null;
  return p;
}

// Without a token nothing is sent and null is returned.
Postup odhlasenie(std::string cesta) {
  return {.metoda = Metoda::post, .cesta = std::move(cesta), .bez_tokenu = BezTokenu::nic,
          .pravidlo_401 = false, .pri_uspechu = PriUspechu::ignoruj};
}

}  // namespace postup

Vysledok<Json> vykonaj(Aplikacia& app, const Postup& p) {
  // Address and token come from one snapshot: a sign-in or sign-out during the request
  // does not change it, and no lock is held while waiting for the network.
  return vykonaj(app, p, app.jadro.snimka_nastaveni());
}

Vysledok<Json> vykonaj(Aplikacia& app, const Postup& p, const Nastavenia& snimka) {
  // Blocking the main loop for up to 20 s would freeze every window.
  assert(!app.shell.on_main_thread());
  // Runs only for requests that carry a token; recipes with autorizacia false always reach the
  // network.
  if (p.autorizacia && snimka.token.empty()) {
    switch (p.bez_tokenu) {
      case BezTokenu::zlyhaj: return Chyba{std::string(najprv_sa_prihlas)};
      case BezTokenu::prazdny_zoznam: return Json::array();
      case BezTokenu::nic: return Json(nullptr);
      case BezTokenu::posli: break;
    }
  }

  Ziadost z;
  z.metoda = p.metoda;
  z.url = adresa_instancie(snimka.instancia) + p.cesta;
  if (p.autorizacia) z.token = snimka.token;
  z.telo = p.telo;

  auto odpoved = posli(z);
  if (!odpoved) return std::move(odpoved).vezmi_chybu();
  // An answer cut off at the size limit has an empty body, so it is reported as unreadable rather
  // than parsed.
  if (odpoved->prilis_velke) return Chyba{std::string(nezrozumitelna)};

  // Checked before the 2xx range and the 404 rule, so an expired token always wins over other
  // handling when the rule is on.
  if (odpoved->status == 401 && p.pravidlo_401) {
    zabudni_odmietnuty_token(app, snimka.token);
    return Chyba{std::string(prihlasenie_neplati)};
  }
  if (odpoved->status >= 200 && odpoved->status <= 299) {
    switch (p.pri_uspechu) {
      case PriUspechu::ignoruj: return Json(nullptr);
      case PriUspechu::json_alebo_null: {
        Json j = parsuj(odpoved->telo);
        return j.is_discarded() ? Json(nullptr) : std::move(j);
      }
      case PriUspechu::json: {
        Json j = parsuj(odpoved->telo);
        if (j.is_discarded()) return Chyba{std::string(nezrozumitelna)};
        return j;
      }
    }
  }
  // Reached only for statuses outside 2xx that are not a handled 401.
  if (odpoved->status == 404 && p.prazdny_zoznam_pri_404) return Json::array();
  return Chyba{chyba_servera(odpoved->status, odpoved->telo, p.predpona)};
}

Vysledok<Json> posli_json(Aplikacia& app, std::string_view cesta, const Json& telo,
                          std::string_view predpona) {
  return vykonaj(app, postup::posli_json(std::string(cesta), telo, std::string(predpona)));
}

}  // namespace tarvel::server
