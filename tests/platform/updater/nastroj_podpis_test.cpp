// The release tool against the component: a manifest that tarvel-podpis writes, with its
// key and its signature, is one the updater finds, downloads, verifies and installs; and
// the tool refuses to publish what the updater would refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pomocky.hpp"
#include "server/testovaci_server.hpp"
#include "tls/testovacia_pki.hpp"
#include "updater/minisign.hpp"
#include "updater/updater.hpp"

namespace {

using namespace testy_updater;
namespace fs = std::filesystem;
using tarvel::testy::Naspat;
using tarvel::testy::PrijataZiadost;
using tarvel::testy::TestovaciServer;
using tarvel::testy::v_uvodzovkach;

std::string q(const fs::path& p) { return v_uvodzovkach(p.string()); }

class NastrojPodpis : public testing::Test {
 protected:
  void SetUp() override {
    auto k = spusti(podpis_ + " kluc " + q(d_));
    ASSERT_EQ(k.kod, 0) << k.vystup;
    // The key is the last line of the tool's output: rfind starts at size()-2 to step over the
    // final newline, so it finds the newline before the last line, and pop_back then drops the
    // final newline. For "…\nKEY\n" this yields "KEY". The output must end in a newline.
    kluc_base64_ = k.vystup.substr(k.vystup.rfind('\n', k.vystup.size() - 2) + 1);
    kluc_base64_.pop_back();
    zapis(balik_, text(obsah_));
    // SetUp writes the package before it signs it, and manifest() expects the signature next to
    // the package as tarvel-rivivod.minisig. Any test that rewrites balik_ afterwards holds a
    // signature for the old bytes.
    auto s = spusti(podpis_ + " podpis " + q(d_ / "tarvel.key") + " " + q(balik_) + " --verzia 0.2.3");
    ASSERT_EQ(s.kod, 0) << s.vystup;
    zapis(d_ / "poznamky.txt", "Opravy pripojenia – ďakujeme.");
  }

  // `navyse` is pasted straight onto the command, so each caller starts it with a space.
  std::string manifest(const std::string& url, const std::string& navyse = "") {
    return podpis_ + " manifest --verzia 0.2.3 --balik " + q(balik_) + " --url " + v_uvodzovkach(url) +
           " --podpis " + q(d_ / "tarvel-rivivod.minisig") + " --ciel linux-x86_64" + navyse;
  }

