#pragma once
// The technician's standing sign-in, in memory (inside Jadro) and in "videzed.json".
#include <string>
#include <string_view>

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

// Reads "videzed.json" from the data directory. Never fails: a missing, unreadable or
// damaged file gives five empty texts.
Nastavenia nacitaj_nastavenia();

// The strict reader on a text (see the file format rules); nullopt-like failure is
// reported as five empty texts by nacitaj_nastavenia.
bool precitaj(std::string_view text, Nastavenia& vysledok);

// The exact writer layout: pretty, two-blank indentation, fixed member order, no final
// line feed.
std::string serializuj(const Nastavenia& n);

// Writes the file in place (owner-only); failures are ignored. Only Jadro's
// zmen_nastavenia calls this, with the settings lock held.
void uloz_nastavenia(const Nastavenia& n);

}  // namespace nastavenia
}  // namespace tarvel
