#pragma once
// Download, installation and the report after the restart: carries an offered release
// from the technician's "update now" to the running new version, never installing while
// a remote-desktop window is open.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "aktualizacie/stav.hpp"

namespace tarvel::aktualizacie {

inline constexpr std::chrono::milliseconds kPauzaPredInstalaciou{600};

inline constexpr std::string_view kSpravaRelacia =
    "Počas relácie vzdialenej podpory sa neaktualizuje. Ponuka sa ukáže znova po jej skončení.";
inline constexpr std::string_view kSpravaNicNaPonuku = "Žiadna nová verzia nie je k dispozícii.";

// The download page of the installation-failure message: the update server's host name
// and "/stiahnut", without a scheme.
std::string stranka_stiahnutia(std::string_view adresa);

// The download's progress in whole percent: received × 100 ÷ total, capped at 100;
// nothing when no total (or a total of 0) was announced.
std::optional<std::uint8_t> percento(std::uint64_t prijate, std::optional<std::uint64_t> spolu);

// The task of aktualizacia_teraz, or a check in trial mode. Refuses while a desktop window
// is open or nothing is on offer; returns at once when another download runs; takes the
// installer-failure path without touching the network when the program cannot be
// replaced (a package's copy, a directory it may not write); otherwise downloads (the
// component verifies the signature) and installs, or leaves the package waiting for the
// session to end. Fails with the refusal's message or with the
// component's description of a failed download.
Vysledok<std::monostate> aktualizuj_teraz(Aplikacia& app);

// The thread of aktualizuj_teraz or of kolo. Writes the marker, shows "instalujem",
// pauses 600 ms and runs the component's install. On success it hands the restart to the
// main thread (restartuj); on failure it says so in the status record.
void instaluj(Aplikacia& app, std::shared_ptr<const updater::Update> aktualizacia, updater::Bytes bajty);

// The thread of an installation (or aktualizuj_teraz when the program cannot be
// replaced): the installer-failure path. Journal "inštalácia zlyhala: " + description;
// "chyba" with the message that names the download page, shown.
void instalacia_zlyhala(Aplikacia& app, const std::string& popis);

// The main thread, after a successful installation: restarts into the new program, unless
// a desktop window is open now; then the restart waits in its slot for kolo, in
// "caka_na_koniec". A restart that fails leaves the new program and the marker for the next
// launch and says so in "chyba".
void restartuj(Aplikacia& app, const std::string& verzia);

// The main thread, once at startup before the loop starts: reports an installation
// finished before the restart, or one that did not complete, from the marker.
void sprava_po_restarte(Aplikacia& app);

}  // namespace tarvel::aktualizacie
