/*
 * Tests the command table, argument checking and dispatch. The table must list eighteen distinct
 * names, and exactly the eight names in `hned` may be marked `Beh::hned`. `over_argumenty` returns
 * the exact error text for a bad argument and nullopt when the arguments are accepted.
 * `Prostredie` builds an application around the fake shell and calls `vybav` with a reply that
 * fills a promise. The dispatch tests then check whether the answer was already there when `vybav`
 * returned, and which thread gave it.
 */
#include "lib/prikazy.hpp"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "podpora/falosny_shell.hpp"

namespace {

using tarvel::prikazy::Json;
using namespace std::string_literals;

// A duplicate name makes `insert` return false in `.second`. The second check also fails if a name
// outside `hned` is marked `hned`.
TEST(Tabulka, PoznaVsetkychOsemnastPrikazovRazANaSpravnomVlakne) {
  const std::set<std::string> hned = {"stav",           "prihlas",          "zavri_skoncene",
                                      "otvorene_plochy", "dennik_posledne", "aktualizacia_stav",
                                      "aktualizacia_odloz", "aktualizacia_zavri"};
  std::set<std::string> mena;
  for (const auto& p : tarvel::prikazy::tabulka()) {
    EXPECT_TRUE(mena.insert(std::string(p.meno)).second) << p.meno;
    EXPECT_EQ(p.beh == tarvel::prikazy::Beh::hned, hned.count(std::string(p.meno)) == 1) << p.meno;
  }
  EXPECT_EQ(mena.size(), 18u);
  // Lookup is case-sensitive, so "Stav" finds nothing even though "stav" exists.
  EXPECT_EQ(tarvel::prikazy::najdi("Stav"), nullptr) << "names match case-sensitively";
}

// `sprava` set to nullopt means the arguments must be accepted; otherwise the message must match
// character for character.
struct PripadArgumentov {
  const char* prikaz;
  const char* argumenty;
  std::optional<std::string> sprava;
};

// Lets gtest name a failing case by its command and argument text rather than print the struct's
// raw bytes.
void PrintTo(const PripadArgumentov& p, std::ostream* os) { *os << p.prikaz << " " << p.argumenty; }

class Argumenty : public ::testing::TestWithParam<PripadArgumentov> {};

TEST_P(Argumenty, ZlyArgumentOdmietneSoSpravouPovrchu) {
  const auto& p = GetParam();
  const auto* prikaz = tarvel::prikazy::najdi(p.prikaz);
  ASSERT_NE(prikaz, nullptr);
  EXPECT_EQ(tarvel::prikazy::over_argumenty(*prikaz, Json::parse(p.argumenty)), p.sprava);
}

// Besides the rejections, these cases show what passes: an unknown extra key ("navyse"), a missing
// optional key or null for "instancia", an empty pair list, and a tid of 18446744073709551615, the
// largest 64-bit unsigned value.
INSTANTIATE_TEST_SUITE_P(
    Pravidla, Argumenty,
    ::testing::Values(
        PripadArgumentov{"pripoj", R"({"id":"123 456 789"})",
                         "invalid args `kod` for command `pripoj`: command pripoj missing required key kod"s},
        PripadArgumentov{"pripoj", R"({})",
                         "invalid args `id` for command `pripoj`: command pripoj missing required key id"s},
        PripadArgumentov{"pripoj", R"({"id":"1","kod":"2","navyse":[1]})", std::nullopt},
        PripadArgumentov{"ukonci", R"({"id":123456789})",
                         "invalid args `id` for command `ukonci`: invalid type: integer `123456789`, expected a string"s},
        PripadArgumentov{"prihlas", R"({})", std::nullopt},
        PripadArgumentov{"prihlas", R"({"instancia":null})", std::nullopt},
        PripadArgumentov{"prihlas", R"({"instancia":5})",
                         "invalid args `instancia` for command `prihlas`: invalid type: integer `5`, expected a string or null"s},
        PripadArgumentov{"pripoj_trvaly", R"({"tid":"5","id":"123456789"})",
                         "invalid args `tid` for command `pripoj_trvaly`: invalid type: string \"5\", expected a non-negative integer"s},
        PripadArgumentov{"pripoj_trvaly", R"({"tid":-1,"id":"123456789"})",
                         "invalid args `tid` for command `pripoj_trvaly`: invalid value: integer `-1`, expected a non-negative integer"s},
        PripadArgumentov{"pripoj_trvaly", R"({"tid":4.5,"id":"123456789"})",
                         "invalid args `tid` for command `pripoj_trvaly`: invalid type: floating point `4.5`, expected a non-negative integer"s},
        // tid is read before id, so a bad tid is reported even when id is missing.
        PripadArgumentov{"pripoj_trvaly", R"({"tid":"x"})",
                         "invalid args `tid` for command `pripoj_trvaly`: invalid type: string \"x\", expected a non-negative integer"s},
        PripadArgumentov{"pripoj_trvaly", R"({"tid":18446744073709551615,"id":"1"})", std::nullopt},
        PripadArgumentov{"zrus_trvaly", R"({"tid":0})", std::nullopt},
        PripadArgumentov{"aktualizacia_odloz", R"({"zajtra":"true"})",
                         "invalid args `zajtra` for command `aktualizacia_odloz`: invalid type: string \"true\", expected a boolean"s},
        PripadArgumentov{"zavri_skoncene", R"({"skoncene":[]})", std::nullopt},
        PripadArgumentov{"zavri_skoncene", R"({"skoncene":[["123456789","klient ukončil"]]})", std::nullopt},
        PripadArgumentov{"zavri_skoncene", R"({"skoncene":[["123456789"]]})",
                         "invalid args `skoncene` for command `zavri_skoncene`: invalid length 1, expected a pair of strings"s},
        PripadArgumentov{"zavri_skoncene", R"({"skoncene":[["123456789",null]]})",
                         "invalid args `skoncene` for command `zavri_skoncene`: invalid type: null, expected a string"s},
        PripadArgumentov{"zavri_skoncene", R"({"skoncene":{}})",
                         "invalid args `skoncene` for command `zavri_skoncene`: invalid type: map, expected a sequence of [text, text] pairs"s},
        // Arguments that are not an object count as an empty object.
        PripadArgumentov{"ukonci", R"(null)",
                         "invalid args `id` for command `ukonci`: command ukonci missing required key id"s}));

// A small application around the fake shell, for the dispatcher.
struct Prostredie {
  // Members are built in declaration order, and `app` takes `jadro`, `shell` and `runtime`, so it
  // must stay declared last. It is also destroyed first.
  testy::FalosnyShell shell;
  runtime::Runtime runtime{2};
  tarvel::Jadro jadro{tarvel::Nastavenia{}};
  tarvel::Aplikacia app{jadro, shell, runtime};

