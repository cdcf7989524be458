/*
 * Routes page invocations through one static command table. vybav finds the row by name with
 * najdi, then either calls vykonaj on the spot (Beh::hned) or spawns it on the runtime
 * (Beh::uloha). vykonaj checks the arguments with over_argumenty, which uses nesulad and popis to
 * build the message. It then rejects a row without a handler, and otherwise resolves or rejects
 * the reply with the handler's result. Each path through vybav and vykonaj calls reject or resolve
 * on the reply once.
 */
#include "lib/prikazy.hpp"

#include <memory>

#include "aktualizacie/aktualizacie.hpp"
#include "journal/dennik.hpp"
#include "server/prihlasenie.hpp"
#include "server/stav.hpp"
#include "sessions/relacie.hpp"

namespace tarvel::prikazy {
namespace {

// Ignores the application and the arguments and wraps the journal's list in Json.
Vysledok<Json> dennik_posledne(Aplikacia&, const Json&) { return Json(dennik::dennik_posledne()); }

// The order of entries in each list is the order of checks, so the error names the first argument
// that fails. Rows sharing a list share its rules.
constexpr Argument kInstancia[] = {{"instancia", Typ::volitelny_text}};
constexpr Argument kIdKod[] = {{"id", Typ::text}, {"kod", Typ::text}};
constexpr Argument kId[] = {{"id", Typ::text}};
constexpr Argument kSkoncene[] = {{"skoncene", Typ::pary_textov}};
constexpr Argument kTidId[] = {{"tid", Typ::nezaporne_cele}, {"id", Typ::text}};
constexpr Argument kTid[] = {{"tid", Typ::nezaporne_cele}};
constexpr Argument kZajtra[] = {{"zajtra", Typ::logicka}};

// najdi scans this in order and returns the first match, so a repeated name would hide the later
// row. A row with {} declares no arguments, so whatever keys arrive are not checked.
const Prikaz kTabulka[] = {
    {"stav", Beh::hned, {}, server::stav},
    {"prihlas", Beh::hned, kInstancia, server::prihlas},
    {"odhlas", Beh::uloha, {}, server::odhlas},
    {"pripoj", Beh::uloha, kIdKod, relacie::prikaz_pripoj},
    {"relacie", Beh::uloha, {}, relacie::prikaz_relacie},
    {"ukonci", Beh::uloha, kId, relacie::prikaz_ukonci},
    {"znova", Beh::uloha, kId, relacie::prikaz_znova},
    {"zavri_skoncene", Beh::hned, kSkoncene, relacie::prikaz_zavri_skoncene},
    {"otvorene_plochy", Beh::hned, {}, relacie::prikaz_otvorene_plochy},
    {"zariadenia", Beh::uloha, {}, relacie::prikaz_zariadenia},
    {"pripoj_trvaly", Beh::uloha, kTidId, relacie::prikaz_pripoj_trvaly},
    {"zrus_trvaly", Beh::uloha, kTid, relacie::prikaz_zrus_trvaly},
    {"dennik_posledne", Beh::hned, {}, dennik_posledne},
    {"aktualizacia_stav", Beh::hned, {}, aktualizacie::prikaz_stav},
    {"aktualizacia_teraz", Beh::uloha, {}, aktualizacie::prikaz_teraz},
    {"aktualizacia_odloz", Beh::hned, kZajtra, aktualizacie::prikaz_odloz},
    {"aktualizacia_zavri", Beh::hned, {}, aktualizacie::prikaz_zavri},
    {"aktualizacia_skontroluj", Beh::uloha, {}, aktualizacie::prikaz_skontroluj},
};

// How the JSON reader names a value that did not fit.
std::string popis(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // Strings are dumped with their quotes and escapes; the replace handler turns invalid UTF-8
    // into U+FFFD instead of throwing from inside the error path.
    case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// For example, Json(5) against "a string" gives "invalid type: integer `5`, expected a string".
std::string zly_typ(const Json& v, std::string_view ocakavane) {
  return "invalid type: " + popis(v) + ", expected " + std::string(ocakavane);
}

// The mismatch detail, or nothing when the value fits.
std::optional<std::string> nesulad(const Json& v, Typ typ) {
  switch (typ) {
    case Typ::text:
      if (v.is_string()) return std::nullopt;
      return zly_typ(v, "a string");
    case Typ::volitelny_text:
      if (v.is_string() || v.is_null()) return std::nullopt;
      return zly_typ(v, "a string or null");
    case Typ::logicka:
      if (v.is_boolean()) return std::nullopt;
      return zly_typ(v, "a boolean");
    case Typ::nezaporne_cele:
      if (v.is_number_unsigned()) return std::nullopt;
      // A value built in the program rather than parsed may be signed and still fit.
      if (v.is_number_integer()) {
        // For example, -1 gives "invalid value: integer `-1`, expected a non-negative integer". A
        // float such as 3.0 falls through to the type error below.
        if (v.get<std::int64_t>() >= 0) return std::nullopt;
        return "invalid value: " + popis(v) + ", expected a non-negative integer";
      }
      return zly_typ(v, "a non-negative integer");
    case Typ::pary_textov: {
      // An empty array passes. Otherwise the first bad pair or element decides the message.
      if (!v.is_array()) return zly_typ(v, "a sequence of [text, text] pairs");
      for (const auto& par : v) {
        if (!par.is_array()) return zly_typ(par, "a pair of strings");
        if (par.size() != 2) return "invalid length " + std::to_string(par.size()) + ", expected a pair of strings";
        for (const auto& prvok : par) {
          if (!prvok.is_string()) return zly_typ(prvok, "a string");
        }
      }
      return std::nullopt;
    }
  }
  // Reached only for a Typ value outside the listed enumerators.
  return std::nullopt;
}

}  // namespace

std::span<const Prikaz> tabulka() { return kTabulka; }

const Prikaz* najdi(std::string_view meno) {
  for (const auto& p : kTabulka) {
    if (p.meno == meno) return &p;
  }
  return nullptr;
}

std::optional<std::string> over_argumenty(const Prikaz& prikaz, const Json& argumenty) {
  // Null, an array or any other non-object is read as an empty object. Required arguments then
  // report a missing key, while rows without arguments, or with only optional ones, still pass.
  static const Json prazdne = Json::object();
  const Json& objekt = argumenty.is_object() ? argumenty : prazdne;
  for (const auto& a : prikaz.argumenty) {
    std::string uvod = "invalid args `" + std::string(a.meno) + "` for command `" +
                       std::string(prikaz.meno) + "`: ";
    auto it = objekt.find(a.meno);
    if (it == objekt.end()) {
      // Only volitelny_text may be left out; an explicit null for it passes through nesulad.
      if (a.typ == Typ::volitelny_text) continue;
      // For "ukonci" without id: "invalid args `id` for command `ukonci`: command ukonci missing
      // required key id".
      return uvod + "command " + std::string(prikaz.meno) + " missing required key " + std::string(a.meno);
    }
    if (auto detail = nesulad(*it, a.typ)) return uvod + *detail;
  }
  return std::nullopt;
}

namespace {
void vykonaj(Aplikacia& app, const Prikaz& prikaz, const Json& argumenty, shell::Reply& odpoved) {
  // Validation comes first, so an unbuilt command still reports bad arguments before saying it is
  // not ready.
  if (auto chyba = over_argumenty(prikaz, argumenty)) {
    odpoved.reject(*chyba);
    return;
  }
  if (!prikaz.obsluha) {
    // Known to the surface, its module not built yet.
    odpoved.reject("Príkaz " + std::string(prikaz.meno) + " ešte nie je hotový");
    return;
  }
  // The handler gets the arguments as sent, not the empty object substituted during checking.
  auto vysledok = prikaz.obsluha(app, argumenty);
  if (vysledok) {
    odpoved.resolve(std::move(*vysledok));
  } else {
    odpoved.reject(vysledok.chyba());
  }
}
}  // namespace

void vybav(Aplikacia& app, shell::Invocation volanie) {
  const Prikaz* prikaz = najdi(volanie.name);
  if (!prikaz) {
    volanie.reply.reject("Command " + volanie.name + " not found");
    return;
  }
  if (prikaz->beh == Beh::hned) {
    vykonaj(app, *prikaz, volanie.args, volanie.reply);
    return;
  }
  // The reply moves into shared ownership so the task holds it after volanie is gone. prikaz
  // points into the static table, but app is captured by reference and must outlive the task.
  auto odpoved = std::make_shared<shell::Reply>(std::move(volanie.reply));
  app.runtime.spawn([&app, prikaz, argumenty = std::move(volanie.args), odpoved] {
    vykonaj(app, *prikaz, argumenty, *odpoved);
  });
}

}  // namespace tarvel::prikazy
