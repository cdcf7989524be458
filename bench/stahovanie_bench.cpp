// Download throughput of the updater component with the update profile (TLS 1.3,
// X25519MLKEM768 only, the embedded anchors plus the test CA): check, then download and
// verify the package a few times; prints the median seconds of one download.
//
//   stahovanie_bench MANIFEST_URL PUBLIC_KEY_FILE ROUNDS
//
// Build with test hooks and set TARVEL_SKUSKA_KORENE to the server's CA (stahovanie.sh
// does both).
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tls/curl_rukovat.hpp"
#include "tls/tls.hpp"
#include "updater/updater.hpp"

namespace {

std::string base64_suboru(const std::string& cesta) {
  std::ifstream f(cesta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  const std::string text = s.str();
  std::string von(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(von.data(), von.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  von.resize(std::char_traits<char>::length(von.c_str()));
  return von;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "použitie: stahovanie_bench MANIFEST_URL VEREJNY_KLUC KOL\n");
    return 2;
  }
  using namespace tarvel;
  updater::Config c;
  c.endpoints = {argv[1]};
  c.public_key = base64_suboru(argv[2]);
  c.current_version = "0.2.2";
  c.target = updater::this_target();
  // As the self-update subsystem configures its client.
  c.configure = [](CURL* h) -> Vysledok<updater::Done> {
    auto profil = tls::tls_aktualizacie();
    if (!profil) return std::move(profil).vezmi_chybu();
    if (auto ok = tls::pouzi(h, *profil); !ok) return std::move(ok).vezmi_chybu();
    curl::Nastavovac n(h);
    n(CURLOPT_PROTOCOLS_STR, "https")(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    if (!n.ok()) return Chyba{n.chyba()};
    return updater::Done{};
  };
  auto u = updater::create(c);
  if (!u) {
    std::fprintf(stderr, "%s\n", u.chyba().c_str());
    return 1;
  }
  auto najdena = (*u)->check();
  if (!najdena || *najdena == nullptr) {
    std::fprintf(stderr, "kontrola: %s\n", najdena ? "nič nové" : najdena.chyba().c_str());
    return 1;
  }
  std::vector<double> casy;
  std::size_t velkost = 0;
  for (int i = 0; i < std::atoi(argv[3]); ++i) {
    const auto t = std::chrono::steady_clock::now();
    auto bajty = (*najdena)->download(nullptr);
    casy.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
    if (!bajty) {
      std::fprintf(stderr, "stiahnutie: %s\n", bajty.chyba().c_str());
      return 1;
    }
    velkost = bajty->size();
  }
  std::sort(casy.begin(), casy.end());
  std::printf("%.4f %zu\n", casy[casy.size() / 2], velkost);
  return 0;
}
