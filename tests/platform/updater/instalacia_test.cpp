// Installing on Linux: the executable is replaced in one rename, or not at all. The
// failures that root cannot get from permission bits (a read-only file system, a full
// disk) run in a child process with its own mount namespace and a small tmpfs.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pomocky.hpp"
#include "tls/testovacia_pki.hpp"
#include "updater/elf.hpp"
#include "updater/instalacia.hpp"

namespace {

using namespace testy_updater;
namespace fs = std::filesystem;
using updater::check_executable;
using updater::install_package;

const std::string stary = "stary program 0.2.2";

std::string zoznam(const fs::path& priecinok) {
  std::vector<std::string> mena;
  for (const auto& e : fs::directory_iterator(priecinok)) mena.push_back(e.path().filename().string());
  std::sort(mena.begin(), mena.end());
  std::string s;
  for (const auto& m : mena) s += (s.empty() ? "" : ",") + m;
  return s;
}

std::string chyba(const tarvel::Vysledok<std::monostate>& v) { return v.ok() ? "(bez chyby)" : v.chyba(); }

// Runs `f` in a forked child and returns what it returned. The child may drop its
// privileges or change its mounts without touching the test process.
std::string v_detskom_procese(const std::function<std::string()>& f) {
  int rura[2];
  if (pipe2(rura, O_CLOEXEC) != 0) return "pipe zlyhalo";
  pid_t pid = fork();
  if (pid == 0) {
    close(rura[0]);
    std::string vysledok = f();
    (void)!write(rura[1], vysledok.data(), vysledok.size());
    _exit(0);
  }
  close(rura[1]);
  std::string vysledok;
  char blok[4096];
  for (ssize_t n; (n = read(rura[0], blok, sizeof blok)) > 0;) vysledok.append(blok, static_cast<std::size_t>(n));
  close(rura[0]);
  int stav = 0;
  waitpid(pid, &stav, 0);
  if (!WIFEXITED(stav) || WEXITSTATUS(stav) != 0) return "dieťa skončilo so stavom " + std::to_string(stav);
  return vysledok;
}

bool zapis_subor(const char* cesta, const std::string& obsah) {
  int fd = open(cesta, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, obsah.data(), obsah.size()) == static_cast<ssize_t>(obsah.size());
  return close(fd) == 0 && ok;
}

// In the child: a private mount namespace (for a non-root user inside its own user
// namespace, mapped to root there) with a tmpfs of `velkost` at `kam`. "" when done,
// else why not.
std::string vlastny_tmpfs(const fs::path& kam, const std::string& velkost) {
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  } else {
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    if (!zapis_subor("/proc/self/setgroups", "deny") ||
        !zapis_subor("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !zapis_subor("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return "mapovanie používateľa zlyhalo";
    }
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return std::string("mount /: ") + std::strerror(errno);
  fs::create_directories(kam);
  if (mount("tarvel-test", kam.c_str(), "tmpfs", 0, ("size=" + velkost + ",mode=0755").c_str()) != 0) {
    return std::string("mount tmpfs: ") + std::strerror(errno);
  }
  return "";
}

class Instalacia : public testing::Test {
 protected:
  void SetUp() override {
    // Others may pass through (the test that drops to "nobody"), only the owner writes.
    fs::permissions(priecinok_.cesta(), fs::perms(0755));
    zapis(program_, stary);
    fs::permissions(program_, fs::perms(0755));
  }

  void ostalo_stare(const std::string& pripad) {
    EXPECT_EQ(citaj(program_), stary) << pripad;
    EXPECT_EQ(zoznam(priecinok_.cesta()), "tarvel-rivivod") << pripad;
  }

  tarvel::testy::DocasnyPriecinok priecinok_;
  fs::path program_ = priecinok_.cesta() / "tarvel-rivivod";
};

TEST_F(Instalacia, NahradiProgramNaraz) {
  const Bytes balik = elf({.vypln = 300'000});
  struct stat pred {};
  ASSERT_EQ(stat(program_.c_str(), &pred), 0);
  // The running program keeps the file it was started from.
  int bezi = open(program_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(bezi, 0);
  // A strict umask must not take the execute bits.
  mode_t umask_pred = umask(077);
  auto r = install_package(balik, program_.string());
  umask(umask_pred);
  ASSERT_TRUE(r.ok()) << chyba(r);

  EXPECT_EQ(citaj(program_), text(balik));
  struct stat po {};
  ASSERT_EQ(stat(program_.c_str(), &po), 0);
  EXPECT_EQ(po.st_mode & 07777, 0755u);
  EXPECT_NE(po.st_ino, pred.st_ino);
  EXPECT_EQ(zoznam(priecinok_.cesta()), "tarvel-rivivod");
  char stare[64] = {};
  ASSERT_EQ(pread(bezi, stare, sizeof stare, 0), static_cast<ssize_t>(stary.size()));
  EXPECT_EQ(std::string(stare), stary);
  close(bezi);
}

TEST_F(Instalacia, RelativnaCesta) {
  auto povodny = fs::current_path();
  fs::current_path(priecinok_.cesta());
  auto r = install_package(elf({}), "tarvel-rivivod");
  fs::current_path(povodny);
  ASSERT_TRUE(r.ok()) << chyba(r);
  EXPECT_EQ(citaj(program_), text(elf({})));
  EXPECT_EQ(zoznam(priecinok_.cesta()), "tarvel-rivivod");
}

// What the kernel runs as a program passes: this test program itself, a PIE, a static
// non-PIE and a static PIE.
TEST(Elf, SpustitelneProgramy) {
  std::string ja = citaj("/proc/self/exe");
  ASSERT_GT(ja.size(), 1000u);
  EXPECT_TRUE(check_executable(bajty(ja)).ok());
  EXPECT_TRUE(check_executable(elf({.typ = ET_DYN, .interpreter = true})).ok());
  EXPECT_TRUE(check_executable(elf({.typ = ET_EXEC, .interpreter = false})).ok());
  EXPECT_TRUE(check_executable(elf({.typ = ET_DYN, .interpreter = false, .pie_priznak = true})).ok());
  EXPECT_EQ(updater::machine_name(updater::this_machine()), "x86-64");
}

TEST_F(Instalacia, OdmietnuteBaliky) {
  auto s_hlavickou = [](std::function<void(Elf64_Ehdr&)> zmena) {
    Bytes b = elf({});
    Elf64_Ehdr h;
    std::memcpy(&h, b.data(), sizeof h);
    zmena(h);
    std::memcpy(b.data(), &h, sizeof h);
    return b;
  };
  Bytes skrateny = elf({});
  skrateny.resize(sizeof(Elf64_Ehdr) + 10);
  Bytes len_hlavicka = elf({});
  len_hlavicka.resize(30);

  struct Pripad {
    std::string nazov;
    Bytes balik;
    std::string popis;
  };
  const std::string nie_elf = "balík nie je program pre Linux (chýba hlavička ELF)";
  const std::vector<Pripad> pripady = {
      {"prázdny", Bytes{}, nie_elf},
      {"skript", bajty("#!/bin/sh\nrm -rf ~\n"), nie_elf},
      {"inštalátor pre Windows", bajty("MZ\x90\x00\x03\x00\x00\x00PE\0\0"), nie_elf},
      {"len magické bajty", bajty("\x7F" "ELF"), "balík je poškodený (skrátená hlavička ELF)"},
      {"skrátená hlavička", len_hlavicka, "balík je poškodený (skrátená hlavička ELF)"},
      {"AArch64", elf({.stroj = EM_AARCH64}), "balík je pre inú architektúru (AArch64), tento počítač je x86-64"},
      {"i386", elf({.stroj = EM_386, .trieda = ELFCLASS32}),
       "balík je pre inú architektúru (i386), tento počítač je x86-64"},
      {"s390, big-endian", elf({.stroj = EM_S390, .poradie = ELFDATA2MSB}),
       "balík je pre inú architektúru (s390), tento počítač je x86-64"},
      {"neznámy stroj", elf({.stroj = 0x1234}), "balík je pre inú architektúru (stroj č. 4660), tento počítač je x86-64"},
      {"x32", elf({.trieda = ELFCLASS32}), "balík je 32-bitový program"},
      {"FreeBSD", elf({.abi = ELFOSABI_FREEBSD}), "balík nie je program pre Linux (ABI č. 9)"},
      {"objektový súbor", elf({.typ = ET_REL}), "balík nie je spustiteľný program"},
      {"core dump", elf({.typ = ET_CORE}), "balík nie je spustiteľný program"},
      {"knižnica", elf({.typ = ET_DYN, .interpreter = false}), "balík je knižnica, nie spustiteľný program"},
      {"verzia ELF", s_hlavickou([](Elf64_Ehdr& h) { h.e_version = 7; }), "balík je poškodený (neznáma verzia ELF)"},
      {"bez segmentov", s_hlavickou([](Elf64_Ehdr& h) { h.e_phnum = 0; }),
       "balík je poškodený (chýbajú segmenty programu)"},
      {"segmenty ďaleko", s_hlavickou([](Elf64_Ehdr& h) { h.e_phoff = 0xFFFF'FFFF'FFFF'FF00ull; }),
       "balík je poškodený (segmenty mimo súboru)"},
      {"príliš veľa segmentov", s_hlavickou([](Elf64_Ehdr& h) { h.e_phnum = 0xFFFF; }),
       "balík je poškodený (segmenty mimo súboru)"},
      {"useknuté segmenty", skrateny, "balík je poškodený (segmenty mimo súboru)"},
  };
  for (const auto& p : pripady) {
    auto r = install_package(p.balik, program_.string());
    ASSERT_FALSE(r.ok()) << p.nazov;
    EXPECT_EQ(r.chyba(), p.popis) << p.nazov;
    ostalo_stare(p.nazov);
  }
}

TEST_F(Instalacia, ChybnyCiel) {
  const Bytes balik = elf({});
  const fs::path d = priecinok_.cesta();
  fs::create_directory(d / "adresar");
  zapis(d / "adresar" / "vnutri", "x");
  struct Pripad {
    std::string cesta;
    std::string popis;
  };
  const std::vector<Pripad> pripady = {
      {"", "nie je známe, kam inštalovať"},
      {(d / "adresar").string() + "/", "cieľ inštalácie " + (d / "adresar").string() + "/ nie je súbor"},
      {(d / "adresar").string(), "nový program sa nedá presunúť na " + (d / "adresar").string() + " (cieľ je priečinok)"},
      {(d / "nie" / "app").string(), "nový program sa nedá vytvoriť v " + (d / "nie").string() + " (priečinok neexistuje)"},
      {(program_ / "app").string(),
       "nový program sa nedá vytvoriť v " + program_.string() + " (v ceste je súbor namiesto priečinka)"},
  };
  for (const auto& p : pripady) {
    auto r = install_package(balik, p.cesta);
    ASSERT_FALSE(r.ok()) << p.cesta;
    EXPECT_EQ(r.chyba(), p.popis) << p.cesta;
    EXPECT_EQ(zoznam(d), "adresar,tarvel-rivivod") << p.cesta;
    EXPECT_EQ(zoznam(d / "adresar"), "vnutri") << p.cesta;
    EXPECT_EQ(citaj(program_), stary);
  }
}

// A directory the user may not write to. Root passes permission bits, so as root the
// child becomes "nobody" first.
TEST_F(Instalacia, PriecinokBezPravaZapisu) {
  const Bytes balik = elf({});
  std::string popis = v_detskom_procese([&]() -> std::string {
    if (geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return "setuid zlyhalo";
    } else {
      fs::permissions(priecinok_.cesta(), fs::perms(0555));
    }
    return chyba(install_package(balik, program_.string()));
  });
  fs::permissions(priecinok_.cesta(), fs::perms(0755));
  EXPECT_EQ(popis, "do priečinka " + priecinok_.cesta().string() + " sa nedá zapisovať (prístup zamietnutý)");
  ostalo_stare("bez práva zápisu");
}

// A read-only file system and a full one, each a tmpfs of the child's own.
TEST_F(Instalacia, SuborovySystemLenNaCitanieAPlnyDisk) {
  const Bytes balik = elf({.vypln = 300'000});
  struct Pripad {
    std::string nazov;
    std::string velkost;
    bool len_na_citanie;
    std::string popis;
  };
  const fs::path d = priecinok_.cesta() / "mnt";
  const std::vector<Pripad> pripady = {
      {"len na čítanie", "1m", true,
       "do priečinka " + d.string() + " sa nedá zapisovať (súborový systém je len na čítanie)"},
      {"plný disk", "64k", false,
       "na disku v " + d.string() + " nie je miesto pre nový program (" + std::to_string(balik.size()) + " B)"},
  };
  for (const auto& p : pripady) {
    std::string vysledok = v_detskom_procese([&]() -> std::string {
      if (std::string why = vlastny_tmpfs(d, p.velkost); !why.empty()) return "PRESKOC " + why;
      const fs::path app = d / "tarvel-rivivod";
      zapis(app, stary);
      if (p.len_na_citanie &&
          mount(nullptr, d.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, ("size=" + p.velkost).c_str()) != 0) {
        return std::string("PRESKOC remount: ") + std::strerror(errno);
      }
      // What the test checks, all inside this namespace, in this order (the operands of
      // one expression would be evaluated in any order).
      std::string vysledok = chyba(install_package(balik, app.string()));
      vysledok += "|" + zoznam(d);
      vysledok += "|" + citaj(app);
      return vysledok;
    });
    if (vysledok.starts_with("PRESKOC ")) GTEST_SKIP() << "no mount namespace here: " << vysledok.substr(8);
    EXPECT_EQ(vysledok, p.popis + "|tarvel-rivivod|" + stary) << p.nazov;
  }
}

// What is checked before a download: the program's file must be what install() can
// replace and what this process may replace.
TEST_F(Instalacia, CielPredStiahnutim) {
  const fs::path d = priecinok_.cesta();
  const fs::path zoznamy = d / "dpkg-info";
  fs::create_directories(zoznamy);
  const updater::ProgramFile program = *updater::program_file(program_.string());
  fs::create_directory(d / "adresar");
  // Another file of the same name elsewhere, listed by a package: not this one.
  fs::create_directory(d / "ine");
  zapis(d / "ine" / "tarvel-rivivod", "iny");
  zapis(zoznamy / "iny-balik.list", "/.\n" + d.string() + "\n" + (d / "ine" / "tarvel-rivivod").string());
  EXPECT_TRUE(updater::check_install_target(program, zoznamy.string()).ok());

  // A path that reaches the program through a link to its directory, as merged /usr makes
  // /bin/x of /usr/bin/x: still the package's file.
  fs::create_directory_symlink(d, d / "odkaz");
  const std::string cez_odkaz = (d / "odkaz" / "tarvel-rivivod").string();
  struct Pripad {
    std::string nazov;
    std::string zoznam;  // the dpkg list file's name and text, "" for none
    std::string text;
    updater::ProgramFile program;
    std::string popis;
  };
  updater::ProgramFile iny_subor = program;
  iny_subor.id.inode += 1;
  const std::string apt = "program je z balíka tarvel-rivivod a aktualizuje ho apt (sudo apt update && sudo apt upgrade)";
  const std::vector<Pripad> pripady = {
      {"z balíka", "tarvel-rivivod.list", "/.\n/usr\n" + program_.string() + "\n/usr/share/doc\n", program, apt},
      {"z balíka, posledný riadok", "tarvel-rivivod:amd64.list", "/.\n" + program_.string(), program, apt},
      {"z balíka cez odkaz", "tarvel-rivivod.list", "/.\n" + cez_odkaz + "\n", program, apt},
      {"bez cesty", "", "", {}, "nie je známe, kam inštalovať"},
      {"neexistuje", "", "", {(d / "nie").string(), program.id},
       "program " + (d / "nie").string() + " neexistuje"},
      {"priečinok", "", "", *updater::program_file((d / "adresar").string()),
       "cieľ inštalácie " + (d / "adresar").string() + " nie je obyčajný súbor"},
      {"iný súbor", "", "", iny_subor,
       "súbor " + program_.string() + " už nie je spustený program (od spustenia ho niečo nahradilo)"},
  };
  for (const auto& p : pripady) {
    if (!p.zoznam.empty()) zapis(zoznamy / p.zoznam, p.text);
    auto r = updater::check_install_target(p.program, zoznamy.string());
    if (!p.zoznam.empty()) fs::remove(zoznamy / p.zoznam);
    ASSERT_FALSE(r.ok()) << p.nazov;
    EXPECT_EQ(r.chyba(), p.popis) << p.nazov;
  }

  // The file replaced since the start (another instance updated it, apt upgraded it).
  zapis(d / "nova", "novy program");
  fs::rename(d / "nova", program_);
  auto nahradeny = updater::check_install_target(program, zoznamy.string());
  ASSERT_FALSE(nahradeny.ok());
  EXPECT_EQ(nahradeny.chyba(),
            "súbor " + program_.string() + " už nie je spustený program (od spustenia ho niečo nahradilo)");
}

// A directory the process may not write: known before the download. Root passes
// permission bits, so as root the child becomes "nobody" first.
TEST_F(Instalacia, CielVPriecinkuBezPravaZapisu) {
  const updater::ProgramFile program = *updater::program_file(program_.string());
  std::string popis = v_detskom_procese([&]() -> std::string {
    if (geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return "setuid zlyhalo";
    } else {
      fs::permissions(priecinok_.cesta(), fs::perms(0555));
    }
    return chyba(updater::check_install_target(program, "/nonexistent"));
  });
  fs::permissions(priecinok_.cesta(), fs::perms(0755));
  EXPECT_EQ(popis, "do priečinka " + priecinok_.cesta().string() + " sa nedá zapisovať (prístup zamietnutý)");
}

// The steps a test build can stop at: half the new program written beside the old one,
// which is still whole at its name; then the new one in place and nothing beside it.
TEST_F(Instalacia, KrokyInstalacie) {
  const Bytes balik = elf({.vypln = 300'000});
  std::vector<std::string> kroky;
  auto r = install_package(balik, program_.string(), [&](std::string_view krok) {
    kroky.emplace_back(krok);
    std::vector<fs::path> docasne;
    for (const auto& e : fs::directory_iterator(priecinok_.cesta())) {
      if (e.path().filename() != "tarvel-rivivod") docasne.push_back(e.path());
    }
    if (krok == "zapis") {
      EXPECT_EQ(citaj(program_), stary);
      ASSERT_EQ(docasne.size(), 1u);
      EXPECT_TRUE(docasne[0].filename().string().starts_with(".tarvel-rivivod.novy-")) << docasne[0];
      EXPECT_EQ(fs::file_size(docasne[0]), balik.size() / 2);
      EXPECT_EQ(fs::status(docasne[0]).permissions(), fs::perms(0600)) << "not runnable while partial";
    } else {
      EXPECT_EQ(citaj(program_), text(balik));
      EXPECT_TRUE(docasne.empty());
    }
  });
  ASSERT_TRUE(r.ok()) << chyba(r);
  EXPECT_EQ(kroky, (std::vector<std::string>{"zapis", "premenovanie"}));
}

// What a killed installation leaves beside the program goes at the next start; a file an
// installation still writes (locked), and names that are not ours, stay.
TEST_F(Instalacia, UpratanieZvyskov) {
  const fs::path d = priecinok_.cesta();
  for (const char* meno : {".tarvel-rivivod.novy-0123abcd", ".tarvel-rivivod.novy-ffffffff"}) zapis(d / meno, "polovica");
  const std::vector<std::string> cudzie = {".tarvel-rivivod.novy-0123ABCD", ".tarvel-rivivod.novy-0123abc",
                                           ".tarvel-rivivod.novy-0123abcde", ".iny.novy-0123abcd",
                                           "tarvel-rivivod.novy-0123abcd", ".tarvel-rivivod.stary-0123abcd"};
  for (const auto& meno : cudzie) zapis(d / meno, "cudzí");
  // A link of our name is left alone, and never followed.
  zapis(d / "ciel-odkazu", "nedotknutý");
  fs::create_symlink(d / "ciel-odkazu", d / ".tarvel-rivivod.novy-00000000");
  // An installation in progress in another process holds its file locked.
  zapis(d / ".tarvel-rivivod.novy-11111111", "píše sa");
  int rura[2];
  ASSERT_EQ(pipe2(rura, O_CLOEXEC), 0);
  pid_t pisatel = fork();
  if (pisatel == 0) {
    int fd = open((d / ".tarvel-rivivod.novy-11111111").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    (void)!write(rura[1], "x", 1);
    pause();
    _exit(0);
  }
  close(rura[1]);
  char x;
  ASSERT_EQ(read(rura[0], &x, 1), 1);
  close(rura[0]);

  updater::clean_up_install(program_.string());
  kill(pisatel, SIGKILL);
  waitpid(pisatel, nullptr, 0);

  std::string ocakavane;
  std::vector<std::string> zostali = cudzie;
  zostali.insert(zostali.end(), {".tarvel-rivivod.novy-00000000", ".tarvel-rivivod.novy-11111111", "ciel-odkazu",
                                 "tarvel-rivivod"});
  std::sort(zostali.begin(), zostali.end());
  for (const auto& m : zostali) ocakavane += (ocakavane.empty() ? "" : ",") + m;
  EXPECT_EQ(zoznam(d), ocakavane);
  EXPECT_EQ(citaj(d / "ciel-odkazu"), "nedotknutý");
  EXPECT_EQ(citaj(program_), stary);

  // Its writer gone, the locked one goes too.
  updater::clean_up_install(program_.string());
  EXPECT_FALSE(fs::exists(d / ".tarvel-rivivod.novy-11111111"));
}

// The program's file as it is resolved at startup, also when the program was started
// through the dynamic loader: /proc/self/exe then names the loader, and an update would
// have replaced the loader (or failed on it).
TEST(TentoProgram, AjCezDynamickyZavadzac) {
  const std::string program = fs::canonical(TARVEL_TENTO_PROGRAM).string();
  const std::string q = tarvel::testy::v_uvodzovkach(program);
  auto priamo = spusti(q);
  ASSERT_EQ(priamo.kod, 0) << priamo.vystup;
  EXPECT_EQ(priamo.vystup, program + "\n");

  const std::string zavadzac = "/lib64/ld-linux-x86-64.so.2";
  if (!fs::exists(zavadzac)) GTEST_SKIP() << "no " << zavadzac;
  auto cez = spusti(zavadzac + " " + q);
  ASSERT_EQ(cez.kod, 0) << cez.vystup;
  EXPECT_EQ(cez.vystup, program + "\n");
}

}  // namespace
