// Download throughput of the updater component with the update profile (TLS 1.3,
// X25519MLKEM768 only, the embedded anchors plus the test CA): check, then per round the
// plain download of the package (the component's transfer unit), the download with its
// streaming signature check as the update uses it, and the same check over the package
// already in memory (what no download with the check can end sooner than after its first
// byte); prints the three medians in seconds and the package size.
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
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "libcurl/curl_rukovat.hpp"
#include "tls/tls.hpp"
#include "updater/minisign.hpp"
#include "updater/stahovanie.hpp"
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
  // The measured package is larger than any the program takes.
  c.max_package_size = 1ull << 30;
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
  auto kluc = updater::minisign::parse_public_key(c.public_key);
  auto podpis = updater::minisign::parse_signature(
      (*najdena)->manifest()["platforms"][c.target]["signature"].get<std::string>());
  if (!kluc || !podpis) {
    std::fprintf(stderr, "kľúč alebo podpis: %s\n", !kluc ? kluc.chyba().c_str() : podpis.chyba().c_str());
    return 1;
  }
  updater::DownloadRequest holy;
  holy.url = (*najdena)->download_url();
  holy.what = "balík";
  holy.limits = updater::package_limits(c.timeout, c.package_timeout, c.max_package_size);
  holy.configure = c.configure;
  std::vector<double> stiahnutie;
  std::vector<double> s_overenim;
  std::vector<double> overenie;
  std::size_t velkost = 0;
  // The step's result, or nothing after its failure was printed.
  const auto zmeraj = [](auto&& krok, std::vector<double>& casy) {
    const auto t = std::chrono::steady_clock::now();
    auto vysledok = krok();
    casy.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
    using Hodnota = std::decay_t<decltype(*vysledok)>;
    if (!vysledok) {
      std::fprintf(stderr, "%s\n", vysledok.chyba().c_str());
      return std::optional<Hodnota>();
    }
    return std::optional<Hodnota>(std::move(*vysledok));
  };
  for (int i = 0; i < std::atoi(argv[3]); ++i) {
    if (!zmeraj([&] { return updater::download(holy); }, stiahnutie)) return 1;
    auto balik = zmeraj([&] { return (*najdena)->download(nullptr); }, s_overenim);
    if (!balik) return 1;
    velkost = balik->size();
    if (!zmeraj([&] { return updater::minisign::verify(*kluc, *podpis, *balik); }, overenie)) return 1;
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("%.4f %.4f %zu %.4f\n", median(stiahnutie), median(s_overenim), velkost, median(overenie));
  return 0;
}
