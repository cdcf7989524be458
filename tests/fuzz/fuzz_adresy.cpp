// Addresses that come from outside: the redirect that ends the sign-in (and with it
// rozober_url and parametre), the viewer address a server hands out (je_povolena_adresa),
// and a desktop window's close request with its reason (dovod_zatvorenia, skrat_dovod).
// The raw bytes are tried as an address, and also make parameter values that are
// percent-encoded into an address the way the sign-in page and the injected script do:
// those must come back byte for byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "over.hpp"
#include "server/adresy.hpp"
#include "server/prihlasenie.hpp"
#include "sessions/plochy.hpp"
#include "utf8_vzor.hpp"

namespace {

using tarvel::fuzz::over;
namespace server = tarvel::server;
namespace relacie = tarvel::relacie;

// A close-request host as novy_strazca makes them: random label, then the fixed domain.
const std::string kStrazca = "q7k2m9x4." + std::string(relacie::kStrazcaHostitel);

// Every byte but the unreserved ones as %XX, like encodeURIComponent on UTF-8 text.
std::string zakoduj(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string von;
  for (const char z : text) {
    const auto b = static_cast<unsigned char>(z);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || z == '-' ||
        z == '.' || z == '_' || z == '~') {
      von += z;
    } else {
      von += {'%', kHex[b >> 4], kHex[b & 15]};
    }
  }
  return von;
}

bool je_lokalny_host(std::string_view host) {
  std::string male(host);
  std::transform(male.begin(), male.end(), male.begin(),
                 [](unsigned char z) { return static_cast<char>(z >= 'A' && z <= 'Z' ? z + 32 : z); });
  return male == "localhost" || host == "127.0.0.1";
}

void surova_adresa(std::string_view text) {
  if (const auto url = server::rozober_url(text)) {
    const bool povolena = server::je_povolena_adresa(*url);
    const bool ocakavana = (url->schema == "https" && !url->host.empty()) ||
                           (url->schema == "http" && je_lokalny_host(url->host));
    over(povolena == ocakavana, "okno smie len na https s hostiteľom alebo http na tento stroj");
    over(url->port >= -1 && url->port <= 65535, "port v rozsahu");
    for (const unsigned char z : url->host) {
      over(z > 0x20 && z != 0x7f && z != '/' && z != '?' && z != '#' && z != '@',
           "hostiteľ bez znakov, ktoré prehliadač v hostiteľovi nepripustí");
    }
  }

  const auto pary = server::parametre(text);
  std::size_t dlzka = 0;
  for (const auto& [meno, hodnota] : pary) dlzka += meno.size() + hodnota.size();
  over(dlzka <= text.size(), "dekódovanie nepredĺži text");
  over(pary.size() <= static_cast<std::size_t>(std::count(text.begin(), text.end(), '&')) + 1,
       "najviac jeden pár na kus medzi &");

  if (const auto dovod = relacie::dovod_zatvorenia(text, kStrazca)) {
    const auto url = server::rozober_url(text);
    over(url && url->host == kStrazca, "dôvod len z adresy vlastného strážcu okna");
  }

  const std::string kratky = relacie::skrat_dovod(text);
  over(kratky.size() <= relacie::kMaxDovod, "dôvod najviac kMaxDovod bajtov");
  over(text.starts_with(kratky), "skrátený dôvod je začiatok dôvodu");
  if (text.size() <= relacie::kMaxDovod) over(kratky == text, "krátky dôvod ostane celý");
  if (tarvel::fuzz::je_utf8(text)) {
    over(tarvel::fuzz::je_utf8(kratky), "znak sa nerozdelí");
    if (text.size() > relacie::kMaxDovod) {
      over(kratky.size() + 3 >= relacie::kMaxDovod, "odreže sa najviac jeden znak");
    }
  }
}

void zakodovane_hodnoty(const std::uint8_t* data, std::size_t velkost) {
  FuzzedDataProvider d(data, velkost);
  const std::string kod = d.ConsumeRandomLengthString(96);
  const std::string state = d.ConsumeRandomLengthString(96);
  const std::string dovod = d.ConsumeRandomLengthString(512);

  // The sign-in page's redirect back to the app.
  const std::string navrat = std::string(server::kPresmerovanie) + "?code=" + zakoduj(kod) +
                             "&state=" + zakoduj(state);
  const auto url = server::rozober_url(navrat);
  over(url.has_value(), "návrat s kódovanými hodnotami sa dá rozobrať");
  over(url->schema == server::kSchemaPresmerovania, "schéma návratu");
  const auto pary = server::parametre(url->query);
  const std::vector<std::pair<std::string, std::string>> ocakavane = {{"code", kod},
                                                                     {"state", state}};
  over(pary == ocakavane, "kód a state prídu bajt po bajte");

  // The injected script's close request.
  const std::string zatvor = "https://" + kStrazca + "/zavri?dovod=" + zakoduj(dovod);
  const auto precitany = relacie::dovod_zatvorenia(zatvor, kStrazca);
  over(precitany.has_value() && *precitany == dovod, "dôvod zatvorenia príde bajt po bajte");
  over(!relacie::dovod_zatvorenia(zatvor, "ine." + std::string(relacie::kStrazcaHostitel)),
       "cudzí strážca dôvod nedostane");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t velkost) {
  surova_adresa(std::string_view(reinterpret_cast<const char*>(data), velkost));
  zakodovane_hodnoty(data, velkost);
  return 0;
}
