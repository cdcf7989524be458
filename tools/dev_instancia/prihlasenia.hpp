#pragma once
// The sign-in side of the development instance: the one-time codes of the sign-in page
// and the bearer tokens that the code exchange hands out. Codes and tokens are kept
// only as their SHA-256, so neither a debugger dump nor an accidental log line of this
// state shows a usable secret.
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "zaklad/vysledok.hpp"

namespace tarvel::dev_instancia {

inline constexpr std::string_view kRedirectUri = "vozuriririduda://auth";
inline constexpr std::string_view kTestovaciEmail = "technik@rurodev.example";
inline constexpr std::string_view kTestovacieMeno = "Testovací technik";

struct Pouzivatel {
  std::string email;
  std::string meno;
};

// The query with which the app opens the sign-in page (and which the page's form posts back).
struct ZiadostOPrihlasenie {
  std::string redirect_uri;
  std::string state;
  std::string code_challenge;
  std::string code_challenge_method;
  std::string zariadenie;
  std::string platforma;
};

// Empty when the request may be served; otherwise the Slovak reason shown on the error page.
std::optional<std::string> chyba_ziadosti(const ZiadostOPrihlasenie& ziadost);

// Any e-mail with an "@" signs in (the password is not checked at all); the known test
// technician gets a proper display name, everybody else the part before the "@".
Vysledok<Pouzivatel> pouzivatel_pre_email(std::string_view email);

class Prihlasenia {
 public:
  explicit Prihlasenia(std::chrono::seconds platnost_kodu);

  // A fresh 64-character code bound to the request's challenge and redirect URI.
  Vysledok<std::string> vydaj_kod(const ZiadostOPrihlasenie& ziadost, Pouzivatel pouzivatel);

  // Redeems a code: it is gone after the first attempt, right or wrong, as a stolen
  // code must not allow guessing verifiers. Fails with the Slovak text for the answer.
  Vysledok<Pouzivatel> vymen_kod(std::string_view kod, std::string_view verifier,
                                 std::string_view redirect_uri);

  // A new bearer token (43 characters, 32 random bytes) for the user.
  Vysledok<std::string> vydaj_token(Pouzivatel pouzivatel);

  std::optional<Pouzivatel> pouzivatel_tokenu(std::string_view token) const;

  // False when the token was not known.
  bool zrus_token(std::string_view token);

  void zabudni_vsetko();

 private:
  struct Kod {
    std::string challenge;
    std::string redirect_uri;
    std::chrono::steady_clock::time_point vydany;
    Pouzivatel pouzivatel;
  };

  void odstran_vyprsane_kody(std::chrono::steady_clock::time_point teraz);

  const std::chrono::seconds platnost_kodu_;
  mutable std::mutex zamok_;
  std::map<std::string, Kod, std::less<>> kody_;           // key: s256(code)
  std::map<std::string, Pouzivatel, std::less<>> tokeny_;  // key: s256(token)
};

}  // namespace tarvel::dev_instancia
