// The whole-file write of the data directory's files (settings, update policy, install
// marker) as the kernel sees it: the text is synced to the disk before the call returns,
// with a new file's directory entry, and a sync the disk refuses is a failed write.
#include "zaklad/subor.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "podpora/synchronizacia.hpp"
#include "tls/testovacia_pki.hpp"

namespace {

namespace sync = testy::synchronizacia;

class ZapisNaDisk : public testing::Test {
 protected:
  void SetUp() override { sync::vycisti(); }
  void TearDown() override { sync::vycisti(); }
  std::filesystem::path subor() const { return priecinok_ / "videzed.json"; }

  tarvel::testy::DocasnyPriecinok docasny_;
  const std::filesystem::path priecinok_ = docasny_.cesta();
};

TEST_F(ZapisNaDisk, PrepisanySuborJeNaDiskuCelyEsteKymZapisSkonci) {
  ASSERT_TRUE(tarvel::zaklad::zapis_subor(subor(), std::string(5000, 's'), 0600));
  sync::vycisti();

  ASSERT_TRUE(tarvel::zaklad::zapis_subor(subor(), "{\n  \"instancia\": \"\"\n}", 0600));
  const auto volania = sync::volania(subor());
  ASSERT_EQ(volania.size(), 1u);
  EXPECT_EQ(volania[0].funkcia, "fdatasync");
  // Synced with the whole new text: no tail of the longer old one, nothing missing.
  EXPECT_EQ(volania[0].obsah, "{\n  \"instancia\": \"\"\n}");
  // The directory already names the file: nothing of it changed.
  EXPECT_TRUE(sync::volania(priecinok_).empty());
}

TEST_F(ZapisNaDisk, NovySuborAjSoZaznamomVPriecinku) {
  ASSERT_TRUE(tarvel::zaklad::zapis_subor(subor(), "{}", 0644));
  const auto volania = sync::volania();
  ASSERT_EQ(volania.size(), 2u);
  EXPECT_EQ(volania[0].cesta, std::filesystem::canonical(subor()));
  EXPECT_EQ(volania[0].obsah, "{}");
  // The entry that names the new file, after the file's own data.
  EXPECT_EQ(volania[1].funkcia, "fsync");
  EXPECT_EQ(volania[1].cesta, std::filesystem::canonical(priecinok_));
}

TEST_F(ZapisNaDisk, SynchronizaciuKtoruDiskOdmietneHlasiAkoNezapisany) {
  // The disk takes the write into the cache and fails it on the sync, as a failing disk or
  // a full thin volume does: the text may even read back, but it is not kept.
  ASSERT_TRUE(tarvel::zaklad::zapis_subor(subor(), "stary", 0600));
  sync::zlyhaj(subor());
  EXPECT_FALSE(tarvel::zaklad::zapis_subor(subor(), "novy", 0600));

  sync::vycisti();
  const auto novy = priecinok_ / "aktualizacie.json";
  sync::zlyhaj(priecinok_);
  EXPECT_FALSE(tarvel::zaklad::zapis_subor(novy, "{}", 0644))
      << "a new file whose directory entry is not on the disk is not kept";
}

}  // namespace
