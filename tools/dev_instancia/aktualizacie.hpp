#pragma once
// The development update server: the release manifests below /aktualizacie/videzed and
// one release's package with its Minisign signature, as a real update server offers them.
// Nothing newer is offered until a test control (or --zverejni) publishes the release, so
// that everyday development is not interrupted by an offer.
#include <httplib.h>

#include <cstdint>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "zaklad/vysledok.hpp"

namespace tarvel::dev_instancia {

// How the package is served: as it is, slowly (for watching the progress), without a
// Content-Length, broken off halfway, or with one byte changed (the signature then fails).
enum class RezimBalika { normalny, pomaly, bez_dlzky, skrateny, podvrhnuty };

struct NastaveniaAktualizacii {
  std::string zaklad_url;       // e.g. "https://127.0.0.1:8788"
  std::string aktualna_verzia;  // what the manifests offer while nothing is published
  std::string verzia;           // the release, e.g. "0.2.3"
  std::string balik;            // its package's bytes
  std::string podpis;           // the whole .minisig text of the package
  bool zverejnene = false;
};

class Aktualizacie {
 public:
  // Reads the package and SUBOR.minisig; fails with a description.
  static Vysledok<NastaveniaAktualizacii> nacitaj(const std::string& balik, std::string verzia);

  explicit Aktualizacie(NastaveniaAktualizacii n);

  // The manifest of a channel ("stabilny" or "test").
  nlohmann::json manifest(const std::string& kanal) const;
  // POST /vyvoj/aktualizacie: changes the members given; fails with a description.
  Vysledok<nlohmann::json> nastav(const nlohmann::json& zmena);
  nlohmann::json stav() const;

  // What GET of the package answers, in the current mode.
  void posli_balik(httplib::Response& res);

 private:
  mutable std::mutex m_;
  NastaveniaAktualizacii n_;
  std::string kanal_ = "oba";  // "stabilny", "test" or "oba"
  bool dolezita_ = false;
  std::string poznamky_ =
      "Rýchlejšie pripojenie k relácii.\n- Okno plochy si pamätá veľkosť\n- Opravy chýb";
  nlohmann::json datum_ = "2026-12-01T09:00:00Z";
  RezimBalika rezim_ = RezimBalika::normalny;
  std::uint64_t stiahnutia_ = 0;
};

// Registers the update routes and their test control (before any catch-all route).
void nastav_aktualizacie(httplib::Server& server, Aktualizacie& aktualizacie);

}  // namespace tarvel::dev_instancia
