#pragma once
// Strict UTF-8 check over a stream of pieces, for a journal that may be hundreds of
// megabytes and is read in fixed-size chunks: a sequence may start in one piece and end
// in the next. Strict means the Unicode definition of well-formed UTF-8: no overlong
// forms, no surrogates (U+D800..U+DFFF), nothing above U+10FFFF.
#include <array>
#include <cstddef>
#include <string_view>

namespace tarvel::dennik {

// One object per stream; not shared between threads (any single thread may use one).
class KontrolaUtf8 {
 public:
  enum class Sposob {
    skalarny,  // portable, eight ASCII bytes at a time
    avx2,      // 64 bytes at a time: bit masks where only ASCII and two-byte characters
               // occur, vector lookup tables elsewhere
    avx512,    // 64 bytes in one register (AVX-512 BW and VBMI): blocks of ASCII skipped,
               // the lookup tables on every other block
  };

  // The fastest way this processor supports.
  static Sposob najlepsi();
  static bool podporovany(Sposob sposob);

  // The caller must pass a supported way (tests force each one in turn).
  explicit KontrolaUtf8(Sposob sposob = najlepsi());

  void pridaj(std::string_view kus);

  // True when everything added is well-formed and no sequence is left unfinished.
  // Ends the stream: add nothing afterwards.
  bool dokonci();

  // Lets the reader stop early: once false, the stream can no longer turn out valid.
  bool zatial_platne() const { return !chyba_; }

 private:
  static constexpr std::size_t blok = 64;

  void pridaj_skalarne(std::string_view kus);
  void pridaj_vektorovo(std::string_view kus);

  Sposob sposob_;
  bool chyba_ = false;

  // Scalar state: continuation bytes still owed by the sequence in progress, and the
  // range allowed for the next one (the second byte is narrower after E0, ED, F0, F4).
  int chybajuce_ = 0;
  unsigned char dolna_ = 0x80;
  unsigned char horna_ = 0xBF;

  // Vector state: the last block already checked (zeros at the start, which read as
  // ASCII; the AVX2 way keeps its last 32 bytes at the front), and the bytes that do not
  // yet fill a whole block.
  alignas(64) std::array<unsigned char, blok> predosle_{};
  std::array<unsigned char, blok> neuplny_{};
  std::size_t neuplny_dlzka_ = 0;
};

// The whole text in one piece.
bool je_platne_utf8(std::string_view text);

}  // namespace tarvel::dennik
