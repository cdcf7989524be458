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
  return c;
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
  const auto p = prepojenie();
  if (!p || stahovanie_bezi().load()) return;
  // A release found now must not replace the package on its way.
  if (kontrola_zakazana(snimka_stavu(app))) return;

  const std::string kanal = zisti_kanal(app);
  if (rucna) {
    uprav_stav(app, [&kanal](StavAktualizacie& s) {
      s.faza = "kontrolujem";
      s.chyba.clear();
      s.kanal = kanal;
    });
  }

  auto odpoved = spytaj_sa_komponentu(p->komponent, adresa_manifestu(p->adresa, kanal));
  if (!odpoved) {
    const std::string& popis = odpoved.chyba();
    zapis_aktualizacie("kontrola zlyhala: " + popis);
    if (rucna) {
      uprav_stav(app, [&popis](StavAktualizacie& s) {
        s.faza = "chyba";
        s.chyba = "Nepodarilo sa skontrolovať aktualizácie (" + popis + ").";
      });
    }
    return;
  }

  const std::shared_ptr<const updater::Update> najdena = std::move(*odpoved);
  if (!najdena) {
    zapis_aktualizacie("aktuálna verzia " + kVlastnaVerzia + " (kanál " + kanal + ")");
    vyprazdni_ponukanu();
    uprav_stav(app, [rucna](StavAktualizacie& s) {
      if (rucna || s.faza == "ponuka") s.faza = "aktualne";
      s.ukaz = false;
      s.chyba.clear();
    });
    return;
  }

  // "dolezita" is the application's own key, read from the manifest the component parsed.
  const Json& manifest = najdena->manifest();
  bool dolezita = false;
  std::string datum;
  if (manifest.is_object()) {
    if (auto it = manifest.find("dolezita"); it != manifest.end() && it->is_boolean()) {
      dolezita = it->get<bool>();
    }
    if (auto it = manifest.find("pub_date"); it != manifest.end() && it->is_string()) {
      datum = it->get<std::string>();
    }
  }
  const std::string verzia = najdena->version();
  const std::string poznamky = najdena->notes().value_or("");

  zapis_aktualizacie("nová verzia " + verzia + " (kanál " + kanal + (dolezita ? ", dôležitá" : "") + ")");
  vloz_ponukanu(najdena);
  uprav_stav(app, [&](StavAktualizacie& s) {
    s.faza = "ponuka";
    s.verzia = verzia;
    s.poznamky = poznamky;
    s.datum = datum;
    s.dolezita = dolezita;
    s.percent = 0;
    s.chyba.clear();
    s.kanal = kanal;
    s.ukaz = false;
  });
  // The technician asked: a postponement does not hide the answer.
  if (rucna || !je_odlozena(app, verzia)) ponukni(app);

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
