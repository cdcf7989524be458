#pragma once
// The application state record: the settings and the pending sign-in, each behind a lock
// of its own. The two locks are never held together, and never across a request, a wait
// or a call into the window shell.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "settings/nastavenia.hpp"

namespace tarvel {

struct Prihlasovanie {
  std::string verifier;
  std::string state;
};

class Jadro {
 public:
  explicit Jadro(Nastavenia nastavenia) : nastavenia_(std::move(nastavenia)) {}
  Jadro(const Jadro&) = delete;
  Jadro& operator=(const Jadro&) = delete;

  // Any thread: a copy of all five fields.
  Nastavenia snimka_nastaveni() const;
  // Any thread: applies the change and writes the settings file while holding the lock,
  // so writes never overlap and the file ends with the latest change. The caller emits
  // the event "stav" afterwards.
  void zmen_nastavenia(const std::function<void(Nastavenia&)>& zmena);

  // Replaces any pending sign-in.
  void vloz_prihlasovanie(Prihlasovanie p);
  // Takes the pending sign-in out; the slot is empty afterwards.
  std::optional<Prihlasovanie> vezmi_prihlasovanie();

 private:
  mutable std::mutex nastavenia_zamok_;
  Nastavenia nastavenia_;
  std::mutex prihlasovanie_zamok_;
  std::optional<Prihlasovanie> prihlasovanie_;
};

}  // namespace tarvel
