#pragma once
// Checks and offers: when the application asks the update server for a newer release on
// its channel, what it records of the answer, and when the offer is shown or held back.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "aktualizacie/stav.hpp"

namespace tarvel::aktualizacie {

inline constexpr std::chrono::seconds kPrvaKontrola{20};
inline constexpr std::int64_t kIntervalKontrol = 21600;  // seconds of the system clock
inline constexpr std::chrono::seconds kIntervalKola{30};
inline constexpr std::chrono::seconds kLimitKontroly{120};
// The largest package a build with test hooks takes. A release (about 8 MB) keeps the
// component's cap of 32 MiB; the development update server ships these builds' own
// unstripped debug or sanitizer program, several times that.
inline constexpr std::uint64_t kNajvacsiBalikSTestovacimiHakmi = 256ull * 1024 * 1024;

// The manifest address of a channel: adresa + "/latest.json", or "/test/latest.json" on
// the channel "test".
std::string adresa_manifestu(std::string_view adresa, std::string_view kanal);

// The component's configuration for one check of `manifest`.
updater::Config konfiguracia_kontroly(const Komponent& komponent, std::string manifest);

// What the status record shows of a release: its version, notes, publication date (the
// manifest's "pub_date" when it is text) and weight (the manifest's own "dolezita" when it
// is the JSON value true).
struct PopisPonuky {
  std::string verzia;
  std::string poznamky;
  std::string datum;
  bool dolezita = false;
  void zapis_do(StavAktualizacie& s) const;
};
PopisPonuky popis_ponuky(const updater::Update& aktualizacia);

// The HTTP client of every request of the updater component: the update TLS profile and
// the User-Agent "Tarvel-aktualizacie/" + version. Its failure (a TLS library without
// X25519MLKEM768, say) is the description the component reports. The downloading thread.
Vysledok<updater::Done> nastav_klienta(CURL* rukovat);

// Its own thread (spusti_vlakno), from startup until the process ends or the clock says
// stop: 20 s, then a background check whenever 21600 clock seconds have passed since the
// last one began, and a pass of kolo every 30 s.
void slucka(Aplikacia& app);

// The loop's thread or the postponement timer's. Notices the end (or start) of a desktop
// session, installs a waiting package once none is open, and shows a held-back offer
// again unless its version is postponed.
void kolo(Aplikacia& app);

// The loop's thread (rucna false) or the task of aktualizacia_skontroluj (rucna true).
// Never fails towards the caller: the outcome is in the status record and the journal.
void kontrola(Aplikacia& app, bool rucna);

// The thread of the check or pass that found the offer to show. Shows it, or holds it back
// while a desktop window is open; gives the desktop notification once per version.
void ponukni(Aplikacia& app);

// Any thread. The policy file postpones exactly this version until a time still ahead.
bool je_odlozena(Aplikacia& app, std::string_view verzia);

}  // namespace tarvel::aktualizacie
