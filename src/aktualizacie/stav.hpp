#pragma once
// The state of the self-update subsystem: the context it reaches the rest of the program
// through (Prepojenie), the status record, the offered release, the package waiting for
// the end of a session and the download flag. Each lives in a process-wide slot behind a
// lock of its own; a lock is held only to copy or change its slot's content, never two
// at once, and never while the session question, the journal, the updater component, an
// event emission or a wait runs.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "aktualizacie/hodiny.hpp"
#include "aktualizacie/zaznamy.hpp"
#include "jadro/aplikacia.hpp"
#include "updater/updater.hpp"
#include "zaklad/vysledok.hpp"

namespace tarvel::aktualizacie {

// How the subsystem gets an updater component for one check, and what it configures it
// with beyond the check's own choices.
struct Komponent {
  using Tovaren = std::function<Vysledok<std::unique_ptr<updater::Updater>>(updater::Config)>;
  // In the program: updater::create.
  Tovaren vytvor;
  // The Minisign public key of the embedded configuration.
  std::string verejny_kluc;
  // The manifest's platforms key of this build (updater::this_target()).
  std::string ciel;
  // The running program, resolved once at startup (updater::this_program()); an
  // installation replaces it.
  updater::ProgramFile subor_programu;
  // Removes what an installation cut short left beside the program; run once, on the
  // background loop's thread, as it starts. May be empty.
  std::function<void()> uprac;
  // Builds with test hooks: runs at each step of an installation, by name ("znacka",
  // "zapis", "premenovanie", "restart"), on the thread of that step. Empty in the program.
  std::function<void(std::string_view)> krok;
};

// The context record. The first five members are the program's; the last two are what
// the subsystem reaches beyond the program, the updater component and time, handed over
// the same way so that tests can put fakes in their place.
struct Prepojenie {
  // "https://" + host + "/aktualizacie/videzed", no trailing slash.
  std::string adresa;
  // Whether a remote-desktop window is open.
  std::function<bool(Aplikacia&)> je_relacia;
  // The data directory.
  std::function<std::filesystem::path(Aplikacia&)> priecinok;
  // Appends one journal line; never fails.
  std::function<void(std::string_view)> zapis_dennika;
  // Optional desktop notification (title, body); true when it was given.
  std::function<bool(Aplikacia&, std::string_view, std::string_view)> upozorni;
  Komponent komponent;
  // Empty: the system clock.
  std::shared_ptr<Hodiny> hodiny;
};

// A downloaded, verified package waiting for the last desktop window to close.
struct Cakajuca {
  std::shared_ptr<const updater::Update> aktualizacia;
  updater::Bytes bajty;
};

// --- Prepojenie -------------------------------------------------------------------------

// Fills the slot; done once, by spusti_aktualizacie (tests: by the fixture).
void nastav_prepojenie(Prepojenie p);
// A copy of the record, or nothing while the slot is empty.
std::optional<Prepojenie> prepojenie();

// Any thread. The session question; false while the slot is empty.
bool je_relacia(Aplikacia& app);
// Any thread. The subsystem's clock (the system clock while the slot is empty).
std::shared_ptr<Hodiny> hodiny();
// Any thread. "aktualizácie: " + text into the journal; dropped while the slot is empty.
void zapis_aktualizacie(std::string_view text);

// --- Channel and policy file ----------------------------------------------------------

// Any thread. "test" when TARVEL_KANAL is exactly "test" or the policy file's kanal is
// "test"; "stabilny" otherwise. Worked out afresh on every call.
std::string zisti_kanal(Aplikacia& app);
// Any thread. The policy file, or all defaults when it is missing, unreadable, malformed
// or the slot is empty.
Ulozene nacitaj_ulozene(Aplikacia& app);
// Any thread. Creates the data directory if needed and writes the whole file; failures
// are ignored; nothing happens while the slot is empty.
void uloz_ulozene(Aplikacia& app, const Ulozene& u);

// --- Status record ----------------------------------------------------------------------

// Any thread. A copy, or the initial values (channel included) while the record does not
// exist; reading never creates it.
StavAktualizacie snimka_stavu(Aplikacia& app);

// Any thread. Creates the record with its initial values when the slot is empty, applies
// the change under the record's lock (so the change must only touch the record), releases
// the lock and emits "aktualizacia" (payload null) once, whatever the change did.
void uprav_stav(Aplikacia& app, const std::function<void(StavAktualizacie&)>& zmena);
// The same; `novy` tells the change that the record was created just now.
void uprav_stav(Aplikacia& app, const std::function<void(StavAktualizacie&, bool novy)>& zmena);

// --- Offered release, waiting package, download flag -----------------------------------

void vloz_ponukanu(std::shared_ptr<const updater::Update> aktualizacia);
std::shared_ptr<const updater::Update> ponukana();
void vyprazdni_ponukanu();

// How many update-now flows have taken the download flag so far. A check reads it before
// it looks at the flag and the phase, and replaces the offered release only while it is
// unchanged: a flow that began meanwhile keeps the release it took.
std::uint64_t zaciatky_stahovania();
// Replaces the offered release (nullptr empties the slot) unless an update-now flow has
// begun since zaciatky_stahovania() said `zaciatky`; true when it did.
bool vloz_ponukanu_ak_nezacalo(std::shared_ptr<const updater::Update> aktualizacia, std::uint64_t zaciatky);
// Takes the download flag (false when another flow holds it) and counts the start.
bool zacni_stahovanie();

// The version installed and waiting for its restart until the last desktop window has
// closed.
void vloz_cakajuci_restart(std::string verzia);
std::optional<std::string> vezmi_cakajuci_restart();

// Replaces any package that was waiting.
void vloz_cakajucu(Cakajuca balik);
// Takes the waiting package out, leaving the slot empty.
std::optional<Cakajuca> vezmi_cakajucu();

// True while the update-now flow downloads; set only by zacni_stahovanie (an atomic
// exchange), cleared by the flow when its download has ended.
std::atomic<bool>& stahovanie_bezi();

// --- Background threads -----------------------------------------------------------------

// Runs `uloha` on a thread of its own, detached. For the waits of the background loop and
// of the postponement timer: they sleep for minutes to hours, and on the runtime's small
// pool each would hold a worker for all that time. The thread must not outlive the
// application handle it uses; in the program that handle lives until the process ends.
void spusti_vlakno(std::function<void()> uloha);

// Tests: waits until every thread started by spusti_vlakno has returned (their clock must
// have been told to stop first), then empties all slots and clears the download flag.
void vycisti_pre_testy();

}  // namespace tarvel::aktualizacie
