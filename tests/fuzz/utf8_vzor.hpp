#pragma once
// A plain reference for well-formed UTF-8, written straight from the Unicode table of
// well-formed byte sequences, one sequence at a time: slow and obvious, so the fuzz
// targets can hold the program's fast checks and its writers against it.
#include <cstddef>
#include <string_view>

namespace tarvel::fuzz {

// The length of the well-formed sequence at the start of `text`, or 0 when none starts
// there (also when `text` ends inside it).
inline std::size_t dlzka_znaku(std::string_view text) {
  if (text.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char prvy = b(0);
  if (prvy <= 0x7F) return 1;
  std::size_t dlzka = 0;
  unsigned char dolna = 0x80, horna = 0xBF;  // the range of the second byte
  if (prvy >= 0xC2 && prvy <= 0xDF) {
    dlzka = 2;
  } else if (prvy == 0xE0) {
    dlzka = 3, dolna = 0xA0;
  } else if ((prvy >= 0xE1 && prvy <= 0xEC) || prvy == 0xEE || prvy == 0xEF) {
    dlzka = 3;
  } else if (prvy == 0xED) {
    dlzka = 3, horna = 0x9F;
  } else if (prvy == 0xF0) {
    dlzka = 4, dolna = 0x90;
  } else if (prvy >= 0xF1 && prvy <= 0xF3) {
    dlzka = 4;
  } else if (prvy == 0xF4) {
    dlzka = 4, horna = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < dlzka) return 0;
  if (b(1) < dolna || b(1) > horna) return 0;
  for (std::size_t i = 2; i < dlzka; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return dlzka;
}

inline bool je_utf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = dlzka_znaku(text);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

}  // namespace tarvel::fuzz
