// The journal reader: posledne_riadky on a journal whose end is the fuzz input, after
// filler lines that move the input across the reader's tail blocks, held against a plain
// in-memory reading of the same bytes. And the streaming UTF-8 check, fed in pieces cut
// at points the input chooses, in every way this processor supports, against a plain
// reference decoder.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "journal/dennik.hpp"
#include "journal/dennik_citanie.hpp"
#include "journal/utf8.hpp"
#include "over.hpp"
#include "utf8_vzor.hpp"

namespace {

using tarvel::fuzz::over;
namespace dennik = tarvel::dennik;

// One in-memory file for the whole run, rewritten for each input: no disk, no cleanup.
class SuborVPamati {
 public:
  SuborVPamati() : fd_(memfd_create("dennik.log", MFD_CLOEXEC)) {
    over(fd_ >= 0, "memfd_create");
    cesta_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~SuborVPamati() { close(fd_); }
  SuborVPamati(const SuborVPamati&) = delete;
  SuborVPamati& operator=(const SuborVPamati&) = delete;

  void zapis(std::string_view obsah) {
    over(ftruncate(fd_, 0) == 0, "ftruncate");
    std::size_t zapisane = 0;
    while (zapisane < obsah.size()) {
      const ssize_t n = pwrite(fd_, obsah.data() + zapisane, obsah.size() - zapisane,
                               static_cast<off_t>(zapisane));
      over(n > 0, "pwrite");
      zapisane += static_cast<std::size_t>(n);
    }
  }
  const std::string& cesta() const { return cesta_; }

 private:
  int fd_;
  std::string cesta_;
};

// The documented rule, read off the whole text at once; `platny` says whether all of it
// is UTF-8.
std::string posledne_vzor(std::string_view text, bool platny, std::size_t pocet) {
  if (pocet == 0 || !platny) return {};
  std::size_t koniec = text.size();
  if (koniec > 0 && text[koniec - 1] == '\n') --koniec;
  std::size_t zaciatok = 0;
  std::size_t najdene = 0;
  for (std::size_t i = koniec; i > 0; --i) {
    if (text[i - 1] == '\n' && ++najdene == pocet) {
      zaciatok = i;
      break;
    }
  }
  std::string chvost(text.substr(zaciatok));
  std::string von;
  for (std::size_t i = 0; i < chvost.size(); ++i) {
    if (chvost[i] == '\r' && i + 1 < chvost.size() && chvost[i + 1] == '\n') continue;
    von += chvost[i];
  }
  if (!von.empty() && von.back() == '\n') von.pop_back();
  return von;
}

// Filler lines reach just past one tail block, so the input's lines fall on either side
// of a block boundary or within the first block.
constexpr std::size_t kNajviacVyplne = dennik::velkost_bloku_chvosta + 1024;

struct Parametre {
  std::size_t pocet;  // lines asked for
  std::size_t vypln;  // bytes of filler lines before the input
  std::uint16_t rez1, rez2;  // where the UTF-8 check's pieces are cut, in 1/65535 of the text
};

void dennik_subor(const Parametre& p, std::string_view koniec_dennika) {
  static SuborVPamati subor;
  static const std::string vypln = [] {
    std::string v;
    for (std::size_t i = 0; v.size() < kNajviacVyplne; ++i) {
      // ASCII, so that any cut of it is UTF-8 and the journal is exactly when the input is.
      v += std::to_string(1700000000 + i) + " relacia: riadok vyplne";
      v += i % 7 == 3 ? "\r\n" : "\n";
    }
    return v;
  }();
  std::string obsah = vypln.substr(0, p.vypln);
  obsah += koniec_dennika;
  subor.zapis(obsah);
  const bool platny = tarvel::fuzz::je_utf8(koniec_dennika);
  over(dennik::posledne_riadky(subor.cesta(), p.pocet) == posledne_vzor(obsah, platny, p.pocet),
       "posledne_riadky ako čítanie celého textu naraz");
}

void kontrola_utf8(const Parametre& p, std::string_view text) {
  const bool platne = tarvel::fuzz::je_utf8(text);
  over(dennik::je_platne_utf8(text) == platne, "je_platne_utf8 ako referencia");
  std::size_t prvy = text.size() * p.rez1 / 65535;
  std::size_t druhy = text.size() * p.rez2 / 65535;
  if (druhy < prvy) std::swap(prvy, druhy);
  for (const auto sposob :
       {dennik::KontrolaUtf8::Sposob::skalarny, dennik::KontrolaUtf8::Sposob::avx2,
        dennik::KontrolaUtf8::Sposob::avx512}) {
    if (!dennik::KontrolaUtf8::podporovany(sposob)) continue;
    dennik::KontrolaUtf8 k(sposob);
    bool uz_neplatne = false;
    for (const auto kus :
         {text.substr(0, prvy), text.substr(prvy, druhy - prvy), text.substr(druhy)}) {
      k.pridaj(kus);
      // Once the check gave up, nothing may revive the stream.
      over(!(uz_neplatne && k.zatial_platne()), "neplatný prúd ostane neplatný");
      uz_neplatne = !k.zatial_platne();
    }
    over(!(uz_neplatne && platne), "platný text sa za neplatný nevyhlási predčasne");
    over(k.dokonci() == platne, "kontrola po kúskoch ako referencia");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t velkost) {
  // The parameters come off the input's end; the rest is the text.
  FuzzedDataProvider d(data, velkost);
  Parametre p;
  p.pocet = d.ConsumeIntegralInRange<std::size_t>(0, 40);
  p.vypln = d.ConsumeIntegralInRange<std::size_t>(0, kNajviacVyplne);
  p.rez1 = d.ConsumeIntegral<std::uint16_t>();
  p.rez2 = d.ConsumeIntegral<std::uint16_t>();
  const std::string text = d.ConsumeRemainingBytesAsString();
  dennik_subor(p, text);
  kontrola_utf8(p, text);
  return 0;
}
