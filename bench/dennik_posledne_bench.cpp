// Times posledne_riadky on a large journal against a plain chunked read of the same file,
// both from the page cache, alternating so that neither gets a warmer cache.
//
//   dennik_posledne_bench [--vytvor MB] [--kol N] SUBOR
//
// --vytvor writes a journal of about MB megabytes of realistic lines to SUBOR first.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "journal/dennik.hpp"
#include "journal/dennik_citanie.hpp"
#include "journal/utf8.hpp"

namespace {

using namespace tarvel::dennik;

// Lines as the program writes them: mostly sessions, some sign-ins and updater steps,
// Slovak text with diacritics, arrows and dashes.
void vytvor_dennik(const std::string& subor, std::size_t megabajtov) {
  const char* miesta[] = {"Pokladňa Žilina 3",
                          "Kiosk Košice – letisko",
                          "Tablet Banská Bystrica",
                          "Samoobsluha Nitra",
                          "Automat Trenčín č. 7",
                          "Kiosk Prešov",
                          ""};
  const char* dovody[] = {"videzed", "klient ukončil reláciu", "vypršal čas na schválenie",
                          "spojenie sa prerušilo"};
  std::mt19937 nahoda(42);
  std::string text;
  text.reserve(megabajtov * 1000 * 1000 + 4096);
  long long cas = 1718000000;
  while (text.size() < megabajtov * 1000 * 1000) {
    cas += nahoda() % 90;
    const std::string id = std::to_string(100000000 + nahoda() % 900000000);
    std::string sprava;
    switch (nahoda() % 12) {
      case 0:
        sprava = "prihlásenie: otvorené okno na https://rurodev.example";
        break;
      case 1:
        sprava = "prihlásenie: hotovo";
        break;
      case 2:
        sprava = "aktualizácie: aktuálna verzia 0.2.2 (kanál stabilný)";
        break;
      case 3:
        sprava = "aktualizácie: kontrola zlyhala: Server neodpovedá (časový limit 20 s)";
        break;
      case 4:
        sprava = "aktualizácie: inštalácia 0.2.2 → 0.3.0 sa nedokončila (beží 0.2.2)";
        break;
      case 5:
        sprava = "aktualizácie: medzitým sa začala relácia — inštalácia počká na jej koniec";
        break;
      case 6:
      case 7:
      case 8:
        sprava = "relácia: okno plocha-" + id + " zavreté (" +
                 dovody[nahoda() % std::size(dovody)] + ")";
        break;
      default:
        sprava = "relácia: otvorené okno pre ID " + id + " (" +
                 miesta[nahoda() % std::size(miesta)] + ")";
    }
    text += std::to_string(cas) + ' ' + sprava + '\n';
  }
  std::ofstream(subor, std::ios::binary | std::ios::trunc)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The baseline: the same file read in the same chunks, the bytes touched by nobody.
std::size_t len_citaj(const std::string& subor) {
  const int fd = ::open(subor.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const auto kus = std::make_unique_for_overwrite<char[]>(velkost_kusa);
  std::size_t spolu = 0;
  for (ssize_t n; (n = ::read(fd, kus.get(), velkost_kusa)) > 0;)
    spolu += static_cast<std::size_t>(n);
  ::close(fd);
  return spolu;
}

// The road not taken, for comparison: map the file and check it in place. (A file cut
// short by another program while mapped would kill the reader with SIGBUS.)
bool mapuj_a_over(const std::string& subor) {
  const int fd = ::open(subor.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat udaje {};
  ::fstat(fd, &udaje);
  const auto dlzka = static_cast<std::size_t>(udaje.st_size);
  void* mapa = ::mmap(nullptr, dlzka, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  ::close(fd);
  if (mapa == MAP_FAILED) return false;
  const bool platne = je_platne_utf8({static_cast<const char*>(mapa), dlzka});
  ::munmap(mapa, dlzka);
  return platne;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// CPU time of the whole process (every thread) in ms: on a machine shared with other work
// the wall clock mostly measures the neighbours.
double cpu_ms() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  return (static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3) +
         (static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3);
}

double milisekundy(const std::function<void()>& f) {
  const auto od = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - od).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t vytvor_mb = 0;
  int kol = 15;
  std::string subor;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--vytvor" && i + 1 < argc) {
      vytvor_mb = std::strtoul(argv[++i], nullptr, 10);
    } else if (a == "--kol" && i + 1 < argc) {
      kol = std::max(1, std::atoi(argv[++i]));
    } else {
      subor = a;
    }
  }
  if (subor.empty()) {
    std::fprintf(stderr, "usage: %s [--vytvor MB] [--kol N] SUBOR\n", argv[0]);
    return 2;
  }
  if (vytvor_mb > 0) vytvor_dennik(subor, vytvor_mb);

  // Warm the page cache, and make sure the timed path is the full one and not an early
  // "not valid" exit.
  const std::size_t velkost = len_citaj(subor);
  const std::string posledne = posledne_riadky(subor, 20);
  if (velkost == 0 || posledne.empty() || !mapuj_a_over(subor)) {
    std::fprintf(stderr, "%s: empty, unreadable or not valid UTF-8\n", subor.c_str());
    return 1;
  }

  std::vector<double> citanie, riadky, mapovanie, cpu_citanie, cpu_riadky;
  for (int k = 0; k < kol; ++k) {
    // Alternate the order so that neither always runs right after the other.
    const bool najprv_citanie = k % 2 == 0;
    auto citaj = [&] {
      const double cpu = cpu_ms();
      citanie.push_back(milisekundy([&] { len_citaj(subor); }));
      cpu_citanie.push_back(cpu_ms() - cpu);
    };
    if (najprv_citanie) citaj();
    const double cpu = cpu_ms();
    riadky.push_back(milisekundy([&] { (void)posledne_riadky(subor, 20); }));
    cpu_riadky.push_back(cpu_ms() - cpu);
    if (!najprv_citanie) citaj();
    mapovanie.push_back(milisekundy([&] { (void)mapuj_a_over(subor); }));
  }

  const double mb = static_cast<double>(velkost) / 1e6;
  const double c = median(citanie), r = median(riadky), m = median(mapovanie);
  const KontrolaUtf8::Sposob najlepsi = KontrolaUtf8::najlepsi();
  const char* sposob = najlepsi == KontrolaUtf8::Sposob::avx512 ? "avx512"
                       : najlepsi == KontrolaUtf8::Sposob::avx2 ? "avx2"
                                                                 : "skalarny";
  std::printf("journal %.1f MB, %d rounds, UTF-8 check: %s, chunk %zu KiB (medians)\n", mb, kol,
              sposob, velkost_kusa / 1024);
  std::printf("  plain read            %8.2f ms  %6.2f GB/s\n", c, mb / c);
  std::printf("  posledne_riadky       %8.2f ms  %6.2f GB/s\n", r, mb / r);
  std::printf("  mmap + check (info)   %8.2f ms  %6.2f GB/s\n", m, mb / m);
  std::printf("  ratio posledne_riadky / plain read: %.2f\n", r / c);
  std::printf("  CPU time, all threads: plain read %.2f ms, posledne_riadky %.2f ms (ratio %.2f)\n",
              median(cpu_citanie), median(cpu_riadky), median(cpu_riadky) / median(cpu_citanie));
  return 0;
}
