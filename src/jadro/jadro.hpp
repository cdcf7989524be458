#pragma once
// The application state record: the settings and the pending sign-in, each behind a lock
// of its own. The two locks are never held together, and never across a request, a wait
// (other than a condition variable's, which releases it), a file or store call, or a call
// into the window shell.
//
// The settings live in memory; a persistence thread of the record's own writes them to
// the file and the secret store, always the newest record and in the order of the changes
// (a change made while an older one is being written replaces any not yet started). So a
// command on the main thread never waits for the disk or for D-Bus: a locked keyring or a
// hung Secret Service delays only the persistence thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "settings/nastavenia.hpp"
#include "zaklad/vysledok.hpp"

namespace tarvel {

struct Prihlasovanie {
  std::string verifier;
  std::string state;
};

class Jadro {
 public:
  // The persistence thread: writes one record to the file and the store; runs
  // `subor_hotovy` once the file is on disk, before the store is asked.
  using Ukladanie =
      std::function<void(const Nastavenia& n, const std::function<void()>& subor_hotovy)>;

  // The data directory's file (resolved at each write) and the system's Secret Service,
  // each call limited to `limit`.
  static Ukladanie systemove_ukladanie(
      std::chrono::milliseconds limit = nastavenia::kLimitTrezora);

  // Starts the persistence thread.
  explicit Jadro(Nastavenia nastavenia, Ukladanie ukladanie = systemove_ukladanie());
  // Writes what is still pending, then stops the persistence thread; waits for the token
  // read started by nacitaj_token. Both may take up to a store call's limit.
  ~Jadro();
  Jadro(const Jadro&) = delete;
  Jadro& operator=(const Jadro&) = delete;

  // Any thread: a copy of all five fields.
  Nastavenia snimka_nastaveni() const;
  // Any thread, the main thread included: applies the change and hands a copy of the
  // record to the persistence thread; returns without waiting for it. The caller emits
  // the event "stav" afterwards. A change also cancels a token read still under way: what
  // the run changed wins over what the store held at startup.
  void zmen_nastavenia(const std::function<void(Nastavenia&)>& zmena);

  // Any thread, once at startup: reads the token with `citaj` on a thread of its own and,
  // unless a change came first, puts it into the record and then runs `po_doplneni`
  // (without any lock; it emits "stav"). Until then the record is signed out, which is
  // the only state nothing can be wrongly done in: no request goes out with a token that
  // may be void, and the page offers the sign-in rather than a sign-in that may vanish.
  void nacitaj_token(std::function<Vysledok<std::string>()> citaj,
                     std::function<void()> po_doplneni);

  // Any thread, never inside the event loop: waits until the file part of the latest
  // change is on disk (a sign-out survives the end of the process from then on). False
  // when `limit` passed first.
  bool pockaj_na_subor(std::chrono::milliseconds limit);
  // The same for the whole write of the latest change, the store included.
  bool pockaj_na_ulozenie(std::chrono::milliseconds limit);

  // Replaces any pending sign-in.
  void vloz_prihlasovanie(Prihlasovanie p);
  // Takes the pending sign-in out; the slot is empty afterwards.
  std::optional<Prihlasovanie> vezmi_prihlasovanie();

 private:
  // The persistence thread's loop.
  void ukladaj();
  bool pockaj(std::chrono::milliseconds limit, const std::uint64_t Jadro::*hotove);

  // The settings lock guards everything up to the pending sign-in's lock.
  mutable std::mutex nastavenia_zamok_;
  Nastavenia nastavenia_;
  // The newest record not yet taken by the persistence thread, with its change number.
  std::optional<std::pair<std::uint64_t, Nastavenia>> na_ulozenie_;
  std::uint64_t zmien_ = 0;         // number of the latest change
  std::uint64_t subor_zmeny_ = 0;   // the latest change whose file is on disk
  std::uint64_t ulozena_zmena_ = 0; // the latest change written completely
  bool konci_ = false;
  bool token_caka_ = false;  // the startup read of the token may still fill it in
  std::condition_variable je_co_ulozit_;
  std::condition_variable ulozene_;

  std::mutex prihlasovanie_zamok_;
  std::optional<Prihlasovanie> prihlasovanie_;

  const Ukladanie ukladanie_;
  // Declared last: started once everything they use exists, joined first.
  std::jthread citanie_tokenu_;
  std::jthread ukladanie_vlakno_;
};

}  // namespace tarvel
