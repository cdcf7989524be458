// Checks and offers: the component's configuration, the reading of its answer, the texts
// of failures, postponement, sessions, the trial mode, the desktop notification and the
// schedule of the background loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "aktualizacie/instalacia.hpp"
#include "aktualizacie/kontrola.hpp"
#include "pomocky.hpp"
#include "libcurl/curl_rukovat.hpp"
#include "tls/testovacia_pki.hpp"
#include "tls/tls.hpp"

#include <map>
#include <stdlib.h>

namespace tarvel::testy_aktualizacii {
namespace {

using namespace aktualizacie;
using testing::ElementsAre;

using Kontrola = SAktualizaciami;

TEST_F(Kontrola, KomponentDostaneJednuAdresuLimitKlucCielACestu) {
  // Each call to kontrola builds a fresh updater through the fake factory, which records the
  // Config it was given. The first check runs with TARVEL_KANAL unset and the second with it set
  // to "test", so two configurations are recorded in that order.
  kontrola(app_, false);
  // kanal_ is a Prostredie for TARVEL_KANAL, so the variable is restored when the fixture goes
  // away.
  kanal_.nastav("test");
  kontrola(app_, true);

  // konfiguracie returns a copy, taken under the component's lock, of every Config the factory
  // received.
  const auto k = komponent_.konfiguracie();
  ASSERT_EQ(k.size(), 2u);
  EXPECT_THAT(k[0].endpoints, ElementsAre(kAdresa + "/latest.json"));
  // Only the channel segment differs: no channel gives <adresa>/latest.json, and channel "test"
  // gives <adresa>/test/latest.json.
  EXPECT_THAT(k[1].endpoints, ElementsAre(kAdresa + "/test/latest.json"));
  for (const auto& c : k) {
    // The request limit is 120 s, expressed in milliseconds.
    EXPECT_EQ(c.timeout, std::chrono::milliseconds(120000));
    EXPECT_EQ(c.public_key, kKluc);
    EXPECT_EQ(c.current_version, "0.2.2");
    EXPECT_EQ(c.target, "linux-x86_64");
    EXPECT_EQ(c.program.path, kCestaProgramu);
    // The program's own limits; a build with test hooks takes its own large debug build.
    EXPECT_EQ(c.package_timeout, std::chrono::minutes(15));
    // The two package limits are 256 MiB and 32 MiB.
    EXPECT_EQ(c.max_package_size, konfiguracia::testovacie_haky ? 256u * 1024 * 1024 : 32u * 1024 * 1024);
    EXPECT_TRUE(c.configure);
  }
  // Each check writes one journal line naming its channel, and "stabilny" stands for the unset
  // variable.
  EXPECT_THAT(dennik(), ElementsAre("aktualizácie: aktuálna verzia 0.2.2 (kanál stabilny)",
                                    "aktualizácie: aktuálna verzia 0.2.2 (kanál test)"));
  // The state keeps the channel of the most recent check.
  EXPECT_EQ(stav().kanal, "test");
}

// The hook the component runs on each of its handles: the update TLS profile, https only,
// and the User-Agent. An HTTPS server of OpenSSL's defaults (which offer X25519MLKEM768)
// with a test CA gets the request; the same request in plain http is refused.
TEST_F(Kontrola, KlientKomponentuMaProfilAktualizaciiHttpsAUserAgenta) {
  testy::DocasnyPriecinok pki;
  auto ca = testy::vytvor_ca(pki.cesta(), "ca", testy::Kluc::ec_p256);
  ASSERT_TRUE(ca);
  auto cert = testy::vytvor_certifikat(pki.cesta(), *ca, "server", "IP:127.0.0.1", testy::Kluc::ec_p256);
  ASSERT_TRUE(cert);
  ::setenv("TARVEL_SKUSKA_KORENE", ca->certifikat.c_str(), 1);

  httplib::SSLServer server(cert->certifikat.c_str(), cert->kluc.c_str());
  std::string agent;
  server.Get("/aktualizacie/videzed/latest.json", [&](const httplib::Request& r, httplib::Response& res) {
    agent = r.get_header_value("User-Agent");
    res.status = 204;
  });
  // The port is chosen by the system, and the loop waits for is_running so the request cannot
  // arrive before the server listens.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread vlakno([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(1ms);

  std::map<std::string, CURLcode> vysledky;
  // The answer runs inside check(), so the requests below use the very hook the component
  // received, and they finish before kontrola returns.
  komponent_.odpoved = [&](const updater::Config& c) -> FalosnyKomponent::Odpoved {
    // https goes first and its result is recorded under its scheme; http then reuses a fresh
    // handle with the same hook.
    for (const std::string schema : {"https", "http"}) {
      curl::Easy h = curl::nova_rukovat();
      auto nastavene = c.configure(h.get());
      // If the hook refuses to set up the handle, the check fails with its text rather than
      // sending a request.
      if (!nastavene) return Chyba{nastavene.chyba()};
      const std::string url = schema + "://127.0.0.1:" + std::to_string(port) + "/aktualizacie/videzed/latest.json";
      curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
      vysledky[schema] = curl_easy_perform(h.get());
    }
    // An empty pointer means nothing newer, which is why the phase below becomes "aktualne".
    return std::shared_ptr<const updater::Update>{};
  };
  kontrola(app_, true);
  // The requests have already finished inside kontrola, so stopping and joining here cannot cut
  // one short.
  server.stop();
  vlakno.join();

  EXPECT_EQ(stav().faza, "aktualne");
  EXPECT_EQ(vysledky["https"], CURLE_OK) << curl_easy_strerror(vysledky["https"]);
  EXPECT_EQ(agent, "Tarvel-aktualizacie/0.2.2");
  // With the protocol restriction, plain http is refused without a response, so the server's
  // handler sees only the https request.
  EXPECT_EQ(vysledky["http"], CURLE_UNSUPPORTED_PROTOCOL);
}

struct PripadZlyhania {
  const char* nazov;
  // rucna selects a technician's check; ukaz_pred is the ukaz value set before the failure.
  bool rucna;
  bool ukaz_pred;
  bool pri_vytvoreni;  // the component refuses its configuration rather than the check failing
};
// gtest prints the case name instead of the structure's bytes.
void PrintTo(const PripadZlyhania& p, std::ostream* os) { *os << p.nazov; }

class Zlyhanie : public SAktualizaciami, public testing::WithParamInterface<PripadZlyhania> {};

TEST_P(Zlyhanie, TextySlovoOdSlovaAUkazOstava) {
  const auto& p = GetParam();
  // An offer is found first, so the failed check runs against a state that already holds a
  // release.
  najdi();
  uprav_stav(app_, [&](StavAktualizacie& s) { s.ukaz = p.ukaz_pred; });
  const auto pred = stav();
  const auto udalosti_pred = udalosti();
  const std::string popis = "časový limit 120 s vypršal";
  // Setting chyba_vytvorenia makes the factory return an error, so no updater exists; otherwise
  // the updater is created and its check fails with the same text.
  if (p.pri_vytvoreni) {
    komponent_.chyba_vytvorenia = popis;
  } else {
    komponent_.zlyhaj(popis);
  }
  kontrola(app_, p.rucna);

  // Both kinds of failure reach the journal with the component's text verbatim.
  EXPECT_EQ(dennik().back(), "aktualizácie: kontrola zlyhala: časový limit 120 s vypršal");
  if (p.rucna) {
    // A manual failure changes only the phase and the error text, so ukaz keeps whichever value
    // ukaz_pred gave it. The text wraps the component's description in parentheses.
    auto ocakavany = pred;
    ocakavany.faza = "chyba";
    ocakavany.chyba = "Nepodarilo sa skontrolovať aktualizácie (časový limit 120 s vypršal).";
    EXPECT_EQ(stav(), ocakavany);
    EXPECT_EQ(udalosti() - udalosti_pred, 2u);
  } else {
    // A background failure leaves the state and the event count exactly as they were.
    EXPECT_EQ(stav(), pred);
    EXPECT_EQ(udalosti(), udalosti_pred);
  }
}

// The case names become the test name suffixes through the last lambda.
INSTANTIATE_TEST_SUITE_P(Pripady, Zlyhanie,
                         testing::Values(PripadZlyhania{"rucna_ukaz_ostane_true", true, true, false},
                                         PripadZlyhania{"rucna_ukaz_ostane_false", true, false, false},
                                         PripadZlyhania{"rucna_konfiguracia", true, false, true},
                                         PripadZlyhania{"pozadie_nic_nezmeni", false, true, false},
                                         PripadZlyhania{"pozadie_konfiguracia", false, false, true}),
                         [](const auto& info) { return std::string(info.param.nazov); });

struct PripadManifestu {
  const char* nazov;
  // uprava edits the fake release before it is offered; the remaining fields are the expected
  // state and journal line.
  std::function<void(FalosnaAktualizacia&)> uprava;
  bool dolezita;
  std::string datum;
  std::string poznamky;
  std::string riadok;
};
void PrintTo(const PripadManifestu& p, std::ostream* os) { *os << p.nazov; }

class Manifest : public SAktualizaciami, public testing::WithParamInterface<PripadManifestu> {};

TEST_P(Manifest, DolezitaLenPravdaDatumLenText) {
  const auto& p = GetParam();
  // A check of an earlier error and progress; the find clears both.
  uprav_stav(app_, [](StavAktualizacie& s) {
    s.chyba = "stará chyba";
    s.percent = 40;
  });
  najdi(p.uprava);
  const auto s = stav();
  EXPECT_EQ(s.faza, "ponuka");
  EXPECT_EQ(s.verzia, "0.2.3");
  EXPECT_EQ(s.dolezita, p.dolezita);
  EXPECT_EQ(s.datum, p.datum);
  EXPECT_EQ(s.poznamky, p.poznamky);
  EXPECT_EQ(s.percent, 0);
  EXPECT_EQ(s.chyba, "");
  EXPECT_EQ(s.kanal, "stabilny");
  // The fixture starts with an empty journal, so the find writes exactly one line.
  EXPECT_THAT(dennik(), ElementsAre("aktualizácie: " + p.riadok));
}

const std::string kBezna = "nová verzia 0.2.3 (kanál stabilny)";
// dolezita counts only as the JSON boolean true, so the string "true" and the number 1 do not.
// pub_date is copied only when it is a string, verbatim, even an unreadable one. A number, null or
// a missing key leaves the date empty, and releases without notes give empty poznamky.
INSTANTIATE_TEST_SUITE_P(
    Kluce, Manifest,
    testing::Values(
        PripadManifestu{"bezna", {}, false, "2027-01-14T10:00:00Z", "Opravy chýb", kBezna},
        PripadManifestu{"dolezita", [](auto& a) { a.manifest()["dolezita"] = true; }, true, "2027-01-14T10:00:00Z",
                        "Opravy chýb", "nová verzia 0.2.3 (kanál stabilny, dôležitá)"},
        PripadManifestu{"dolezita_false", [](auto& a) { a.manifest()["dolezita"] = false; }, false,
                        "2027-01-14T10:00:00Z", "Opravy chýb", kBezna},
        PripadManifestu{"dolezita_text", [](auto& a) { a.manifest()["dolezita"] = "true"; }, false,
                        "2027-01-14T10:00:00Z", "Opravy chýb", kBezna},
        PripadManifestu{"dolezita_jednotka", [](auto& a) { a.manifest()["dolezita"] = 1; }, false,
                        "2027-01-14T10:00:00Z", "Opravy chýb", kBezna},
        PripadManifestu{"datum_cislo", [](auto& a) { a.manifest()["pub_date"] = 20270114; }, false, "",
                        "Opravy chýb", kBezna},
        PripadManifestu{"datum_null", [](auto& a) { a.manifest()["pub_date"] = nullptr; }, false, "",
                        "Opravy chýb", kBezna},
        PripadManifestu{"bez_datumu", [](auto& a) { a.manifest().erase("pub_date"); }, false, "", "Opravy chýb",
                        kBezna},
        PripadManifestu{"datum_doslova", [](auto& a) { a.manifest()["pub_date"] = "zajtra ráno"; }, false,
                        "zajtra ráno", "Opravy chýb", kBezna},
        PripadManifestu{"bez_poznamok", [](auto& a) { a.poznamky.reset(); }, false, "2027-01-14T10:00:00Z", "",
                        kBezna}),
    [](const auto& info) { return std::string(info.param.nazov); });

TEST_F(Kontrola, NalezVlozeniPonukanuANicNoveJuVyprazdni) {
  auto a = najdi();
  // The offered release is the same object the component returned, with no copy made.
  EXPECT_EQ(ponukana().get(), a.get());
  // From now on the component answers with no release.
  komponent_.ponukni(nullptr);
  kontrola(app_, false);
  EXPECT_EQ(ponukana(), nullptr);
  // The background check found none while the offer was shown: up to date now.
  EXPECT_EQ(stav().faza, "aktualne");
  EXPECT_FALSE(stav().ukaz);
  const auto pred = stav();
  const auto udalosti_pred = udalosti();
  const auto dennik_pred = dennik();
  // "Update now" with nothing offered fails at once and leaves the state, the events and the
  // journal untouched.
  const auto vysledok = aktualizuj_teraz(app_);
  ASSERT_FALSE(vysledok);
  EXPECT_EQ(vysledok.chyba(), "Žiadna nová verzia nie je k dispozícii.");
  EXPECT_EQ(stav(), pred);
  EXPECT_EQ(udalosti(), udalosti_pred);
  EXPECT_EQ(dennik(), dennik_pred);
}

TEST_F(Kontrola, OdlozenuVerziuPozadieNeukazeKoloAzPoTermineRucnaHned) {
  // Without a notification slot nothing but a postponement writes the file.
  auto bez_upozornenia = prepojenie();
  bez_upozornenia.upozorni = nullptr;
  nastav_prepojenie(bez_upozornenia);
  // odlozene_do is kZaciatok + 100 on the wall clock.
  const std::string ulozene = R"({"odlozena_verzia":"0.2.3","odlozene_do":1800000100})";
  zapis(subor_ulozene(), ulozene);
  najdi();
  EXPECT_EQ(stav().faza, "ponuka");
  EXPECT_FALSE(stav().ukaz);
  // The find emits its one event, but the offer stays hidden.
  EXPECT_EQ(udalosti(), 1u) << "no ponukni for a postponed version";

  // At +99 s the deadline has not come. At +100 s it is reached, so the deadline is inclusive.
  hodiny_->nastav(kZaciatok + 99);
  kolo(app_);
  EXPECT_FALSE(stav().ukaz);
  hodiny_->nastav(kZaciatok + 100);
  kolo(app_);
  EXPECT_TRUE(stav().ukaz);

  // A technician's check shows a postponed version at once and leaves the file alone.
  hodiny_->nastav(kZaciatok);
  uprav_stav(app_, [](StavAktualizacie& s) { s.ukaz = false; });
  kontrola(app_, true);
  EXPECT_TRUE(stav().ukaz);
  EXPECT_EQ(obsah(subor_ulozene()), ulozene);
  // Another version is not postponed by this file.
  EXPECT_FALSE(je_odlozena(app_, "0.2.4"));
  EXPECT_TRUE(je_odlozena(app_, "0.2.3"));
}

TEST_F(Kontrola, PonukaPockaNaKoniecRelacieAKoloJuPotomUkaze) {
  // Opening a window labelled "plocha-123456789" makes je_relacia report a session.
  otvor_plochu();
  najdi();
  EXPECT_THAT(dennik(), ElementsAre("aktualizácie: nová verzia 0.2.3 (kanál stabilny)",
                                    "aktualizácie: ponuka počká na koniec relácie"));
  EXPECT_FALSE(stav().ukaz);
  EXPECT_TRUE(stav().relacia);
  // No desktop notification is sent while the offer waits.
  EXPECT_TRUE(shell_.upozornenia().empty());

  const auto udalosti_pred = udalosti();
  // A pass during the session emits nothing.
  kolo(app_);
  EXPECT_EQ(udalosti(), udalosti_pred) << "nothing changed while the window stays open";
  EXPECT_FALSE(stav().ukaz);

  zavri_plochu();
  // The pass after the window closes clears relacia and shows the offer, emitting two events.
  kolo(app_);
  EXPECT_FALSE(stav().relacia);
  EXPECT_TRUE(stav().ukaz);
  EXPECT_EQ(udalosti(), udalosti_pred + 2);
}

TEST_F(Kontrola, PocasStahovaniaSaNekontroluje) {
  // The gate stops the download inside download() until brana_.otvor().
  auto a = najdi([&](FalosnaAktualizacia& a) { a.brana = &brana_; });
  auto stahovanie = std::async(std::launch::async, [&] { return aktualizuj_teraz(app_); });
  // Once the download waits at the gate, the phase is "stahujem".
  ASSERT_TRUE(brana_.pockaj_na_cakajuceho());
  const auto udalosti_pred = udalosti();
  const auto dennik_pred = dennik();
  const int kontrol_pred = komponent_.kontrol();
  // Neither kind of check reaches the component while downloading, as the unchanged kontrol count
  // shows, and neither writes to the journal or emits an event.
  kontrola(app_, true);
  kontrola(app_, false);
  EXPECT_EQ(komponent_.kontrol(), kontrol_pred);
  EXPECT_EQ(udalosti(), udalosti_pred);
  EXPECT_EQ(dennik(), dennik_pred);
  EXPECT_EQ(stav().faza, "stahujem");
  brana_.otvor();
  // TearDown also opens the gate, so a failure before this point does not leave the thread
  // hanging.
  EXPECT_TRUE(stahovanie.get());
}

// A check that began before "update now" and answers while the download runs, or after
// the package was left waiting for a session to end, changes neither the phase nor the
// offered release: the flow goes on with the release it took.
struct PripadSubehu {
  const char* nazov;
  bool rucna;
  bool caka;  // the package waits for the end of a session rather than downloading
  bool nic_nove;  // the check finds no release rather than a newer one
};
void PrintTo(const PripadSubehu& p, std::ostream* os) { *os << p.nazov; }

class Subeh : public SAktualizaciami, public testing::WithParamInterface<PripadSubehu> {};

TEST_P(Subeh, KontrolaNeprepiseStahovanieAniCakanie) {
  const auto& p = GetParam();
  // The fixture leaves the data directory absent, so it is created here first.
  std::filesystem::create_directories(priecinok());
  // In the waiting cases a window opens at the end of the download, so the package waits for the
  // session to end. Otherwise the gate holds the download.
  auto prva = najdi([&](FalosnaAktualizacia& a) {
    if (p.caka) {
      a.pri_stahovani = [&] { otvor_plochu(); };
    } else {
      a.brana = &brana_;
    }
  });
  auto druha = std::make_shared<FalosnaAktualizacia>();
  druha->verzia = "0.2.4";
  druha->poznamky = "Ešte novšia";
  std::future<Vysledok<std::monostate>> stahovanie;
  // While the component is asked, the technician chooses "update now".
  komponent_.pri_kontrole = [&] {
    stahovanie = std::async(std::launch::async, [&] { return aktualizuj_teraz(app_); });
    if (p.caka) {
      // In the waiting case, aktualizuj_teraz returns once the package waits; in the other case
      // the thread stays blocked at the gate.
      ASSERT_TRUE(stahovanie.get());
    } else {
      ASSERT_TRUE(brana_.pockaj_na_cakajuceho());
    }
  };
  // The late answer is either a newer 0.2.4 or no release at all.
  komponent_.ponukni(p.nic_nove ? nullptr : std::shared_ptr<const updater::Update>(druha));
  kontrola(app_, p.rucna);

  const std::string faza = p.caka ? "caka_na_koniec" : "stahujem";
  EXPECT_EQ(stav().faza, faza);
  EXPECT_EQ(stav().verzia, "0.2.3");
  EXPECT_EQ(stav().poznamky, "Opravy chýb");
  EXPECT_EQ(stav().chyba, "");
  // Neither answer replaces the release that was taken, nor clears or fails the phase.
  EXPECT_EQ(ponukana().get(), prva.get()) << "the offered release was replaced";

  // Closing the window and running a pass lets the waiting package install; opening the gate lets
  // the blocked download finish.
  if (p.caka) {
    zavri_plochu();
    kolo(app_);
  } else {
    brana_.otvor();
    EXPECT_TRUE(stahovanie.get());
  }
  // Only the first release is installed, and 0.2.4 is never downloaded.
  EXPECT_EQ(prva->instalacii, 1);
  EXPECT_EQ(druha->stiahnuti, 0);
  EXPECT_EQ(stav().faza, "instalujem");
}

INSTANTIATE_TEST_SUITE_P(Pripady, Subeh,
                         testing::Values(PripadSubehu{"pozadie_pocas_stahovania", false, false, false},
                                         PripadSubehu{"rucna_pocas_stahovania", true, false, false},
                                         PripadSubehu{"rucna_nic_nove_pocas_stahovania", true, false, true},
                                         PripadSubehu{"pozadie_pocas_cakania", false, true, false},
                                         PripadSubehu{"rucna_pocas_cakania", true, true, false},
                                         PripadSubehu{"pozadie_nic_nove_pocas_cakania", false, true, true}),
                         [](const auto& info) { return std::string(info.param.nazov); });

// A failed check that began before the download leaves it alone too.
TEST_F(Kontrola, ZlyhanaRucnaKontrolaNeprepiseStahovanie) {
  auto a = najdi([&](FalosnaAktualizacia& a) { a.brana = &brana_; });
  std::future<Vysledok<std::monostate>> stahovanie;
  komponent_.pri_kontrole = [&] {
    stahovanie = std::async(std::launch::async, [&] { return aktualizuj_teraz(app_); });
    ASSERT_TRUE(brana_.pockaj_na_cakajuceho());
  };
  komponent_.zlyhaj("server nie je dostupný");
  kontrola(app_, true);
  EXPECT_EQ(stav().faza, "stahujem");
  EXPECT_EQ(stav().chyba, "");
  EXPECT_EQ(dennik().back(), "aktualizácie: kontrola zlyhala: server nie je dostupný");
  brana_.otvor();
  EXPECT_TRUE(stahovanie.get());
  EXPECT_EQ(a->instalacii, 1);
}

// The program fetches packages over https only, and a control character in the address
// would reach the request and the journal: such a release is refused when it is found.
TEST_F(Kontrola, AdresaBalikaLenHttpsBezRiadiacichZnakov) {
  struct Pripad {
    std::string url;
    std::string popis;  // "" : offered
  };
  const std::vector<Pripad> pripady = {
      {"https://aktualizacie.rurodev.example/balik\nX-Injekcia: 1", "adresa balíka obsahuje riadiace znaky"},
      {"https://aktualizacie.rurodev.example/balik\r", "adresa balíka obsahuje riadiace znaky"},
      {"https://aktualizacie.rurodev.example/ba\tlik", "adresa balíka obsahuje riadiace znaky"},
      {std::string("https://aktualizacie.rurodev.example/ba\0lik", 43), "adresa balíka obsahuje riadiace znaky"},
      {"https://aktualizacie.rurodev.example/balik\x7f", "adresa balíka obsahuje riadiace znaky"},
      {"http://aktualizacie.rurodev.example/balik", "adresa balíka nie je https"},
      {"ftp://aktualizacie.rurodev.example/balik", "adresa balíka nie je https"},
      {"//aktualizacie.rurodev.example/balik", "adresa balíka nie je https"},
      {"https://", "adresa balíka nie je https"},
      {"HTTPS://aktualizacie.rurodev.example/balik", ""},
      {"https://aktualizacie.rurodev.example/balík%20nový", ""},
  };
  for (const auto& p : pripady) {
    // Each case resets the subsystem and its links as SetUp does, so no earlier case leaks state.
    vycisti_pre_testy();
    nastav_prepojenie(prepojenie());
    auto a = std::make_shared<FalosnaAktualizacia>();
    a->url = p.url;
    komponent_.ponukni(a);
    // A manual check is used so that the refusal shows in the state as an error.
    kontrola(app_, true);
    if (p.popis.empty()) {
      EXPECT_EQ(stav().faza, "ponuka") << p.url;
      EXPECT_EQ(ponukana().get(), a.get()) << p.url;
      continue;
    }
    EXPECT_EQ(stav().faza, "chyba") << p.url;
    EXPECT_EQ(stav().chyba, "Nepodarilo sa skontrolovať aktualizácie (" + p.popis + ").") << p.url;
    EXPECT_EQ(ponukana(), nullptr) << p.url;
    EXPECT_EQ(dennik().back(), "aktualizácie: kontrola zlyhala: " + p.popis) << p.url;
    // A refused release is never offered, so "update now" finds nothing and nothing is downloaded.
    const auto teraz = aktualizuj_teraz(app_);
    ASSERT_FALSE(teraz) << p.url;
    EXPECT_EQ(teraz.chyba(), "Žiadna nová verzia nie je k dispozícii.") << p.url;
    EXPECT_EQ(a->stiahnuti, 0) << p.url;
  }
}

struct PripadSkusky {
  const char* nazov;
  // premenna is the value of TARVEL_SKUSKA_AKTUALIZACIA, with nullopt leaving it unset; stiahne is
  // whether the release is accepted without a technician.
  std::optional<std::string> premenna;
  bool relacia;
  bool stiahne;
};
void PrintTo(const PripadSkusky& p, std::ostream* os) { *os << p.nazov; }

class Skuska : public SAktualizaciami, public testing::WithParamInterface<PripadSkusky> {};

TEST_P(Skuska, PrijmeSamaLenBezRelacie) {
  const auto& p = GetParam();
  // The fixture's Prostredie restores the variable afterwards.
  skuska_.nastav(p.premenna);
  if (p.relacia) otvor_plochu();
  auto a = najdi();
  EXPECT_EQ(a->stiahnuti, p.stiahne ? 1 : 0);
  EXPECT_EQ(a->instalacii, p.stiahne ? 1 : 0);
  const auto d = dennik();
  const auto skuska = std::find(d.begin(), d.end(), "aktualizácie: skúška: ponuku prijímam sama");
  EXPECT_EQ(skuska != d.end(), p.stiahne);
  if (p.stiahne) {
    ASSERT_GE(d.size(), 3u);
    EXPECT_EQ(d[0], "aktualizácie: nová verzia 0.2.3 (kanál stabilny)");
    // The acceptance line comes right after the offer line, before anything else is logged.
    EXPECT_EQ(skuska - d.begin(), 1) << "accepted right after the offer";
    EXPECT_EQ(stav().faza, "instalujem");
  } else {
    EXPECT_EQ(stav().faza, "ponuka");
    // When the release is not accepted, the offer is shown without a session and waits with one.
    EXPECT_EQ(stav().ukaz, !p.relacia);
  }
}

// Only the exact value "1" turns the trial mode on, so "true" and "1 " do not.
INSTANTIATE_TEST_SUITE_P(Prostredie, Skuska,
                         testing::Values(PripadSkusky{"zapnuta", "1", false, true},
                                         PripadSkusky{"zapnuta_s_relaciou", "1", true, false},
                                         PripadSkusky{"vypnuta", std::nullopt, false, false},
                                         PripadSkusky{"true_nie_je_1", "true", false, false},
                                         PripadSkusky{"s_medzerou", "1 ", false, false}),
                         [](const auto& info) { return std::string(info.param.nazov); });

TEST_F(Kontrola, UpozornenieRazNaVerziu) {
  najdi();
  const std::vector<std::string> prve = {"aktualizacia", "Nová verzia 0.2.3", kTeloUpozornenia};
  ASSERT_EQ(shell_.upozornenia().size(), 1u);
  const auto u = shell_.upozornenia()[0];
  // The notification's id, title and body, compared as one list.
  EXPECT_EQ((std::vector<std::string>{u.id, u.titul, u.telo}), prve);
  // After the notification, only the last member of the saved record is set, to the notified
  // version.
  EXPECT_EQ(nacitaj_ulozene(app_), (Ulozene{"", "", 0, "0.2.3"}));

  // Dismissed, shown again by kolo and found again by a check: the desktop hears once.
  ASSERT_TRUE(zavolaj("aktualizacia_zavri").ok);
  kolo(app_);
  EXPECT_TRUE(stav().ukaz);
  najdi();
  EXPECT_EQ(shell_.upozornenia().size(), 1u);

  // An important one is a new version and says so.
  najdi([](FalosnaAktualizacia& a) {
    a.verzia = "0.2.4";
    a.manifest()["dolezita"] = true;
  });
  ASSERT_EQ(shell_.upozornenia().size(), 2u);
  EXPECT_EQ(shell_.upozornenia()[1].titul, "Dôležitá aktualizácia 0.2.4");
  EXPECT_EQ(nacitaj_ulozene(app_).upozornene_na, "0.2.4");
}

TEST_F(Kontrola, NedoruceneUpozornenieSaNezapiseASkusiZnova) {
  // The shell refuses notifications, so the version must not be recorded.
  shell_.prijmi_upozornenia = false;
  zapis(subor_ulozene(), R"({"kanal":"test","odlozene_do":5})");
  najdi();
  // The find leaves the saved file byte for byte unchanged.
  EXPECT_EQ(obsah(subor_ulozene()), R"({"kanal":"test","odlozene_do":5})");
  ASSERT_TRUE(zavolaj("aktualizacia_zavri").ok);
  shell_.prijmi_upozornenia = true;
  // After dismissal the pass retries the notification, which is delivered now.
  kolo(app_);
  EXPECT_EQ(shell_.upozornenia().size(), 2u);
  // Read, change one member, write the whole record: the rest is carried over.
  EXPECT_EQ(nacitaj_ulozene(app_), (Ulozene{"test", "", 5, "0.2.3"}));
}

// The background loop against the virtual clock.
class Slucka : public SAktualizaciami {
 public:
  // Lets `doba` pass and waits until the loop sleeps again.
  void krok(std::chrono::seconds doba) {
    // Sleeps are counted before moving the clock, so the wait is for a new sleep, not the one
    // already begun.
    const auto volani = hodiny_->pocet_cakani();
    hodiny_->posun(doba);
    ASSERT_TRUE(hodiny_->pockaj_na_spanok(1, volani + 1));
  }
};

TEST_F(Slucka, DvadsatSekundPotomKaziduSestHodinPodlaHodinAKoloKazdychTridsat) {
  std::vector<std::int64_t> casy_kontrol;
  komponent_.pri_kontrole = [&] { casy_kontrol.push_back(hodiny_->teraz()); };
  spusti_aktualizacie(app_, prepojenie());
  ASSERT_TRUE(hodiny_->pockaj_na_spanok(1, 1));
  // The first sleep is 20 s.
  EXPECT_EQ(hodiny_->cakania().at(0), std::chrono::milliseconds(20000));
  // The clock stops 1 s short of that sleep's end, so no check has run yet.
  hodiny_->posun(19s);
  EXPECT_EQ(komponent_.kontrol(), 0);

  // The check runs at kZaciatok + 20 on the wall clock, and every sleep after it is 30 s.
  krok(1s);
  const std::int64_t prva = kZaciatok + 20;
  EXPECT_EQ(casy_kontrol, (std::vector<std::int64_t>{prva}));
  EXPECT_EQ(hodiny_->cakania().at(1), std::chrono::milliseconds(30000));

  // A pass every 30 s notices a desktop window.
  otvor_plochu();
  krok(30s);
  EXPECT_TRUE(stav().relacia);
  zavri_plochu();
  krok(30s);
  EXPECT_FALSE(stav().relacia);

  // The time is now prva + 60, so this step reaches prva + 21570, still 30 s short of six hours.
  krok(21510s);  // prva + 21570
  EXPECT_EQ(komponent_.kontrol(), 1);
  krok(30s);
  EXPECT_EQ(casy_kontrol, (std::vector<std::int64_t>{prva, prva + 21600}));

  // The clock set back an hour: six hours on the new clock after the recorded time.
  const std::int64_t druha = prva + 21600;
  // The wall clock moves back an hour while passing time continues. The next check waits until the
  // wall clock reads druha + 21600, which is 25200 s of passing time.
  hodiny_->nastav(druha - 3600);
  krok(25170s);  // druha + 21570 on the new clock, 25170 s of passing time
  EXPECT_EQ(komponent_.kontrol(), 2);
  krok(30s);
  EXPECT_EQ(casy_kontrol.back(), druha + 21600);

  // Set forward: the next pass checks.
  hodiny_->nastav(hodiny_->teraz() + 21600);
  krok(30s);
  EXPECT_EQ(komponent_.kontrol(), 4);
  // Each check found nothing and wrote one "aktuálna verzia" line.
  EXPECT_EQ(dennik().size(), 4u);
  EXPECT_EQ(dennik().back(), "aktualizácie: aktuálna verzia 0.2.2 (kanál stabilny)");
}

// What a killed installation left beside the program goes when the loop starts, before
// its first wait.
TEST_F(Slucka, UpratanieNaZaciatku) {
  int upratani = 0;
  auto p = prepojenie();
  p.komponent.uprac = [&] { ++upratani; };
  spusti_aktualizacie(app_, p);
  ASSERT_TRUE(hodiny_->pockaj_na_spanok(1, 1));
  // Cleanup runs once, before the first sleep and before any check.
  EXPECT_EQ(upratani, 1);
  EXPECT_EQ(komponent_.kontrol(), 0);
}

TEST_F(Slucka, TechnikovaKontrolaPlanNeposunie) {
  spusti_aktualizacie(app_, prepojenie());
  ASSERT_TRUE(hodiny_->pockaj_na_spanok(1, 1));
  krok(20s);
  ASSERT_EQ(komponent_.kontrol(), 1);
  krok(3600s);
  // The manual check at 3620 s of passing time counts, but it does not restart the six hours.
  kontrola(app_, true);
  ASSERT_EQ(komponent_.kontrol(), 2);
  // This step reaches 21590 s, which is 20 + 21570, so the check is not yet due.
  krok(21600s - 3600s - 30s);
  EXPECT_EQ(komponent_.kontrol(), 2);
  // At 21620 s, which is 20 + 21600, the scheduled check runs as if the manual one had not
  // happened.
  krok(30s);
  EXPECT_EQ(komponent_.kontrol(), 3);
}

}  // namespace
}  // namespace tarvel::testy_aktualizacii
