// tarvel-podpis: keys, signatures and release manifests for the updater.
//
//   tarvel-podpis kluc PRIECINOK [--meno MENO]
//   tarvel-podpis podpis TAJNY_KLUC SUBOR [--verzia V [--ciel CIEL] | --trusted TEXT]
//                        [--legacy] [--untrusted TEXT]
//   tarvel-podpis manifest --verzia V --balik SUBOR --url URL --podpis SUBOR.minisig
//                          --ciel CIEL [--poznamky SUBOR] [--datum D] [--dolezita]
//                          [--kluc SUBOR.pub]
//
// Keys and signatures are minisign's formats (`minisign -V` checks what this writes, and
// `minisign -G -W` keys sign here). A release is signed with --verzia: the trusted comment
// "tarvel-rivivod <version> <target>" binds the package to that version and target, and
// the updater refuses a manifest whose version or target differs. See tools/README.md.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "minisign_tajny.hpp"
#include "updater/base64.hpp"
#include "updater/elf.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/semver.hpp"
#include "updater/updater.hpp"

namespace {

using tarvel::Chyba;
using tarvel::Vysledok;
using Bajty = std::vector<std::uint8_t>;

int pouzitie() {
  std::fputs(
      "použitie:\n"
      "  tarvel-podpis kluc PRIECINOK [--meno MENO]\n"
      "  tarvel-podpis podpis TAJNY_KLUC SUBOR [--verzia V [--ciel CIEL] | --trusted TEXT]\n"
      "                       [--legacy] [--untrusted TEXT]\n"
      "  tarvel-podpis manifest --verzia V --balik SUBOR --url URL --podpis SUBOR.minisig\n"
      "                         --ciel CIEL [--poznamky SUBOR] [--datum D] [--dolezita] [--kluc SUBOR.pub]\n",
      stderr);
  return 2;
}

int zlyhanie(const std::string& text) {
  std::fprintf(stderr, "tarvel-podpis: %s\n", text.c_str());
  return 1;
}

Vysledok<Bajty> citaj(const std::string& cesta) {
  int fd = ::open(cesta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Chyba{cesta + ": " + std::strerror(errno)};
  Bajty data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t blok[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, blok, sizeof blok);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return Chyba{cesta + ": " + std::strerror(e)};
    }
    if (n == 0) break;
    data.insert(data.end(), blok, blok + n);
  }
  ::close(fd);
  return data;
}

std::string ako_text(const Bajty& b) { return std::string(b.begin(), b.end()); }

// `novy`: the file must not exist yet (keys are never overwritten).
Vysledok<std::monostate> zapis(const std::string& cesta, std::string_view text, mode_t prava, bool novy) {
  int fd = ::open(cesta.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (novy ? O_EXCL : O_TRUNC), prava);
  if (fd < 0) return Chyba{cesta + ": " + std::strerror(errno)};
  std::size_t hotovo = 0;
  while (hotovo < text.size()) {
    ssize_t n = ::write(fd, text.data() + hotovo, text.size() - hotovo);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return Chyba{cesta + ": " + std::strerror(e)};
    }
    hotovo += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return Chyba{cesta + ": " + std::strerror(errno)};
  return std::monostate{};
}

// "--name value" pairs and "--flag" switches after the positional arguments.
struct Argumenty {
  std::vector<std::string> pozicne;
  std::map<std::string, std::string> hodnoty;
  std::vector<std::string> prepinace;
  std::string chyba;

