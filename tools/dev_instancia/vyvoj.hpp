#pragma once
// Controls for the app's integration tests, kept apart from the simulated Sarento API:
// answers forced onto the next request of a path, and a log of the requests that reached
// the instance. The log records whether a request carried an Authorization header and
// whether its bearer token was valid, never the header's value.
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "zaklad/vysledok.hpp"

namespace tarvel::dev_instancia {

struct VynutenaOdpoved {
  std::string cesta;
  std::string metoda;         // empty: any method
  std::optional<int> status;  // none: only delay, then the normal answer
  std::string telo;
  std::string typ;
  std::chrono::milliseconds oneskorenie{0};
  int pocet = 1;  // how many matching requests it still applies to
};

// Reads {"cesta", "metoda"?, "status"?, "telo"?, "typ"?, "oneskorenie_ms"?, "pocet"?}.
// "telo" may be a text (sent as it is) or any other JSON value (sent as JSON).
Vysledok<VynutenaOdpoved> precitaj_vynutenu(const nlohmann::json& ziadost);

struct ZaznamZiadosti {
  std::string metoda;
  std::string cesta;
  bool autorizacia = false;
  bool token_platny = false;
  std::string user_agent;
  std::string content_type;
  // The key exchange group of the TLS connection ("X25519MLKEM768"); empty over plain http.
  std::string skupina;
  nlohmann::json telo;  // null unless worth showing (see smerovanie)
  bool vynutena = false;
  int status = 0;  // 0 while the request is still being answered
};

class Vyvoj {
 public:
  void pridaj(VynutenaOdpoved odpoved);
  std::optional<VynutenaOdpoved> vezmi(std::string_view metoda, std::string_view cesta);

  // Returns the entry's sequence number, for `dopln` once the answer is known.
  std::uint64_t zaznamenaj(ZaznamZiadosti zaznam);
  void dopln(std::uint64_t poradie, int status, bool vynutena);
  nlohmann::json ziadosti() const;
  void vymaz_ziadosti();
  void vymaz_vsetko();

 private:
  static constexpr std::size_t kNajviacZaznamov = 2000;

  mutable std::mutex zamok_;
  std::deque<VynutenaOdpoved> vynutene_;
  std::deque<std::pair<std::uint64_t, ZaznamZiadosti>> zaznamy_;
  std::uint64_t dalsie_poradie_ = 1;
};

}  // namespace tarvel::dev_instancia
