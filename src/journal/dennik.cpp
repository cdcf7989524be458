#include "journal/dennik.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "journal/dennik_citanie.hpp"
#include "journal/utf8.hpp"
#include "zaklad/konfiguracia.hpp"

namespace tarvel::dennik {
namespace {

constexpr std::string_view nazov_dennika = "dennik.log";
constexpr std::size_t pocet_zobrazenych = 20;

// Owns one open file descriptor.
class Deskriptor {
 public:
  explicit Deskriptor(int fd) : fd_(fd) {}
  ~Deskriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Deskriptor(const Deskriptor&) = delete;
  Deskriptor& operator=(const Deskriptor&) = delete;

  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A value that may stand for a folder: set, non-empty and absolute. The XDG rules say
// to ignore a relative one; a relative home would move with the current directory.
const char* absolutna_cesta_z(const char* premenna) {
  const char* hodnota = std::getenv(premenna);
  return hodnota != nullptr && hodnota[0] == '/' ? hodnota : nullptr;
}

// The per-user folder for application data that roams with the user.
std::filesystem::path priecinok_aplikacnych_dat() {
  if (const char* xdg = absolutna_cesta_z("XDG_DATA_HOME")) return xdg;
  if (const char* domov = absolutna_cesta_z("HOME")) {
    return std::filesystem::path(domov) / ".local" / "share";
  }
  return ".";
}

// Reads exactly n bytes at offset; false when the file ended sooner or could not be read
// (it was cut short since it was checked).
bool precitaj_presne(int fd, char* kam, std::size_t n, std::uint64_t offset) {
  while (n > 0) {
    const ssize_t precitane = ::pread(fd, kam, n, static_cast<off_t>(offset));
    if (precitane < 0 && errno == EINTR) continue;
    if (precitane <= 0) return false;
    const auto k = static_cast<std::size_t>(precitane);
    kam += k;
    n -= k;
    offset += k;
  }
  return true;
}

// Checks bytes [od, po) of the file, read in chunks into `kus` and checked while they are
// still in the cache. False when a read falls short (the file was cut meanwhile) or a byte
// is not valid UTF-8; `od` must be the first byte of a character.
bool platny_usek(int fd, std::uint64_t od, std::uint64_t po, char* kus, std::size_t velkost) {
  KontrolaUtf8 kontrola;
  while (od < po) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(velkost, po - od));
    if (!precitaj_presne(fd, kus, n, od)) return false;
    kontrola.pridaj({kus, n});
    if (!kontrola.zatial_platne()) return false;
    od += n;
  }
  return kontrola.dokonci();
}

// Where the second half begins: the middle, moved past at most three continuation bytes
// so that no character is cut. After three of them the text is not UTF-8 anyway, and the
// second half, starting with a continuation byte, says so.
std::optional<std::uint64_t> stred(int fd, std::uint64_t dlzka) {
  std::uint64_t stred = dlzka / 2;
  unsigned char bajty[3];
  if (!precitaj_presne(fd, reinterpret_cast<char*>(bajty), sizeof bajty, stred)) return std::nullopt;
  for (unsigned char b : bajty) {
    if ((b & 0xC0) != 0x80) break;
    ++stred;
  }
  return stred;
}

// The length of the journal as it was when the reader opened it, once every byte of it is
// known to be UTF-8; nothing when a read fails or a byte is not. Lines appended meanwhile
// lie beyond that length and are left out.
std::optional<std::uint64_t> dlzka_platneho_textu(int fd, std::uint64_t dlzka) {
  // A small journal needs no large buffer.
  const std::size_t velkost =
      static_cast<std::size_t>(std::clamp<std::uint64_t>(dlzka, 4096, velkost_kusa));
  const auto kus = std::make_unique_for_overwrite<char[]>(velkost);
  if (dlzka < prah_dvoch_polovic) {
    if (!platny_usek(fd, 0, dlzka, kus.get(), velkost)) return std::nullopt;
    return dlzka;
  }
  const auto polovica = stred(fd, dlzka);
  if (!polovica) return std::nullopt;
  // pread keeps no shared file position, so both halves read the same descriptor.
  bool prva_platna = false;
  std::thread prva;
  try {
    prva = std::thread([&] {
      const auto kus_prvej = std::make_unique_for_overwrite<char[]>(velkost);
      prva_platna = platny_usek(fd, 0, *polovica, kus_prvej.get(), velkost);
    });
  } catch (const std::system_error&) {
    // No thread to be had: the first half on this one, after all.
    prva_platna = platny_usek(fd, 0, *polovica, kus.get(), velkost);
  }
  // prva_platna belongs to the helper until join: read before that, it is a data race.
  // Only a first half checked on this thread may spare the second half its read.
  if (!prva.joinable() && !prva_platna) return std::nullopt;
  const bool druha_platna = platny_usek(fd, *polovica, dlzka, kus.get(), velkost);
  if (prva.joinable()) prva.join();
  if (!prva_platna || !druha_platna) return std::nullopt;
  return dlzka;
}

// Where the last `pocet` lines of the first `dlzka` bytes begin, found by reading the
// end of the file backwards: the byte after the pocet-th line feed from the end, not
// counting the line feed that ends the text.
std::optional<std::uint64_t> zaciatok_poslednych(int fd, std::uint64_t dlzka, std::size_t pocet) {
  char blok[velkost_bloku_chvosta];
  std::size_t najdene = 0;
  bool na_konci = true;
  for (std::uint64_t koniec = dlzka; koniec > 0;) {
    const std::uint64_t od = koniec > sizeof blok ? koniec - sizeof blok : 0;
    const auto n = static_cast<std::size_t>(koniec - od);
    if (!precitaj_presne(fd, blok, n, od)) return std::nullopt;
    std::size_t hladaj = n;
    if (na_konci && blok[n - 1] == '\n') --hladaj;
    na_konci = false;
    while (const void* lf = ::memrchr(blok, '\n', hladaj)) {
      hladaj = static_cast<std::size_t>(static_cast<const char*>(lf) - blok);
      if (++najdene == pocet) return od + hladaj + 1;
    }
    koniec = od;
  }
  return 0;
}

// Turns a run of whole lines into the shown text: no line feed at the end, and no
// carriage return that stood just before a line feed.
void bez_koncov_riadkov(std::string& text) {
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  std::size_t cr = text.find("\r\n");
  if (cr == std::string::npos) return;
  std::size_t zapis = cr;
  for (std::size_t citaj = cr; citaj < text.size(); ++citaj) {
    if (text[citaj] == '\r' && citaj + 1 < text.size() && text[citaj + 1] == '\n') continue;
    text[zapis++] = text[citaj];
  }
  text.resize(zapis);
}

}  // namespace