  Argumenty(int argc, char** argv, int od, std::initializer_list<std::string_view> s_hodnotou,
            std::initializer_list<std::string_view> bez_hodnoty) {
    for (int i = od; i < argc && chyba.empty(); ++i) {
      std::string a = argv[i];
      if (!a.starts_with("--")) {
        pozicne.push_back(a);
      } else if (std::find(s_hodnotou.begin(), s_hodnotou.end(), a) != s_hodnotou.end()) {
        if (i + 1 >= argc) chyba = a + " potrebuje hodnotu";
        else hodnoty[a] = argv[++i];
      } else if (std::find(bez_hodnoty.begin(), bez_hodnoty.end(), a) != bez_hodnoty.end()) {
        prepinace.push_back(a);
      } else {
        chyba = "neznáma voľba " + a;
      }
    }
  }
  bool ma(const std::string& prepinac) const {
    return std::find(prepinace.begin(), prepinace.end(), prepinac) != prepinace.end();
  }
  std::optional<std::string> hodnota(const std::string& meno) const {
    auto it = hodnoty.find(meno);
    if (it == hodnoty.end()) return std::nullopt;
    return it->second;
  }
};

int kluc(int argc, char** argv) {
  Argumenty a(argc, argv, 2, {"--meno"}, {});
  if (!a.chyba.empty()) return zlyhanie(a.chyba);
  if (a.pozicne.size() != 1) return pouzitie();
  const std::string zaklad = a.pozicne[0] + "/" + a.hodnota("--meno").value_or("tarvel");
  auto kluce = tarvel::podpis::generuj_kluce();
  if (!kluce) return zlyhanie(kluce.chyba());
  // The secret key first: a public key without its secret key would be useless.
  if (auto ok = zapis(zaklad + ".key", kluce->tajny, 0600, true); !ok) return zlyhanie(ok.chyba());
  if (auto ok = zapis(zaklad + ".pub", kluce->verejny, 0644, true); !ok) return zlyhanie(ok.chyba());
  std::fprintf(stderr, "tajný kľúč: %s.key (nezašifrovaný, chráňte ho)\nverejný kľúč: %s.pub\n", zaklad.c_str(),
               zaklad.c_str());
  // What TARVEL_VEREJNY_KLUC takes.
  std::printf("%s\n", tarvel::podpis::base64(kluce->verejny).c_str());
  return 0;
}

int podpis(int argc, char** argv) {
  Argumenty a(argc, argv, 2, {"--trusted", "--untrusted", "--verzia", "--ciel"}, {"--legacy"});
  if (!a.chyba.empty()) return zlyhanie(a.chyba);
  if (a.pozicne.size() != 2) return pouzitie();
  // A release's comment, or a free one; never both.
  std::optional<std::string> vydanie;
  if (auto verzia = a.hodnota("--verzia")) {
    if (a.hodnota("--trusted")) return zlyhanie("--verzia a --trusted sa vylučujú");
    if (auto v = updater::parse_version(*verzia); !v) return zlyhanie(v.chyba());
    const std::string ciel = a.hodnota("--ciel").value_or(updater::this_target());
    if (ciel.empty() || ciel.find_first_of(" \t\r\n") != std::string::npos) return zlyhanie("neplatný cieľ „" + ciel + "“");
    vydanie = updater::release_comment(*verzia, ciel);
  } else if (a.hodnota("--ciel")) {
    return zlyhanie("--ciel patrí k --verzia");
  }
  const std::string& subor = a.pozicne[1];
  auto text_kluca = citaj(a.pozicne[0]);
  if (!text_kluca) return zlyhanie(text_kluca.chyba());
  auto k = tarvel::podpis::nacitaj_tajny(ako_text(*text_kluca));
  if (!k) return zlyhanie(a.pozicne[0] + ": " + k.chyba());
  auto data = citaj(subor);
  if (!data) return zlyhanie(data.chyba());

  const bool prehashed = !a.ma("--legacy");
  std::string meno = subor.substr(subor.rfind('/') + 1);
  std::string doveryhodny = vydanie ? *vydanie : a.hodnota("--trusted").value_or(
      "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" + meno + (prehashed ? "\thashed" : ""));
  std::string nedoveryhodny = a.hodnota("--untrusted").value_or("signature from tarvel-podpis secret key");
  for (const std::string* c : {&doveryhodny, &nedoveryhodny}) {
    if (c->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return zlyhanie("komentár musí byť jeden riadok");
    }
  }
  std::string sig = tarvel::podpis::podpis(*k, *data, prehashed, doveryhodny, nedoveryhodny);
  if (auto ok = zapis(subor + ".minisig", sig, 0644, false); !ok) return zlyhanie(ok.chyba());
  std::fprintf(stderr, "podpis: %s.minisig\n", subor.c_str());
  return 0;
}

