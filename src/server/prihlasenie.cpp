#include "server/prihlasenie.hpp"

#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "journal/dennik.hpp"
#include "server/adresy.hpp"
#include "libcurl/curl_rukovat.hpp"
#include "server/ziadosti.hpp"
#include "zaklad/konfiguracia.hpp"

namespace tarvel::server {
namespace {

std::string base64url(const unsigned char* data, std::size_t n) {
  std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), data, n, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

template <std::size_t N>
std::string nahodne_base64url() {
  curl::inicializuj();  // OpenSSL without a configuration file, before its first use
  unsigned char bajty[N];
  if (RAND_bytes(bajty, N) != 1) {
    // A sign-in without unpredictable values would be open to forgery: never go on.
    std::fputs("tarvel-rivivod: no random bytes from the crypto library\n", stderr);
    std::abort();
  }
  return base64url(bajty, N);
}

std::string zariadenie() {
  return std::string(konfiguracia::nazov) + " (" + std::string(konfiguracia::os_nazov) + ")";
}

// application/x-www-form-urlencoded: a blank is "+", letters, digits and "*-._~" stay,
// every other byte is percent-encoded (a browser's form also escapes "~", which a server
// decodes to the same text).
std::string formular(std::string_view s) {
  const std::string text(s);
  std::unique_ptr<char, decltype(&g_free)> kod(g_uri_escape_string(text.c_str(), "*", FALSE), &g_free);
  // GLib escapes a blank as %20; every "%" it writes starts a three-character escape.
  std::string vysledok;
  vysledok.reserve(std::char_traits<char>::length(kod.get()));
  for (const char* z = kod.get(); *z != '\0'; ++z) {
    if (z[0] == '%' && z[1] == '2' && z[2] == '0') {
      vysledok += '+';
      z += 2;
    } else {
      vysledok += *z;
    }
  }
  return vysledok;
}

void chyba_prihlasenia(Aplikacia& app, std::string sprava) {
  app.shell.emit("prihlasenie_chyba", Json(std::move(sprava)));
}

}  // namespace

PkcePar pkce_par() {
  curl::inicializuj();
  PkcePar p;
  p.verifier = nahodne_base64url<64>();
  unsigned char odtlacok[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(p.verifier.data()), p.verifier.size(), odtlacok);
  p.challenge = base64url(odtlacok, sizeof odtlacok);
  return p;
}

std::string novy_state() { return nahodne_base64url<16>(); }

Vysledok<std::string> adresa_prihlasenia(std::string_view zaklad, std::string_view state,
                                         std::string_view challenge) {
  std::string url = std::string(zaklad) + "/mobil/prihlasenie?redirect_uri=" + formular(kPresmerovanie) +
                    "&state=" + formular(state) + "&code_challenge=" + formular(challenge) +
                    "&code_challenge_method=S256&zariadenie=" + formular(zariadenie()) +
                    "&platforma=" + formular(konfiguracia::os);
  if (!rozober_url(url)) return Chyba{"Zlá adresa prihlásenia: " + std::string(zaklad)};
  return url;
}

Vysledok<Json> prihlas(Aplikacia& app, const Json& argumenty) {
  // 1. The typed address, trimmed; nothing typed means the saved (or default) one.
  std::string adresa;
  auto it = argumenty.find("instancia");
  if (it != argumenty.end() && it->is_string()) adresa = orez_adresu(it->get<std::string>());
  if (adresa.empty()) adresa = adresa_instancie(app.jadro.snimka_nastaveni().instancia);

  // 2–3. Only https, and plain http for a server on this machine during development. A
  // web address without a host ("https://", "http://") is no address at all.
  auto url = rozober_url(adresa);
  const bool webova = url && (url->schema == "https" || url->schema == "http");
  if (!url || (webova && url->host.empty())) {
    return Chyba{"Zlá adresa inštancie (napr. " + std::string(konfiguracia::predvolena_instancia) + ")"};
  }
  if (!je_povolena_adresa(*url)) return Chyba{"Inštancia musí byť https (http len localhost pri vývoji)"};

  // 4. The address stays saved whatever happens next.
  app.jadro.zmen_nastavenia([&](Nastavenia& n) { n.instancia = adresa; });
  app.shell.emit("stav", nullptr);

  // 5–7. A new attempt replaces any pending one.
  auto pkce = pkce_par();
  std::string state = novy_state();
  app.jadro.vloz_prihlasovanie({pkce.verifier, state});

  // 8.
  auto stranka = adresa_prihlasenia(adresa, state, pkce.challenge);
  if (!stranka) return std::move(stranka).vezmi_chybu();

  // 9–10. The old attempt's window goes, so its redirect can no longer arrive.
  app.shell.destroy_window(kOknoPrihlasenia);
  shell::WindowSpec okno;
  okno.label = std::string(kOknoPrihlasenia);
  okno.title = "Prihlásenie do Rurodev";
  okno.size = {520, 720};
  okno.url = *stranka;
  okno.navigation = [&app](const std::string& ciel) { return navrat_prihlasenia(app, ciel); };
  auto vytvorene = app.shell.create_window(std::move(okno));
  if (!vytvorene) return Chyba{"Okno prihlásenia sa neotvorilo: " + vytvorene.chyba()};

  // 11. The base address only: the page's URL carries the state and the challenge.
  dennik::zapis_dennika("prihlásenie: otvorené okno na " + adresa);
  return Json(nullptr);
}

bool navrat_prihlasenia(Aplikacia& app, const std::string& ciel) {
  auto url = rozober_url(ciel);
  if (!url || url->schema != kSchemaPresmerovania) return true;

  std::optional<std::string> kod, state, chyba;
  // The last value of a repeated name counts.
  for (auto& [meno, hodnota] : parametre(url->query)) {
    if (meno == "code") kod = std::move(hodnota);
    else if (meno == "state") state = std::move(hodnota);
    else if (meno == "error") chyba = std::move(hodnota);
  }

  if (chyba) {
    chyba_prihlasenia(app, *chyba == "access_denied" ? "Prihlásenie bolo zrušené" : "Server odmietol: " + *chyba);
  } else if (kod && kod->size() == 64) {
    app.runtime.spawn([&app, kod = *kod, state = state.value_or("")] { vymen_kod(app, kod, state); });
  } else {
    chyba_prihlasenia(app, "V návrate chýba kód");
  }
  // Not from inside the hook: the window is still dispatching this navigation. Queued on
  // the main loop, it never waits behind requests; and it closes this window only, not a
  // newer sign-in window that took the label meanwhile.
  if (auto okno = app.shell.find_window(kOknoPrihlasenia)) {
    app.shell.run_on_main([&app, cislo = okno->id] {
      auto teraz = app.shell.find_window(kOknoPrihlasenia);
      if (teraz && teraz->id == cislo) (void)app.shell.destroy_window(kOknoPrihlasenia);
    });
  }
  return false;
}

void vymen_kod(Aplikacia& app, const std::string& kod, const std::string& state) {
  auto cakajuce = app.jadro.vezmi_prihlasovanie();
  if (!cakajuce) return chyba_prihlasenia(app, "Prihlásenie už nebeží — skús znova");
  // The pending sign-in is used up even when the state does not match.
  if (state != cakajuce->state) {
    return chyba_prihlasenia(app, "Návrat z prihlásenia nesedí (state) — skús znova");
  }

  Json telo = Json::object();
  telo["code"] = kod;
  telo["code_verifier"] = cakajuce->verifier;
  telo["redirect_uri"] = std::string(kPresmerovanie);
  auto odpoved = vykonaj(app, postup::vymena_tokenu("/api/mobil/token", std::move(telo), "Výmena kódu zlyhala"));
  if (!odpoved) return chyba_prihlasenia(app, odpoved.chyba());

  const Json& j = *odpoved;
  auto token = j.is_object() ? j.find("token") : j.end();
  if (!j.is_object() || token == j.end() || !token->is_string() || token->get_ref<const std::string&>().size() < 32) {
    return chyba_prihlasenia(app, "Server nevrátil token");
  }
  auto text = [](const Json& o, const char* clen) -> std::string {
    if (!o.is_object()) return "";
    auto it = o.find(clen);
    return it != o.end() && it->is_string() ? it->get<std::string>() : "";
  };
  Json prazdny = Json::object();
  const Json& pouzivatel = j.contains("pouzivatel") ? j["pouzivatel"] : prazdny;
  std::string nazov;
  if (auto inst = j.find("instancia"); inst != j.end()) {
    const Json& pouzity = inst->is_object() && inst->contains("nazov") ? (*inst)["nazov"] : *inst;
    if (pouzity.is_string()) nazov = pouzity.get<std::string>();
  }
  app.jadro.zmen_nastavenia([&](Nastavenia& n) {
    n.token = token->get<std::string>();
    n.email = text(pouzivatel, "email");
    n.meno = text(pouzivatel, "meno");
    n.nazov_instancie = nazov;
  });
  app.shell.emit("stav", nullptr);
  dennik::zapis_dennika("prihlásenie: hotovo");
  app.shell.emit("prihlasenie_hotove", nullptr);
}

}  // namespace tarvel::server