// Any thread, provided none changes the environment meanwhile.
std::filesystem::path datovy_priecinok() {
  if (const char* nastaveny = std::getenv("VIDEZED_DATA_DIR");
      nastaveny != nullptr && nastaveny[0] != '\0') {
    return nastaveny;
  }
  return priecinok_aplikacnych_dat() / std::string(konfiguracia::identifikator);
}

Vysledok<bool> over_priecinky() {
  // The web engine's sandbox mounts folders below these; one that is a file ends the
  // engine's processes before the first page, and the program with them.
  for (const char* premenna : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    const char* cesta = absolutna_cesta_z(premenna);
    struct stat udaje {};
    if (cesta != nullptr && ::stat(cesta, &udaje) == 0 && !S_ISDIR(udaje.st_mode)) {
      return Chyba{std::string(premenna) + " (" + cesta + ") nie je priečinok"};
    }
  }
  const std::filesystem::path priecinok = datovy_priecinok();
  std::filesystem::path cesta = priecinok;
  for (;;) {
    if (cesta.empty()) cesta = ".";
    struct stat udaje {};
    if (::stat(cesta.c_str(), &udaje) == 0) {
      if (!S_ISDIR(udaje.st_mode)) {
        return Chyba{"dátový priečinok " + priecinok.string() + ": " + cesta.string() + " nie je priečinok"};
      }
      if (::access(cesta.c_str(), W_OK | X_OK) != 0) {
        return Chyba{"dátový priečinok " + priecinok.string() + ": do " + cesta.string() +
                     " sa nedá zapisovať (" + std::strerror(errno) + ")"};
      }
      return true;
    }
    if (errno != ENOENT || cesta == cesta.parent_path()) {
      return Chyba{"dátový priečinok " + priecinok.string() + ": " + std::strerror(errno)};
    }
    cesta = cesta.parent_path();
  }
}

void zapis_dennika(std::string_view sprava) {
  const auto od_epochy = std::chrono::system_clock::now().time_since_epoch();
  zapis_dennika(sprava, std::chrono::duration_cast<std::chrono::seconds>(od_epochy).count());
}

void zapis_dennika(std::string_view sprava, std::int64_t sekundy) {
  const std::filesystem::path subor = datovy_priecinok() / nazov_dennika;
  std::error_code ignorovana;
  std::filesystem::create_directories(subor.parent_path(), ignorovana);

  // O_APPEND moves to the end and writes in one step, and the kernel does not let two
  // writes to one file mix their bytes; that is what keeps lines whole across threads and
  // processes, so the line must go out in one call.
  const Deskriptor d(::open(subor.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!d) return;

  char cislo[24];
  const auto cas = std::to_chars(cislo, cislo + sizeof cislo, std::max<std::int64_t>(sekundy, 0));
  std::string riadok;
  riadok.reserve(static_cast<std::size_t>(cas.ptr - cislo) + 1 + sprava.size() + 1);
  riadok.append(cislo, cas.ptr).append(1, ' ').append(sprava).append(1, '\n');

  // Interrupted before anything was written: try again. A short write (disk full) stays
  // short; writing the rest separately could split the line.
  while (::write(d.fd(), riadok.data(), riadok.size()) < 0 && errno == EINTR) {
  }
}

// Main thread in the program; safe on any thread, it shares nothing.
std::string dennik_posledne() {
  return posledne_riadky(datovy_priecinok() / nazov_dennika, pocet_zobrazenych);
}

// Any thread.
std::string posledne_riadky(const std::filesystem::path& subor, std::size_t pocet) {
  // O_NONBLOCK: a FIFO in the journal's place must not hang the caller.
  const Deskriptor d(::open(subor.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!d) return {};
  struct stat udaje {};
  if (::fstat(d.fd(), &udaje) != 0 || !S_ISREG(udaje.st_mode)) return {};

  const auto dlzka = dlzka_platneho_textu(d.fd(), static_cast<std::uint64_t>(udaje.st_size));
  if (!dlzka || pocet == 0) return {};
  const auto zaciatok = zaciatok_poslednych(d.fd(), *dlzka, pocet);
  if (!zaciatok) return {};

  std::string text(static_cast<std::size_t>(*dlzka - *zaciatok), '\0');
  if (!precitaj_presne(d.fd(), text.data(), text.size(), *zaciatok)) return {};
  // The file was checked a moment ago, but nothing stops another program from rewriting
  // it in place since; the caller is promised UTF-8, and checking the tail costs little.
  if (!je_platne_utf8(text)) return {};
  bez_koncov_riadkov(text);
  return text;
}

}  // namespace tarvel::dennik