  const std::string podpis_ = v_uvodzovkach(TARVEL_PODPIS);
  tarvel::testy::DocasnyPriecinok priecinok_;
  // d_ reads priecinok_, which is declared before it, and balik_ reads d_. Reordering these
  // members would use a folder that is not yet constructed.
  const fs::path d_ = priecinok_.cesta();
  const fs::path balik_ = d_ / "tarvel-rivivod";
  // The package is an ELF image because the manifest command refuses anything else, as the script
  // case below shows.
  const Bytes obsah_ = elf({.vypln = 50'000});
  std::string kluc_base64_;
};

TEST_F(NastrojPodpis, ManifestPreKomponent) {
  // A full key line is 152 characters, the same length the minisign tests check for
  // Kluc::base64_pub. A shorter value would mean SetUp cut the output in the wrong place.
  ASSERT_EQ(kluc_base64_.size(), 152u);
  std::string manifest_text;
  // manifest_text is captured by reference because the manifest can only be written once the
  // server's address is known. Every path other than /latest.json gets the package bytes.
  TestovaciServer server([&](const PrijataZiadost& z) {
    if (z.ciel == "/latest.json") return Naspat{tarvel::testy::odpoved(200, "application/json", manifest_text)};
    return Naspat{tarvel::testy::odpoved(200, "application/octet-stream", text(obsah_))};
  });
  // With --kluc, the tool checks the package's signature against tarvel.pub before it writes the
  // manifest.
  auto m = spusti(manifest(server.adresa() + "/tarvel-rivivod-0.2.3",
                           " --poznamky " + q(d_ / "poznamky.txt") + " --datum 2026-12-01T10:00:00Z --dolezita --kluc " +
                               q(d_ / "tarvel.pub")));
  ASSERT_EQ(m.kod, 0) << m.vystup;
  manifest_text = m.vystup;

  const fs::path program = d_ / "nainstalovany";
  // "stary" is overwritten by a successful install, and the last check compares the file with the
  // package.
  zapis(program, "stary");
  updater::Config c;
  c.endpoints = {server.adresa() + "/latest.json"};
  c.public_key = kluc_base64_;
  // The current version must be below the manifest's 0.2.3 for check to offer a release, which the
  // non-null check at 362 requires.
  c.current_version = "0.2.2";
  c.target = "linux-x86_64";
  c.program = *updater::program_file(program.string());
  c.package_lists = (d_ / "dpkg-info").string();
  auto u = updater::create(c);
  ASSERT_TRUE(u.ok()) << u.chyba();
  auto r = (*u)->check();
  ASSERT_TRUE(r.ok()) << r.chyba();
  ASSERT_NE(*r, nullptr);
  EXPECT_EQ((*r)->version(), "0.2.3");
  EXPECT_EQ((*r)->notes(), "Opravy pripojenia – ďakujeme.");
  // pub_date and dolezita come from --datum and --dolezita, carried through the manifest's JSON.
  EXPECT_EQ((*r)->manifest()["pub_date"], "2026-12-01T10:00:00Z");
  EXPECT_EQ((*r)->manifest()["dolezita"], true);
  EXPECT_EQ((*r)->download_url(), server.adresa() + "/tarvel-rivivod-0.2.3");
  auto bajty = (*r)->download(nullptr);
  ASSERT_TRUE(bajty.ok()) << bajty.chyba();
  ASSERT_TRUE((*r)->install(*bajty).ok());
  EXPECT_EQ(citaj(program), text(obsah_));
}

TEST_F(NastrojPodpis, NeuverejniChybneVydanie) {
  // This creates iny.pub beside tarvel.pub in the same folder, for the foreign-key case.
  auto iny = spusti(podpis_ + " kluc " + q(d_) + " --meno iny");
  ASSERT_EQ(iny.kod, 0) << iny.vystup;
  const std::string url = "https://aktualizacie.example/tarvel-rivivod-0.2.3";
  struct Pripad {
    std::string nazov;
    std::string prikaz;
    std::string chyba;
  };
  const std::vector<Pripad> pripady = {
      {"verzia s v", podpis_ + " manifest --verzia v0.2.3 --balik " + q(balik_) + " --url x --podpis " +
                         q(d_ / "tarvel-rivivod.minisig") + " --ciel linux-x86_64",
       "tarvel-podpis: „v0.2.3“ nie je verzia SemVer (bez „v“ na začiatku)"},
      {"cudzí kľúč", manifest(url, " --kluc " + q(d_ / "iny.pub")), "tarvel-podpis: podpis je iným kľúčom ("},
      {"chýba url", podpis_ + " manifest --verzia 0.2.3 --balik " + q(balik_) + " --podpis x --ciel linux-x86_64",
       "tarvel-podpis: chýba --url"},
      {"neznáma voľba", manifest(url, " --zmaz"), "tarvel-podpis: neznáma voľba --zmaz"},
      {"kľúč sa neprepíše", podpis_ + " kluc " + q(d_), "tarvel-podpis: " + (d_ / "tarvel.key").string() + ": File exists"},
  };
  for (const auto& p : pripady) {
    auto b = spusti(p.prikaz);
    // spusti joins stderr to stdout, so the message is checked in vystup, and the exit code must
    // be exactly 1.
    EXPECT_EQ(b.kod, 1) << p.nazov << ": " << b.vystup;
    EXPECT_TRUE(b.vystup.starts_with(p.chyba)) << p.nazov << ": " << b.vystup;
  }

  // The package changed after signing, and a signed package that is no program for the
  // target.
  zapis(balik_, text(obsah_) + "!");
  // One byte is appended after signing, so the signature check behind --kluc refuses with the
  // plain mismatch message.
  auto zmeneny = spusti(manifest(url, " --kluc " + q(d_ / "tarvel.pub")));
  EXPECT_EQ(zmeneny.kod, 1);
  EXPECT_EQ(zmeneny.vystup, "tarvel-podpis: podpis nesedí\n");
  zapis(balik_, "#!/bin/sh\n");
  // The script is signed again so its signature matches. The refusal that follows therefore comes
  // from the ELF check, not from the signature.
  ASSERT_EQ(spusti(podpis_ + " podpis " + q(d_ / "tarvel.key") + " " + q(balik_) + " --verzia 0.2.3").kod, 0);
  auto skript = spusti(manifest(url, " --kluc " + q(d_ / "tarvel.pub")));
  EXPECT_EQ(skript.kod, 1);
  EXPECT_EQ(skript.vystup, "tarvel-podpis: balík nie je program pre Linux (chýba hlavička ELF)\n");
}

// A release is signed with its version: the trusted comment names it and the target, and
// the manifest command refuses a signature that names another release, as the updater
// would.
TEST_F(NastrojPodpis, PodpisVydaniaAManifest) {
  // SetUp passed only --verzia 0.2.3, yet the comment names linux-x86_64: the tool fills in that
  // target when --ciel is absent.
  auto podpisany = updater::minisign::parse_signature_file(citaj(d_ / "tarvel-rivivod.minisig"));
  ASSERT_TRUE(podpisany.ok()) << podpisany.chyba();
  EXPECT_EQ(podpisany->trusted_comment, "tarvel-rivivod 0.2.3 linux-x86_64");
  const std::string url = "https://aktualizacie.example/tarvel-rivivod-0.2.3";
  struct Pripad {
    std::string nazov;
    std::string podpis;  // the options of "podpis"
    std::string chyba;   // of "manifest --verzia 0.2.3 --ciel linux-x86_64"; "" accepted
  };
  const std::string sig = (d_ / "tarvel-rivivod.minisig").string();
  const std::vector<Pripad> pripady = {
      {"iná verzia", " --verzia 0.2.1",
       "tarvel-podpis: " + sig +
           ": manifest ponúka verziu 0.2.3 pre linux-x86_64, podpis balíka je pre verziu 0.2.1 pre linux-x86_64 "
           "(podpíšte balík s --verzia 0.2.3 --ciel linux-x86_64)\n"},
      {"iný cieľ", " --verzia 0.2.3 --ciel linux-aarch64",
       "tarvel-podpis: " + sig +
           ": manifest ponúka verziu 0.2.3 pre linux-x86_64, podpis balíka je pre verziu 0.2.3 pre linux-aarch64 "
           "(podpíšte balík s --verzia 0.2.3 --ciel linux-x86_64)\n"},
      {"komentár minisign", "",
       "tarvel-podpis: " + sig +
           ": manifest ponúka verziu 0.2.3 pre linux-x86_64, podpis balíka je bez verzie (dôveryhodný komentár "
           "nemá tvar „tarvel-rivivod <verzia> <cieľ>“) (podpíšte balík s --verzia 0.2.3 --ciel linux-x86_64)\n"},
      {"vlastný komentár", " --trusted " + v_uvodzovkach("tarvel-rivivod 0.2.3 linux-x86_64"), ""},
      {"vydanie", " --verzia 0.2.3 --ciel linux-x86_64", ""},
  };
  // Each case re-signs the same package and overwrites the .minisig before the manifest runs. The
  // last case, "vydanie", leaves a valid release signature in place. "vlastný komentár" shows that
  // only the comment's text counts, not the option that produced it.
  for (const auto& p : pripady) {
    auto s = spusti(podpis_ + " podpis " + q(d_ / "tarvel.key") + " " + q(balik_) + p.podpis);
    ASSERT_EQ(s.kod, 0) << p.nazov << ": " << s.vystup;
    auto m = spusti(manifest(url, " --kluc " + q(d_ / "tarvel.pub")));
    if (p.chyba.empty()) {
      EXPECT_EQ(m.kod, 0) << p.nazov << ": " << m.vystup;
    } else {
      EXPECT_EQ(m.kod, 1) << p.nazov;
      EXPECT_EQ(m.vystup, p.chyba) << p.nazov;
    }
  }

  // What cannot be a release's signature is not written.
  for (const auto& [volby, chyba] : std::vector<std::pair<std::string, std::string>>{
           {" --verzia v0.2.3", "tarvel-podpis: „v0.2.3“ nie je verzia SemVer (bez „v“ na začiatku)\n"},
           {" --verzia 0.2.3 --trusted x", "tarvel-podpis: --verzia a --trusted sa vylučujú\n"},
           {" --ciel linux-x86_64", "tarvel-podpis: --ciel patrí k --verzia\n"},
           {" --verzia 0.2.3 --ciel " + v_uvodzovkach("linux x86"), "tarvel-podpis: neplatný cieľ „linux x86“\n"}}) {
    // These options fail at signing time, and the whole output must equal the message.
    auto s = spusti(podpis_ + " podpis " + q(d_ / "tarvel.key") + " " + q(balik_) + volby);
    EXPECT_EQ(s.kod, 1) << volby;
    EXPECT_EQ(s.vystup, chyba) << volby;
  }
}

}  // namespace
