// The writer of every value the page gets (answers, events, messages): do_textu on JSON
// values built straight from the bytes, of any shape, deeper than any parse allows and
// with text that is not UTF-8, as a command may resolve with values it made itself. The
// text must be UTF-8, equal nlohmann's own writer where that one can be used, and parse
// back to the same value where the value could have come from a parse.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "over.hpp"
#include "utf8_vzor.hpp"
#include "zaklad/json.hpp"

namespace {

using tarvel::Json;
using tarvel::fuzz::over;

// nlohmann's own writer recurses; within this depth it is safe to compare against.
constexpr std::size_t kPorovnatelnaHlbka = 200;

// What was put into a value built from bytes, for the checks that depend on it.
struct Stavba {
  Json hodnota;
  std::size_t hlbka = 0;
  bool len_utf8 = true;     // every text (keys included) is UTF-8
  bool len_konecne = true;  // no NaN or infinity, which JSON text cannot hold
};

std::string text_z(FuzzedDataProvider& d, Stavba& s) {
  std::string t = d.ConsumeRandomLengthString(24);
  s.len_utf8 = s.len_utf8 && tarvel::fuzz::je_utf8(t);
  return t;
}

// Builds without recursion and moves finished containers into their parents, so neither
// building nor destroying a deep value needs a deep stack.
Stavba postav(FuzzedDataProvider& d) {
  Stavba s;
  std::vector<Json> otvorene;
  const auto pridaj = [&](Json hodnota) {
    if (otvorene.empty()) {
      s.hodnota = std::move(hodnota);
      return;
    }
    Json& rodic = otvorene.back();
    if (rodic.is_object()) {
      rodic[text_z(d, s)] = std::move(hodnota);
    } else {
      rodic.push_back(std::move(hodnota));
    }
  };
  // A bound on the containers keeps each input fast; depth is what matters, not bulk.
  int zostava_kontajnerov = 400;
  const auto otvor = [&](Json prazdny) {
    if (--zostava_kontajnerov < 0) return;
    otvorene.push_back(std::move(prazdny));
    s.hlbka = std::max(s.hlbka, otvorene.size());
  };
  for (int krok = 0; krok < 512 && d.remaining_bytes() > 0; ++krok) {
    switch (d.ConsumeIntegralInRange<int>(0, 10)) {
      case 0: otvor(Json::array()); break;
      case 1: otvor(Json::object()); break;
      case 2:
        // Deeper than any parse allows: only the writer meets such a value. (That no depth
        // at all can exhaust the stack is a unit test's job; here the shapes vary.)
        for (int i = d.ConsumeIntegralInRange<int>(1, 150); i > 0; --i) otvor(Json::array());
        break;
      case 3: pridaj(Json(text_z(d, s))); break;
      case 4: pridaj(Json(d.ConsumeIntegral<std::int64_t>())); break;
      case 5: pridaj(Json(d.ConsumeIntegral<std::uint64_t>())); break;
      case 6: {
        const double cislo = std::bit_cast<double>(d.ConsumeIntegral<std::uint64_t>());
        s.len_konecne = s.len_konecne && std::isfinite(cislo);
        pridaj(Json(cislo));
        break;
      }
      case 7: pridaj(Json(d.ConsumeBool())); break;
      case 8: pridaj(Json(nullptr)); break;
      default:
        if (!otvorene.empty()) {
          Json hotovy = std::move(otvorene.back());
          otvorene.pop_back();
          pridaj(std::move(hotovy));
        }
        break;
    }
  }
  while (!otvorene.empty()) {
    Json hotovy = std::move(otvorene.back());
    otvorene.pop_back();
    pridaj(std::move(hotovy));
  }
  return s;
}

void postavena_hodnota(const std::uint8_t* data, std::size_t velkost) {
  FuzzedDataProvider d(data, velkost);
  const Stavba s = postav(d);
  const std::string text = tarvel::do_textu(s.hodnota);
  over(tarvel::fuzz::je_utf8(text), "text pre stránku je UTF-8 aj z textov, ktoré ním nie sú");
  if (s.hlbka <= kPorovnatelnaHlbka) {
    over(text == s.hodnota.dump(-1, ' ', false, Json::error_handler_t::replace),
         "do_textu píše postavenú hodnotu ako dump");
  }
  const auto znova = tarvel::parsuj_json(text, s.hlbka + 1);
  over(znova.has_value(), "text pre stránku je JSON v hĺbke hodnoty");
  if (s.len_utf8 && s.len_konecne && s.hlbka <= kPorovnatelnaHlbka) {
    over(*znova == s.hodnota, "stránka dostane tú istú hodnotu");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t velkost) {
  postavena_hodnota(data, velkost);
  return 0;
}
