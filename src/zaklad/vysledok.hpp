#pragma once
// A failure is a value: an operation gives either its result or one message text,
// which the command that started it passes up unchanged.
#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace tarvel {

struct Chyba {
  std::string text;
};

template <class T>
class [[nodiscard]] Vysledok {
 public:
  Vysledok(T hodnota) : stav_(std::in_place_index<0>, std::move(hodnota)) {}
  Vysledok(Chyba chyba) : stav_(std::in_place_index<1>, std::move(chyba)) {}

  bool ok() const { return stav_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& operator*() & { assert(ok()); return std::get<0>(stav_); }
  const T& operator*() const& { assert(ok()); return std::get<0>(stav_); }
  T&& operator*() && { assert(ok()); return std::get<0>(std::move(stav_)); }
  T* operator->() { return &**this; }
  const T* operator->() const { return &**this; }

  const std::string& chyba() const { assert(!ok()); return std::get<1>(stav_).text; }
  Chyba vezmi_chybu() && { assert(!ok()); return std::get<1>(std::move(stav_)); }

 private:
  std::variant<T, Chyba> stav_;
};

}  // namespace tarvel
