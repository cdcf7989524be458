// The key the build embeds, and the development key pair CMake made for it at configure
// time (tools/podpis/vyvojovy_kluc.cmake): the two belong together, and the secret key
// stays in the build tree.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pomocky.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/updater.hpp"
#include "zaklad/konfiguracia.hpp"

namespace {

using namespace testy_updater;
namespace fs = std::filesystem;
using tarvel::konfiguracia::verejny_kluc;

TEST(KlucZostavy, VlozenyKluc) {
  updater::Config c;
  c.endpoints = {"http://127.0.0.1:1/latest.json"};
  c.public_key = std::string(verejny_kluc);
  c.current_version = std::string(tarvel::konfiguracia::verzia);
  c.target = updater::this_target();
  auto u = updater::create(c);
  if (verejny_kluc.empty()) {
    // A build with test hooks always has a key; one without may lack it and then refuses.
    EXPECT_FALSE(tarvel::konfiguracia::testovacie_haky);
    ASSERT_FALSE(u.ok());
    EXPECT_EQ(u.chyba(), "zostava nemá verejný kľúč aktualizácií");
    return;
  }
  EXPECT_EQ(verejny_kluc.size(), 152u);
  EXPECT_TRUE(u.ok()) << u.chyba();
}

TEST(KlucZostavy, VyvojovyKlucPatriKVlozenemu) {
  const fs::path tajny = TARVEL_VYVOJOVY_TAJNY_KLUC;
  if (tajny.empty()) GTEST_SKIP() << "TARVEL_VEREJNY_KLUC was given: this build has no development key";
  const fs::path zostava = TARVEL_ZOSTAVA;
  EXPECT_EQ(tajny.parent_path().parent_path(), zostava);
  struct stat st {};
  ASSERT_EQ(stat(tajny.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(tarvel::podpis::base64(citaj(tajny.parent_path() / "tarvel-vyvoj.pub")), verejny_kluc);

  // What the development server signs with, the build verifies.
  auto k = tarvel::podpis::nacitaj_tajny(citaj(tajny));
  ASSERT_TRUE(k.ok()) << k.chyba();
  const Bytes balik = nahodne(10'000);
  auto sig = updater::minisign::parse_signature_file(tarvel::podpis::podpis(*k, balik, true, "vývoj", "vývoj"));
  ASSERT_TRUE(sig.ok());
  auto kluc = updater::minisign::parse_public_key(verejny_kluc);
  ASSERT_TRUE(kluc.ok()) << kluc.chyba();
  auto ok = updater::minisign::verify(*kluc, *sig, balik);
  EXPECT_TRUE(ok.ok()) << ok.chyba();
}

// The build signs its second program as a release: the development update server offers
// it as TARVEL_DALSIA_VERZIA for this machine, and the updater takes only that.
TEST(KlucZostavy, DalsiaJePodpisanaAkoVydanie) {
  const std::string dalsia = TARVEL_DALSIA;
  if (dalsia.empty()) GTEST_SKIP() << "this build has no tarvel-rivivod-dalsia";
  auto sig = updater::minisign::parse_signature_file(citaj(dalsia + ".minisig"));
  ASSERT_TRUE(sig.ok()) << sig.chyba();
  auto kluc = updater::minisign::parse_public_key(verejny_kluc);
  ASSERT_TRUE(kluc.ok()) << kluc.chyba();
  auto komentar = updater::minisign::verify_trusted_comment(*kluc, *sig);
  EXPECT_TRUE(komentar.ok()) << komentar.chyba();
  auto vydanie = updater::check_release_comment(sig->trusted_comment, TARVEL_DALSIA_VERZIA, updater::this_target());
  EXPECT_TRUE(vydanie.ok()) << vydanie.chyba();
}

}  // namespace
