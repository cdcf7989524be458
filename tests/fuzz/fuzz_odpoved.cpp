// A server answer on its way to the page, as every command takes it: the body parsed by
// parsuj_json and written for the page by do_textu, or turned into the message of a
// failed request by chyba_servera. (fuzz_stranka gives do_textu values no parse makes.)
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "over.hpp"
#include "server/ziadosti.hpp"
#include "utf8_vzor.hpp"
#include "zaklad/json.hpp"

namespace {

using tarvel::Json;
using tarvel::fuzz::over;

// Parsed values nest at most kMaxHlbkaJson deep, so recursion is safe here.
bool ma_nekonecno(const Json& j) {
  if (j.is_number_float()) return !std::isfinite(j.get<double>());
  for (const auto& clen : j) {
    if ((clen.is_structured() || clen.is_number_float()) && ma_nekonecno(clen)) return true;
  }
  return false;
}

void telo_odpovede(std::string_view telo) {
  const auto hodnota = tarvel::parsuj_json(telo);
  if (hodnota) {
    const std::string text = tarvel::do_textu(*hodnota);
    over(text == hodnota->dump(-1, ' ', false, Json::error_handler_t::replace),
         "do_textu píše parsovanú odpoveď ako dump");
    over(tarvel::fuzz::je_utf8(text), "text pre stránku je UTF-8");
    const auto znova = tarvel::parsuj_json(text);
    over(znova.has_value(), "text pre stránku sa dá znova parsovať");
    // A number beyond double's range parses as infinity, which JSON writes as null.
    if (!ma_nekonecno(*hodnota)) over(*znova == *hodnota, "stránka dostane tú istú hodnotu");
  }

  static constexpr std::uint16_t kStavy[] = {400, 401, 403, 404, 409, 413, 429, 500, 502, 503};
  const std::uint16_t status = kStavy[telo.size() % std::size(kStavy)];
  constexpr std::string_view predpona = "Zoznam relácií sa nenačítal";
  const std::string sprava = tarvel::server::chyba_servera(status, telo, predpona);
  over(!sprava.empty(), "správa o chybe nie je prázdna");
  std::string ocakavana = std::string(predpona) + " (HTTP " + std::to_string(status) + ")";
  if (hodnota && hodnota->is_object()) {
    auto clen = hodnota->find("statusMessage");
    if (clen == hodnota->end()) clen = hodnota->find("message");
    if (clen != hodnota->end() && clen->is_string() &&
        !clen->get_ref<const std::string&>().empty()) {
      ocakavana = clen->get<std::string>();
    }
  }
  over(sprava == ocakavana, "správa je statusMessage, message alebo predpona so stavom");
  // The message reaches the page as a rejected promise's text.
  over(tarvel::fuzz::je_utf8(tarvel::do_textu(Json(sprava))), "správa pre stránku je UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t velkost) {
  telo_odpovede(std::string_view(reinterpret_cast<const char*>(data), velkost));
  return 0;
}
