#include "journal/utf8.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define TARVEL_DENNIK_AVX2 1
#include <immintrin.h>
#else
#define TARVEL_DENNIK_AVX2 0
#endif

namespace tarvel::dennik {
namespace {

// What a leading byte asks of the bytes after it (Unicode table 3-7). The range applies
// to the first continuation byte only; that is where overlong forms, surrogates and
// code points above U+10FFFF show up. Every later continuation byte is 80..BF.
struct Zaciatok {
  int pokracovania;  // -1: the byte cannot start a sequence
  unsigned char dolna;
  unsigned char horna;
};

constexpr Zaciatok zaciatok_sekvencie(unsigned char b) {
  if (b < 0x80) return {0, 0x80, 0xBF};
  if (b < 0xC2) return {-1, 0, 0};  // continuation byte, or C0/C1 (always overlong)
  if (b < 0xE0) return {1, 0x80, 0xBF};
  if (b == 0xE0) return {2, 0xA0, 0xBF};
  if (b == 0xED) return {2, 0x80, 0x9F};
  if (b < 0xF0) return {2, 0x80, 0xBF};
  if (b == 0xF0) return {3, 0x90, 0xBF};
  if (b < 0xF4) return {3, 0x80, 0xBF};
  if (b == 0xF4) return {3, 0x80, 0x8F};
  return {-1, 0, 0};
}

constexpr std::uint64_t horne_bity = 0x8080808080808080u;

#if TARVEL_DENNIK_AVX2
// Only these functions may use AVX2: the rest of the program runs on any x86-64. Clang
// (the fuzz build) ignores GCC's target pragma and has its own form.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// The lookup-table check of Keiser and Lemire ("Validating UTF-8 in less than one
// instruction per byte", 2021). Each byte is classified from the high nibble of its
// predecessor, the low nibble of its predecessor and its own high nibble; a bit that
// survives all three lookups is an error of that kind. Sequences of three and four
// bytes are completed by a separate test on the bytes two and three positions back.
//
// Error bits, with the byte pairs (predecessor, byte) that raise them:
constexpr std::uint8_t kratka = 1 << 0;            // 11______ 0_______ or 11______ 11______
constexpr std::uint8_t dlha = 1 << 1;              // 0_______ 10______
constexpr std::uint8_t zbytocna_3 = 1 << 2;        // 11100000 100_____
constexpr std::uint8_t nad_maximom = 1 << 3;       // 11110100 1001____, 11110100 101_____,
                                                   // 11110101.. and above with 1001____/101_____
constexpr std::uint8_t nahradna = 1 << 4;          // 11101101 101_____ (U+D800..U+DFFF)
constexpr std::uint8_t zbytocna_2 = 1 << 5;        // 1100000_ 10______
constexpr std::uint8_t nad_maximom_1000 = 1 << 6;  // 11110101.. and above with 1000____
constexpr std::uint8_t zbytocna_4 = 1 << 6;        // 11110000 1000____
constexpr std::uint8_t dve_pokracovania = 1 << 7;  // 10______ 10______
// The kinds decided by the high nibbles alone; any low nibble of the predecessor keeps them.
constexpr std::uint8_t prenos = kratka | dlha | dve_pokracovania;

alignas(16) constexpr std::uint8_t tabulka_predchodca_vysoka[16] = {
    // 0_______: ASCII
    dlha, dlha, dlha, dlha, dlha, dlha, dlha, dlha,
    // 10______: continuation
    dve_pokracovania, dve_pokracovania, dve_pokracovania, dve_pokracovania,
    // 1100____, 1101____: lead of two
    kratka | zbytocna_2, kratka,
    // 1110____: lead of three
    kratka | zbytocna_3 | nahradna,
    // 1111____: lead of four, or no lead at all
    kratka | nad_maximom | nad_maximom_1000 | zbytocna_4};

alignas(16) constexpr std::uint8_t tabulka_predchodca_nizka[16] = {
    prenos | zbytocna_3 | zbytocna_2 | zbytocna_4,  // ____0000
    prenos | zbytocna_2,                            // ____0001
    prenos,
    prenos,
    prenos | nad_maximom,                     // ____0100
    prenos | nad_maximom | nad_maximom_1000,  // ____0101 and above
    prenos | nad_maximom | nad_maximom_1000,
    prenos | nad_maximom | nad_maximom_1000,
    prenos | nad_maximom | nad_maximom_1000,
    prenos | nad_maximom | nad_maximom_1000,
    prenos | nad_maximom | nad_maximom_1000,
    prenos | nad_maximom | nad_maximom_1000,
    prenos | nad_maximom | nad_maximom_1000,
    prenos | nad_maximom | nad_maximom_1000 | nahradna,  // ____1101
    prenos | nad_maximom | nad_maximom_1000,
    prenos | nad_maximom | nad_maximom_1000};

alignas(16) constexpr std::uint8_t tabulka_bajt_vysoka[16] = {
    // 0_______: ASCII
    kratka, kratka, kratka, kratka, kratka, kratka, kratka, kratka,
    // 1000____
    dlha | zbytocna_2 | dve_pokracovania | zbytocna_3 | nad_maximom_1000 | zbytocna_4,
    // 1001____
    dlha | zbytocna_2 | dve_pokracovania | zbytocna_3 | nad_maximom,
    // 101_____
    dlha | zbytocna_2 | dve_pokracovania | nahradna | nad_maximom,
    dlha | zbytocna_2 | dve_pokracovania | nahradna | nad_maximom,
    // 11______: a lead where a continuation may be owed
    kratka, kratka, kratka, kratka};

__m256i tabulka(const std::uint8_t (&t)[16]) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}

__m256i bajty(std::uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }

// The vector of bytes N positions earlier in the stream.
template <int N>
__m256i skorsie(__m256i vstup, __m256i predosly) {
  return _mm256_alignr_epi8(vstup, _mm256_permute2x128_si256(predosly, vstup, 0x21), 16 - N);
}

__m256i vysoka_polovica(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), bajty(0x0F));
}

