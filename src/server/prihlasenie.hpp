#pragma once
// Sign-in with the OAuth 2.0 authorization-code flow and PKCE (S256) in a window of its
// own: prihlas opens it, navrat_prihlasenia catches the redirect to the custom scheme, and
// vymen_kod trades the code for the program's own token.
#include <string>
#include <string_view>

#include "jadro/aplikacia.hpp"
#include "server/http_klient.hpp"
#include "zaklad/vysledok.hpp"

namespace tarvel::server {

inline constexpr std::string_view kPresmerovanie = "vozuriririduda://auth";
inline constexpr std::string_view kSchemaPresmerovania = "vozuriririduda";
inline constexpr std::string_view kOknoPrihlasenia = "prihlasenie";

struct PkcePar {
  std::string verifier;   // 86 characters of Base64url (64 random bytes)
  std::string challenge;  // 43 characters: Base64url of SHA-256 of the verifier's text
};
PkcePar pkce_par();
// 22 characters of Base64url (16 random bytes).
std::string novy_state();

// The sign-in page's address for a checked base address.
Vysledok<std::string> adresa_prihlasenia(std::string_view zaklad, std::string_view state,
                                         std::string_view challenge);

// Main thread: command prihlas. `instancia` is the argument (may be absent or null).
Vysledok<Json> prihlas(Aplikacia& app, const Json& argumenty);

// Main thread: the sign-in window's navigation hook; false cancels the navigation.
bool navrat_prihlasenia(Aplikacia& app, const std::string& url);

// Worker thread: the code exchange; reports by events only.
void vymen_kod(Aplikacia& app, const std::string& kod, const std::string& state);

}  // namespace tarvel::server
