// The streaming UTF-8 check, every implementation against a decoder written straight from
// the definition of well-formed UTF-8.
#include "journal/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::dennik {
namespace {

using Sposob = KontrolaUtf8::Sposob;

// Decodes code point by code point and rejects what the definition rejects: a sequence
// that is cut short or has a non-continuation inside, a value that a shorter sequence
// could carry, a surrogate, anything above U+10FFFF, and the bytes that start nothing.
bool referencne_platne(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t pokracovania;
    std::uint32_t znak;
    std::uint32_t najmensi;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      pokracovania = 1, znak = b & 0x1Fu, najmensi = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      pokracovania = 2, znak = b & 0x0Fu, najmensi = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      pokracovania = 3, znak = b & 0x07u, najmensi = 0x10000;
    } else {
      return false;
    }
    if (s.size() - i <= pokracovania) return false;
    for (std::size_t k = 1; k <= pokracovania; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      znak = (znak << 6) | (c & 0x3Fu);
    }
    if (znak < najmensi || znak > 0x10FFFF || (znak >= 0xD800 && znak <= 0xDFFF)) return false;
    i += pokracovania + 1;
  }
  return true;
}

std::vector<Sposob> dostupne_sposoby() {
  std::vector<Sposob> sposoby{Sposob::skalarny};
  for (Sposob s : {Sposob::avx2, Sposob::avx512}) {
    if (KontrolaUtf8::podporovany(s)) sposoby.push_back(s);
  }
  return sposoby;
}

const char* nazov(Sposob s) {
  switch (s) {
    case Sposob::avx2: return "avx2";
    case Sposob::avx512: return "avx512";
    default: return "skalarny";
  }
}

// Feeds the text in pieces that end at the given offsets.
bool over_po_kusoch(Sposob sposob, std::string_view text, const std::vector<std::size_t>& rezy) {
  KontrolaUtf8 kontrola(sposob);
  std::size_t od = 0;
  for (std::size_t rez : rezy) {
    kontrola.pridaj(text.substr(od, rez - od));
    od = rez;
  }
  kontrola.pridaj(text.substr(od));
  return kontrola.dokonci();
}

struct Pripad {
  const char* nazov;
  std::string bajty;
  bool platne;
  bool na_konci_textu = false;  // nothing may follow: the case is the end of the stream
};

const std::vector<Pripad>& pripady() {
  static const std::vector<Pripad> p = {
      {"ASCII", "abc", true},
      {"NUL", std::string("\0", 1), true},
      {"Slovak text", "Žltý kôň úpel ďábelské ódy", true},
      {"U+0080", "\xC2\x80", true},
      {"U+07FF", "\xDF\xBF", true},
      {"U+0800", "\xE0\xA0\x80", true},
      {"U+D7FF", "\xED\x9F\xBF", true},
      {"U+E000", "\xEE\x80\x80", true},
      {"U+FFFF", "\xEF\xBF\xBF", true},
      {"U+10000", "\xF0\x90\x80\x80", true},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
      {"lone continuation", "\x80", false},
      {"continuation after a whole character", "\xC3\xA1\xA1", false},
      {"C0 overlong", "\xC0\x80", false},
      {"C1 overlong", "\xC1\xBF", false},
      {"three-byte overlong", "\xE0\x9F\xBF", false},
      {"four-byte overlong", "\xF0\x8F\xBF\xBF", false},
      {"first surrogate", "\xED\xA0\x80", false},
      {"last surrogate", "\xED\xBF\xBF", false},
      {"U+110000", "\xF4\x90\x80\x80", false},
      {"F5 lead", "\xF5\x80\x80\x80", false},
      {"FE", "\xFE", false},
      {"FF", "\xFF", false},
      {"two-byte lead then ASCII", "\xC3 ", false},
      {"three-byte cut after two", "\xE2\x82 ", false},
      {"four-byte cut after three", "\xF0\x9F\x98 ", false},
      {"lead then lead", "\xC3\xC3\xA1", false},
      {"two-byte lead at the very end", "\xC3", false, true},
      {"three-byte lead at the very end", "\xE2\x82", false, true},
      {"four-byte lead at the very end", "\xF0\x9F\x98", false, true},
      {"five-byte form", "\xF8\x88\x80\x80\x80", false},
  };
  return p;
}

TEST(DennikUtf8, ReferenceAgreesWithTheCaseTable) {
  for (const Pripad& p : pripady()) EXPECT_EQ(referencne_platne(p.bajty), p.platne) << p.nazov;
}

