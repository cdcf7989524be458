#pragma once
// The technician's standing sign-in, in memory (inside Jadro) and in "videzed.json".
//
// The access token is kept in the operating system's secret store (Secret Service over
// the D-Bus session bus), keyed by the data directory; the file then carries
// "token": "". Only on a machine without any Secret Service does the token go into the
// file itself, which is owner-only; a store that exists but fails keeps it out of the
// file. A token found in the file (an older file, or one written without a secret store)
// is honoured and moves into the secret store at the next save.
#include <chrono>
#include <filesystem>
#include <functional>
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

// Where a token went when the store was asked to keep it.
enum class Ulozenie {
  v_trezore,      // the store holds it now
  ziadny_trezor,  // this machine has no Secret Service at all (no session bus, or none on it
                  // provides the service): nothing was stored anywhere
};

// Where the token of one data directory is kept outside the settings file. Every
// operation answers with a value: a Chyba means the store did not do it (no store on
// this machine, locked, prompt dismissed, timed out), never that it half did it.
// Implementations never put the token into an error text.
class TrezorTokenov {
 public:
  virtual ~TrezorTokenov() = default;

  // The stored token, or "" when the store answers but holds none for this directory.
  virtual Vysledok<std::string> nacitaj(const std::filesystem::path& priecinok) = 0;
  // Stores the token for this directory, replacing any earlier one. A Chyba says that a
  // store exists but did not take it; only Ulozenie::ziadny_trezor says there is none.
  virtual Vysledok<Ulozenie> uloz(const std::filesystem::path& priecinok,
                                  std::string_view token) = 0;
  // Removes the token of this directory; succeeds when there was none.
  virtual Vysledok<Hotovo> zmaz(const std::filesystem::path& priecinok) = 0;
};

// How long one store call may take: a locked keyring's unlock prompt needs a person.
inline constexpr std::chrono::milliseconds kLimitTrezora = std::chrono::seconds(10);

// The Secret Service through libsecret. Answers at once when the process has no session
// bus (DBUS_SESSION_BUS_ADDRESS unset or empty); every call is cancelled after `limit`,
// so a hung service or an unanswered unlock prompt cannot stall the caller for longer.
// The calls block for up to `limit`, so they never run on the window shell's main thread
// (asserted in debug builds). The returned object may be used from any other thread, one
// call at a time.
std::unique_ptr<TrezorTokenov> systemovy_trezor(std::chrono::milliseconds limit = kLimitTrezora);

// What the settings file says, read without asking the store.
struct ZoSuboru {
  // Five empty texts for a missing or damaged file; otherwise the file's record, with the
  // token only when the file itself holds one.
  Nastavenia nastavenia;
  // The file is valid, says "token": "" and no removal is pending: the token, if any,
  // is in the store.
  bool token_v_trezore = false;
  // The file says "token": "" and a removal of the store's token is pending (a sign-out
  // whose store clear did not get through, a token the store did not take): the store's
  // token is void, the record is signed out, and the removal is to be tried again.
  bool zmazanie_caka = false;
};

// Reads "videzed.json" and the pending-removal mark of the data directory. Never fails;
// touches neither the file nor the store. Any thread; the file system only.
ZoSuboru nacitaj_subor(const std::filesystem::path& priecinok);

// nacitaj_subor and then, when the token is in the store, the store: the record as a start
// would have it once the store answered. A store that does not answer leaves the token
// empty. Blocks like the store; never on the main thread.
Nastavenia nacitaj_nastavenia(TrezorTokenov& trezor, const std::filesystem::path& priecinok);

// The strict reader on a text (see the file format rules): true with the record filled
// in, or false with five empty texts, which is also what nacitaj_nastavenia makes of a
// damaged file. Any thread; no state.
bool precitaj(std::string_view text, Nastavenia& vysledok);

// The exact writer layout: pretty, two-blank indentation, fixed member order, no final
// line feed. Bytes that are not UTF-8 are written as U+FFFD, so the file stays
// readable. Any thread; no state.
std::string serializuj(const Nastavenia& n);

// Writes the record: the owner-only file in place, and the token to the store. Failures
// are ignored, the record in memory stays as it is. Jadro's persistence thread, one call
// at a time, never under the settings lock; blocks like the store.
//
// Whenever the store is about to change, a pending-removal mark is written first and
// removed only once the store has done it, so that an interrupted or refused change can
// never bring an older token back at the next start. Then the file, with "token": "";
// `subor_hotovy` runs once it is on disk, before the store is asked. Then the store: a
// non-empty token is stored; where a store exists but does not take it (locked, timed
// out), the token stays in memory only; only on a machine with no Secret Service at all
// does the file get the token itself. An empty token clears the store.
void uloz_nastavenia(const Nastavenia& n, TrezorTokenov& trezor,
                     const std::filesystem::path& priecinok,
                     const std::function<void()>& subor_hotovy = {});

// The name of the pending-removal mark in the data directory.
inline constexpr std::string_view kZnackaZmazania = "token-neplatny";

}  // namespace nastavenia
}  // namespace tarvel
