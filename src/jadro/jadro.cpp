#include "jadro/jadro.hpp"

namespace tarvel {

Nastavenia Jadro::snimka_nastaveni() const {
  std::lock_guard zamok(nastavenia_zamok_);
  return nastavenia_;
}

void Jadro::zmen_nastavenia(const std::function<void(Nastavenia&)>& zmena) {
  std::lock_guard zamok(nastavenia_zamok_);
  zmena(nastavenia_);
  nastavenia::uloz_nastavenia(nastavenia_);
}

void Jadro::vloz_prihlasovanie(Prihlasovanie p) {
  std::lock_guard zamok(prihlasovanie_zamok_);
  prihlasovanie_ = std::move(p);
}

std::optional<Prihlasovanie> Jadro::vezmi_prihlasovanie() {
  std::lock_guard zamok(prihlasovanie_zamok_);
  return std::exchange(prihlasovanie_, std::nullopt);
}

}  // namespace tarvel
