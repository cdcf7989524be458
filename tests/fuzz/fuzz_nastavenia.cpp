// The settings file "videzed.json" as nastavenia::precitaj reads it: whatever it accepts
// must come back unchanged after serializuj and a second precitaj, and whatever it refuses
// leaves five empty texts. The same bytes also make a record of arbitrary bytes, whose
// written file must always be readable again.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "over.hpp"
#include "settings/nastavenia.hpp"
#include "utf8_vzor.hpp"

namespace {

using tarvel::Nastavenia;
using tarvel::fuzz::over;
namespace nastavenia = tarvel::nastavenia;

void subor(std::string_view text) {
  Nastavenia n{"x", "x", "x", "x", "x"};
  if (!nastavenia::precitaj(text, n)) {
    over(n == Nastavenia{}, "odmietnutý súbor dá päť prázdnych textov");
    return;
  }
  for (const std::string* pole : {&n.instancia, &n.token, &n.email, &n.meno, &n.nazov_instancie}) {
    over(tarvel::fuzz::je_utf8(*pole), "prečítané texty sú UTF-8");
  }
  const std::string zapisany = nastavenia::serializuj(n);
  Nastavenia znova;
  over(nastavenia::precitaj(zapisany, znova), "zapísaný súbor sa dá prečítať");
  over(znova == n, "zápis a čítanie vrátia ten istý záznam");
  over(nastavenia::serializuj(znova) == zapisany, "druhý zápis je rovnaký ako prvý");
}

void zaznam(const std::uint8_t* data, std::size_t velkost) {
  FuzzedDataProvider d(data, velkost);
  Nastavenia n;
  for (std::string* pole : {&n.instancia, &n.token, &n.email, &n.meno, &n.nazov_instancie}) {
    *pole = d.ConsumeRandomLengthString(64);
  }
  const std::string zapisany = nastavenia::serializuj(n);
  Nastavenia precitany;
  over(nastavenia::precitaj(zapisany, precitany), "súbor z akýchkoľvek bajtov sa dá prečítať");
  const std::string* povodne[] = {&n.instancia, &n.token, &n.email, &n.meno, &n.nazov_instancie};
  const std::string* nove[] = {&precitany.instancia, &precitany.token, &precitany.email,
                               &precitany.meno, &precitany.nazov_instancie};
  for (std::size_t i = 0; i < std::size(povodne); ++i) {
    over(tarvel::fuzz::je_utf8(*nove[i]), "prečítaný text je UTF-8");
    // Text that is UTF-8 survives as it is; other bytes become U+FFFD.
    if (tarvel::fuzz::je_utf8(*povodne[i])) over(*nove[i] == *povodne[i], "UTF-8 text prežije zápis");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t velkost) {
  subor(std::string_view(reinterpret_cast<const char*>(data), velkost));
  zaznam(data, velkost);
  return 0;
}