// The e_machine a Linux target's packages must have; nullopt for other systems.
std::optional<std::uint16_t> stroj_ciela(const std::string& ciel) {
  if (ciel == "linux-x86_64") return std::uint16_t{62};   // EM_X86_64
  if (ciel == "linux-aarch64") return std::uint16_t{183};  // EM_AARCH64
  return std::nullopt;
}

int manifest(int argc, char** argv) {
  Argumenty a(argc, argv, 2, {"--verzia", "--balik", "--url", "--podpis", "--ciel", "--poznamky", "--datum", "--kluc"},
              {"--dolezita"});
  if (!a.chyba.empty()) return zlyhanie(a.chyba);
  for (const char* povinny : {"--verzia", "--balik", "--url", "--podpis", "--ciel"}) {
    if (!a.hodnota(povinny)) return zlyhanie(std::string("chýba ") + povinny);
  }
  if (!a.pozicne.empty()) return pouzitie();
  const std::string verzia = *a.hodnota("--verzia"), ciel = *a.hodnota("--ciel");
  if (auto v = updater::parse_version(verzia); !v) return zlyhanie(v.chyba());

  auto balik = citaj(*a.hodnota("--balik"));
  if (!balik) return zlyhanie(balik.chyba());
  auto podpis_text = citaj(*a.hodnota("--podpis"));
  if (!podpis_text) return zlyhanie(podpis_text.chyba());
  auto sig = updater::minisign::parse_signature_file(ako_text(*podpis_text));
  if (!sig) return zlyhanie(*a.hodnota("--podpis") + ": " + sig.chyba());
  // The updater refuses a manifest whose version or target the signature does not name.
  if (auto ok = updater::check_release_comment(sig->trusted_comment, verzia, ciel); !ok) {
    return zlyhanie(*a.hodnota("--podpis") + ": " + ok.chyba() + " (podpíšte balík s --verzia " + verzia + " --ciel " +
                    ciel + ")");
  }
  // What the application will check, checked before anything is published.
  if (auto kluc_subor = a.hodnota("--kluc")) {
    auto text = citaj(*kluc_subor);
    if (!text) return zlyhanie(text.chyba());
    auto k = updater::minisign::parse_public_key_file(ako_text(*text));
    if (!k) return zlyhanie(*kluc_subor + ": " + k.chyba());
    if (auto ok = updater::minisign::verify(*k, *sig, *balik); !ok) return zlyhanie(ok.chyba());
  }
  if (auto stroj = stroj_ciela(ciel)) {
    if (auto ok = updater::check_executable(*balik, *stroj); !ok) return zlyhanie(ok.chyba());
  }

  nlohmann::ordered_json m;
  m["version"] = verzia;
  if (auto subor = a.hodnota("--poznamky")) {
    auto poznamky = citaj(*subor);
    if (!poznamky) return zlyhanie(poznamky.chyba());
    m["notes"] = ako_text(*poznamky);
  }
  if (auto datum = a.hodnota("--datum")) m["pub_date"] = *datum;
  m["dolezita"] = a.ma("--dolezita");
  m["platforms"][ciel] = {{"url", *a.hodnota("--url")},
                          {"signature", updater::base64::encode(*podpis_text)}};
  try {
    std::printf("%s\n", m.dump(2).c_str());
  } catch (const nlohmann::json::type_error& e) {
    // dump refuses texts that are not UTF-8 (e.g. notes in another encoding).
    return zlyhanie(std::string("poznámky nie sú v UTF-8: ") + e.what());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return pouzitie();
  std::string_view prikaz = argv[1];
  if (prikaz == "kluc") return kluc(argc, argv);
  if (prikaz == "podpis") return podpis(argc, argv);
  if (prikaz == "manifest") return manifest(argc, argv);
  return pouzitie();
}