// Non-zero bytes where the 32 bytes of vstup, read after predosly, break the rules.
__m256i chyby(__m256i vstup, __m256i predosly) {
  const __m256i p1 = skorsie<1>(vstup, predosly);
  const __m256i typ = _mm256_and_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(tabulka(tabulka_predchodca_vysoka), vysoka_polovica(p1)),
                       _mm256_shuffle_epi8(tabulka(tabulka_predchodca_nizka),
                                           _mm256_and_si256(p1, bajty(0x0F)))),
      _mm256_shuffle_epi8(tabulka(tabulka_bajt_vysoka), vysoka_polovica(vstup)));
  // Third and fourth bytes: owed exactly when a lead of three (four) stands two (three)
  // bytes back. They are the pairs marked "dve_pokracovania", so the bit must be set there
  // and nowhere else.
  const __m256i tretia = _mm256_subs_epu8(skorsie<2>(vstup, predosly), bajty(0xE0 - 0x80));
  const __m256i stvrta = _mm256_subs_epu8(skorsie<3>(vstup, predosly), bajty(0xF0 - 0x80));
  const __m256i dlzne = _mm256_and_si256(_mm256_or_si256(tretia, stvrta), bajty(0x80));
  return _mm256_xor_si256(dlzne, typ);
}

// One bit per byte of a 64-byte block, for the cheap path below.
struct Masky {
  std::uint64_t vodcovia;      // 11______
  std::uint64_t pokracovania;  // 10______
  std::uint64_t dlhe;          // 111_____: leads of three or four, and F8..FF
};

std::uint64_t bity(__m256i a, __m256i b) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(a)) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(b))) << 32;
}

Masky masky(__m256i a, __m256i b) {
  // Adding a byte to itself shifts it left by one bit, so the sign bit that movemask
  // takes becomes bit 6, then bit 5.
  const __m256i a2 = _mm256_add_epi8(a, a);
  const __m256i b2 = _mm256_add_epi8(b, b);
  const std::uint64_t bit7 = bity(a, b);
  const std::uint64_t bit6 = bity(a2, b2);
  const std::uint64_t bit5 = bity(_mm256_add_epi8(a2, a2), _mm256_add_epi8(b2, b2));
  return {bit7 & bit6, bit7 & ~bit6, bit7 & bit6 & bit5};
}

