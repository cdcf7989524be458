#pragma once
// The technician's standing sign-in, in memory (inside Jadro) and in "videzed.json".
//
// The access token is kept in the operating system's secret store (Secret Service over
// the D-Bus session bus), keyed by the data directory; the file then carries
// "token": "". Only where no secret store answers does the token go into the file
// itself, which is owner-only. A token found in the file (an older file, or one written
// without a secret store) is honoured and moves into the secret store at the next save.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "zaklad/vysledok.hpp"

namespace tarvel {

struct Nastavenia {
  std::string instancia;
  std::string token;
  std::string email;
  std::string meno;
  std::string nazov_instancie;

  bool operator==(const Nastavenia&) const = default;
};

namespace nastavenia {

// Success without a value, for operations that only succeed or fail.
struct Hotovo {};

// Where the token of one data directory is kept outside the settings file. Every
// operation answers with a value: a Chyba means the store did not do it (no store on
// this machine, locked, timed out), never that it half did it. Implementations never
// put the token into an error text.
class TrezorTokenov {
 public:
  virtual ~TrezorTokenov() = default;

  // The stored token, or "" when the store answers but holds none for this directory.
  virtual Vysledok<std::string> nacitaj(const std::filesystem::path& priecinok) = 0;
  // Stores the token for this directory, replacing any earlier one.
  virtual Vysledok<Hotovo> uloz(const std::filesystem::path& priecinok,
                                std::string_view token) = 0;
  // Removes the token of this directory; succeeds when there was none.
  virtual Vysledok<Hotovo> zmaz(const std::filesystem::path& priecinok) = 0;
};

// The Secret Service through libsecret. Answers Chyba at once when the process has no
// session bus (DBUS_SESSION_BUS_ADDRESS unset or empty); every call is cancelled after
// `limit`, so a hung service or an unanswered unlock prompt cannot stall the caller.
// The returned object may be used from any thread, one call at a time.
std::unique_ptr<TrezorTokenov> systemovy_trezor(
    std::chrono::milliseconds limit = std::chrono::seconds(10));

// Reads "videzed.json" from the data directory. Never fails: a missing, unreadable or
// damaged file gives five empty texts. Main thread, once at startup.
Nastavenia nacitaj_nastavenia();

// The same with an explicit store and data directory. A token in the file wins; with
// "token": "" the token comes from the store, or stays empty when the store has none or
// does not answer. The store is not asked when the file is missing or damaged.
Nastavenia nacitaj_nastavenia(TrezorTokenov& trezor, const std::filesystem::path& priecinok);

// The strict reader on a text (see the file format rules): true with the record filled
// in, or false with five empty texts, which is also what nacitaj_nastavenia makes of a
// damaged file. Any thread; no state.
bool precitaj(std::string_view text, Nastavenia& vysledok);

// The exact writer layout: pretty, two-blank indentation, fixed member order, no final
// line feed. Bytes that are not UTF-8 are written as U+FFFD, so the file stays
// readable. Any thread; no state.
std::string serializuj(const Nastavenia& n);

// Writes the file in place (owner-only); failures are ignored. Only Jadro's
// zmen_nastavenia calls this, with the settings lock held.
void uloz_nastavenia(const Nastavenia& n);

// The same with an explicit store and data directory. Any thread, under the settings
// lock: a non-empty token goes into the store and the file gets "token": ""; when the
// store refuses, the file gets the token itself. An empty token clears the store.
void uloz_nastavenia(const Nastavenia& n, TrezorTokenov& trezor,
                     const std::filesystem::path& priecinok);

}  // namespace nastavenia
}  // namespace tarvel
