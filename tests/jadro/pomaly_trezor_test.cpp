// The commands that answer at once, with a Secret Service that never answers behind the
// real libsecret store: spusti_s_trezorom.sh --sluzba pomaly_trezor puts one on a
// private session bus. Run on its own, this binary fails.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "jadro/aplikacia.hpp"
#include "jadro/spustenie.hpp"
#include "lib/prikazy.hpp"
#include "podpora/falosny_shell.hpp"
#include "settings/nastavenia.hpp"
#include "settings/pomocky.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using hodiny = std::chrono::steady_clock;
using prikazy::Json;

// Each store call gives up after this; long enough that a command waiting for one
// cannot pass for one that did not.
constexpr auto kLimit = 1500ms;
// What "at once" means here: far below kLimit, with room for a loaded machine and a
// sanitizer build.
constexpr auto kHned = 100ms;

const Nastavenia kPrihlaseny{"https://a.example", "tajny-token-0123456789abcdef0123456789",
                             "technik@rurodev.example", "Technik", "Inštancia"};

class PomalyTrezor : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zbernica = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(zbernica && *zbernica) << "run through spusti_s_trezorom.sh --sluzba";
  }

  void spusti(Nastavenia n) {
    jadro_.emplace(std::move(n), Jadro::systemove_ukladanie(kLimit));
    app_.emplace(Aplikacia{*jadro_, shell_, runtime_});
  }

  struct Odpoved {
    bool ok = false;
    Json hodnota;
    hodiny::duration trvanie{};
  };
  // Dispatches a command as the shell does, on this thread (the main thread), and times
  // it until its answer.
  Odpoved zavolaj(const std::string& meno, Json argumenty) {
    auto slub = std::make_shared<std::promise<std::pair<bool, Json>>>();
    auto buducnost = slub->get_future();
    shell::Reply odpoved([slub](bool ok, Json v) { slub->set_value({ok, std::move(v)}); });
    const auto start = hodiny::now();
    prikazy::vybav(*app_, {meno, std::move(argumenty), std::move(odpoved)});
    if (buducnost.wait_for(10s) != std::future_status::ready) return {false, Json("neodpovedal"), 10s};
    const auto trvanie = hodiny::now() - start;
    auto [ok, hodnota] = buducnost.get();
    return {ok, std::move(hodnota), trvanie};
  }

  static long long ms(hodiny::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  }

  testy::DocasnyPriecinok tmp_;
  testy::Prostredie data_{"VIDEZED_DATA_DIR", tmp_.cesta().string()};
  ::testy::FalosnyShell shell_;
  runtime::Runtime runtime_{2};
  // Last: its threads end before what they use.
  std::optional<Jadro> jadro_;
  std::optional<Aplikacia> app_;
};

TEST_F(PomalyTrezor, PrihlasAStavOdpoviedajuHnedAjKedUkladanieVisi) {
  spusti(Nastavenia{});
  // Saves the address: a store clear that hangs follows.
  auto prihlas = zavolaj("prihlas", Json{{"instancia", "https://a.example"}});
  EXPECT_TRUE(prihlas.ok) << prihlas.hodnota;
  EXPECT_LT(prihlas.trvanie, kHned) << ms(prihlas.trvanie) << " ms";

  // Again while the persistence thread is still stuck in the store.
  auto znova = zavolaj("prihlas", Json::object());
  EXPECT_TRUE(znova.ok) << znova.hodnota;
  EXPECT_LT(znova.trvanie, kHned) << ms(znova.trvanie) << " ms";
  auto stav = zavolaj("stav", Json::object());
  EXPECT_LT(stav.trvanie, kHned) << ms(stav.trvanie) << " ms";
  EXPECT_EQ(stav.hodnota["instancia"], "https://a.example");

  // The sign-in arrives (a worker in the program): the new token is seen at once, while
  // the store that is to keep it does not answer.
  const auto start = hodiny::now();
  jadro_->zmen_nastavenia([](Nastavenia& n) { n = kPrihlaseny; });
  EXPECT_LT(hodiny::now() - start, kHned);
  stav = zavolaj("stav", Json::object());
  EXPECT_LT(stav.trvanie, kHned) << ms(stav.trvanie) << " ms";
  EXPECT_EQ(stav.hodnota["prihlaseny"], true);

  // The store never took the token: it stays in memory, never in the file, and the next
  // start does not trust what the store may hold.
  ASSERT_TRUE(jadro_->pockaj_na_ulozenie(4 * kLimit));
  Nastavenia bez_tokenu = kPrihlaseny;
  bez_tokenu.token.clear();
  EXPECT_EQ(testy::obsah(tmp_.cesta() / "videzed.json"), nastavenia::serializuj(bez_tokenu));
  const auto zo_suboru = nastavenia::nacitaj_subor(tmp_.cesta());
  EXPECT_TRUE(zo_suboru.zmazanie_caka);
  EXPECT_EQ(zo_suboru.nastavenia.token, "");
  EXPECT_EQ(jadro_->snimka_nastaveni(), kPrihlaseny);
}

TEST_F(PomalyTrezor, StartNecakaNaTrezor) {
  Nastavenia bez_tokenu = kPrihlaseny;
  bez_tokenu.token.clear();
  testy::zapis(tmp_.cesta() / "videzed.json", nastavenia::serializuj(bez_tokenu));

  const auto start = hodiny::now();
  const auto zo_suboru = nastavenia::nacitaj_subor(tmp_.cesta());
  ASSERT_TRUE(zo_suboru.token_v_trezore);
  spusti(zo_suboru.nastavenia);
  dokonci_nacitanie(*app_, zo_suboru, tmp_.cesta(), kLimit);
  auto stav = zavolaj("stav", Json::object());
  const auto do_odpovede = hodiny::now() - start;
  EXPECT_LT(do_odpovede, kHned) << ms(do_odpovede) << " ms";
  // Signed out until the store answers, which it never does here.
  EXPECT_EQ(stav.hodnota["prihlaseny"], false);
  EXPECT_EQ(stav.hodnota["instancia"], "https://a.example");

  std::this_thread::sleep_for(kLimit + 500ms);
  EXPECT_EQ(zavolaj("stav", Json::object()).hodnota["prihlaseny"], false);
  for (const auto& u : shell_.udalosti()) EXPECT_NE(u.meno, "stav");
}

}  // namespace
}  // namespace tarvel
