#pragma once
// What the update tests share: a virtual clock whose sleeps end when the test moves time
// on, a fake updater component with scripted answers, a fake release, and an application
// around the fake shell with the subsystem's context pointing at all of them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "aktualizacie/aktualizacie.hpp"
#include "aktualizacie/stav.hpp"
#include "jadro/aplikacia.hpp"
#include "lib/prikazy.hpp"
#include "podpora/falosny_shell.hpp"
#include "tls/testovacia_pki.hpp"
#include "sessions/plochy.hpp"
#include "zaklad/subor.hpp"

namespace tarvel::testy_aktualizacii {

using namespace std::chrono_literals;
using aktualizacie::Json;
using aktualizacie::StavAktualizacie;

// 2027-01-15 08:00:00 UTC.
inline constexpr std::int64_t kZaciatok = 1'800'000'000;
inline const std::string kAdresa = "https://aktualizacie.rurodev.example/aktualizacie/videzed";
inline const std::string kKluc = std::string(152, 'K');
inline const std::string kCestaProgramu = "/opt/tarvel/tarvel-rivivod";
inline const std::string kTeloUpozornenia = "Otvorte appku a vyberte Aktualizovať teraz alebo Neskôr.";

// Waits (real time, at most 10 s) until the condition holds.
inline bool pockaj(const std::function<bool()>& podmienka) {
  const auto koniec = std::chrono::steady_clock::now() + 10s;
  while (!podmienka()) {
    if (std::chrono::steady_clock::now() > koniec) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Virtual time. A sleep of a second or more blocks until the test moves the clock past
// its end; a shorter one (the 600 ms pause) is recorded and moves the clock itself. The
// wall clock that teraz() reads can be set apart from the passing time, as a technician
// may set the system clock while sleeps go on.
class FalosneHodiny : public aktualizacie::Hodiny {
 public:
  std::int64_t teraz() override {
    std::lock_guard z(m_);
    const std::int64_t s = (plynutie_ms_ + posun_ms_) / 1000;
    return s < 0 ? 0 : s;
  }

  bool cakaj(std::chrono::milliseconds doba) override {
    std::unique_lock z(m_);
    cakania_.push_back(doba);
    if (doba < 1s) {
      plynutie_ms_ += doba.count();
      zmena_.notify_all();
      return !stop_;
    }
    const std::int64_t koniec = plynutie_ms_ + doba.count();
    ++spiacich_;
    zmena_.notify_all();
    zmena_.wait(z, [&] { return stop_ || plynutie_ms_ >= koniec; });
    --spiacich_;
    zmena_.notify_all();
    return !stop_;
  }

  // Time passes; sleepers whose time has come wake up.
  void posun(std::chrono::seconds doba) {
    std::lock_guard z(m_);
    plynutie_ms_ += std::chrono::duration_cast<std::chrono::milliseconds>(doba).count();
    zmena_.notify_all();
  }
  // The wall clock is set to `sekundy`; sleeps are not affected.
  void nastav(std::int64_t sekundy) {
    std::lock_guard z(m_);
    posun_ms_ = sekundy * 1000 - plynutie_ms_;
  }
  // Every sleeper returns false from now on.
  void zastav() {
    std::lock_guard z(m_);
    stop_ = true;
    zmena_.notify_all();
  }

  // Waits until `spiacich` threads sleep and cakaj has been called `volani` times in all.
  bool pockaj_na_spanok(int spiacich, std::size_t volani) {
    std::unique_lock z(m_);
    return zmena_.wait_for(z, 10s, [&] { return spiacich_ == spiacich && cakania_.size() >= volani; });
  }
  std::vector<std::chrono::milliseconds> cakania() const {
    std::lock_guard z(m_);
    return cakania_;
  }
  std::size_t pocet_cakani() const {
    std::lock_guard z(m_);
    return cakania_.size();
  }
  int spiacich() const {
    std::lock_guard z(m_);
    return spiacich_;
  }

 private:
  mutable std::mutex m_;
  std::condition_variable zmena_;
  std::int64_t plynutie_ms_ = 0;
  std::int64_t posun_ms_ = kZaciatok * 1000;
  int spiacich_ = 0;
  bool stop_ = false;
  std::vector<std::chrono::milliseconds> cakania_;
};

// Holds a download until the test lets it go.
class Brana {
 public:
  void prejdi() {
    std::unique_lock z(m_);
    ++cakajucich_;
    cv_.notify_all();
    cv_.wait(z, [&] { return otvorena_; });
  }
  bool pockaj_na_cakajuceho() {
    std::unique_lock z(m_);
    return cv_.wait_for(z, 10s, [&] { return cakajucich_ > 0; });
  }
  void otvor() {
    std::lock_guard z(m_);
    otvorena_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int cakajucich_ = 0;
  bool otvorena_ = false;
};

// A release as the component would report it. Set it up before handing it out.
class FalosnaAktualizacia : public updater::Update {
 public:
  FalosnaAktualizacia() {
    manifest_ = Json::object();
    manifest_["version"] = verzia;
    manifest_["notes"] = *poznamky;
    manifest_["pub_date"] = "2027-01-14T10:00:00Z";
  }
  const std::string& version() const override { return verzia; }
  const std::optional<std::string>& notes() const override { return poznamky; }
  const Json& manifest() const override { return manifest_; }
  const std::string& download_url() const override { return url; }

  tarvel::Vysledok<updater::Done> check_install() const override {
    ++predkontrol;
    if (chyba_predkontroly) return tarvel::Chyba{*chyba_predkontroly};
    return updater::Done{};
  }
  tarvel::Vysledok<updater::Bytes> download(const updater::Progress& progress) const override {
    ++stiahnuti;
    if (brana) brana->prejdi();
    std::uint64_t spolu_bajtov = 0;
    for (std::size_t i = 0; i < kusy.size(); ++i) {
      progress(kusy[i], spolu);
      spolu_bajtov += kusy[i];
      if (po_kuse) po_kuse(i);
    }
    if (pri_stahovani) pri_stahovani();
    if (chyba_stiahnutia) return tarvel::Chyba{*chyba_stiahnutia};
    return updater::Bytes(spolu_bajtov, 0x7f);
  }
  tarvel::Vysledok<updater::Done> install(std::span<const std::uint8_t> balik) const override {
    ++instalacii;
    nainstalovanych_bajtov = balik.size();
    if (pri_instalacii) pri_instalacii();
    if (chyba_instalacie) return tarvel::Chyba{*chyba_instalacie};
    return updater::Done{};
  }

  Json& manifest() { return manifest_; }

  std::string verzia = "0.2.3";
  std::optional<std::string> poznamky = "Opravy chýb";
  std::string url = "https://aktualizacie.rurodev.example/balik/tarvel-0.2.3";
  std::vector<std::uint64_t> kusy = {1000};
  std::optional<std::uint64_t> spolu = 1000;
  std::optional<std::string> chyba_stiahnutia;
  std::optional<std::string> chyba_instalacie;
  std::optional<std::string> chyba_predkontroly;
  Brana* brana = nullptr;
  std::function<void(std::size_t kus)> po_kuse;
  std::function<void()> pri_stahovani;
  std::function<void()> pri_instalacii;
  mutable std::atomic<int> stiahnuti{0};
  mutable std::atomic<int> instalacii{0};
  mutable std::atomic<int> predkontrol{0};
  mutable std::atomic<std::size_t> nainstalovanych_bajtov{0};

 private:
  Json manifest_;
};

// The component: every updater it creates answers a check with `odpoved`.
class FalosnyKomponent {
 public:
  using Odpoved = tarvel::Vysledok<std::shared_ptr<const updater::Update>>;

  aktualizacie::Komponent::Tovaren tovaren() {
    return [this](updater::Config c) -> tarvel::Vysledok<std::unique_ptr<updater::Updater>> {
      std::lock_guard z(m_);
      konfiguracie_.push_back(c);
      if (chyba_vytvorenia) return tarvel::Chyba{*chyba_vytvorenia};
      return std::unique_ptr<updater::Updater>(std::make_unique<Updater>(*this, std::move(c)));
    };
  }

  // Answers with this release from now on (nullptr: none newer).
  void ponukni(std::shared_ptr<const updater::Update> a) {
    odpoved = [a](const updater::Config&) -> Odpoved { return a; };
  }
  void zlyhaj(std::string popis) {
    odpoved = [popis](const updater::Config&) -> Odpoved { return tarvel::Chyba{popis}; };
  }

  std::vector<updater::Config> konfiguracie() const {
    std::lock_guard z(m_);
    return konfiguracie_;
  }
  int kontrol() const { return kontrol_.load(); }

  std::function<Odpoved(const updater::Config&)> odpoved = [](const updater::Config&) -> Odpoved {
    return std::shared_ptr<const updater::Update>{};
  };
  std::optional<std::string> chyba_vytvorenia;
  // Runs inside every check, before the answer.
  std::function<void()> pri_kontrole;

 private:
  class Updater : public updater::Updater {
   public:
    Updater(FalosnyKomponent& k, updater::Config c) : k_(k), c_(std::move(c)) {}
    tarvel::Vysledok<std::shared_ptr<const updater::Update>> check() const override {
      ++k_.kontrol_;
      if (k_.pri_kontrole) k_.pri_kontrole();
      return k_.odpoved(c_);
    }

   private:
    FalosnyKomponent& k_;
    updater::Config c_;
  };

  mutable std::mutex m_;
  std::vector<updater::Config> konfiguracie_;
  std::atomic<int> kontrol_{0};
};

// Sets (or with nullopt removes) an environment variable for the life of the object.
class Prostredie {
 public:
  Prostredie(std::string meno, std::optional<std::string> hodnota) : meno_(std::move(meno)) {
    if (const char* p = std::getenv(meno_.c_str())) povodna_ = p;
    nastav(hodnota);
  }
  ~Prostredie() { nastav(povodna_); }
  Prostredie(const Prostredie&) = delete;
  Prostredie& operator=(const Prostredie&) = delete;
  void nastav(const std::optional<std::string>& hodnota) {
    if (hodnota) {
      ::setenv(meno_.c_str(), hodnota->c_str(), 1);
    } else {
      ::unsetenv(meno_.c_str());
    }
  }

 private:
  std::string meno_;
  std::optional<std::string> povodna_;
};

using ::tarvel::testy::DocasnyPriecinok;

inline std::optional<std::string> obsah(const std::filesystem::path& p) {
  return zaklad::precitaj_subor(p);
}

struct Odpoved {
  bool ok = false;
  Json hodnota;
};

// The application around the fake shell, the subsystem's context filled with the fakes.
// The data directory lies one level below a fresh temporary directory and does not exist
// until something creates it. The test's thread plays the main thread.
class SAktualizaciami : public testing::Test {
 public:
  void SetUp() override {
    aktualizacie::vycisti_pre_testy();
    aktualizacie::nastav_prepojenie(prepojenie());
  }
  void TearDown() override {
    hodiny_->zastav();
    brana_.otvor();
    aktualizacie::vycisti_pre_testy();
  }

  aktualizacie::Prepojenie prepojenie() {
    aktualizacie::Prepojenie p;
    p.adresa = kAdresa;
    p.je_relacia = [](Aplikacia& a) { return relacie::je_otvorena_plocha(a.shell); };
    p.priecinok = [cesta = priecinok()](Aplikacia&) { return cesta; };
    p.zapis_dennika = [this](std::string_view riadok) {
      std::lock_guard z(dennik_zamok_);
      dennik_.emplace_back(riadok);
    };
    p.upozorni = aktualizacie::upozornenie_shellu();
    p.komponent.vytvor = komponent_.tovaren();
    p.komponent.verejny_kluc = kKluc;
    p.komponent.ciel = "linux-x86_64";
    p.komponent.subor_programu = {kCestaProgramu, {}};
    p.hodiny = hodiny_;
    return p;
  }

  std::filesystem::path priecinok() const { return docasny_.cesta() / "data"; }
  std::filesystem::path subor_ulozene() const { return priecinok() / "aktualizacie.json"; }
  std::filesystem::path subor_hotova() const { return priecinok() / "aktualizacia-hotova.json"; }
  void zapis(const std::filesystem::path& p, std::string_view text) {
    std::filesystem::create_directories(p.parent_path());
    ASSERT_TRUE(zaklad::zapis_subor(p, text, 0644)) << p;
  }

  void otvor_plochu(const std::string& id = "123456789") {
    shell::WindowSpec w;
    w.label = "plocha-" + id;
    ASSERT_TRUE(shell_.create_window(std::move(w)));
  }
  void zavri_plochu(const std::string& id = "123456789") { shell_.zavri_tlacidlom("plocha-" + id); }

  std::vector<std::string> dennik() const {
    std::lock_guard z(dennik_zamok_);
    return dennik_;
  }
  std::size_t udalosti() const {
    std::size_t n = 0;
    for (const auto& u : shell_.udalosti()) {
      EXPECT_EQ(u.meno, "aktualizacia");
      EXPECT_TRUE(u.data.is_null());
      ++n;
    }
    return n;
  }
  StavAktualizacie stav() { return aktualizacie::snimka_stavu(app_); }

  // A release offered by the component and found by a background check.
  std::shared_ptr<FalosnaAktualizacia> najdi(std::function<void(FalosnaAktualizacia&)> uprava = {}) {
    auto a = std::make_shared<FalosnaAktualizacia>();
    if (uprava) uprava(*a);
    komponent_.ponukni(a);
    aktualizacie::kontrola(app_, false);
    return a;
  }

  // Invokes a command the way the page does and waits for its one answer.
  Odpoved zavolaj(const std::string& meno, Json argumenty = Json::object()) {
    auto slub = std::make_shared<std::promise<Odpoved>>();
    auto buducnost = slub->get_future();
    shell::Reply odpoved([slub](bool ok, Json v) { slub->set_value({ok, std::move(v)}); });
    prikazy::vybav(app_, {meno, std::move(argumenty), std::move(odpoved)});
    if (buducnost.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << meno << " neodpovedal";
      return {false, Json("neodpovedal")};
    }
    return buducnost.get();
  }

  Prostredie kanal_{"TARVEL_KANAL", std::nullopt};
  Prostredie skuska_{"TARVEL_SKUSKA_AKTUALIZACIA", std::nullopt};
  DocasnyPriecinok docasny_;
  std::shared_ptr<FalosneHodiny> hodiny_ = std::make_shared<FalosneHodiny>();
  FalosnyKomponent komponent_;
  Brana brana_;
  mutable std::mutex dennik_zamok_;
  std::vector<std::string> dennik_;
  ::testy::FalosnyShell shell_;
  Jadro jadro_{Nastavenia{}};
  // Declared last so that it goes first: its workers stop before what they use is gone.
  runtime::Runtime runtime_{2};
  Aplikacia app_{jadro_, shell_, runtime_};
};

}  // namespace tarvel::testy_aktualizacii
