#include "aktualizacie/kontrola.hpp"

#include <cctype>
#include <cstdlib>
#include <utility>

#include "aktualizacie/instalacia.hpp"
#include "libcurl/curl_rukovat.hpp"
#include "tls/tls.hpp"

namespace tarvel::aktualizacie {
namespace {

constexpr std::string_view kTeloUpozornenia = "Otvorte appku a vyberte Aktualizovať teraz alebo Neskôr.";

bool je_skuska() {
  const char* hodnota = std::getenv("TARVEL_SKUSKA_AKTUALIZACIA");
  return hodnota != nullptr && std::string_view(hodnota) == "1";
}

bool kontrola_zakazana(const StavAktualizacie& s) {
  return s.faza == "stahujem" || s.faza == "instalujem" || s.faza == "caka_na_koniec";
}

// A download, a wait for the end of a session or an installation is under way. Tested
// inside the change that would write the phase: a check that began before the flow never
// turns it back into an offer or an error.
bool postup_bezi(const StavAktualizacie& s) { return stahovanie_bezi().load() || kontrola_zakazana(s); }

// The program fetches packages over https only (nastav_klienta), and a control character
// in the address would reach the request and the journal: such a release is refused when
// it is found, not when the technician chooses it.
Vysledok<std::monostate> over_adresu_balika(std::string_view url) {
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7F) return Chyba{"adresa balíka obsahuje riadiace znaky"};
  }
  constexpr std::string_view https = "https://";
  bool je_https = url.size() > https.size();
  for (std::size_t i = 0; je_https && i < https.size(); ++i) {
    je_https = std::tolower(static_cast<unsigned char>(url[i])) == https[i];
  }
  if (!je_https) return Chyba{"adresa balíka nie je https"};
  return std::monostate{};
}

// The interface leaves open whether a release may outlive the updater that found it; the
// handle keeps its updater alive, so the question never arises.
struct DrzitelAktualizacie {
  std::unique_ptr<updater::Updater> updater;
  std::shared_ptr<const updater::Update> aktualizacia;
};

// The component's answer to one check: a release, nullptr for none, or a description.
Vysledok<std::shared_ptr<const updater::Update>> spytaj_sa_komponentu(const Komponent& komponent,
                                                                      std::string manifest) {
  if (!komponent.vytvor) return Chyba{"aktualizačný komponent nie je k dispozícii"};
  auto updater = komponent.vytvor(konfiguracia_kontroly(komponent, std::move(manifest)));
  if (!updater) return std::move(updater).vezmi_chybu();
  if (!*updater) return Chyba{"aktualizačný komponent nie je k dispozícii"};
  auto najdena = (*updater)->check();
  if (!najdena) return std::move(najdena).vezmi_chybu();
  if (!*najdena) return std::shared_ptr<const updater::Update>{};
  if (auto adresa = over_adresu_balika((*najdena)->download_url()); !adresa) return std::move(adresa).vezmi_chybu();
  auto drzitel = std::make_shared<DrzitelAktualizacie>(
      DrzitelAktualizacie{std::move(*updater), std::move(*najdena)});
  const updater::Update* aktualizacia = drzitel->aktualizacia.get();
  return std::shared_ptr<const updater::Update>(std::move(drzitel), aktualizacia);
}

}  // namespace

std::string adresa_manifestu(std::string_view adresa, std::string_view kanal) {
  return std::string(adresa) + (kanal == "test" ? "/test/latest.json" : "/latest.json");
}

updater::Config konfiguracia_kontroly(const Komponent& komponent, std::string manifest) {
  updater::Config c;
  c.endpoints = {std::move(manifest)};
  c.timeout = kLimitKontroly;
  c.configure = nastav_klienta;
  c.public_key = komponent.verejny_kluc;
  c.current_version = kVlastnaVerzia;
  c.target = komponent.ciel;
  c.program = komponent.subor_programu;
  c.on_install_step = komponent.krok;
  if constexpr (konfiguracia::testovacie_haky) c.max_package_size = kNajvacsiBalikSTestovacimiHakmi;
  return c;
}

