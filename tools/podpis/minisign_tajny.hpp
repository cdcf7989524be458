#pragma once
// The signing side of Minisign, for the release tool, the configure-time development key
// and the tests; never linked into the application. Header-only and free of the project's
// libraries apart from Vysledok, so that CMake can compile the key generator from one
// source file at configure time.
//
// Secret key file, as `minisign -G -W` writes it (unencrypted): a comment line, then
// Base64 of
//   "Ed" | kdf "\0\0" | chk "B2" | salt (32) | opslimit (8) | memlimit (8)
//   | key id (8) | secret key (64) | checksum (32)
// where the checksum is BLAKE2b-256 of "Ed" | key id | secret key. minisign itself writes
// zeros there for an unencrypted key; both are accepted on reading.
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zaklad/vysledok.hpp"

namespace tarvel::podpis {

struct TajnyKluc {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> kluc{};
};

struct SuboryKlucov {
  std::string verejny;  // the .pub file's text, two lines
  std::string tajny;    // the secret key file's text, two lines
};

inline std::string base64(std::span<const std::uint8_t> bajty) {
  std::string out(sodium_base64_encoded_len(bajty.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bajty.data(), bajty.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // libsodium's terminating NUL
  return out;
}

inline std::string base64(std::string_view text) {
  return base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The key id as minisign prints it (little-endian number, upper-case hex).
inline std::string id_text(const std::array<std::uint8_t, 8>& id) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = id.size(); i-- > 0;) {
    out += hex[id[i] >> 4];
    out += hex[id[i] & 15];
  }
  // Without leading zeros, as minisign's printf("%X") writes it.
  return out.substr(std::min(out.find_first_not_of('0'), out.size() - 1));
}

inline bool priprav_sodium() { return sodium_init() >= 0; }

// A new key pair as the two files' texts.
inline Vysledok<SuboryKlucov> generuj_kluce() {
  if (!priprav_sodium()) return Chyba{"libsodium sa nedá inicializovať"};
  std::array<std::uint8_t, 8> id;
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk;
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk;
  randombytes_buf(id.data(), id.size());
  crypto_sign_keypair(pk.data(), sk.data());

  std::vector<std::uint8_t> verejny{'E', 'd'};
  verejny.insert(verejny.end(), id.begin(), id.end());
  verejny.insert(verejny.end(), pk.begin(), pk.end());

  std::vector<std::uint8_t> tajny{'E', 'd', 0, 0, 'B', '2'};
  tajny.resize(tajny.size() + 32 + 8 + 8, 0);  // salt and scrypt limits: unused, no KDF
  tajny.insert(tajny.end(), id.begin(), id.end());
  tajny.insert(tajny.end(), sk.begin(), sk.end());
  std::array<std::uint8_t, 32> kontrola;
  crypto_generichash_state h;
  crypto_generichash_init(&h, nullptr, 0, kontrola.size());
  crypto_generichash_update(&h, reinterpret_cast<const std::uint8_t*>("Ed"), 2);
  crypto_generichash_update(&h, id.data(), id.size());
  crypto_generichash_update(&h, sk.data(), sk.size());
  crypto_generichash_final(&h, kontrola.data(), kontrola.size());
  tajny.insert(tajny.end(), kontrola.begin(), kontrola.end());
  sodium_memzero(sk.data(), sk.size());

  SuboryKlucov s;
  s.verejny = "untrusted comment: minisign public key " + id_text(id) + "\n" + base64(verejny) + "\n";
  s.tajny = "untrusted comment: minisign secret key (unencrypted)\n" + base64(tajny) + "\n";
  sodium_memzero(tajny.data(), tajny.size());
  return s;
}

// Reads an unencrypted secret key file (ours, or `minisign -G -W`'s).
inline Vysledok<TajnyKluc> nacitaj_tajny(std::string_view text) {
  std::size_t nl = text.find('\n');
  if (nl == std::string_view::npos || !text.starts_with("untrusted comment: ")) {
    return Chyba{"tajný kľúč nemá formát minisign"};
  }
  std::string_view riadok = text.substr(nl + 1);
  riadok = riadok.substr(0, riadok.find_first_of("\r\n"));
  std::array<std::uint8_t, 158> b;
  std::size_t dlzka = 0;
  if (sodium_base642bin(b.data(), b.size(), riadok.data(), riadok.size(), nullptr, &dlzka, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      dlzka != b.size()) {
    return Chyba{"tajný kľúč nemá formát minisign"};
  }
  if (b[0] != 'E' || b[1] != 'd' || b[4] != 'B' || b[5] != '2') return Chyba{"tajný kľúč nie je kľúč Ed25519"};
  if (b[2] != 0 || b[3] != 0) {
    return Chyba{"tajný kľúč je zašifrovaný heslom; tento nástroj berie len nezašifrované (minisign -G -W)"};
  }
  TajnyKluc k;
  std::memcpy(k.id.data(), b.data() + 54, 8);
  std::memcpy(k.kluc.data(), b.data() + 62, k.kluc.size());
  std::array<std::uint8_t, 32> kontrola;
  crypto_generichash_state h;
  crypto_generichash_init(&h, nullptr, 0, kontrola.size());
  crypto_generichash_update(&h, b.data(), 2);
  crypto_generichash_update(&h, k.id.data(), k.id.size());
  crypto_generichash_update(&h, k.kluc.data(), k.kluc.size());
  crypto_generichash_final(&h, kontrola.data(), kontrola.size());
  const std::uint8_t* ulozena = b.data() + 126;
  bool nuly = true;
  for (std::size_t i = 0; i < 32; ++i) nuly = nuly && ulozena[i] == 0;
  if (!nuly && std::memcmp(ulozena, kontrola.data(), kontrola.size()) != 0) {
    return Chyba{"tajný kľúč je poškodený (kontrolný súčet nesedí)"};
  }
  sodium_memzero(b.data(), b.size());
  return k;
}

// The .minisig text for `data`. prehashed: algorithm "ED" over BLAKE2b-512 of the data
// (minisign's default); otherwise the legacy "Ed" over the data itself.
inline std::string podpis(const TajnyKluc& k, std::span<const std::uint8_t> data, bool prehashed,
                          std::string_view doveryhodny, std::string_view nedoveryhodny) {
  (void)priprav_sodium();
  std::array<std::uint8_t, crypto_sign_BYTES> sig;
  if (prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash;
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), k.kluc.data());
  } else {
    crypto_sign_detached(sig.data(), nullptr, data.data(), data.size(), k.kluc.data());
  }
  std::vector<std::uint8_t> riadok{'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
  riadok.insert(riadok.end(), k.id.begin(), k.id.end());
  riadok.insert(riadok.end(), sig.begin(), sig.end());

  std::vector<std::uint8_t> globalna_sprava(sig.begin(), sig.end());
  globalna_sprava.insert(globalna_sprava.end(), doveryhodny.begin(), doveryhodny.end());
  std::array<std::uint8_t, crypto_sign_BYTES> globalny;
  crypto_sign_detached(globalny.data(), nullptr, globalna_sprava.data(), globalna_sprava.size(), k.kluc.data());

  return "untrusted comment: " + std::string(nedoveryhodny) + "\n" + base64(riadok) + "\ntrusted comment: " +
         std::string(doveryhodny) + "\n" + base64(globalny) + "\n";
}

}  // namespace tarvel::podpis
