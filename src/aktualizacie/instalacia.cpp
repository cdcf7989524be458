#include "aktualizacie/instalacia.hpp"

#include <glib.h>

#include <algorithm>
#include <cassert>
#include <memory>
#include <system_error>
#include <utility>

#include "aktualizacie/kontrola.hpp"
#include "zaklad/subor.hpp"

namespace tarvel::aktualizacie {
namespace {

// Clears the download flag however the download ends.
class KoniecStahovania {
 public:
  KoniecStahovania() = default;
  KoniecStahovania(const KoniecStahovania&) = delete;
  KoniecStahovania& operator=(const KoniecStahovania&) = delete;
  ~KoniecStahovania() { stahovanie_bezi().store(false); }
};

std::optional<std::filesystem::path> cesta_znacky(Aplikacia& app) {
  const auto p = prepojenie();
  if (!p || !p->priecinok) return std::nullopt;
  return p->priecinok(app) / kSuborHotova;
}

// Builds with test hooks: the step of an installation named `meno` has been reached.
void krok(std::string_view meno) {
  const auto p = prepojenie();
  if (p && p->komponent.krok) p->komponent.krok(meno);
}

}  // namespace

std::string stranka_stiahnutia(std::string_view adresa) {
  const std::string text(adresa);
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr),
                                                    &g_uri_unref);
  const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
  if (host == nullptr || *host == '\0') return text + "/stiahnut";
  // GLib gives an IPv6 literal without the brackets a reader expects in an address.
  if (std::string_view(host).find(':') != std::string_view::npos) return "[" + std::string(host) + "]/stiahnut";
  return std::string(host) + "/stiahnut";
}

std::optional<std::uint8_t> percento(std::uint64_t prijate, std::optional<std::uint64_t> spolu) {
  if (!spolu || *spolu == 0) return std::nullopt;
  if (prijate >= *spolu) return 100;
  // Wide enough that × 100 cannot overflow, whatever length a server announces.
  __extension__ typedef unsigned __int128 Siroke;
  return static_cast<std::uint8_t>(static_cast<Siroke>(prijate) * 100 / *spolu);
}

Vysledok<std::monostate> aktualizuj_teraz(Aplikacia& app) {
  if (je_relacia(app)) {
    uprav_stav(app, [](StavAktualizacie& s) {
      s.ukaz = false;
      s.relacia = true;
    });
    return Chyba{std::string(kSpravaRelacia)};
  }
  if (!ponukana()) return Chyba{std::string(kSpravaNicNaPonuku)};
  if (!zacni_stahovanie()) return std::monostate{};

  Vysledok<updater::Bytes> stiahnute = Chyba{};
  std::shared_ptr<const updater::Update> aktualizacia;
  {
    KoniecStahovania koniec;
    // A copy, taken after the flag: the slot keeps the release, so a failed attempt can
    // start over, and a check that ends during this flow leaves the slot alone.
    aktualizacia = ponukana();
    if (!aktualizacia) return Chyba{std::string(kSpravaNicNaPonuku)};
    // Whether the program can be replaced at all is known before a byte is fetched.
    if (auto mozne = aktualizacia->check_install(); !mozne) {
      instalacia_zlyhala(app, mozne.chyba());
      return std::monostate{};
    }
    zapis_aktualizacie("sťahujem " + aktualizacia->version() + " z " + aktualizacia->download_url());
    // The record shows the release this flow took, also when a check changed the offer
    // between the technician's choice and this start.
    uprav_stav(app, [ponuka = popis_ponuky(*aktualizacia)](StavAktualizacie& s) {
      s.faza = "stahujem";
      ponuka.zapis_do(s);
      s.percent = 0;
      s.chyba.clear();
    });
    std::uint64_t prijate = 0;
    std::uint8_t posledne = 0;
    stiahnute = aktualizacia->download([&](std::uint64_t kus, std::optional<std::uint64_t> spolu) {
      prijate += kus;
      const auto p = percento(prijate, spolu);
      // One event per whole percent, at most 100 in a download.
      if (!p || *p == posledne) return;
      posledne = *p;
      uprav_stav(app, [p = *p](StavAktualizacie& s) { s.percent = p; });
    });
  }

  if (!stiahnute) {
    const std::string& popis = stiahnute.chyba();
    zapis_aktualizacie("sťahovanie/overenie podpisu zlyhalo: " + popis);
    uprav_stav(app, [&popis](StavAktualizacie& s) {
      s.faza = "chyba";
      s.chyba = "Aktualizáciu sa nepodarilo stiahnuť alebo overiť (" + popis + "). Skúste to neskôr.";
      s.ukaz = true;
    });
    return std::move(stiahnute).vezmi_chybu();
  }

  zapis_aktualizacie("stiahnuté a podpis overený: " + std::to_string(stiahnute->size()) + " B");
  if (je_relacia(app)) {
    zapis_aktualizacie("medzitým sa začala relácia — inštalácia počká na jej koniec");
    vloz_cakajucu(Cakajuca{aktualizacia, std::move(*stiahnute)});
    uprav_stav(app, [](StavAktualizacie& s) {
      s.faza = "caka_na_koniec";
      s.relacia = true;
    });
    return std::monostate{};
  }
  instaluj(app, aktualizacia, std::move(*stiahnute));
  return std::monostate{};
}