PopisPonuky popis_ponuky(const updater::Update& aktualizacia) {
  PopisPonuky p;
  p.verzia = aktualizacia.version();
  p.poznamky = aktualizacia.notes().value_or("");
  // "dolezita" is the application's own key, read from the manifest the component parsed.
  const Json& manifest = aktualizacia.manifest();
  if (manifest.is_object()) {
    if (auto it = manifest.find("dolezita"); it != manifest.end() && it->is_boolean()) {
      p.dolezita = it->get<bool>();
    }
    if (auto it = manifest.find("pub_date"); it != manifest.end() && it->is_string()) {
      p.datum = it->get<std::string>();
    }
  }
  return p;
}

void PopisPonuky::zapis_do(StavAktualizacie& s) const {
  s.verzia = verzia;
  s.poznamky = poznamky;
  s.datum = datum;
  s.dolezita = dolezita;
}

Vysledok<updater::Done> nastav_klienta(CURL* rukovat) {
  auto profil = tls::tls_aktualizacie();
  if (!profil) return std::move(profil).vezmi_chybu();
  auto pouzity = tls::pouzi(rukovat, *profil);
  if (!pouzity) return std::move(pouzity).vezmi_chybu();
  static const std::string kAgent = "Tarvel-aktualizacie/" + kVlastnaVerzia;
  // The profile's TLS settings mean nothing to a plain-http address: such an address (of
  // the manifest, of a package, of a redirect) is refused rather than fetched in the clear.
  curl::Nastavovac n(rukovat);
  n(CURLOPT_USERAGENT, kAgent.c_str())
   (CURLOPT_PROTOCOLS_STR, "https")
   (CURLOPT_REDIR_PROTOCOLS_STR, "https");
  if (!n.ok()) return Chyba{std::string(tls::stitok_aktualizacie) + ": " + n.chyba()};
  return updater::Done{};
}

void slucka(Aplikacia& app) {
  if (const auto p = prepojenie(); p && p->komponent.uprac) p->komponent.uprac();
  const auto cas = hodiny();
  if (!cas->cakaj(kPrvaKontrola)) return;
  // 0 makes the first pass check at once.
  std::int64_t posledna = 0;
  for (;;) {
    const std::int64_t teraz = cas->teraz();
    // A clock set back postpones the next check until the interval has passed on the new
    // clock; one set forward brings it about at this pass.
    if (teraz - posledna >= kIntervalKontrol) {
      posledna = teraz;
      kontrola(app, false);
    }
    kolo(app);
    if (!cas->cakaj(kIntervalKola)) return;
  }
}

void kolo(Aplikacia& app) {
  const bool relacia = je_relacia(app);
  const auto s = snimka_stavu(app);
  if (s.relacia != relacia) {
    uprav_stav(app, [relacia](StavAktualizacie& st) { st.relacia = relacia; });
  }
  if (relacia) return;
  if (auto verzia = vezmi_cakajuci_restart()) {
    zapis_aktualizacie("relácia skončila — reštartujem na verziu " + *verzia);
    app.shell.run_on_main([&app, v = std::move(*verzia)] { restartuj(app, v); });
    return;
  }
  if (auto balik = vezmi_cakajucu()) {
    zapis_aktualizacie("relácia skončila — inštalujem stiahnutú aktualizáciu");
    instaluj(app, std::move(balik->aktualizacia), std::move(balik->bajty));
    return;
  }
  // The snapshot from before this pass's own change decides.
  if (s.faza == "ponuka" && !s.ukaz && !je_odlozena(app, s.verzia)) ponukni(app);
}

bool je_odlozena(Aplikacia& app, std::string_view verzia) {
  const auto u = nacitaj_ulozene(app);
  return u.odlozena_verzia == verzia && u.odlozene_do > hodiny()->teraz();
}