// Each case at every position within the first blocks, after ASCII and after a
// multi-byte character, whole and split in two at every point: block edges and piece
// edges are where a vector check or a carried sequence goes wrong.
TEST(DennikUtf8, CasesAtEveryBlockPositionAndSplit) {
  for (Sposob sposob : dostupne_sposoby()) {
    for (const Pripad& p : pripady()) {
      for (std::size_t pozicia = 0; pozicia <= 130; ++pozicia) {
        for (const bool po_diakritike : {false, true}) {
          std::string text(pozicia, 'x');
          if (po_diakritike && pozicia >= 2) text.replace(pozicia - 2, 2, "á");
          text += p.bajty;
          if (!p.na_konci_textu) text += "ď " + std::string(70, 'y');
          ASSERT_EQ(over_po_kusoch(sposob, text, {}), p.platne)
              << nazov(sposob) << ", " << p.nazov << " at " << pozicia;
          for (std::size_t rez = pozicia; rez <= pozicia + p.bajty.size(); ++rez) {
            ASSERT_EQ(over_po_kusoch(sposob, text, {rez}), p.platne)
                << nazov(sposob) << ", " << p.nazov << " at " << pozicia << " cut at " << rez;
          }
        }
      }
    }
  }
}

// Every lead byte with every second byte, followed by two continuations and then
// placed across the middle and the end of a block.
TEST(DennikUtf8, EveryLeadWithEverySecondByte) {
  for (Sposob sposob : dostupne_sposoby()) {
    for (int vodca = 0x80; vodca <= 0xFF; ++vodca) {
      for (int druhy = 0; druhy <= 0xFF; ++druhy) {
        for (std::size_t pozicia : {0, 30, 62}) {
          std::string text(pozicia, 'a');
          text += static_cast<char>(vodca);
          text += static_cast<char>(druhy);
          text += "\x80\x80 koniec";
          ASSERT_EQ(over_po_kusoch(sposob, text, {}), referencne_platne(text))
              << nazov(sposob) << std::hex << " lead " << vodca << " second " << druhy;
        }
      }
    }
  }
}

// Random text built from characters near every encoding limit, then damaged at random,
// fed in random pieces.
TEST(DennikUtf8, RandomTextMatchesReference) {
  std::mt19937_64 nahoda(20240611);
  const std::uint32_t hranice[] = {0x7F,   0x80,   0x7FF,   0x800,   0xD7FF,  0xE000,
                                   0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
  const unsigned char zlomyselne[] = {0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                      0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 'a'};
  auto zakoduj = [](std::uint32_t z, std::string& kam) {
    if (z < 0x80) {
      kam += static_cast<char>(z);
    } else if (z < 0x800) {
      kam += static_cast<char>(0xC0 | (z >> 6));
      kam += static_cast<char>(0x80 | (z & 0x3F));
    } else if (z < 0x10000) {
      kam += static_cast<char>(0xE0 | (z >> 12));
      kam += static_cast<char>(0x80 | ((z >> 6) & 0x3F));
      kam += static_cast<char>(0x80 | (z & 0x3F));
    } else {
      kam += static_cast<char>(0xF0 | (z >> 18));
      kam += static_cast<char>(0x80 | ((z >> 12) & 0x3F));
      kam += static_cast<char>(0x80 | ((z >> 6) & 0x3F));
      kam += static_cast<char>(0x80 | (z & 0x3F));
    }
  };

  int platnych = 0;
  int neplatnych = 0;
  const auto sposoby = dostupne_sposoby();
  for (int kolo = 0; kolo < 4000; ++kolo) {
    std::string text;
    const int casti = static_cast<int>(nahoda() % 40);
    for (int c = 0; c < casti; ++c) {
      switch (nahoda() % 3) {
        case 0:  // long enough to fill whole ASCII blocks now and then
          text.append(nahoda() % 150, static_cast<char>('a' + nahoda() % 26));
          break;
        case 1:
          zakoduj(hranice[nahoda() % std::size(hranice)], text);
          break;
        default:
          zakoduj(0x80 + static_cast<std::uint32_t>(nahoda() % 0x700), text);
      }
    }
    const int poskodenia = nahoda() % 2 == 0 ? 0 : static_cast<int>(1 + nahoda() % 2);
    for (int k = 0; k < poskodenia && !text.empty(); ++k) {
      const std::size_t kde = nahoda() % text.size();
      const char bajt = static_cast<char>(zlomyselne[nahoda() % std::size(zlomyselne)]);
      switch (nahoda() % 3) {
        case 0:
          text[kde] = bajt;
          break;
        case 1:
          text.insert(kde, 1, bajt);
          break;
        default:
          text.erase(kde, 1);
      }
    }
    std::vector<std::size_t> rezy;
    for (std::size_t r = 0; r + 1 < text.size() && rezy.size() < 5;) {
      r += 1 + nahoda() % (text.size() / 2 + 1);
      if (r < text.size()) rezy.push_back(r);
    }

    const bool ocakavane = referencne_platne(text);
    (ocakavane ? platnych : neplatnych)++;
    for (Sposob sposob : sposoby) {
      ASSERT_EQ(over_po_kusoch(sposob, text, rezy), ocakavane)
          << nazov(sposob) << " round " << kolo;
    }
  }
  // The generator must produce plenty of both, or the comparison proves little.
  EXPECT_GT(platnych, 1000);
  EXPECT_GT(neplatnych, 1000);
}

}  // namespace
}  // namespace tarvel::dennik
