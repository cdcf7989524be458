#pragma once
// The few cryptographic pieces the development instance needs: secrets it hands out
// (sign-in codes, tokens, viewer keys) and the PKCE check. All randomness comes from
// OpenSSL's generator, never from <random>, because these values guard real flows of
// the app under test and must not be guessable.
#include <cstddef>
#include <string>
#include <string_view>

#include "zaklad/vysledok.hpp"

namespace tarvel::dev_instancia {

// Unpadded Base64url (RFC 4648 §5) of arbitrary bytes.
std::string base64url(std::string_view bajty);

// `pocet` random bytes, Base64url-encoded; fails only when OpenSSL's generator does.
Vysledok<std::string> nahodny_text(std::size_t pocet);

// `pocet` random decimal digits, each equally likely; fails only when the generator does.
Vysledok<std::string> nahodne_cislice(std::size_t pocet);

// Base64url of the SHA-256 digest of the text, i.e. the S256 code challenge of a verifier.
std::string s256(std::string_view text);

// Whether the text is a PKCE code verifier: 43 to 128 characters of A–Z a–z 0–9 - . _ ~.
bool je_verifier(std::string_view text);

// Whether the text is an S256 code challenge: 43 characters of the Base64url alphabet.
bool je_challenge(std::string_view text);

// Equality without an early exit, so a caller probing challenges learns nothing from timing.
bool rovnake(std::string_view a, std::string_view b);

}  // namespace tarvel::dev_instancia