void kontrola(Aplikacia& app, bool rucna) {
  // Before the flag: a flow that starts from here on changes it (see
  // vloz_ponukanu_ak_nezacalo).
  const std::uint64_t zaciatky = zaciatky_stahovania();
  const auto p = prepojenie();
  if (!p || stahovanie_bezi().load()) return;
  // A release found now must not replace the package on its way.
  if (kontrola_zakazana(snimka_stavu(app))) return;

  const std::string kanal = zisti_kanal(app);
  if (rucna) {
    bool zacala = false;
    uprav_stav(app, [&](StavAktualizacie& s) {
      if (postup_bezi(s)) return;
      zacala = true;
      s.faza = "kontrolujem";
      s.chyba.clear();
      s.kanal = kanal;
    });
    if (!zacala) return;
  }

  // Up to 120 s on the network: a download may begin meanwhile. Every change below is
  // therefore made only if none has (the offered release) and none is under way (the
  // record, tested in the same change).
  auto odpoved = spytaj_sa_komponentu(p->komponent, adresa_manifestu(p->adresa, kanal));
  if (!odpoved) {
    const std::string& popis = odpoved.chyba();
    zapis_aktualizacie("kontrola zlyhala: " + popis);
    if (rucna) {
      uprav_stav(app, [&popis](StavAktualizacie& s) {
        if (postup_bezi(s)) return;
        s.faza = "chyba";
        s.chyba = "Nepodarilo sa skontrolovať aktualizácie (" + popis + ").";
      });
    }
    return;
  }

  const std::shared_ptr<const updater::Update> najdena = std::move(*odpoved);
  if (!najdena) {
    zapis_aktualizacie("aktuálna verzia " + kVlastnaVerzia + " (kanál " + kanal + ")");
    if (!vloz_ponukanu_ak_nezacalo(nullptr, zaciatky)) return;
    uprav_stav(app, [rucna](StavAktualizacie& s) {
      if (postup_bezi(s)) return;
      if (rucna || s.faza == "ponuka") s.faza = "aktualne";
      s.ukaz = false;
      s.chyba.clear();
    });
    return;
  }

  const PopisPonuky ponuka = popis_ponuky(*najdena);
  zapis_aktualizacie("nová verzia " + ponuka.verzia + " (kanál " + kanal + (ponuka.dolezita ? ", dôležitá" : "") +
                     ")");
  // The slot first: a flow that begins after this takes the new release, and its start
  // shows the release it took (aktualizuj_teraz), whether or not the change below lands.
  if (!vloz_ponukanu_ak_nezacalo(najdena, zaciatky)) return;
  bool zverejnena = false;
  uprav_stav(app, [&](StavAktualizacie& s) {
    if (postup_bezi(s)) return;
    zverejnena = true;
    s.faza = "ponuka";
    ponuka.zapis_do(s);
    s.percent = 0;
    s.chyba.clear();
    s.kanal = kanal;
    s.ukaz = false;
  });
  if (!zverejnena) return;
  // The technician asked: a postponement does not hide the answer.
  if (rucna || !je_odlozena(app, ponuka.verzia)) ponukni(app);

  if (je_skuska() && !je_relacia(app)) {
    zapis_aktualizacie("skúška: ponuku prijímam sama");
    (void)aktualizuj_teraz(app);
  }
}

void ponukni(Aplikacia& app) {
  const auto p = prepojenie();
  if (p && p->je_relacia && p->je_relacia(app)) {
    zapis_aktualizacie("ponuka počká na koniec relácie");
    uprav_stav(app, [](StavAktualizacie& s) {
      s.ukaz = false;
      s.relacia = true;
    });
    return;
  }
  // The version and its weight as shown, taken in the same change that shows them.
  std::string verzia;
  bool dolezita = false;
  uprav_stav(app, [&](StavAktualizacie& s) {
    s.ukaz = true;
    verzia = s.verzia;
    dolezita = s.dolezita;
  });

  if (!p || !p->upozorni) return;
  if (nacitaj_ulozene(app).upozornene_na == verzia) return;
  const std::string titul = (dolezita ? "Dôležitá aktualizácia " : "Nová verzia ") + verzia;
  if (!p->upozorni(app, titul, kTeloUpozornenia)) return;
  auto u = nacitaj_ulozene(app);
  u.upozornene_na = verzia;
  uloz_ulozene(app, u);
}

}  // namespace tarvel::aktualizacie
