#pragma once
// Shared by the updater's tests: key pairs and signatures made in the test (with the
// release tool's signing code), ELF images made to measure, files.
#include <elf.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "minisign_tajny.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/updater.hpp"

namespace testy_updater {

using updater::Bytes;

inline Bytes bajty(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline Bytes nahodne(std::size_t n, unsigned seed = 7) {
  std::mt19937 g(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(g());
  return b;
}

inline std::string citaj(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void zapis(const std::filesystem::path& p, std::string_view obsah) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(obsah.data(), static_cast<std::streamsize>(obsah.size()));
}

// An HTTP/1.1 answer without Content-Length, the body in chunks of `kus` bytes; without
// its last chunk when `ukonci` is false (a transfer broken off).
inline std::string chunked(std::string_view telo, std::size_t kus, bool ukonci = true) {
  std::string o = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  for (std::size_t i = 0; i < telo.size(); i += kus) {
    std::string_view cast = telo.substr(i, kus);
    char hlava[32];
    std::snprintf(hlava, sizeof hlava, "%zx\r\n", cast.size());
    o.append(hlava).append(cast).append("\r\n");
  }
  return ukonci ? o + "0\r\n\r\n" : o;
}

// An HTTP/1.1 answer whose body ends when the connection closes.
inline std::string bez_dlzky(std::string_view telo) {
  return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(telo);
}

struct Beh {
  int kod = -1;
  std::string vystup;
};

// A /bin/sh command line with stderr joined to stdout.
inline Beh spusti(const std::string& prikaz) {
  Beh b;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen((prikaz + " 2>&1").c_str(), "r"), pclose);
  if (!p) return b;
  char blok[4096];
  for (std::size_t n; (n = fread(blok, 1, sizeof blok, p.get())) > 0;) b.vystup.append(blok, n);
  int stav = pclose(p.release());
  b.kod = WIFEXITED(stav) ? WEXITSTATUS(stav) : -1;
  return b;
}

// A key pair held in memory: the secret key to sign with, the public key in each form the
// component reads.
struct Kluc {
  tarvel::podpis::TajnyKluc tajny;
  std::string subor_pub;   // the .pub file's text
  std::string base64_pub;  // what Config::public_key takes
  updater::minisign::PublicKey verejny;

  static Kluc novy() {
    auto subory = tarvel::podpis::generuj_kluce();
    Kluc k;
    k.tajny = *tarvel::podpis::nacitaj_tajny(subory->tajny);
    k.subor_pub = subory->verejny;
    k.base64_pub = tarvel::podpis::base64(subory->verejny);
    k.verejny = *updater::minisign::parse_public_key_file(subory->verejny);
    return k;
  }

  std::string podpis(std::span<const std::uint8_t> data, bool prehashed = true,
                     std::string_view doveryhodny = "timestamp:1797000000\tfile:balik\thashed") const {
    return tarvel::podpis::podpis(tajny, data, prehashed, doveryhodny, "podpis z testu");
  }
  // The manifest's form of a release's signature (the trusted comment names the release).
  std::string podpis_base64(std::span<const std::uint8_t> data, bool prehashed = true,
                            std::string_view verzia = "0.2.3", std::string_view ciel = "linux-x86_64") const {
    return tarvel::podpis::base64(podpis(data, prehashed, updater::release_comment(verzia, ciel)));
  }
};

struct Elf {
  std::uint16_t stroj = EM_X86_64;
  std::uint16_t typ = ET_DYN;
  bool interpreter = true;   // a PT_INTERP segment
  bool pie_priznak = false;  // a PT_DYNAMIC segment with DF_1_PIE
  std::uint8_t trieda = ELFCLASS64;
  std::uint8_t poradie = ELFDATA2LSB;
  std::uint8_t abi = ELFOSABI_SYSV;
  std::size_t vypln = 0;  // bytes of "code" after the headers
};

// A minimal ELF image: header, program headers, the interpreter path, dynamic entries.
// Not runnable; exactly what the package check reads.
inline Bytes elf(const Elf& e) {
  const char interp[] = "/lib64/ld-linux-x86-64.so.2";
  std::vector<Elf64_Phdr> ph;
  std::vector<Elf64_Dyn> dyn;
  if (e.pie_priznak) dyn = {{DT_FLAGS_1, {DF_1_PIE}}, {DT_NULL, {0}}};
  const std::size_t pocet = (e.interpreter ? 1 : 0) + (e.pie_priznak ? 1 : 0) + 1;
  std::size_t za_hlavickami = sizeof(Elf64_Ehdr) + pocet * sizeof(Elf64_Phdr);
  Elf64_Phdr load{};
  load.p_type = PT_LOAD;
  ph.push_back(load);
  if (e.interpreter) {
    Elf64_Phdr p{};
    p.p_type = PT_INTERP;
    p.p_offset = za_hlavickami;
    p.p_filesz = sizeof interp;
    ph.push_back(p);
    za_hlavickami += sizeof interp;
  }
  std::size_t dyn_offset = (za_hlavickami + 7) / 8 * 8;
  if (e.pie_priznak) {
    Elf64_Phdr p{};
    p.p_type = PT_DYNAMIC;
    p.p_offset = dyn_offset;
    p.p_filesz = dyn.size() * sizeof(Elf64_Dyn);
    ph.push_back(p);
  }

  Elf64_Ehdr h{};
  std::memcpy(h.e_ident, ELFMAG, SELFMAG);
  h.e_ident[EI_CLASS] = e.trieda;
  h.e_ident[EI_DATA] = e.poradie;
  h.e_ident[EI_VERSION] = EV_CURRENT;
  h.e_ident[EI_OSABI] = e.abi;
  h.e_type = e.typ;
  h.e_machine = e.stroj;
  h.e_version = EV_CURRENT;
  h.e_entry = 0x1040;
  h.e_phoff = sizeof(Elf64_Ehdr);
  h.e_ehsize = sizeof(Elf64_Ehdr);
  h.e_phentsize = sizeof(Elf64_Phdr);
  h.e_phnum = static_cast<std::uint16_t>(ph.size());
  if (e.poradie == ELFDATA2MSB) {
    // Only what the check reads before it stops: the machine, big-endian.
    h.e_machine = static_cast<std::uint16_t>((e.stroj >> 8) | (e.stroj << 8));
  }

  Bytes b(sizeof h);
  std::memcpy(b.data(), &h, sizeof h);
  for (const auto& p : ph) {
    const auto* x = reinterpret_cast<const std::uint8_t*>(&p);
    b.insert(b.end(), x, x + sizeof p);
  }
  if (e.interpreter) b.insert(b.end(), interp, interp + sizeof interp);
  if (e.pie_priznak) {
    b.resize(dyn_offset, 0);
    const auto* x = reinterpret_cast<const std::uint8_t*>(dyn.data());
    b.insert(b.end(), x, x + dyn.size() * sizeof(Elf64_Dyn));
  }
  Bytes kod = nahodne(e.vypln, 11);
  b.insert(b.end(), kod.begin(), kod.end());
  return b;
}

}  // namespace testy_updater