// Non-zero bytes for C0 and C1, leads that can only give overlong forms.
__m256i zbytocne_vodcovia(__m256i v) {
  return _mm256_cmpeq_epi8(_mm256_and_si256(v, bajty(0xFE)), bajty(0xC0));
}

// Checks whole 64-byte blocks; predosle holds the 32 bytes before data and afterwards the
// last 32 bytes of data.
//
// Journal text is mostly ASCII and two-byte characters (Slovak diacritics). A block of
// only those, with no longer sequence reaching into it, is valid exactly when the bytes
// after leads are the continuation bytes, and no lead is C0 or C1: a comparison of bit
// masks (C0 and C1 are looked for in every block; they are never valid). Any other block
// takes the full lookup check.
bool over_bloky_avx2(const unsigned char* data, std::size_t pocet_blokov, unsigned char* predosle) {
  __m256i predosly = _mm256_load_si256(reinterpret_cast<const __m256i*>(predosle));
  // What the masks carry from block to block: a lead in the last byte owes the next block
  // its first byte; a longer lead in the last three may owe more, which only the lookup
  // check follows. (The upper half of these masks is predosly.)
  const Masky pred = masky(predosly, predosly);
  std::uint64_t vodca_na_konci = pred.vodcovia >> 63;
  bool dlhe_na_konci = (pred.dlhe >> 61) != 0;

  __m256i chyba = _mm256_setzero_si256();
  __m256i zbytocne = _mm256_setzero_si256();
  std::uint64_t chyba_masok = 0;
  for (std::size_t i = 0; i < pocet_blokov; ++i, data += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32));
    const Masky m = masky(a, b);
    zbytocne =
        _mm256_or_si256(zbytocne, _mm256_or_si256(zbytocne_vodcovia(a), zbytocne_vodcovia(b)));
    if (m.dlhe == 0 && !dlhe_na_konci) {
      chyba_masok |= m.pokracovania ^ ((m.vodcovia << 1) | vodca_na_konci);
    } else {
      chyba = _mm256_or_si256(chyba, _mm256_or_si256(chyby(a, predosly), chyby(b, a)));
    }
    vodca_na_konci = m.vodcovia >> 63;
    dlhe_na_konci = (m.dlhe >> 61) != 0;  // a lead of four three bytes back still owes one
    predosly = b;
  }
  _mm256_store_si256(reinterpret_cast<__m256i*>(predosle), predosly);
  chyba = _mm256_or_si256(chyba, zbytocne);
  return chyba_masok == 0 && _mm256_testz_si256(chyba, chyba) != 0;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vbmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi")
#endif

// A table of 16 in each 128-bit lane, where the byte shuffle looks it up.
struct Tabulka512 {
  alignas(64) std::uint8_t bajty[64];
};
constexpr Tabulka512 styrikrat(const std::uint8_t (&t)[16]) {
  Tabulka512 v{};
  for (std::size_t i = 0; i < 64; ++i) v.bajty[i] = t[i % 16];
  return v;
}
constexpr Tabulka512 predchodca_vysoka512 = styrikrat(tabulka_predchodca_vysoka);
constexpr Tabulka512 predchodca_nizka512 = styrikrat(tabulka_predchodca_nizka);
constexpr Tabulka512 bajt_vysoka512 = styrikrat(tabulka_bajt_vysoka);

__m512i tabulka512(const Tabulka512& t) { return _mm512_load_si512(t.bajty); }

__m512i bajty512(std::uint8_t b) { return _mm512_set1_epi8(static_cast<char>(b)); }

