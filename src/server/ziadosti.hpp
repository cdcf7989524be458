#pragma once
// The standard request sequence to the technician's instance and its departures: the
// token check, the 401 rule that forgets the sign-in, JSON on 2xx, and the one message
// text every other answer becomes. Commands call posli_json or vykonaj with one of the
// ready-made Postup values, e.g.
//   return vykonaj(app, postup::zoznam("/api/brenvik/podpora", "Zoznam relácií sa nenačítal"));
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jadro/aplikacia.hpp"
#include "server/http_klient.hpp"
#include "zaklad/vysledok.hpp"

namespace tarvel::server {

// Any thread. The message for a non-2xx answer: the body's top-level "statusMessage"
// (or, only when that member is absent, "message") when it is a non-empty JSON string,
// unchanged; otherwise prefix + " (HTTP " + status + ")".
std::string chyba_servera(std::uint16_t status, std::string_view telo, std::string_view predpona);

// Any thread. Forgets the sign-in locally: token, e-mail and name become empty (the
// instance address and name stay), and the settings go to the persistence thread; then
// the event "stav" without payload. Returns the settings as they were just before, taken
// in the same step, so the caller knows exactly which sign-in it ended.
Nastavenia zabudni_prihlasenie(Aplikacia& app);

// Any thread. The 401 rule: the same, but only while the settings still hold the token
// the server rejected; a newer sign-in stays (and no event is sent then).
void zabudni_odmietnuty_token(Aplikacia& app, const std::string& odmietnuty);

// What a request does when the settings hold no token.
enum class BezTokenu {
  zlyhaj,          // fails with "Najprv sa prihlás účtom Rurodev"; nothing is sent
  prazdny_zoznam,  // gives an empty JSON array; nothing is sent
  nic,             // gives JSON null; nothing is sent
  posli,           // sends anyway, with "Bearer " and the empty token
};

// What a 2xx answer gives.
enum class PriUspechu {
  json,          // the parsed body; a body that is not JSON (empty included) fails with
                 // "Nezrozumiteľná odpoveď servera"
  json_alebo_null,  // the parsed body, or JSON null when it is not JSON
  ignoruj,       // JSON null; the body is not looked at
};

// One server operation: method, path and how it departs from the standard sequence.
struct Postup {
  Metoda metoda = Metoda::get;
  std::string cesta;  // begins with "/"
  std::optional<Json> telo;
  std::string predpona;  // for chyba_servera
  // false: no Authorization header and no token check (the token exchange).
  bool autorizacia = true;
  BezTokenu bez_tokenu = BezTokenu::zlyhaj;
  bool pravidlo_401 = true;  // 401 forgets the sign-in and fails with its own message
  bool prazdny_zoznam_pri_404 = false;
  PriUspechu pri_uspechu = PriUspechu::json;
};

namespace postup {
// POST with a JSON body, token required, 401 rule (connect, reopen, permanent access).
Postup posli_json(std::string cesta, Json telo, std::string predpona);
// GET of a list: no token gives an empty list, 401 rule (sessions).
Postup zoznam(std::string cesta, std::string predpona);
// The same, and a 404 answer is an empty list too (permanent-access devices).
Postup zoznam_404_prazdny(std::string cesta, std::string predpona);
// DELETE sent without a token check and without the 401 rule; a 2xx body is ignored.
Postup zmaz(std::string cesta, std::string predpona);
// The sign-in's token exchange: POST without Authorization, no 401 rule; a 2xx body
// that is not JSON gives JSON null.
Postup vymena_tokenu(std::string cesta, Json telo, std::string predpona);
// Sign-out at the server: POST without a body when a token exists, else nothing is sent;
// no 401 rule; 2xx gives null. The caller ignores the outcome.
Postup odhlasenie(std::string cesta);
}  // namespace postup

// A worker thread of the runtime (blocks up to the 20 s limit of the request); never the
// window shell's main thread. Runs the standard sequence for `p`:
//  1. snapshot of the settings; the token check by p.bez_tokenu (when p.autorizacia);
//  2. a fresh client; URL = adresa_instancie(snapshot.instancia) + p.cesta;
//  3. no HTTP answer: "Server neodpovedá: " + the client's description;
//  4. 401 with p.pravidlo_401: zabudni_odmietnuty_token (only if the token sent is still the current one), "Prihlásenie už neplatí — prihlás sa znova";
//  5. 2xx: by p.pri_uspechu; 404 with p.prazdny_zoznam_pri_404: [];
//  6. anything else: chyba_servera(status, body, p.predpona).
// Nothing is retried.
Vysledok<Json> vykonaj(Aplikacia& app, const Postup& p);

// The same with the address and token of `snimka` instead of a fresh snapshot: for a
// request about a sign-in that the settings no longer hold (the server sign-out).
Vysledok<Json> vykonaj(Aplikacia& app, const Postup& p, const Nastavenia& snimka);

// A worker thread. The shared authenticated JSON POST: vykonaj(app, postup::posli_json(...)).
Vysledok<Json> posli_json(Aplikacia& app, std::string_view cesta, const Json& telo,
                          std::string_view predpona);

}  // namespace tarvel::server
