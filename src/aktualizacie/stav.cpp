#include "aktualizacie/stav.hpp"

#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "zaklad/subor.hpp"

namespace tarvel::aktualizacie {
namespace {

// The five slots, each with its own lock, and the atomics.
struct Sloty {
  std::mutex prepojenie_zamok;
  std::optional<Prepojenie> prepojenie;

  std::mutex stav_zamok;
  std::optional<StavAktualizacie> stav;

  std::mutex ponukana_zamok;
  std::shared_ptr<const updater::Update> ponukana;

  std::mutex restart_zamok;
  std::optional<std::string> cakajuci_restart;

  std::mutex cakajuca_zamok;
  std::optional<Cakajuca> cakajuca;

  std::atomic<bool> stahovanie_bezi{false};
  std::atomic<std::uint64_t> zaciatky_stahovania{0};
  // Threads of spusti_vlakno that have not returned yet.
  std::atomic<int> vlakna{0};
};

Sloty& sloty() {
  static Sloty s;
  return s;
}

StavAktualizacie pociatocny_stav(Aplikacia& app) {
  StavAktualizacie s;
  s.kanal = zisti_kanal(app);
  return s;
}

}  // namespace

void nastav_prepojenie(Prepojenie p) {
  auto& s = sloty();
  std::lock_guard z(s.prepojenie_zamok);
  s.prepojenie = std::move(p);
}

std::optional<Prepojenie> prepojenie() {
  auto& s = sloty();
  std::lock_guard z(s.prepojenie_zamok);
  return s.prepojenie;
}

bool je_relacia(Aplikacia& app) {
  const auto p = prepojenie();
  return p && p->je_relacia && p->je_relacia(app);
}

std::shared_ptr<Hodiny> hodiny() {
  const auto p = prepojenie();
  if (p && p->hodiny) return p->hodiny;
  return systemove_hodiny();
}

void zapis_aktualizacie(std::string_view text) {
  const auto p = prepojenie();
  if (!p || !p->zapis_dennika) return;
  std::string riadok = "aktualizácie: ";
  riadok += text;
  p->zapis_dennika(riadok);
}

std::string zisti_kanal(Aplikacia& app) {
  if (const char* kanal = std::getenv("TARVEL_KANAL"); kanal != nullptr && std::string_view(kanal) == "test") {
    return "test";
  }
  if (nacitaj_ulozene(app).kanal == "test") return "test";
  return "stabilny";
}

Ulozene nacitaj_ulozene(Aplikacia& app) {
  const auto p = prepojenie();
  if (!p || !p->priecinok) return Ulozene{};
  const auto text = zaklad::precitaj_subor(p->priecinok(app) / kSuborUlozene);
  if (!text) return Ulozene{};
  return precitaj_ulozene(*text).value_or(Ulozene{});
}

void uloz_ulozene(Aplikacia& app, const Ulozene& u) {
  const auto p = prepojenie();
  if (!p || !p->priecinok) return;
  const auto priecinok = p->priecinok(app);
  std::error_code ignorovana;
  std::filesystem::create_directories(priecinok, ignorovana);
  (void)zaklad::zapis_subor(priecinok / kSuborUlozene, serializuj(u), 0644);
}

StavAktualizacie snimka_stavu(Aplikacia& app) {
  auto& s = sloty();
  {
    std::lock_guard z(s.stav_zamok);
    if (s.stav) return *s.stav;
  }
  return pociatocny_stav(app);
}

void uprav_stav(Aplikacia& app, const std::function<void(StavAktualizacie&, bool novy)>& zmena) {
  auto& s = sloty();
  bool chyba_zaznam;
  {
    std::lock_guard z(s.stav_zamok);
    chyba_zaznam = !s.stav;
  }
  // The initial channel may come from the policy file, whose path is behind Prepojenie's
  // lock: work it out before taking the record's lock, so no two locks are ever held.
  std::optional<StavAktualizacie> pociatok;
  if (chyba_zaznam) pociatok = pociatocny_stav(app);
  {
    std::lock_guard z(s.stav_zamok);
    bool novy = false;
    if (!s.stav) {
      // Another thread may have created it meanwhile; then its record stays.
      s.stav = pociatok ? std::move(*pociatok) : StavAktualizacie{};
      novy = true;
    }
    zmena(*s.stav, novy);
  }
  app.shell.emit("aktualizacia", Json(nullptr));
}

void uprav_stav(Aplikacia& app, const std::function<void(StavAktualizacie&)>& zmena) {
  uprav_stav(app, [&zmena](StavAktualizacie& s, bool) { zmena(s); });
}

void vloz_ponukanu(std::shared_ptr<const updater::Update> aktualizacia) {
  auto& s = sloty();
  std::lock_guard z(s.ponukana_zamok);
  s.ponukana = std::move(aktualizacia);
}

std::shared_ptr<const updater::Update> ponukana() {
  auto& s = sloty();
  std::lock_guard z(s.ponukana_zamok);
  return s.ponukana;
}

void vyprazdni_ponukanu() { vloz_ponukanu(nullptr); }

std::uint64_t zaciatky_stahovania() { return sloty().zaciatky_stahovania.load(); }

bool vloz_ponukanu_ak_nezacalo(std::shared_ptr<const updater::Update> aktualizacia, std::uint64_t zaciatky) {
  auto& s = sloty();
  std::shared_ptr<const updater::Update> stara;
  {
    std::lock_guard z(s.ponukana_zamok);
    // Under the slot's lock: a flow counts its start before it takes its copy out of this
    // slot, so either it sees the new count here, or its copy is taken after this change.
    if (s.zaciatky_stahovania.load() != zaciatky) return false;
    stara = std::exchange(s.ponukana, std::move(aktualizacia));
  }
  return true;
}

bool zacni_stahovanie() {
  auto& s = sloty();
  if (s.stahovanie_bezi.exchange(true)) return false;
  s.zaciatky_stahovania.fetch_add(1);
  return true;
}

void vloz_cakajuci_restart(std::string verzia) {
  auto& s = sloty();
  std::lock_guard z(s.restart_zamok);
  s.cakajuci_restart = std::move(verzia);
}

std::optional<std::string> vezmi_cakajuci_restart() {
  auto& s = sloty();
  std::lock_guard z(s.restart_zamok);
  return std::exchange(s.cakajuci_restart, std::nullopt);
}

void vloz_cakajucu(Cakajuca balik) {
  auto& s = sloty();
  std::optional<Cakajuca> stary;
  {
    std::lock_guard z(s.cakajuca_zamok);
    stary = std::exchange(s.cakajuca, std::move(balik));
  }
  // A replaced package (tens of megabytes) is freed here, outside the lock.
}

std::optional<Cakajuca> vezmi_cakajucu() {
  auto& s = sloty();
  std::lock_guard z(s.cakajuca_zamok);
  return std::exchange(s.cakajuca, std::nullopt);
}

std::atomic<bool>& stahovanie_bezi() { return sloty().stahovanie_bezi; }

void spusti_vlakno(std::function<void()> uloha) {
  auto& s = sloty();
  s.vlakna.fetch_add(1);
  std::thread([uloha = std::move(uloha)]() mutable {
    {
      // Whatever the task holds goes before the count does, so that a test that saw the
      // count reach zero owns everything it lent out again.
      auto u = std::move(uloha);
      u();
    }
    auto& sl = sloty();
    sl.vlakna.fetch_sub(1);
    sl.vlakna.notify_all();
  }).detach();
}

void vycisti_pre_testy() {
  auto& s = sloty();
  for (int zostava = s.vlakna.load(); zostava != 0; zostava = s.vlakna.load()) {
    s.vlakna.wait(zostava);
  }
  {
    std::lock_guard z(s.prepojenie_zamok);
    s.prepojenie.reset();
  }
  {
    std::lock_guard z(s.stav_zamok);
    s.stav.reset();
  }
  vyprazdni_ponukanu();
  (void)vezmi_cakajucu();
  (void)vezmi_cakajuci_restart();
  s.stahovanie_bezi.store(false);
}

}  // namespace tarvel::aktualizacie