  struct Odpoved {
    bool ok;
    Json hodnota;
    bool z_hlavneho_vlakna;
  };
  // Dispatches as the shell would and waits for the one answer.
  std::future<Odpoved> zavolaj(std::string meno, Json args) {
    // The promise is held through a shared_ptr, so the reply callback shares ownership of it. The
    // future is taken before dispatch because the reply may already run inside `vybav`.
    auto slub = std::make_shared<std::promise<Odpoved>>();
    auto buducnost = slub->get_future();
    shell::Reply odpoved([this, slub](bool ok, Json v) {
      // The thread is recorded at the moment the reply runs, not when `zavolaj` was called.
      slub->set_value({ok, std::move(v), shell.on_main_thread()});
    });
    tarvel::prikazy::vybav(app, {std::move(meno), std::move(args), std::move(odpoved)});
    return buducnost;
  }
};

// A signed 64-bit value is accepted when it is 42 and rejected when it is -42, so the check
// depends on the sign of the value, not on its integer type.
TEST(Tabulka, NezaporneCeleZKoduAjSoZnamienkom) {
  const auto* prikaz = tarvel::prikazy::najdi("zrus_trvaly");
  EXPECT_EQ(tarvel::prikazy::over_argumenty(*prikaz, Json{{"tid", std::int64_t{42}}}), std::nullopt);
  EXPECT_NE(tarvel::prikazy::over_argumenty(*prikaz, Json{{"tid", std::int64_t{-42}}}), std::nullopt);
}

TEST(Vybavenie, NeznamyPrikazOdmietneHnedJehoMenom) {
  Prostredie p;
  auto f = p.zavolaj("stav2", Json::object());
  // A zero wait being ready means `vybav` answered before it returned.
  ASSERT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  auto o = f.get();
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.hodnota, "Command stav2 not found");
}

TEST(Vybavenie, OkamzityPrikazOdpovieNaHlavnomVlakneEsteVNavrate) {
  Prostredie p;
  auto f = p.zavolaj("dennik_posledne", Json::object());
  ASSERT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(f.get().z_hlavneho_vlakna);
}

// "ukonci" is not one of the immediate commands, so even a bad argument is reported from a worker
// thread. The five-second wait allows for that thread.
TEST(Vybavenie, UlohaOdpovieZPracovnehoVlaknaAjSChybouArgumentov) {
  Prostredie p;
  auto f = p.zavolaj("ukonci", Json::object({{"id", 5}}));
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto o = f.get();
  EXPECT_FALSE(o.ok);
  EXPECT_FALSE(o.z_hlavneho_vlakna);
  EXPECT_EQ(o.hodnota, "invalid args `id` for command `ukonci`: invalid type: integer `5`, expected a string");
}

}  // namespace
