// The state record against a persistence that the test holds up at will: changes never
// wait for it, it writes the newest record in order, and the token read at startup loses
// against any change made meanwhile.
#include "jadro/jadro.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "jadro/aplikacia.hpp"
#include "jadro/spustenie.hpp"
#include "podpora/falosny_shell.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using hodiny = std::chrono::steady_clock;

Nastavenia s_instanciou(std::string instancia) {
  Nastavenia n;
  n.instancia = std::move(instancia);
  return n;
}

// A persistence that records what it was given and, while held, stops after the file
// part, the way a hung Secret Service stops the real one.
class ZadrzaneUkladanie {
 public:
  Jadro::Ukladanie ukladanie() {
    return [this](const Nastavenia& n, const std::function<void()>& subor_hotovy) {
      {
        std::lock_guard z(m_);
        zapisane_.push_back(n);
      }
      subor_hotovy();
      std::unique_lock z(m_);
      ++zacate_;
      zmena_.notify_all();
      zmena_.wait(z, [this] { return !drz_; });
    };
  }
  void drz() {
    std::lock_guard z(m_);
    drz_ = true;
  }
  void pusti() {
    {
      std::lock_guard z(m_);
      drz_ = false;
    }
    zmena_.notify_all();
  }
  // Waits until `n` writes have begun.
  bool pockaj_na_zaciatok(int n) {
    std::unique_lock z(m_);
    return zmena_.wait_for(z, 5s, [&] { return zacate_ >= n; });
  }
  std::vector<std::string> instancie() const {
    std::lock_guard z(m_);
    std::vector<std::string> v;
    for (const auto& n : zapisane_) v.push_back(n.instancia);
    return v;
  }

 private:
  mutable std::mutex m_;
  std::condition_variable zmena_;
  bool drz_ = false;
  int zacate_ = 0;
  std::vector<Nastavenia> zapisane_;
};

TEST(Jadro, ZmenaASnimkaNecakajuNaUkladanieAZapiseSaNajnovsieVPoradi) {
  ZadrzaneUkladanie ukladanie;
  ukladanie.drz();
  {
    Jadro jadro(Nastavenia{}, ukladanie.ukladanie());
    jadro.zmen_nastavenia([](Nastavenia& n) { n.instancia = "1"; });
    ASSERT_TRUE(ukladanie.pockaj_na_zaciatok(1));

    // The first write hangs; changes and snapshots go on regardless.
    const auto start = hodiny::now();
    for (int i = 2; i <= 5; ++i) {
      jadro.zmen_nastavenia([i](Nastavenia& n) { n.instancia = std::to_string(i); });
      EXPECT_EQ(jadro.snimka_nastaveni().instancia, std::to_string(i));
    }
    EXPECT_LT(hodiny::now() - start, 100ms);

    // The file of change 1 is on disk, the store part is not; change 5 is not written yet.
    EXPECT_FALSE(jadro.pockaj_na_subor(50ms));
    EXPECT_FALSE(jadro.pockaj_na_ulozenie(0ms));
    ukladanie.pusti();
    EXPECT_TRUE(jadro.pockaj_na_ulozenie(5s));
    EXPECT_TRUE(jadro.pockaj_na_subor(0ms));
  }
  // 2 to 4 were never the newest when the thread was free: only the last one is written.
  EXPECT_EQ(ukladanie.instancie(), (std::vector<std::string>{"1", "5"}));
}

TEST(Jadro, SuborJeHotovySkorAkoTrezor) {
  ZadrzaneUkladanie ukladanie;
  ukladanie.drz();
  Jadro jadro(Nastavenia{}, ukladanie.ukladanie());
  jadro.zmen_nastavenia([](Nastavenia& n) { n.token.clear(); });
  EXPECT_TRUE(jadro.pockaj_na_subor(5s));
  EXPECT_FALSE(jadro.pockaj_na_ulozenie(50ms));
  ukladanie.pusti();
}

TEST(Jadro, ZanikZapiseCoEsteCaka) {
  ZadrzaneUkladanie ukladanie;
  ukladanie.drz();
  {
    Jadro jadro(Nastavenia{}, ukladanie.ukladanie());
    jadro.zmen_nastavenia([](Nastavenia& n) { n.instancia = "a"; });
    ASSERT_TRUE(ukladanie.pockaj_na_zaciatok(1));
    jadro.zmen_nastavenia([](Nastavenia& n) { n.instancia = "b"; });
    ukladanie.pusti();
  }
  EXPECT_EQ(ukladanie.instancie(), (std::vector<std::string>{"a", "b"}));
}

// The startup read of the token: it fills in the token and says so, unless the run
// changed the settings while the store was being asked.
struct PripadCitania {
  const char* nazov;
  Vysledok<std::string> token;
  bool zmena_pocas_citania;
  std::string ocakavany_token;
  bool udalost;
};

class CitanieTokenu : public ::testing::TestWithParam<PripadCitania> {};

TEST_P(CitanieTokenu, DoplniLenAkSaNicNezmenilo) {
  const auto& p = GetParam();
  ZadrzaneUkladanie ukladanie;
  std::promise<void> citaj_teraz;
  std::promise<void> doplnene;
  auto f_citaj = citaj_teraz.get_future();
  auto f_doplnene = doplnene.get_future();
  // Last, so that its reading thread is joined before what the thread uses goes away.
  Jadro jadro(s_instanciou("https://a.example"), ukladanie.ukladanie());
  jadro.nacitaj_token(
      [&] {
        f_citaj.wait();
        return p.token;
      },
      [&] { doplnene.set_value(); });
  // Signed out until the store answers.
  EXPECT_EQ(jadro.snimka_nastaveni().token, "");
  if (p.zmena_pocas_citania) {
    jadro.zmen_nastavenia([](Nastavenia& n) { n.instancia = "https://b.example"; });
  }
  citaj_teraz.set_value();
  EXPECT_EQ(f_doplnene.wait_for(p.udalost ? 5s : 200ms) == std::future_status::ready, p.udalost);
  EXPECT_EQ(jadro.snimka_nastaveni().token, p.ocakavany_token);
}

INSTANTIATE_TEST_SUITE_P(
    Pripady, CitanieTokenu,
    ::testing::Values(
        PripadCitania{"token_prisiel", std::string("t0k"), false, "t0k", true},
        PripadCitania{"trezor_nema_token", std::string(), false, "", false},
        PripadCitania{"trezor_neodpovedal", Chyba{"neodpovedal"}, false, "", false},
        // A sign-in, a sign-out or a new address decided the state after the read began.
        PripadCitania{"zmena_pocas_citania", std::string("t0k"), true, "", false}),
    [](const auto& i) { return std::string(i.param.nazov); });

TEST(Spustenie, CakajuceZmazanieSaSkusiZnovaAZTrezoraSaNecita) {
  ZadrzaneUkladanie ukladanie;
  testy::FalosnyShell shell;
  runtime::Runtime runtime(1);
  nastavenia::ZoSuboru zo_suboru;
  zo_suboru.nastavenia = s_instanciou("https://a.example");
  zo_suboru.zmazanie_caka = true;
  Jadro jadro(zo_suboru.nastavenia, ukladanie.ukladanie());
  Aplikacia app{jadro, shell, runtime};
  dokonci_nacitanie(app, zo_suboru, "/neexistuje");
  ASSERT_TRUE(jadro.pockaj_na_ulozenie(5s));
  EXPECT_EQ(ukladanie.instancie(), (std::vector<std::string>{"https://a.example"}));
  EXPECT_TRUE(shell.udalosti().empty());
}

}  // namespace
}  // namespace tarvel