// Indices that pick, from the previous block followed by the current one, the bytes n
// positions earlier than each byte of the current block.
constexpr std::array<std::uint8_t, 64> posun(int n) {
  std::array<std::uint8_t, 64> index{};
  for (int i = 0; i < 64; ++i) index[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(64 + i - n);
  return index;
}
alignas(64) constexpr std::array<std::uint8_t, 64> posun_o1 = posun(1);
alignas(64) constexpr std::array<std::uint8_t, 64> posun_o2 = posun(2);
alignas(64) constexpr std::array<std::uint8_t, 64> posun_o3 = posun(3);

// The largest byte that leaves nothing owed to the next block: a lead in the last byte
// owes at least one more byte, a lead of three or four in the second-to-last at least
// two, a lead of four in the third-to-last three.
constexpr std::array<std::uint8_t, 64> bez_dlhu() {
  std::array<std::uint8_t, 64> najviac{};
  for (auto& b : najviac) b = 0xFF;
  najviac[61] = 0xF0 - 1;
  najviac[62] = 0xE0 - 1;
  najviac[63] = 0xC0 - 1;
  return najviac;
}
alignas(64) constexpr std::array<std::uint8_t, 64> najviac_na_konci = bez_dlhu();

__m512i vysoka_polovica512(__m512i v) {
  return _mm512_and_si512(_mm512_srli_epi16(v, 4), bajty512(0x0F));
}

// Checks whole 64-byte blocks with the same tables as the AVX2 way, one block per
// register; predosle holds the block before data and afterwards the last block of data.
bool over_bloky_avx512(const unsigned char* data, std::size_t pocet_blokov, unsigned char* predosle) {
  const __m512i o1 = _mm512_load_si512(posun_o1.data());
  const __m512i o2 = _mm512_load_si512(posun_o2.data());
  const __m512i o3 = _mm512_load_si512(posun_o3.data());
  const __m512i predchodca_vysoka = tabulka512(predchodca_vysoka512);
  const __m512i predchodca_nizka = tabulka512(predchodca_nizka512);
  const __m512i bajt_vysoka = tabulka512(bajt_vysoka512);
  const __m512i nedokoncene = _mm512_load_si512(najviac_na_konci.data());

  __m512i predosly = _mm512_load_si512(predosle);
  __m512i chyba = _mm512_setzero_si512();
  for (std::size_t i = 0; i < pocet_blokov; ++i, data += 64) {
    const __m512i vstup = _mm512_loadu_si512(data);
    if (_mm512_movepi8_mask(vstup) == 0) {
      // Only ASCII: valid unless the block before ended inside a sequence.
      chyba = _mm512_or_si512(chyba, _mm512_subs_epu8(predosly, nedokoncene));
    } else {
      const __m512i p1 = _mm512_permutex2var_epi8(predosly, o1, vstup);
      const __m512i p2 = _mm512_permutex2var_epi8(predosly, o2, vstup);
      const __m512i p3 = _mm512_permutex2var_epi8(predosly, o3, vstup);
      const __m512i typ = _mm512_and_si512(
          _mm512_and_si512(_mm512_shuffle_epi8(predchodca_vysoka, vysoka_polovica512(p1)),
                           _mm512_shuffle_epi8(predchodca_nizka, _mm512_and_si512(p1, bajty512(0x0F)))),
          _mm512_shuffle_epi8(bajt_vysoka, vysoka_polovica512(vstup)));
      const __m512i tretia = _mm512_subs_epu8(p2, bajty512(0xE0 - 0x80));
      const __m512i stvrta = _mm512_subs_epu8(p3, bajty512(0xF0 - 0x80));
      const __m512i dlzne = _mm512_and_si512(_mm512_or_si512(tretia, stvrta), bajty512(0x80));
      chyba = _mm512_or_si512(chyba, _mm512_xor_si512(dlzne, typ));
    }
    predosly = vstup;
  }
  _mm512_store_si512(predosle, predosly);
  return _mm512_test_epi8_mask(chyba, chyba) == 0;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

bool over_bloky(KontrolaUtf8::Sposob sposob, const unsigned char* data, std::size_t pocet_blokov,
                unsigned char* predosle) {
#if TARVEL_DENNIK_AVX2
  if (sposob == KontrolaUtf8::Sposob::avx512) return over_bloky_avx512(data, pocet_blokov, predosle);
  return over_bloky_avx2(data, pocet_blokov, predosle);
#else
  (void)sposob, (void)data, (void)pocet_blokov, (void)predosle;
  return false;  // unreachable: the constructor accepts supported ways only
#endif
}

}  // namespace

KontrolaUtf8::Sposob KontrolaUtf8::najlepsi() {
  if (podporovany(Sposob::avx512)) return Sposob::avx512;
  return podporovany(Sposob::avx2) ? Sposob::avx2 : Sposob::skalarny;
}

bool KontrolaUtf8::podporovany(Sposob sposob) {
  switch (sposob) {
    case Sposob::skalarny:
      return true;
    case Sposob::avx2:
#if TARVEL_DENNIK_AVX2
    {
      // libgcc also checks that the operating system saves the wide registers (XCR0).
      static const bool ma_avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
      }();
      return ma_avx2;
    }
#else
      return false;
#endif
    case Sposob::avx512:
#if TARVEL_DENNIK_AVX2
    {
      // VBMI brings the byte permutation that shifts a whole block by one to three bytes.
      static const bool ma_avx512 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vbmi") != 0;
      }();
      return ma_avx512;
    }
#else
      return false;
#endif
  }
  return false;
}

