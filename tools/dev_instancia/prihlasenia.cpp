/*
 * Checks sign-in requests, turns an e-mail into a user, and keeps one-time codes and bearer tokens
 * in two maps keyed by their SHA-256, all behind one mutex. vydaj_kod stores a code bound to the
 * request's challenge and redirect URI. vymen_kod takes that entry out on first lookup, then
 * checks its age, the redirect URI and the PKCE verifier, and the caller turns the returned user
 * into a token with vydaj_token. Expired codes are pruned only when a new code is issued; tokens
 * stay until zrus_token or zabudni_vsetko.
 */
#include "prihlasenia.hpp"

#include <algorithm>

#include "kryptografia.hpp"

namespace tarvel::dev_instancia {

std::optional<std::string> chyba_ziadosti(const ZiadostOPrihlasenie& z) {
  if (z.redirect_uri != kRedirectUri) {
    return "Neznáma adresa návratu (redirect_uri). Prihlásenie je len pre aplikáciu Tarvel "
           "Rivivod.";
  }
  if (z.code_challenge_method != "S256") {
    return "Podporovaná je len metóda S256 (code_challenge_method).";
  }
  if (!je_challenge(z.code_challenge)) {
    return "code_challenge musí mať 43 znakov Base64url.";
  }
  // The state travels back inside a URL; a runaway value would only bloat it.
  if (z.state.size() > 512) return "Parameter state je pridlhý.";
  return std::nullopt;
}

Vysledok<Pouzivatel> pouzivatel_pre_email(std::string_view email) {
  const auto zaciatok = email.find_first_not_of(" \t\r\n");
  if (zaciatok == std::string_view::npos) return Chyba{"Zadaj e-mail technika."};
  email = email.substr(zaciatok, email.find_last_not_of(" \t\r\n") - zaciatok + 1);
  const auto zavinac = email.find('@');
  // Only the first "@" is checked: it must exist and be neither the first nor the last character,
  // and the trimmed text may have at most 254 characters.
  if (zavinac == 0 || zavinac == std::string_view::npos || zavinac + 1 == email.size() ||
      email.size() > 254) {
    return Chyba{"Toto nie je e-mailová adresa."};
  }
  if (email == kTestovaciEmail) {
    return Pouzivatel{std::string(email), std::string(kTestovacieMeno)};
  }
  return Pouzivatel{std::string(email), std::string(email.substr(0, zavinac))};
}

Prihlasenia::Prihlasenia(std::chrono::seconds platnost_kodu) : platnost_kodu_(platnost_kodu) {}

void Prihlasenia::odstran_vyprsane_kody(std::chrono::steady_clock::time_point teraz) {
  // Uses >=, so a code exactly platnost_kodu_ old counts as expired, the same rule vymen_kod
  // applies.
  std::erase_if(kody_,
                [&](const auto& par) { return teraz - par.second.vydany >= platnost_kodu_; });
}

Vysledok<std::string> Prihlasenia::vydaj_kod(const ZiadostOPrihlasenie& ziadost,
                                             Pouzivatel pouzivatel) {
  // 48 random bytes are exactly 64 Base64url characters, the length the app insists on.
  auto kod = nahodny_text(48);
  // If random generation fails, nothing is stored and the lock is never taken.
  if (!kod) return std::move(kod).vezmi_chybu();
  const auto teraz = std::chrono::steady_clock::now();
  std::lock_guard zamok(zamok_);
  odstran_vyprsane_kody(teraz);
  kody_[s256(*kod)] =
      Kod{ziadost.code_challenge, ziadost.redirect_uri, teraz, std::move(pouzivatel)};
  return kod;
}

Vysledok<Pouzivatel> Prihlasenia::vymen_kod(std::string_view kod, std::string_view verifier,
                                            std::string_view redirect_uri) {
  const auto teraz = std::chrono::steady_clock::now();
  Kod zaznam;
  {
    std::lock_guard zamok(zamok_);
    const auto it = kody_.find(s256(kod));
    if (it == kody_.end()) return Chyba{"Kód je neplatný alebo už použitý"};
    // Moving the entry out and erasing it under one lock means two concurrent redemptions of the
    // same code cannot both obtain it.
    zaznam = std::move(it->second);
    kody_.erase(it);
  }
  // Needed here because expired entries are pruned only when a code is issued, so a stale one can
  // still be in the map.
  if (teraz - zaznam.vydany >= platnost_kodu_) return Chyba{"Kód vypršal — prihlás sa znova"};
  if (redirect_uri != zaznam.redirect_uri) return Chyba{"redirect_uri nesedí s prihlásením"};
  if (!je_verifier(verifier)) return Chyba{"code_verifier nemá správny tvar"};
  if (!rovnake(s256(verifier), zaznam.challenge)) return Chyba{"PKCE overenie zlyhalo"};
  return std::move(zaznam.pouzivatel);
}

Vysledok<std::string> Prihlasenia::vydaj_token(Pouzivatel pouzivatel) {
  auto token = nahodny_text(32);
  if (!token) return std::move(token).vezmi_chybu();
  std::lock_guard zamok(zamok_);
  tokeny_[s256(*token)] = std::move(pouzivatel);
  return token;
}

std::optional<Pouzivatel> Prihlasenia::pouzivatel_tokenu(std::string_view token) const {
  // Hashing happens before locking, which keeps the critical section to the map lookup.
  const std::string kluc = s256(token);
  std::lock_guard zamok(zamok_);
  const auto it = tokeny_.find(kluc);
  if (it == tokeny_.end()) return std::nullopt;
  return it->second;
}

bool Prihlasenia::zrus_token(std::string_view token) {
  const std::string kluc = s256(token);
  std::lock_guard zamok(zamok_);
  return tokeny_.erase(kluc) > 0;
}

void Prihlasenia::zabudni_vsetko() {
  std::lock_guard zamok(zamok_);
  kody_.clear();
  tokeny_.clear();
}

}  // namespace tarvel::dev_instancia
