// A server that holds requests without answering must not hold up anything else: the
// deferred destruction of a closed desktop window and a connect keep their normal time
// while ten requests hang, and a sign-out is done locally before its request goes out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "sessions/pomocky.hpp"
#include "settings/nastavenia.hpp"
// After pomocky.hpp: its own `testy::` names mean ::testy, not tarvel::testy.
#include "server/testovaci_server.hpp"

namespace tarvel::testy_relacii {
namespace {

using hodiny = std::chrono::steady_clock;

class Vytazenie : public SAplikaciou {
 protected:
  // Lists and the sign-out wait until the server goes away; a connect is answered at once.
  static ::tarvel::testy::Naspat obsluz(const ::tarvel::testy::PrijataZiadost& z) {
    if (z.metoda == "GET" || z.ciel == "/api/hovory/odhlasit") {
      return {::tarvel::testy::odpoved(200, "application/json", "[]"), std::chrono::minutes(5)};
    }
    const Json telo{{"url", "http://" + z.hodnota("host") + "/prehliadac/k1"},
                    {"zariadenie", "Pokladňa"},
                    {"signal", true}};
    return {::tarvel::testy::odpoved(200, "application/json", telo.dump())};
  }

  std::size_t zoznamov() const {
    std::size_t n = 0;
    for (const auto& z : server_.ziadosti()) n += z.metoda == "GET";
    return n;
  }

  // Declared after the fixture's runtime and destroyed before it: the hanging requests
  // end with the server, and the runtime can then join its workers.
  ::tarvel::testy::TestovaciServer server_{obsluz};
};

TEST_F(Vytazenie, VisiaceZiadostiNezdrziaZatvorenieOknaAniPripojenie) {
  prihlas(server_.adresa());
  ASSERT_TRUE(zavolaj("pripoj", Json{{"id", "111 111 111"}, {"kod", "111 111"}}).ok);

  // Ten list requests, as the page's refresh timer would send them, none answered.
  std::vector<std::future<void>> visiace;
  for (int i = 0; i < 10; ++i) {
    auto slub = std::make_shared<std::promise<void>>();
    visiace.push_back(slub->get_future());
    prikazy::vybav(app_, {"relacie", Json::object(), shell::Reply([slub](bool, Json) { slub->set_value(); })});
  }
  const auto koniec = hodiny::now() + 5s;
  while (zoznamov() < 10 && hodiny::now() < koniec) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(zoznamov(), 10u) << "every request reaches the server at once";

  // The viewer page closes itself: the window goes 50 ms later.
  const auto zatvorenie = hodiny::now();
  EXPECT_EQ(shell_.naviguj("plocha-111111111", zavri_url("dovod=koniec", "plocha-111111111")), false);
  while (shell_.cakajuce_ulohy() == 0 && hodiny::now() - zatvorenie < 5s) {
    std::this_thread::sleep_for(1ms);
  }
  const auto do_zrusenia = hodiny::now() - zatvorenie;
  EXPECT_LT(do_zrusenia, 1s);
  EXPECT_GE(do_zrusenia, 50ms);
  shell_.spracuj();
  EXPECT_THAT(shell_.zrusene, testing::ElementsAre("plocha-111111111"));

  const auto start = hodiny::now();
  const auto pripojenie = zavolaj("pripoj", Json{{"id", "222 222 222"}, {"kod", "222 222"}});
  EXPECT_TRUE(pripojenie.ok) << pripojenie.hodnota;
  EXPECT_LT(hodiny::now() - start, 2s);

  // None of the ten has been answered meanwhile.
  for (auto& v : visiace) EXPECT_EQ(v.wait_for(0s), std::future_status::timeout);
}

// The window may close (and the process end) while the server takes its 20 s: by then
// the sign-in must be forgotten and on its way to the disk. The request still ends the
// sign-in just forgotten, with its token.
TEST_F(Vytazenie, OdhlasenieZabudneLokalneSkorAkoServerOdpovie) {
  prihlas(server_.adresa());
  auto odpovedane = std::make_shared<std::promise<void>>();
  auto f_odpovedane = odpovedane->get_future();
  prikazy::vybav(app_, {"odhlas", Json::object(), shell::Reply([odpovedane](bool, Json) { odpovedane->set_value(); })});

  const auto koniec = hodiny::now() + 5s;
  while (server_.ziadosti().empty() && hodiny::now() < koniec) std::this_thread::sleep_for(5ms);
  const auto ziadosti = server_.ziadosti();
  ASSERT_EQ(ziadosti.size(), 1u);
  EXPECT_EQ(ziadosti[0].ciel, "/api/hovory/odhlasit");
  EXPECT_EQ(ziadosti[0].hodnota("authorization"), "Bearer " + kToken);
  EXPECT_EQ(f_odpovedane.wait_for(0s), std::future_status::timeout) << "the server has not answered";

  const auto stav = zavolaj("stav", Json::object());
  EXPECT_EQ(stav.hodnota["prihlaseny"], false);
  EXPECT_THAT(mena_udalosti(), testing::Contains("stav"));
  ASSERT_TRUE(jadro_.pockaj_na_subor(5s));
  const auto zo_suboru = nastavenia::nacitaj_subor(priecinok_.cesta());
  EXPECT_EQ(zo_suboru.nastavenia.token, "");
  EXPECT_EQ(zo_suboru.nastavenia.email, "");
  EXPECT_EQ(zo_suboru.nastavenia.instancia, server_.adresa());
}

}  // namespace
}  // namespace tarvel::testy_relacii