KontrolaUtf8::KontrolaUtf8(Sposob sposob) : sposob_(sposob) { assert(podporovany(sposob)); }

void KontrolaUtf8::pridaj(std::string_view kus) {
  if (chyba_ || kus.empty()) return;
  if (sposob_ != Sposob::skalarny) {
    pridaj_vektorovo(kus);
  } else {
    pridaj_skalarne(kus);
  }
}

bool KontrolaUtf8::dokonci() {
  if (sposob_ == Sposob::skalarny) return !chyba_ && chybajuce_ == 0;
  if (chyba_) return false;
  // The zeros after the last bytes read as ASCII, so a sequence cut off at the end fails
  // exactly as one followed by ASCII would.
  std::fill(neuplny_.begin() + static_cast<std::ptrdiff_t>(neuplny_dlzka_), neuplny_.end(), 0);
  chyba_ = !over_bloky(sposob_, neuplny_.data(), 1, predosle_.data());
  neuplny_dlzka_ = 0;
  return !chyba_;
}

void KontrolaUtf8::pridaj_skalarne(std::string_view kus) {
  const auto* p = reinterpret_cast<const unsigned char*>(kus.data());
  const auto* const koniec = p + kus.size();
  int chybajuce = chybajuce_;
  unsigned char dolna = dolna_;
  unsigned char horna = horna_;
  while (p != koniec) {
    if (chybajuce == 0) {
      while (koniec - p >= 8) {
        std::uint64_t slovo;
        std::memcpy(&slovo, p, sizeof slovo);
        if ((slovo & horne_bity) != 0) break;
        p += 8;
      }
      if (p == koniec) break;
      const Zaciatok z = zaciatok_sekvencie(*p++);
      if (z.pokracovania < 0) {
        chyba_ = true;
        return;
      }
      chybajuce = z.pokracovania;
      dolna = z.dolna;
      horna = z.horna;
    } else {
      const unsigned char b = *p++;
      if (b < dolna || b > horna) {
        chyba_ = true;
        return;
      }
      --chybajuce;
      dolna = 0x80;
      horna = 0xBF;
    }
  }
  chybajuce_ = chybajuce;
  dolna_ = dolna;
  horna_ = horna;
}

void KontrolaUtf8::pridaj_vektorovo(std::string_view kus) {
  if (neuplny_dlzka_ > 0) {
    const std::size_t n = std::min(blok - neuplny_dlzka_, kus.size());
    std::memcpy(neuplny_.data() + neuplny_dlzka_, kus.data(), n);
    neuplny_dlzka_ += n;
    kus.remove_prefix(n);
    if (neuplny_dlzka_ < blok) return;
    neuplny_dlzka_ = 0;
    if (!over_bloky(sposob_, neuplny_.data(), 1, predosle_.data())) {
      chyba_ = true;
      return;
    }
  }
  const std::size_t celych = kus.size() / blok;
  if (celych > 0 &&
      !over_bloky(sposob_, reinterpret_cast<const unsigned char*>(kus.data()), celych, predosle_.data())) {
    chyba_ = true;
    return;
  }
  kus.remove_prefix(celych * blok);
  std::memcpy(neuplny_.data(), kus.data(), kus.size());
  neuplny_dlzka_ = kus.size();
}

bool je_platne_utf8(std::string_view text) {
  KontrolaUtf8 kontrola;
  kontrola.pridaj(text);
  return kontrola.dokonci();
}

}  // namespace tarvel::dennik
