#include "sessions/zariadenia.hpp"

#include <cstdint>
#include <string>

#include "server/ziadosti.hpp"
#include "sessions/plochy.hpp"
#include "sessions/prikazy_relacii.hpp"

namespace tarvel::relacie {
namespace {

constexpr std::string_view kCestaTrvalych = "/api/brenvik/podpora/trvale";

// "/api/brenvik/podpora/trvale/" + tid in plain decimal + "/" + action.
std::string cesta_pristupu(const Json& argumenty, std::string_view akcia) {
  const auto tid = argumenty.at("tid").get<std::uint64_t>();
  return std::string(kCestaTrvalych) + "/" + std::to_string(tid) + "/" + std::string(akcia);
}

}  // namespace

Vysledok<Json> prikaz_zariadenia(Aplikacia& app, const Json&) {
  return server::vykonaj(app, server::postup::zoznam_404_prazdny(std::string(kCestaTrvalych),
                                                                 "Zoznam zariadení sa nenačítal"));
}

Vysledok<Json> prikaz_pripoj_trvaly(Aplikacia& app, const Json& argumenty) {
  const std::string id = len_cislice(argumenty.at("id").get_ref<const std::string&>());
  if (id.size() != 9) return Chyba{"ID má 9 číslic"};
  auto odpoved = server::posli_json(app, cesta_pristupu(argumenty, "pripoj"), Json::object(),
                                    "Pripojenie sa nepodarilo");
  if (!odpoved) return std::move(odpoved).vezmi_chybu();
  auto plocha = otvor_plochu(app, id, *odpoved);
  if (!plocha) return std::move(plocha).vezmi_chybu();
  return do_json(*plocha);
}

Vysledok<Json> prikaz_zrus_trvaly(Aplikacia& app, const Json& argumenty) {
  // The server may have revoked the grant even when its answer is unreadable; the
  // technician then sees the message and the next list shows the truth.
  return server::posli_json(app, cesta_pristupu(argumenty, "zrus"),
                            Json{{"dovod", "zrušené technikom v Tarvel Rivivod"}},
                            "Zrušenie zlyhalo");
}

}  // namespace tarvel::relacie
