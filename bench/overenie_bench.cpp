// Minisign verification of a large package against `minisign -V` on the same file, and
// the memory that a download with verification adds.
//
//   overenie_bench priprav SUBOR MB     writes MB of data to SUBOR, a key pair and both
//                                       signatures (SUBOR.ed.minisig, SUBOR.legacy.minisig)
//   overenie_bench meraj SUBOR KOL      KOL rounds of each, alternating; medians and ratios
//   overenie_bench pamat SUBOR          the whole check + download + verification from a
//                                       local HTTP server (a child process); peak memory
//                                       added, as a multiple of the package size
//
// "ours from memory" is what the updater does with a downloaded package; "ours with
// reading" reads the file the way minisign does (prehashed: in pieces through one buffer;
// legacy: whole) and is the like-for-like figure.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "minisign_tajny.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/updater.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Bajty = std::vector<std::uint8_t>;

Bajty citaj(const std::string& cesta) {
  int fd = ::open(cesta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(cesta.c_str());
    std::exit(1);
  }
  struct stat st {};
  ::fstat(fd, &st);
  Bajty b(static_cast<std::size_t>(st.st_size));
  std::size_t hotovo = 0;
  while (hotovo < b.size()) {
    ssize_t n = ::read(fd, b.data() + hotovo, b.size() - hotovo);
    if (n <= 0) break;
    hotovo += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return b;
}

std::string citaj_text(const std::string& cesta) {
  std::ifstream f(cesta, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void zapis(const std::string& cesta, const void* data, std::size_t n) {
  std::ofstream f(cesta, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
}

int priprav(const std::string& subor, std::size_t mb) {
  Bajty data(mb * 1000 * 1000);
  std::mt19937_64 g(42);
  for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
    std::uint64_t x = g();
    std::memcpy(data.data() + i, &x, 8);
  }
  zapis(subor, data.data(), data.size());
  auto kluce = tarvel::podpis::generuj_kluce();
  auto tajny = tarvel::podpis::nacitaj_tajny(kluce->tajny);
  zapis(subor + ".pub", kluce->verejny.data(), kluce->verejny.size());
  for (bool prehashed : {true, false}) {
    // The comment of a release: the memory measurement offers the package as 9.9.9.
    std::string sig = tarvel::podpis::podpis(*tajny, data, prehashed,
                                             updater::release_comment("9.9.9", updater::this_target()), "bench");
    zapis(subor + (prehashed ? ".ed.minisig" : ".legacy.minisig"), sig.data(), sig.size());
  }
  return 0;
}

double sekundy(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// minisign -V on the file; its own start-up is part of what it costs.
double minisign_raz(const std::string& subor, const std::string& pub, const std::string& sig) {
  std::vector<std::string> args = {"minisign", "-Vq", "-p", pub, "-m", subor, "-x", sig};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t akcie;
  posix_spawn_file_actions_init(&akcie);
  posix_spawn_file_actions_addopen(&akcie, 1, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "minisign", &akcie, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "minisign sa nedá spustiť\n");
    std::exit(1);
  }
  int stav = 0;
  waitpid(pid, &stav, 0);
  auto koniec = Clock::now();
  posix_spawn_file_actions_destroy(&akcie);
  if (!WIFEXITED(stav) || WEXITSTATUS(stav) != 0) {
    std::fprintf(stderr, "minisign -V odmietol podpis %s\n", sig.c_str());
    std::exit(1);
  }
  return sekundy(koniec - start);
}

// `data` null: from the file, as minisign does it: the prehashed form piece by piece
// through one buffer, the legacy form read whole (its signature covers the data itself).
double nase_raz(const Bajty* data, const std::string& subor, const updater::minisign::PublicKey& kluc,
                const updater::minisign::Signature& sig) {
  auto start = Clock::now();
  tarvel::Vysledok<std::monostate> ok = tarvel::Chyba{""};
  if (data != nullptr) {
    ok = updater::minisign::verify(kluc, sig, *data);
  } else if (sig.algorithm == updater::minisign::Algorithm::legacy) {
    // Uninitialised, as minisign's malloc: zeroing 100 MB first would be a pass of its own.
    int fd = ::open(subor.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    const auto n = static_cast<std::size_t>(st.st_size);
    auto buf = std::make_unique_for_overwrite<std::uint8_t[]>(n);
    std::size_t hotovo = 0;
    for (ssize_t r; hotovo < n && (r = ::read(fd, buf.get() + hotovo, n - hotovo)) > 0;) hotovo += static_cast<std::size_t>(r);
    ::close(fd);
    ok = updater::minisign::verify(kluc, sig, std::span(buf.get(), hotovo));
  } else {
    auto v = updater::minisign::Verifier::start(kluc, sig);
    int fd = ::open(subor.c_str(), O_RDONLY | O_CLOEXEC);
    static Bajty blok(1 << 20);
    for (ssize_t n; (n = ::read(fd, blok.data(), blok.size())) > 0;) {
      v->update(std::span(blok).first(static_cast<std::size_t>(n)));
    }
    ::close(fd);
    ok = v->finish();
  }
  auto koniec = Clock::now();
  if (!ok) {
    std::fprintf(stderr, "overenie zlyhalo: %s\n", ok.chyba().c_str());
    std::exit(1);
  }
  return sekundy(koniec - start);
}

int meraj(const std::string& subor, int kol) {
  const Bajty data = citaj(subor);
  auto kluc = *updater::minisign::parse_public_key_file(citaj_text(subor + ".pub"));
  std::printf("súbor: %.1f MB, %d kôl, mediány\n", data.size() / 1e6, kol);
  for (const char* forma : {"ed", "legacy"}) {
    const std::string cesta_sig = subor + "." + forma + ".minisig";
    auto sig = *updater::minisign::parse_signature_file(citaj_text(cesta_sig));
    std::vector<double> pamat, s_citanim, minisign;
    for (int i = 0; i < kol; ++i) {
      minisign.push_back(minisign_raz(subor, subor + ".pub", cesta_sig));
      s_citanim.push_back(nase_raz(nullptr, subor, kluc, sig));
      pamat.push_back(nase_raz(&data, subor, kluc, sig));
    }
    double m = median(minisign), c = median(s_citanim), p = median(pamat);
    std::printf("%-6s minisign -V %7.1f ms | naše s čítaním %7.1f ms (%.2f×) | naše z pamäte %7.1f ms (%.2f×)\n",
                std::string(forma) == "ed" ? "ED" : "Ed", m * 1e3, c * 1e3, c / m, p * 1e3, p / m);
  }
  return 0;
}

long kb_zo_status(const char* pole) {
  std::ifstream f("/proc/self/status");
  std::string riadok;
  while (std::getline(f, riadok)) {
    if (riadok.rfind(pole, 0) == 0) return std::atol(riadok.c_str() + std::strlen(pole));
  }
  return -1;
}

int pamat(const std::string& subor) {
  const std::string dir = subor.substr(0, subor.rfind('/'));
  const std::string meno = subor.substr(subor.rfind('/') + 1);
  struct stat st {};
  ::stat(subor.c_str(), &st);
  const auto velkost = static_cast<std::uint64_t>(st.st_size);

  // The server is a child: its copy of the file is not this process's memory.
  int rura[2];
  if (pipe(rura) != 0) return 1;
  pid_t server = fork();
  if (server == 0) {
    httplib::Server s;
    s.set_mount_point("/", dir);
    int port = s.bind_to_any_port("127.0.0.1");
    (void)!write(rura[1], &port, sizeof port);
    s.listen_after_bind();
    _exit(0);
  }
  int port = 0;
  if (read(rura[0], &port, sizeof port) != sizeof port) return 1;
  const std::string zaklad = "http://127.0.0.1:" + std::to_string(port);
  nlohmann::json m = {{"version", "9.9.9"},
                      {"platforms",
                       {{updater::this_target(),
                         {{"url", zaklad + "/" + meno},
                          {"signature", tarvel::podpis::base64(citaj_text(subor + ".ed.minisig"))}}}}}};
  const std::string text = m.dump();
  zapis(dir + "/latest.json", text.data(), text.size());

  updater::Config c;
  c.endpoints = {zaklad + "/latest.json"};
  c.public_key = tarvel::podpis::base64(citaj_text(subor + ".pub"));
  c.current_version = "0.2.2";
  c.target = updater::this_target();
  // The measured package is larger than any the program takes.
  c.max_package_size = 1ull << 30;
  auto u = updater::create(c);
  auto najdena = (*u)->check();
  if (!najdena || *najdena == nullptr) {
    std::fprintf(stderr, "kontrola zlyhala: %s\n", najdena ? "nič" : najdena.chyba().c_str());
    kill(server, SIGTERM);
    return 1;
  }
  // The peak so far drops to the current resident size ("5" to clear_refs, Linux 4.0+).
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long pred = kb_zo_status("VmRSS:");
  auto start = Clock::now();
  auto bajty = (*najdena)->download(nullptr);
  auto koniec = Clock::now();
  const long vrchol = kb_zo_status("VmHWM:");
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  if (!bajty) {
    std::fprintf(stderr, "stiahnutie zlyhalo: %s\n", bajty.chyba().c_str());
    return 1;
  }
  double pridane = (vrchol - pred) * 1024.0;
  std::printf("stiahnutie + overenie %.1f MB: %.0f ms, pamäť navyše %.1f MB = %.2f× balíka\n", velkost / 1e6,
              sekundy(koniec - start) * 1e3, pridane / 1e6, pridane / static_cast<double>(velkost));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string rezim = argc > 1 ? argv[1] : "";
  if (rezim == "priprav" && argc == 4) return priprav(argv[2], std::strtoul(argv[3], nullptr, 10));
  if (rezim == "meraj" && argc == 4) return meraj(argv[2], std::max(1, std::atoi(argv[3])));
  if (rezim == "pamat" && argc == 3) return pamat(argv[2]);
  std::fprintf(stderr, "usage: %s priprav SUBOR MB | meraj SUBOR KOL | pamat SUBOR\n", argv[0]);
  return 2;
}
