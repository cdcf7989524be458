// The update-now flow, the installation and the report after a restart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aktualizacie/instalacia.hpp"
#include "aktualizacie/kontrola.hpp"
#include "pomocky.hpp"

namespace tarvel::testy_aktualizacii {
namespace {

using namespace aktualizacie;
using testing::ElementsAre;

// The first journal line of a download; dennik_stahovania cuts the journal there, and counting it
// shows how many downloads started.
const std::string kSietujem = "aktualizácie: sťahujem 0.2.3 z https://aktualizacie.rurodev.example/balik/tarvel-0.2.3";

class Teraz : public SAktualizaciami {
 public:
  // The journal from the first line of the download on.
  std::vector<std::string> dennik_stahovania() const {
    auto d = dennik();
    // When no download was logged, find returns end and the result is empty, so later ElementsAre
    // checks fail instead of reading past the journal.
    auto od = std::find(d.begin(), d.end(), kSietujem);
    return {od, d.end()};
  }
};

TEST_F(Teraz, PocasRelacieOdmietneNicNestiahneAPonukaSaVratiPoKonci) {
  auto a = najdi();
  otvor_plochu();
  // Snapshots taken after the desktop opened, so only what the refused call itself adds is
  // compared.
  const auto dennik_pred = dennik();
  const auto udalosti_pred = udalosti();
  const auto vysledok = aktualizuj_teraz(app_);
  ASSERT_FALSE(vysledok);
  EXPECT_EQ(vysledok.chyba(),
            "Počas relácie vzdialenej podpory sa neaktualizuje. Ponuka sa ukáže znova po jej skončení.");
  EXPECT_EQ(a->stiahnuti, 0);
  // The offer stays hidden while the session runs, but the phase stays "ponuka" so it can come
  // back.
  EXPECT_FALSE(stav().ukaz);
  EXPECT_TRUE(stav().relacia);
  EXPECT_EQ(stav().faza, "ponuka");
  // The refusal sends exactly one event and writes nothing to the journal.
  EXPECT_EQ(udalosti(), udalosti_pred + 1);
  EXPECT_EQ(dennik(), dennik_pred);

  // Once the last desktop window closes, the next round shows the offer again.
  zavri_plochu();
  kolo(app_);
  EXPECT_TRUE(stav().ukaz);
}

TEST_F(Teraz, DveNarazJednoStiahnutieDruheUspejeHned) {
  // The fake download stops at brana_ until the test opens it, so the first call stays inside its
  // download.
  auto a = najdi([&](FalosnaAktualizacia& a) { a.brana = &brana_; });
  auto prve = std::async(std::launch::async, [&] { return aktualizuj_teraz(app_); });
  // Without waiting for the first call to reach the gate, the second might start before it and not
  // overlap at all.
  ASSERT_TRUE(brana_.pockaj_na_cakajuceho());
  const auto udalosti_pred = udalosti();
  // On a thread of its own, so that a second download held at the gate fails the test
  // rather than hanging it.
  auto druhe = std::async(std::launch::async, [&] { return aktualizuj_teraz(app_); });
  const bool hned = druhe.wait_for(5s) == std::future_status::ready;
  EXPECT_TRUE(hned) << "the second call waited for a download";
  if (hned) {
    // The second call reports success at once and sends no event of its own.
    EXPECT_TRUE(druhe.get());
    EXPECT_EQ(udalosti(), udalosti_pred);
  }
  // Opening the gate lets the first download finish; only then can the counts of downloads and
  // installs be checked.
  brana_.otvor();
  EXPECT_TRUE(prve.get());
  EXPECT_EQ(a->stiahnuti, 1);
  EXPECT_EQ(a->instalacii, 1);
  const auto d = dennik();
  // A single start line proves the second call never began a download.
  EXPECT_EQ(std::count(d.begin(), d.end(), kSietujem), 1);
}

// One progress case: the chunks the fake delivers, the total it announces (none or zero included),
// and what the record and the events should show after each chunk.
struct PripadPriebehu {
  const char* nazov;
  std::vector<std::uint64_t> kusy;
  std::optional<std::uint64_t> spolu;
  std::vector<int> percenta;   // the record after each chunk
  std::vector<int> udalosti;   // events each chunk sent
};
void PrintTo(const PripadPriebehu& p, std::ostream* os) { *os << p.nazov; }

class Priebeh : public SAktualizaciami, public testing::WithParamInterface<PripadPriebehu> {};

TEST_P(Priebeh, UdalostLenPriZmeneCelehoPercenta) {
  const auto& p = GetParam();
  std::vector<int> percenta;
  std::vector<int> udalosti_kusov;
  std::size_t udalosti_pred = 0;
  auto a = najdi([&](FalosnaAktualizacia& a) {
    a.kusy = p.kusy;
    a.spolu = p.spolu;
    // Called after each chunk; it stores the percent shown then and how many events came since the
    // previous chunk.
    a.po_kuse = [&](std::size_t) {
      percenta.push_back(stav().percent);
      udalosti_kusov.push_back(static_cast<int>(udalosti() - udalosti_pred));
      udalosti_pred = udalosti();
    };
    // Each download hook run checks that the phase already says a download is under way.
    a.pri_stahovani = [&] { EXPECT_EQ(stav().faza, "stahujem"); };
  });
  uprav_stav(app_, [](StavAktualizacie& s) { s.percent = 77; });  // left over; the start resets it
  udalosti_pred = udalosti() + 1;  // the start of the download sends one
  ASSERT_TRUE(aktualizuj_teraz(app_));
  // Together with the next check, this proves events follow only whole-percent changes.
  EXPECT_EQ(percenta, p.percenta);
  EXPECT_EQ(udalosti_kusov, p.udalosti);
  // Whatever the progress said, the installing phase shows 100.
  EXPECT_EQ(stav().faza, "instalujem");
  EXPECT_EQ(stav().percent, 100);
}

// Traces: 5 of 1000 is 0.5%, which stays 0 and sends nothing; 10 of 1000 is 1% and sends one
// event. 301 then 302 of 1000 both show 30, so the second chunk sends none. Without a total, or
// with a total of 0, the percent stays 0 and no division happens. 1500 of an announced 1000 is
// capped at 100.
INSTANTIATE_TEST_SUITE_P(
    Kusy, Priebeh,
    testing::Values(PripadPriebehu{"styri_kusy", {300, 300, 300, 100}, 1000, {30, 60, 90, 100}, {1, 1, 1, 1}},
                    PripadPriebehu{"pod_percentom", {5, 5, 990}, 1000, {0, 1, 100}, {0, 1, 1}},
                    PripadPriebehu{"rovnake_percento", {301, 1, 698}, 1000, {30, 30, 100}, {1, 0, 1}},
                    PripadPriebehu{"bez_celku", {300, 300}, std::nullopt, {0, 0}, {0, 0}},
                    PripadPriebehu{"celok_nula", {300}, 0, {0}, {0}},
                    PripadPriebehu{"viac_nez_ohlasene", {1500}, 1000, {100}, {1}}),
    [](const auto& info) { return std::string(info.param.nazov); });

TEST_F(Teraz, ZlyPodpisVratiPopisStavMaVetuZnackaSaNezapise) {
  // The directory exists, so a missing marker afterwards means it was not written, not that it
  // could not be.
  std::filesystem::create_directories(priecinok());
  const std::string popis = "podpis nesedí s kľúčom RWQ1";
  // The fake download fails with this text, as a signature check would.
  auto a = najdi([&](FalosnaAktualizacia& a) { a.chyba_stiahnutia = popis; });
  const auto vysledok = aktualizuj_teraz(app_);
  ASSERT_FALSE(vysledok);
  EXPECT_EQ(vysledok.chyba(), popis);
  EXPECT_EQ(stav().faza, "chyba");
  // The state wraps the fake's text in the message for the technician, while the call's answer
  // carries the bare text.
  EXPECT_EQ(stav().chyba,
            "Aktualizáciu sa nepodarilo stiahnuť alebo overiť (podpis nesedí s kľúčom RWQ1). Skúste to neskôr.");
  EXPECT_TRUE(stav().ukaz);
  EXPECT_EQ(a->instalacii, 0);
  EXPECT_FALSE(std::filesystem::exists(subor_hotova()));
  // The journal holds the start line and the failure line, and nothing of an installation.
  EXPECT_THAT(dennik_stahovania(),
              ElementsAre(kSietujem, "aktualizácie: sťahovanie/overenie podpisu zlyhalo: " + popis));
  // The flag is down again and the release still on offer: the technician may retry.
  EXPECT_FALSE(stahovanie_bezi());
  // With the failure cleared, a second call downloads again (two downloads in all) and installs
  // once.
  a->chyba_stiahnutia.reset();
  EXPECT_TRUE(aktualizuj_teraz(app_));
  EXPECT_EQ(a->stiahnuti, 2);
  EXPECT_EQ(a->instalacii, 1);
}

TEST_F(Teraz, RelaciaPocasStahovaniaCakaAKoloInstalujeAzPoPoslednomOkne) {
  std::filesystem::create_directories(priecinok());
  // The desktop window opens from inside the download, after the session check that let the
  // download start.
  auto a = najdi([&](FalosnaAktualizacia& a) { a.pri_stahovani = [&] { otvor_plochu("111111111"); }; });
  ASSERT_TRUE(aktualizuj_teraz(app_));
  // The call still succeeds, but the downloaded release waits for the session to end and nothing
  // is installed yet.
  EXPECT_EQ(stav().faza, "caka_na_koniec");
  EXPECT_TRUE(stav().relacia);
  EXPECT_EQ(a->instalacii, 0);
  EXPECT_FALSE(std::filesystem::exists(subor_hotova()));
  EXPECT_THAT(dennik_stahovania(),
              ElementsAre(kSietujem, "aktualizácie: stiahnuté a podpis overený: 1000 B",
                          "aktualizácie: medzitým sa začala relácia — inštalácia počká na jej koniec"));

  // A round while the window is open leaves the wait as it is.
  kolo(app_);
  // The second window opens before the first closes, so the session never ends between them.
  otvor_plochu("222222222");
  zavri_plochu("111111111");
  kolo(app_);
  EXPECT_EQ(a->instalacii, 0) << "one desktop window is still open";
  EXPECT_EQ(stav().faza, "caka_na_koniec");

  // Only after the last window closes does a round install, writing all 1000 downloaded bytes.
  zavri_plochu("222222222");
  kolo(app_);
  EXPECT_EQ(a->instalacii, 1);
  EXPECT_EQ(a->nainstalovanych_bajtov, 1000u);
  EXPECT_EQ(stav().faza, "instalujem");
  EXPECT_THAT(dennik_stahovania(),
              ElementsAre(kSietujem, "aktualizácie: stiahnuté a podpis overený: 1000 B",
                          "aktualizácie: medzitým sa začala relácia — inštalácia počká na jej koniec",
                          "aktualizácie: relácia skončila — inštalujem stiahnutú aktualizáciu",
                          "aktualizácie: inštalujem 0.2.2 → 0.2.3", "aktualizácie: nainštalované — reštart"));
  // Taken out before installing: installed once.
  kolo(app_);
  EXPECT_EQ(a->instalacii, 1);
}

TEST_F(Teraz, ZnackaPredInstalatoromPotomPauzaAReStartNaHlavnomVlakne) {
  std::filesystem::create_directories(priecinok());
  std::optional<std::string> znacka;
  StavAktualizacie pri_instalacii;
  std::vector<std::chrono::milliseconds> cakania;
  auto a = najdi([&](FalosnaAktualizacia& a) {
    // Runs when the installer starts: it captures the marker's text, the state and the waits the
    // fake clock has recorded by then.
    a.pri_instalacii = [&] {
      znacka = obsah(subor_hotova());
      pri_instalacii = stav();
      cakania = hodiny_->cakania();
    };
  });
  // The marker's "cas" field takes this clock value, which is why it ends in 7 below.
  hodiny_->nastav(kZaciatok + 7);
  ASSERT_TRUE(aktualizuj_teraz(app_));

  // The marker holds the old version, the new one, the release notes and the time.
  EXPECT_EQ(znacka, R"({"z":"0.2.2","na":"0.2.3","poznamky":"Opravy chýb","cas":1800000007})");
  EXPECT_EQ(pri_instalacii.faza, "instalujem");
  EXPECT_EQ(pri_instalacii.percent, 100);
  // By the time the installer runs, the fake clock has recorded exactly one wait, of 600 ms.
  EXPECT_THAT(cakania, ElementsAre(std::chrono::milliseconds(600)));
  EXPECT_THAT(dennik_stahovania(),
              ElementsAre(kSietujem, "aktualizácie: stiahnuté a podpis overený: 1000 B",
                          "aktualizácie: inštalujem 0.2.2 → 0.2.3", "aktualizácie: nainštalované — reštart"));
  // The marker stays for the next start; the restart waits for the main thread.
  EXPECT_TRUE(std::filesystem::exists(subor_hotova()));
  // The restart is one queued main-thread task; it runs only when the shell processes its queue.
  EXPECT_EQ(shell_.restarty, 0);
  EXPECT_EQ(shell_.cakajuce_ulohy(), 1u);
  shell_.spracuj();
  EXPECT_EQ(shell_.restarty, 1);
}

TEST_F(Teraz, BezPriecinkaBezZnackyAleInstalaciaPokracuje) {
  // The notification would create the directory with the policy file.
  auto bez_upozornenia = prepojenie();
  bez_upozornenia.upozorni = nullptr;
  nastav_prepojenie(bez_upozornenia);
  // The fake release comes without notes here.
  auto a = najdi([](FalosnaAktualizacia& a) { a.poznamky.reset(); });
  // Writing the marker fails for want of a directory, yet the installation goes on and the call
  // succeeds.
  ASSERT_TRUE(aktualizuj_teraz(app_));
  EXPECT_EQ(a->instalacii, 1);
  EXPECT_FALSE(std::filesystem::exists(priecinok())) << "the marker write creates no directory";
}

TEST_F(Teraz, ZlyhanaInstalaciaOdstraniZnackuAPonukaZostava) {
  std::filesystem::create_directories(priecinok());
  bool znacka_pri_instalacii = false;
  auto a = najdi([&](FalosnaAktualizacia& a) {
    a.chyba_instalacie = "adresár nie je zapisovateľný";
    // The hook records whether the marker is on the disk while the installer runs.
    a.pri_instalacii = [&] { znacka_pri_instalacii = std::filesystem::exists(subor_hotova()); };
  });
  EXPECT_TRUE(aktualizuj_teraz(app_)) << "a failed installation is in the record, not the answer";
  EXPECT_TRUE(znacka_pri_instalacii);
  // The failed installation deletes the marker again, so the next start reports nothing.
  EXPECT_FALSE(std::filesystem::exists(subor_hotova()));
  EXPECT_EQ(stav().faza, "chyba");
  EXPECT_EQ(stav().chyba,
            "Inštalácia zlyhala (adresár nie je zapisovateľný). Stiahnite novú verziu z "
            "aktualizacie.rurodev.example/stiahnut.");
  EXPECT_TRUE(stav().ukaz);
  EXPECT_EQ(dennik().back(), "aktualizácie: inštalácia zlyhala: adresár nie je zapisovateľný");
  EXPECT_EQ(shell_.cakajuce_ulohy(), 0u) << "no restart";

  // The offer stays, so a retry downloads again.
  a->chyba_instalacie.reset();
  EXPECT_TRUE(aktualizuj_teraz(app_));
  EXPECT_EQ(a->stiahnuti, 2);
}

// A desktop window opened between the last session check and the restart (a pripoj
// already in flight): the restart waits on the main thread, with the new program in place,
// and happens when the last desktop window has closed.
TEST_F(Teraz, OknoOtvoreneTesnePredRestartomRestartPocka) {
  std::filesystem::create_directories(priecinok());
  auto a = najdi();
  ASSERT_TRUE(aktualizuj_teraz(app_));
  EXPECT_EQ(a->instalacii, 1);
  // After installing, the restart waits as one queued task.
  ASSERT_EQ(shell_.cakajuce_ulohy(), 1u);
  // The window opens after the install but before the main thread runs the restart task.
  otvor_plochu();
  shell_.spracuj();
  // With a window open, the queued task does not restart; the state waits for the session's end.
  EXPECT_EQ(shell_.restarty, 0) << "the restart ended a session";
  EXPECT_EQ(stav().faza, "caka_na_koniec");
  EXPECT_TRUE(stav().relacia);
  // The marker stays, so the next start can report the update.
  EXPECT_TRUE(std::filesystem::exists(subor_hotova())) << "the next start reports the update";
  EXPECT_EQ(dennik().back(), "aktualizácie: medzitým sa otvorilo okno plochy — reštart počká na koniec relácie");

  // Checks stay away, and while the window is open nothing is restarted.
  komponent_.ponukni(std::make_shared<FalosnaAktualizacia>());
  // A forced check while an installed release waits for its restart does not reach the component.
  const int kontrol = komponent_.kontrol();
  kontrola(app_, true);
  EXPECT_EQ(komponent_.kontrol(), kontrol);
  // Nor does a round queue a restart while the window is open.
  kolo(app_);
  EXPECT_EQ(shell_.cakajuce_ulohy(), 0u);

  // Closed, then opened again before the main thread got to it: still no restart.
  zavri_plochu();
  // After the close, a round logs the coming restart, yet a window opened before the task runs
  // stops it again.
  kolo(app_);
  EXPECT_EQ(dennik().back(), "aktualizácie: relácia skončila — reštartujem na verziu 0.2.3");
  otvor_plochu("222222222");
  shell_.spracuj();
  EXPECT_EQ(shell_.restarty, 0);
  EXPECT_EQ(stav().faza, "caka_na_koniec");

  zavri_plochu("222222222");
  kolo(app_);
  shell_.spracuj();
  // After the second window closes, a round and the queue run give the single restart.
  EXPECT_EQ(shell_.restarty, 1);
  EXPECT_EQ(a->instalacii, 1) << "installed once";
  // A further round queues nothing more: the program restarts once.
  kolo(app_);
  EXPECT_EQ(shell_.cakajuce_ulohy(), 0u) << "one restart";
}

// A restart that cannot start the new program: the new version is installed and starts
// at the next launch (the marker stays for it), the state says so, and checks go on.
TEST_F(Teraz, NeuspesnyRestartPovieCoSaStaloAKontrolyPokracuju) {
  std::filesystem::create_directories(priecinok());
  auto a = najdi();
  ASSERT_TRUE(aktualizuj_teraz(app_));
  // The restart is set to fail after the install has queued it, so the task meets the error.
  shell_.nastav_chybu_restartu("program /opt/tarvel/tarvel-rivivod sa nedá spustiť (prístup zamietnutý)");
  shell_.spracuj();
  EXPECT_EQ(shell_.restarty, 1);
  EXPECT_EQ(stav().faza, "chyba");
  EXPECT_EQ(stav().chyba,
            "Verzia 0.2.3 je nainštalovaná, ale aplikáciu sa nepodarilo reštartovať (program "
            "/opt/tarvel/tarvel-rivivod sa nedá spustiť (prístup zamietnutý)). Nová verzia sa spustí pri ďalšom "
            "spustení aplikácie.");
  EXPECT_TRUE(stav().ukaz);
  // The marker is kept unchanged; its time is the clock's unchanged start value.
  EXPECT_EQ(obsah(subor_hotova()), R"({"z":"0.2.2","na":"0.2.3","poznamky":"Opravy chýb","cas":1800000000})");
  EXPECT_EQ(dennik().back(),
            "aktualizácie: reštart zlyhal: program /opt/tarvel/tarvel-rivivod sa nedá spustiť (prístup zamietnutý)");

  // Checks go on after the failed restart: a forced check reaches the component and the phase is
  // back at the offer.
  const int kontrol = komponent_.kontrol();
  kontrola(app_, true);
  EXPECT_EQ(komponent_.kontrol(), kontrol + 1);
  EXPECT_EQ(stav().faza, "ponuka");
}

// What the program cannot replace (a copy the Debian package installed, a directory it
// may not write) is known before a byte is fetched: the installer-failure path, and the
// network is not touched.
TEST_F(Teraz, NemoznaInstalaciaSaZistiPredStiahnutim) {
  std::filesystem::create_directories(priecinok());
  const std::string popis = "program je z balíka tarvel-rivivod a aktualizuje ho apt (sudo apt update && sudo apt upgrade)";
  // The fake's check before download fails with a reason the installer would give.
  auto a = najdi([&](FalosnaAktualizacia& a) { a.chyba_predkontroly = popis; });
  // The journal length before the call, so only the lines it adds are compared.
  const auto dennik_pred = dennik().size();
  EXPECT_TRUE(aktualizuj_teraz(app_)) << "a failed installation is in the record, not the answer";
  EXPECT_EQ(a->predkontrol, 1);
  EXPECT_EQ(a->stiahnuti, 0);
  EXPECT_EQ(a->instalacii, 0);
  EXPECT_EQ(stav().faza, "chyba");
  EXPECT_EQ(stav().chyba, "Inštalácia zlyhala (" + popis +
                              "). Stiahnite novú verziu z aktualizacie.rurodev.example/stiahnut.");
  EXPECT_TRUE(stav().ukaz);
  const auto d = dennik();
  // Only the failure line is added: no line saying a download started.
  EXPECT_THAT(std::vector<std::string>(d.begin() + static_cast<std::ptrdiff_t>(dennik_pred), d.end()),
              ElementsAre("aktualizácie: inštalácia zlyhala: " + popis));
  EXPECT_FALSE(std::filesystem::exists(subor_hotova()));
  EXPECT_FALSE(stahovanie_bezi());

  // With the reason gone, the same offer downloads and installs.
  a->chyba_predkontroly.reset();
  EXPECT_TRUE(aktualizuj_teraz(app_));
  EXPECT_EQ(a->stiahnuti, 1);
  EXPECT_EQ(a->instalacii, 1);
}

// The download shows the release it took, even if a check changed the offer between the
// technician's choice and the start.
TEST_F(Teraz, StahovanieUkazujeVydanieKtoreStahuje) {
  StavAktualizacie pri_stahovani;
  auto a = najdi([&](FalosnaAktualizacia& a) { a.pri_stahovani = [&] { pri_stahovani = stav(); }; });
  // After the release was found, the record is made to show a different offer, as a check between
  // choice and start would.
  uprav_stav(app_, [](StavAktualizacie& s) {
    s.verzia = "0.2.4";
    s.poznamky = "iné";
    s.dolezita = true;
    s.datum = "";
  });
  ASSERT_TRUE(aktualizuj_teraz(app_));
  // During the download the record shows the release found earlier, not the changed one.
  EXPECT_EQ(pri_stahovani.faza, "stahujem");
  EXPECT_EQ(pri_stahovani.verzia, "0.2.3");
  EXPECT_EQ(pri_stahovani.poznamky, "Opravy chýb");
  EXPECT_FALSE(pri_stahovani.dolezita);
  EXPECT_EQ(pri_stahovani.datum, "2027-01-14T10:00:00Z");
}

// The steps a test build can stop at, in order, each where it belongs: the marker on the
// disk before "znacka", the restart right after "restart", on the main thread.
TEST_F(Teraz, KrokyInstalacie) {
  std::filesystem::create_directories(priecinok());
  std::vector<std::string> kroky;
  auto p = prepojenie();
  // Each step stop logs its name, whether the marker is on the disk, whether it runs on the main
  // thread, and how many restarts happened.
  p.komponent.krok = [&](std::string_view krok) {
    kroky.push_back(std::string(krok) + (std::filesystem::exists(subor_hotova()) ? " so značkou" : "") +
                    (shell_.on_main_thread() ? " na hlavnom" : "") + " po " + std::to_string(shell_.restarty) +
                    " reštartoch");
  };
  nastav_prepojenie(p);
  auto a = najdi();
  // The call runs on a thread of its own, so the marker step cannot be on the main thread.
  std::thread vlakno([&] { ASSERT_TRUE(aktualizuj_teraz(app_)); });
  vlakno.join();
  // Before the queue runs, only the marker step has happened, with the marker already written.
  EXPECT_THAT(kroky, ElementsAre("znacka so značkou po 0 reštartoch"));
  // The test build's step hook reaches the component's configuration.
  EXPECT_EQ(komponent_.konfiguracie().back().on_install_step != nullptr, true);
  shell_.spracuj();
  // The restart step runs on the main thread before the restart itself is counted.
  EXPECT_THAT(kroky, ElementsAre("znacka so značkou po 0 reštartoch", "restart so značkou na hlavnom po 0 reštartoch"));
  EXPECT_EQ(shell_.restarty, 1);
}

// One marker case: the marker's text, the journal expected after the start, changes to the default
// record, whether the file remains, and how many events are sent.
struct PripadZnacky {
  const char* nazov;
  std::string znacka;
  std::vector<std::string> dennik;
  std::function<void(StavAktualizacie&)> stav;  // applied to the initial record
  bool zostane;
  std::size_t udalosti;
};
void PrintTo(const PripadZnacky& p, std::ostream* os) { *os << p.nazov; }

class PoRestarte : public SAktualizaciami, public testing::WithParamInterface<PripadZnacky> {};

TEST_P(PoRestarte, ZnackaHovoriAkoToDopadlo) {
  const auto& p = GetParam();
  // A marker as left by a previous run, written before the start-up report reads it.
  zapis(subor_hotova(), p.znacka);
  sprava_po_restarte(app_);
  // The default record apart from its channel; each case applies its changes to it.
  StavAktualizacie ocakavany{.kanal = "stabilny"};
  if (p.stav) p.stav(ocakavany);
  EXPECT_EQ(stav(), ocakavany);
  EXPECT_EQ(dennik(), p.dennik);
  EXPECT_EQ(std::filesystem::exists(subor_hotova()), p.zostane);
  EXPECT_EQ(udalosti(), p.udalosti);
}

// The running version here is 0.2.2. A marker whose "na" is 0.2.2 reports success and is deleted;
// one naming 0.2.3 reports an unfinished install and is deleted too. A marker without a time, cut
// off, or empty is left alone, with no journal line and no event.
INSTANTIATE_TEST_SUITE_P(
    Znacky, PoRestarte,
    testing::Values(
        PripadZnacky{"hotovo", R"({"z":"0.2.1","na":"0.2.2","poznamky":"Rýchlejšie pripojenie","cas":1})",
                     {"aktualizácie: aktualizované z 0.2.1 na 0.2.2"},
                     [](StavAktualizacie& s) {
                       // A success fills the fields the page reads for its report.
                       s.aktualizovane_na = "0.2.2";
                       s.aktualizovane_poznamky = "Rýchlejšie pripojenie";
                     },
                     false, 1},
        PripadZnacky{"hotovo_bez_poznamok", R"({"z":"0.2.1","na":"0.2.2","cas":1})",
                     {"aktualizácie: aktualizované z 0.2.1 na 0.2.2"},
                     [](StavAktualizacie& s) { s.aktualizovane_na = "0.2.2"; }, false, 1},
        PripadZnacky{"nedokoncena", R"({"z":"0.2.2","na":"0.2.3","poznamky":"x","cas":1})",
                     {"aktualizácie: inštalácia 0.2.2 → 0.2.3 sa nedokončila (beží 0.2.2)"},
                     [](StavAktualizacie& s) {
                       // An install that did not finish shows up as a failure with a request to
                       // try again.
                       s.faza = "chyba";
                       s.chyba = "Aktualizácia na 0.2.3 sa nedokončila. Skúste to znova.";
                     },
                     false, 1},
        PripadZnacky{"bez_casu", R"({"z":"0.2.1","na":"0.2.2"})", {}, {}, true, 0},
        PripadZnacky{"poskodena", R"({"z":"0.2.1","na":)", {}, {}, true, 0},
        PripadZnacky{"prazdna", "", {}, {}, true, 0}),
    [](const auto& info) { return std::string(info.param.nazov); });

TEST_F(Teraz, SpustenieOznamiVysledokEsteNezSluckaZacne) {
  zapis(subor_hotova(), R"({"z":"0.2.1","na":"0.2.2","cas":1})");
  vycisti_pre_testy();
  // The start-up itself reads the marker, before any check runs.
  spusti_aktualizacie(app_, prepojenie());
  // The result is already in the record and the journal when the start returns.
  EXPECT_EQ(stav().aktualizovane_na, "0.2.2");
  EXPECT_THAT(dennik(), ElementsAre("aktualizácie: aktualizované z 0.2.1 na 0.2.2"));
  // The loop has gone to sleep, and still no check has reached the component.
  ASSERT_TRUE(hodiny_->pockaj_na_spanok(1, 1));
  EXPECT_EQ(komponent_.kontrol(), 0);
}

}  // namespace
}  // namespace tarvel::testy_aktualizacii
