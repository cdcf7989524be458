#include "zaklad/json.hpp"

#include <utility>
#include <vector>

namespace tarvel {
namespace {

// Tells the DOM parser to drop whatever lies deeper than the limit and remembers that it
// did; the parse then goes on to the end, but keeps nothing of the deep part.
struct StrazHlbky {
  std::size_t max_hlbka;
  bool prilis_hlboke = false;

  bool operator()(int hlbka, Json::parse_event_t udalost, Json&) {
    if (udalost == Json::parse_event_t::object_start || udalost == Json::parse_event_t::array_start) {
      // `hlbka` counts the containers around the one that starts now.
      if (static_cast<std::size_t>(hlbka) >= max_hlbka) {
        prilis_hlboke = true;
        return false;
      }
    }
    return true;
  }
};

void pripis_skalar(std::string& von, const Json& hodnota) {
  von += hodnota.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Nesting up to which nlohmann's own writer runs: its recursion then stays this deep, and
// it writes a whole value in one pass, without a writer and a string per scalar.
constexpr std::size_t kHlbkaPreDump = 2 * kMaxHlbkaJson;

// Whether `hodnota` nests no deeper than `limit` arrays and objects; walks without
// recursion and stops at the first container past the limit.
bool nanajvys_hlboka(const Json& hodnota, std::size_t limit) {
  struct Ramec {
    const Json* kontajner;
    Json::const_iterator dalsi;
  };
  if (!hodnota.is_structured()) return true;
  std::vector<Ramec> zasobnik;
  zasobnik.push_back({&hodnota, hodnota.cbegin()});
  while (!zasobnik.empty()) {
    Ramec& r = zasobnik.back();
    if (r.dalsi == r.kontajner->cend()) {
      zasobnik.pop_back();
      continue;
    }
    const Json& clen = *r.dalsi++;
    if (!clen.is_structured()) continue;
    if (zasobnik.size() >= limit) return false;
    // `r` may dangle after this push: it is not used again in this round.
    zasobnik.push_back({&clen, clen.cbegin()});
  }
  return true;
}

}  // namespace

std::optional<Json> parsuj_json(std::string_view text, std::size_t max_hlbka) {
  StrazHlbky straz{max_hlbka};
  Json hodnota = Json::parse(text.begin(), text.end(),
                             [&straz](int hlbka, Json::parse_event_t udalost, Json& j) {
                               return straz(hlbka, udalost, j);
                             },
                             /*allow_exceptions=*/false);
  if (hodnota.is_discarded() || straz.prilis_hlboke) return std::nullopt;
  return hodnota;
}

std::string do_textu(const Json& hodnota) {
  if (nanajvys_hlboka(hodnota, kHlbkaPreDump)) {
    return hodnota.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  // One frame per open container: the container and how far its members are written.
  struct Ramec {
    const Json* kontajner;
    Json::const_iterator dalsi;
  };
  std::string von;
  std::vector<Ramec> zasobnik;

  auto zacni = [&](const Json& j) {
    if (j.is_object() || j.is_array()) {
      von += j.is_object() ? '{' : '[';
      zasobnik.push_back({&j, j.cbegin()});
    } else {
      pripis_skalar(von, j);
    }
  };

  zacni(hodnota);
  while (!zasobnik.empty()) {
    Ramec& r = zasobnik.back();
    if (r.dalsi == r.kontajner->cend()) {
      von += r.kontajner->is_object() ? '}' : ']';
      zasobnik.pop_back();
      continue;
    }
    if (r.dalsi != r.kontajner->cbegin()) von += ',';
    const bool objekt = r.kontajner->is_object();
    auto clen = r.dalsi++;
    if (objekt) {
      pripis_skalar(von, Json(clen.key()));
      von += ':';
    }
    // `r` may dangle after this push: it is not used again in this round.
    zacni(*clen);
  }
  return von;
}

}  // namespace tarvel
