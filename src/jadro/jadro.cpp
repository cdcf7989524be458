#include "jadro/jadro.hpp"

#include <algorithm>
#include <utility>

#include "journal/dennik.hpp"

namespace tarvel {

Jadro::Ukladanie Jadro::systemove_ukladanie(std::chrono::milliseconds limit) {
  return [limit](const Nastavenia& n, const std::function<void()>& subor_hotovy) {
    const auto trezor = nastavenia::systemovy_trezor(limit);
    nastavenia::uloz_nastavenia(n, *trezor, dennik::datovy_priecinok(), subor_hotovy);
  };
}

Jadro::Jadro(Nastavenia nastavenia, Ukladanie ukladanie)
    : nastavenia_(std::move(nastavenia)), ukladanie_(std::move(ukladanie)) {
  ukladanie_vlakno_ = std::jthread([this] { ukladaj(); });
}

Jadro::~Jadro() {
  {
    std::lock_guard zamok(nastavenia_zamok_);
    konci_ = true;
  }
  je_co_ulozit_.notify_all();
  // The members' destruction joins both threads: the persistence thread after it wrote
  // what was pending, the token read after its store call returned.
}

Nastavenia Jadro::snimka_nastaveni() const {
  std::lock_guard zamok(nastavenia_zamok_);
  return nastavenia_;
}

void Jadro::zmen_nastavenia(const std::function<void(Nastavenia&)>& zmena) {
  {
    std::lock_guard zamok(nastavenia_zamok_);
    zmena(nastavenia_);
    token_caka_ = false;
    na_ulozenie_.emplace(++zmien_, nastavenia_);
  }
  je_co_ulozit_.notify_one();
}

// The persistence thread, for the life of the record.
void Jadro::ukladaj() {
  std::unique_lock zamok(nastavenia_zamok_);
  for (;;) {
    je_co_ulozit_.wait(zamok, [this] { return konci_ || na_ulozenie_; });
    // Pending work is written even when the record is going away: a sign-out must reach
    // the disk.
    if (!na_ulozenie_) return;
    auto [cislo, zaznam] = std::move(*na_ulozenie_);
    na_ulozenie_.reset();
    zamok.unlock();
    ukladanie_(zaznam, [this, cislo = cislo] {
      {
        std::lock_guard z(nastavenia_zamok_);
        subor_zmeny_ = std::max(subor_zmeny_, cislo);
      }
      ulozene_.notify_all();
    });
    zamok.lock();
    subor_zmeny_ = std::max(subor_zmeny_, cislo);
    ulozena_zmena_ = cislo;
    zamok.unlock();
    ulozene_.notify_all();
    zamok.lock();
  }
}

void Jadro::nacitaj_token(std::function<Vysledok<std::string>()> citaj,
                          std::function<void()> po_doplneni) {
  {
    std::lock_guard zamok(nastavenia_zamok_);
    token_caka_ = true;
  }
  citanie_tokenu_ = std::jthread([this, citaj = std::move(citaj), po_doplneni = std::move(po_doplneni)] {
    auto token = citaj();
    bool doplneny = false;
    {
      std::lock_guard zamok(nastavenia_zamok_);
      // A sign-in, a sign-out or a new address during the read decided the state since;
      // the store's answer is older than that.
      if (token_caka_ && token && !token->empty() && nastavenia_.token.empty()) {
        nastavenia_.token = std::move(*token);
        doplneny = true;
      }
      token_caka_ = false;
    }
    if (doplneny && po_doplneni) po_doplneni();
  });
}

bool Jadro::pockaj(std::chrono::milliseconds limit, const std::uint64_t Jadro::*hotove) {
  std::unique_lock zamok(nastavenia_zamok_);
  const std::uint64_t ciel = zmien_;
  return ulozene_.wait_for(zamok, limit, [&] { return this->*hotove >= ciel; });
}

bool Jadro::pockaj_na_subor(std::chrono::milliseconds limit) {
  return pockaj(limit, &Jadro::subor_zmeny_);
}

bool Jadro::pockaj_na_ulozenie(std::chrono::milliseconds limit) {
  return pockaj(limit, &Jadro::ulozena_zmena_);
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
