#pragma once
// The self-update subsystem as the rest of the program sees it: the start at setup, the
// five commands of the update dialog, and the pieces the assembly wires in.
#include <string>

#include "aktualizacie/stav.hpp"
#include "zaklad/vysledok.hpp"

namespace tarvel::aktualizacie {

// The main thread (the setup hook), once: fills the Prepojenie slot, reports an update
// finished before the restart, and starts the background loop on a thread of its own.
void spusti_aktualizacie(Aplikacia& app, Prepojenie prepojenie);

// The commands; arguments have passed the command table's rules.
// Main thread: the snapshot, with `relacia` answered anew by the session question.
Vysledok<Json> prikaz_stav(Aplikacia& app, const Json& argumenty);
// A runtime worker: the update-now flow to its end.
Vysledok<Json> prikaz_teraz(Aplikacia& app, const Json& argumenty);
// Main thread: postpones the offer by 24 h (zajtra), 1 h (important) or 6 h.
Vysledok<Json> prikaz_odloz(Aplikacia& app, const Json& argumenty);
// Main thread: dismisses the report, the error or the up-to-date notice, hides an offer.
Vysledok<Json> prikaz_zavri(Aplikacia& app, const Json& argumenty);
// A runtime worker: a check asked for by the technician; never fails.
Vysledok<Json> prikaz_skontroluj(Aplikacia& app, const Json& argumenty);

// The notification slot filled with the window shell's desktop notification.
std::function<bool(Aplikacia&, std::string_view, std::string_view)> upozornenie_shellu();

}  // namespace tarvel::aktualizacie
