/*
 * Provides the secrets and PKCE checks declared in kryptografia.hpp. Random bytes come from
 * OpenSSL's RAND_bytes and become either Base64url text or unbiased decimal digits. A SHA-256
 * digest from EVP_Digest, Base64url-encoded, gives the S256 challenge. base64url is the one
 * encoder behind both nahodny_text and s256. The format checks and the byte comparison let a
 * caller validate a verifier and compare its challenge with a stored one.
 */
#include "kryptografia.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <climits>

namespace tarvel::dev_instancia {

namespace {

// The index of each character is the 6-bit value it encodes, so the encoder can look characters up
// directly; the validators below reuse the same string as the allowed set.
constexpr std::string_view kAbeceda =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool je_base64url_znak(char z) { return kAbeceda.find(z) != std::string_view::npos; }

}  // namespace

std::string base64url(std::string_view bajty) {
  std::string von;
  // This is the exact unpadded length rounded up: for 5 bytes, (20 + 2) / 3 = 7, which is four
  // characters for the full group plus three for the 2-byte tail.
  von.reserve((bajty.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bajty.size(); i += 3) {
    // Three bytes fill 24 bits, which split into four 6-bit indices, high bits first.
    const unsigned n = (static_cast<unsigned char>(bajty[i]) << 16) |
                       (static_cast<unsigned char>(bajty[i + 1]) << 8) |
                       static_cast<unsigned char>(bajty[i + 2]);
    von += kAbeceda[(n >> 18) & 63];
    von += kAbeceda[(n >> 12) & 63];
    von += kAbeceda[(n >> 6) & 63];
    von += kAbeceda[n & 63];
  }
  // A tail of 1 byte has 8 bits and needs two characters (12 bits, low four zero). A tail of 2
  // bytes needs three characters. No '=' padding is added.
  const std::size_t zvysok = bajty.size() - i;
  if (zvysok == 1) {
    const unsigned n = static_cast<unsigned char>(bajty[i]) << 16;
    von += kAbeceda[(n >> 18) & 63];
    von += kAbeceda[(n >> 12) & 63];
  } else if (zvysok == 2) {
    const unsigned n = (static_cast<unsigned char>(bajty[i]) << 16) |
                       (static_cast<unsigned char>(bajty[i + 1]) << 8);
    von += kAbeceda[(n >> 18) & 63];
    von += kAbeceda[(n >> 12) & 63];
    von += kAbeceda[(n >> 6) & 63];
  }
  return von;
}

Vysledok<std::string> nahodny_text(std::size_t pocet) {
  std::string bajty(pocet, '\0');
  // RAND_bytes takes an int count, so a larger request is refused before the cast could truncate
  // it.
  if (pocet > INT_MAX ||
      RAND_bytes(reinterpret_cast<unsigned char*>(bajty.data()), static_cast<int>(pocet)) != 1) {
    std::array<char, 256> popis{};
    ERR_error_string_n(ERR_get_error(), popis.data(), popis.size());
    return Chyba{std::string("Náhodný generátor zlyhal: ") + popis.data()};
  }
  // For example, 18 random bytes become 24 characters.
  return base64url(bajty);
}

Vysledok<std::string> nahodne_cislice(std::size_t pocet) {
  std::string cislice;
  while (cislice.size() < pocet) {
    // Rejected bytes can leave the string short, so the loop draws another 32 bytes until `pocet`
    // digits are collected.
    std::array<unsigned char, 32> bajty{};
    if (RAND_bytes(bajty.data(), static_cast<int>(bajty.size())) != 1) {
      return Chyba{"Náhodný generátor zlyhal"};
    }
    for (const unsigned char b : bajty) {
      // 250 is the largest multiple of 10 below 256: bytes above it would favour 0–5.
      if (b < 250 && cislice.size() < pocet) cislice += static_cast<char>('0' + b % 10);
    }
  }
  return cislice;
}

std::string s256(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int dlzka = 0;
  // The one-shot digest allocates and frees its context internally; SHA-256 on
  // memory cannot fail short of memory exhaustion, in which case the empty digest
  // simply never matches a challenge.
  if (EVP_Digest(text.data(), text.size(), digest.data(), &dlzka, EVP_sha256(), nullptr) != 1) {
    return {};
  }
  // A SHA-256 digest is 32 bytes, which encode to exactly 43 characters, the length je_challenge
  // demands.
  return base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), dlzka));
}

bool je_verifier(std::string_view text) {
  if (text.size() < 43 || text.size() > 128) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char z) { return je_base64url_znak(z) || z == '.' || z == '~'; });
}

bool je_challenge(std::string_view text) {
  return text.size() == 43 && std::all_of(text.begin(), text.end(), je_base64url_znak);
}

bool rovnake(std::string_view a, std::string_view b) {
  // A length mismatch returns at once; only equal-length contents go through CRYPTO_memcmp.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tarvel::dev_instancia