void instaluj(Aplikacia& app, std::shared_ptr<const updater::Update> aktualizacia, updater::Bytes bajty) {
  const auto cas = hodiny();
  const Hotova znacka{kVlastnaVerzia, aktualizacia->version(), aktualizacia->notes().value_or(""),
                      cas->teraz()};
  // Before the installer, which may end the process itself: the marker is what tells the
  // next start how it went. Not creating the data directory, and going on without a
  // marker, are both deliberate: persistence is best effort.
  const auto cesta = cesta_znacky(app);
  if (cesta) (void)zaklad::zapis_subor(*cesta, serializuj(znacka), 0644);
  krok("znacka");

  uprav_stav(app, [](StavAktualizacie& s) {
    s.faza = "instalujem";
    s.percent = 100;
  });
  // Lets the page show the installing phase before the installer takes over the screen.
  (void)cas->cakaj(kPauzaPredInstalaciou);
  zapis_aktualizacie("inštalujem " + znacka.z + " → " + znacka.na);

  auto vysledok = aktualizacia->install(bajty);
  if (vysledok) {
    zapis_aktualizacie("nainštalované — reštart");
    // The last word belongs to the main thread, where windows are opened: a desktop
    // window opened since the session was last asked about keeps the program running.
    app.shell.run_on_main([&app, verzia = znacka.na] { restartuj(app, verzia); });
    return;
  }

  if (cesta) {
    std::error_code ignorovana;
    std::filesystem::remove(*cesta, ignorovana);
  }
  instalacia_zlyhala(app, vysledok.chyba());
}

void instalacia_zlyhala(Aplikacia& app, const std::string& popis) {
  zapis_aktualizacie("inštalácia zlyhala: " + popis);
  const auto p = prepojenie();
  const std::string stranka = stranka_stiahnutia(p ? p->adresa : std::string());
  uprav_stav(app, [&](StavAktualizacie& s) {
    s.faza = "chyba";
    s.chyba = "Inštalácia zlyhala (" + popis + "). Stiahnite novú verziu z " + stranka + ".";
    s.ukaz = true;
  });
}

void restartuj(Aplikacia& app, const std::string& verzia) {
  assert(app.shell.on_main_thread());
  if (je_relacia(app)) {
    // The new program is in place already; it starts when the last desktop window has
    // closed (kolo), or at the next launch. The marker stays for that start.
    vloz_cakajuci_restart(verzia);
    zapis_aktualizacie("medzitým sa otvorilo okno plochy — reštart počká na koniec relácie");
    uprav_stav(app, [](StavAktualizacie& s) {
      s.faza = "caka_na_koniec";
      s.relacia = true;
    });
    return;
  }
  krok("restart");
  // The window shell's restart replaces this process image and returns only when the new
  // one could not be started.
  auto vysledok = app.shell.restart();
  if (vysledok) return;
  const std::string& popis = vysledok.chyba();
  // The new program is installed and the marker stays: the next launch starts it and
  // reports the update. Until then this one runs on, and checks go on.
  zapis_aktualizacie("reštart zlyhal: " + popis);
  uprav_stav(app, [&](StavAktualizacie& s) {
    s.faza = "chyba";
    s.chyba = "Verzia " + verzia + " je nainštalovaná, ale aplikáciu sa nepodarilo reštartovať (" + popis +
              "). Nová verzia sa spustí pri ďalšom spustení aplikácie.";
    s.ukaz = true;
  });
}

void sprava_po_restarte(Aplikacia& app) {
  const auto cesta = cesta_znacky(app);
  if (!cesta) return;
  const auto text = zaklad::precitaj_subor(*cesta);
  if (!text) return;
  // A damaged marker stays, to be read again at the next start.
  const auto znacka = precitaj_hotovu(*text);
  if (!znacka) return;
  std::error_code ignorovana;
  std::filesystem::remove(*cesta, ignorovana);

  if (znacka->na == kVlastnaVerzia) {
    zapis_aktualizacie("aktualizované z " + znacka->z + " na " + znacka->na);
    uprav_stav(app, [&](StavAktualizacie& s) {
      s.aktualizovane_na = znacka->na;
      s.aktualizovane_poznamky = znacka->poznamky;
    });
    return;
  }
  zapis_aktualizacie("inštalácia " + znacka->z + " → " + znacka->na + " sa nedokončila (beží " +
                     kVlastnaVerzia + ")");
  uprav_stav(app, [&](StavAktualizacie& s) {
    s.faza = "chyba";
    s.chyba = "Aktualizácia na " + znacka->na + " sa nedokončila. Skúste to znova.";
  });
}

}  // namespace tarvel::aktualizacie
