/*
 * Implements the test controls. precitaj_vynutenu checks a JSON request and turns it into a forced
 * answer, which pridaj queues. vezmi hands out the first queued answer that matches the method and
 * path, and counts down how many uses it has left. Logging takes two calls: zaznamenaj stores an
 * entry and returns its sequence number, and dopln later fills in the status and whether a forced
 * answer was used. One mutex guards both the queue and the log, so every member takes it before
 * touching either.
 */
#include "vyvoj.hpp"

#include <algorithm>
#include <cctype>

namespace tarvel::dev_instancia {

using nlohmann::json;

namespace {

// Long enough to outlast the app's 20-second request limit, short enough that a
// forgotten delay does not hang a test run for good.
constexpr std::int64_t kNajdlhsieOneskorenieMs = 120'000;

// An integer in [od, po]; read as a 64-bit value first, so a huge number cannot wrap
// into the range.
std::optional<std::int64_t> cele_cislo(const json& hodnota, std::int64_t od, std::int64_t po) {
  // An unsigned value above po, such as 18446744073709551615, is rejected here, before the signed
  // read below could turn it negative and pass the range check.
  if (hodnota.is_number_unsigned()) {
    if (hodnota.get<std::uint64_t>() > static_cast<std::uint64_t>(po)) return std::nullopt;
  } else if (!hodnota.is_number_integer()) {
    return std::nullopt;
  }
  const auto cislo = hodnota.get<std::int64_t>();
  if (cislo < od || cislo > po) return std::nullopt;
  return cislo;
}

}  // namespace

Vysledok<VynutenaOdpoved> precitaj_vynutenu(const json& z) {
  if (!z.is_object()) return Chyba{"Čakám JSON objekt"};
  VynutenaOdpoved v;
  if (!z.contains("cesta") || !z["cesta"].is_string() ||
      !z["cesta"].get_ref<const std::string&>().starts_with("/")) {
    return Chyba{"cesta musí byť text, ktorý začína „/“"};
  }
  v.cesta = z["cesta"].get<std::string>();
  if (z.contains("metoda")) {
    if (!z["metoda"].is_string()) return Chyba{"metoda musí byť text"};
    v.metoda = z["metoda"].get<std::string>();
    // Upper-cased so that "get" is stored the same as "GET".
    std::transform(v.metoda.begin(), v.metoda.end(), v.metoda.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  }
  if (z.contains("status")) {
    const auto status = cele_cislo(z["status"], 100, 599);
    if (!status) return Chyba{"status musí byť celé číslo 100 až 599"};
    v.status = static_cast<int>(*status);
  }
  if (z.contains("telo")) {
    const json& telo = z["telo"];
    if (telo.is_string()) {
      v.telo = telo.get<std::string>();
      // A text body is labelled JSON only if it parses, so "{\"a\":1}" becomes application/json
      // and "ahoj" becomes text/plain. An explicit "typ", read afterwards, overrides either
      // choice.
      v.typ =
          json::accept(v.telo) ? "application/json; charset=utf-8" : "text/plain; charset=utf-8";
    } else {
      // Other JSON values are serialized compactly, and invalid UTF-8 is replaced instead of
      // throwing.
      v.telo = telo.dump(-1, ' ', false, json::error_handler_t::replace);
      v.typ = "application/json; charset=utf-8";
    }
  }
  if (z.contains("typ")) {
    if (!z["typ"].is_string()) return Chyba{"typ musí byť text"};
    v.typ = z["typ"].get<std::string>();
  }
  if (z.contains("oneskorenie_ms")) {
    const auto ms = cele_cislo(z["oneskorenie_ms"], 0, kNajdlhsieOneskorenieMs);
    if (!ms) return Chyba{"oneskorenie_ms musí byť 0 až 120000"};
    v.oneskorenie = std::chrono::milliseconds(*ms);
  }
  if (z.contains("pocet")) {
    const auto pocet = cele_cislo(z["pocet"], 1, 1000);
    if (!pocet) return Chyba{"pocet musí byť 1 až 1000"};
    v.pocet = static_cast<int>(*pocet);
  }
  // An entry with neither a status nor a delay would change nothing about the answer, so it is
  // refused.
  if (!v.status && v.oneskorenie.count() == 0) {
    return Chyba{"Zadaj status, oneskorenie_ms alebo oboje"};
  }
  return v;
}

void Vyvoj::pridaj(VynutenaOdpoved odpoved) {
  std::lock_guard zamok(zamok_);
  vynutene_.push_back(std::move(odpoved));
}

std::optional<VynutenaOdpoved> Vyvoj::vezmi(std::string_view metoda, std::string_view cesta) {
  std::lock_guard zamok(zamok_);
  // The earliest queued match wins, and an empty metoda matches every method.
  const auto it = std::find_if(vynutene_.begin(), vynutene_.end(), [&](const VynutenaOdpoved& v) {
    return v.cesta == cesta && (v.metoda.empty() || v.metoda == metoda);
  });
  if (it == vynutene_.end()) return std::nullopt;
  // The copy is taken before the decrement. With pocet 3, the third matching call erases the
  // entry.
  VynutenaOdpoved vzata = *it;
  if (--it->pocet <= 0) vynutene_.erase(it);
  return vzata;
}

std::uint64_t Vyvoj::zaznamenaj(ZaznamZiadosti zaznam) {
  std::lock_guard zamok(zamok_);
  const std::uint64_t poradie = dalsie_poradie_++;
  zaznamy_.emplace_back(poradie, std::move(zaznam));
  // The oldest entry is dropped past 2000. Sequence numbers keep rising, so a dopln for a dropped
  // entry finds nothing.
  if (zaznamy_.size() > kNajviacZaznamov) zaznamy_.pop_front();
  return poradie;
}

void Vyvoj::dopln(std::uint64_t poradie, int status, bool vynutena) {
  std::lock_guard zamok(zamok_);
  // The search starts from the newest end. If the entry has been evicted or cleared, nothing
  // changes.
  for (auto it = zaznamy_.rbegin(); it != zaznamy_.rend(); ++it) {
    if (it->first == poradie) {
      it->second.status = status;
      it->second.vynutena = vynutena;
      return;
    }
  }
}

json Vyvoj::ziadosti() const {
  std::lock_guard zamok(zamok_);
  json zoznam = json::array();
  for (const auto& [poradie, z] : zaznamy_) {
    zoznam.push_back(json{
        {"poradie", poradie},
        {"metoda", z.metoda},
        {"cesta", z.cesta},
        {"autorizacia", z.autorizacia},
        {"token_platny", z.token_platny},
        {"user_agent", z.user_agent},
        {"content_type", z.content_type},
        {"skupina", z.skupina},
        {"telo", z.telo},
        {"vynutena", z.vynutena},
        {"status", z.status},
    });
  }
  return zoznam;
}

// Clears only the log. Forced answers stay queued and sequence numbers continue from where they
// were.
void Vyvoj::vymaz_ziadosti() {
  std::lock_guard zamok(zamok_);
  zaznamy_.clear();
}

void Vyvoj::vymaz_vsetko() {
  std::lock_guard zamok(zamok_);
  zaznamy_.clear();
  vynutene_.clear();
}

}  // namespace tarvel::dev_instancia
