// Cross-check with Debian's minisign program, both directions in one test: our verifier
// accepts what `minisign -S` signs (prehashed and legacy), and `minisign -V` accepts what
// tarvel-podpis signs (with its own keys and with minisign's); both refuse the same
// tampering.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pomocky.hpp"
#include "tls/testovacia_pki.hpp"
#include "updater/base64.hpp"
#include "updater/minisign.hpp"

namespace {

using namespace testy_updater;
namespace fs = std::filesystem;
namespace ms = updater::minisign;
using tarvel::testy::v_uvodzovkach;

std::string q(const fs::path& p) { return v_uvodzovkach(p.string()); }

TEST(MinisignKrizovo, ObaSmery) {
  const std::string minisign = TARVEL_MINISIGN;
  if (minisign.empty() || !fs::exists(minisign)) {
    GTEST_SKIP() << "the minisign program is not installed (scripts/install-deps.sh installs it)";
  }
  const std::string podpis = TARVEL_PODPIS;
  tarvel::testy::DocasnyPriecinok dir;
  const fs::path d = dir.cesta();
  const fs::path balik = d / "tarvel-rivivod";
  const Bytes data = nahodne(1'500'000, 3);
  zapis(balik, text(data));

  auto g = spusti(minisign + " -G -W -p " + q(d / "ms.pub") + " -s " + q(d / "ms.key"));
  ASSERT_EQ(g.kod, 0) << g.vystup;
  auto ms_kluc = ms::parse_public_key_file(citaj(d / "ms.pub"));
  ASSERT_TRUE(ms_kluc.ok()) << ms_kluc.chyba();
  // The key id reads as minisign prints it in the key's comment.
  EXPECT_NE(citaj(d / "ms.pub").find("minisign public key " + ms::key_id_text(ms_kluc->id) + "\n"), std::string::npos);
  // The configuration's form of a minisign key file.
  EXPECT_TRUE(ms::parse_public_key(updater::base64::encode(bajty(citaj(d / "ms.pub")))).ok());

  // minisign signs, we verify.
  for (bool legacy : {false, true}) {
    const std::string forma = legacy ? "legacy" : "prehashed";
    const fs::path sig = d / ("minisign-" + forma + ".minisig");
    auto s = spusti(minisign + " -S" + (legacy ? " -l" : "") + " -s " + q(d / "ms.key") + " -m " + q(balik) +
                    " -x " + q(sig) + " -t " + v_uvodzovkach("verzia 0.2.3 " + forma));
    ASSERT_EQ(s.kod, 0) << s.vystup;
    auto p = ms::parse_signature(updater::base64::encode(bajty(citaj(sig))));
    ASSERT_TRUE(p.ok()) << forma << ": " << p.chyba();
    EXPECT_EQ(p->algorithm, legacy ? ms::Algorithm::legacy : ms::Algorithm::prehashed);
    EXPECT_EQ(p->trusted_comment, "verzia 0.2.3 " + forma);
    auto ok = ms::verify(*ms_kluc, *p, data);
    EXPECT_TRUE(ok.ok()) << forma << ": " << ok.chyba();
    Bytes zmeneny = data;
    zmeneny[12345] ^= 0x80;
    auto zle = ms::verify(*ms_kluc, *p, zmeneny);
    ASSERT_FALSE(zle.ok());
    EXPECT_EQ(zle.chyba(), "podpis nesedí");
  }

  // tarvel-podpis signs (with a key of its own and with minisign's), minisign verifies.
  auto k = spusti(v_uvodzovkach(podpis) + " kluc " + q(d) + " --meno nas");
  ASSERT_EQ(k.kod, 0) << k.vystup;
  EXPECT_EQ(k.vystup.substr(k.vystup.rfind('\n', k.vystup.size() - 2) + 1),
            updater::base64::encode(bajty(citaj(d / "nas.pub"))) + "\n");
  struct Par {
    fs::path tajny, verejny;
  };
  for (const Par& par : {Par{d / "nas.key", d / "nas.pub"}, Par{d / "ms.key", d / "ms.pub"}}) {
    for (bool legacy : {false, true}) {
      const std::string pripad = par.tajny.filename().string() + (legacy ? " legacy" : " prehashed");
      auto s = spusti(v_uvodzovkach(podpis) + " podpis " + q(par.tajny) + " " + q(balik) + (legacy ? " --legacy" : "") +
                      " --trusted " + v_uvodzovkach("od nás: " + pripad));
      ASSERT_EQ(s.kod, 0) << pripad << ": " << s.vystup;
      const std::string overenie = minisign + " -V -p " + q(par.verejny) + " -m " + q(balik) + " -x " +
                                   q(d / "tarvel-rivivod.minisig");
      auto v = spusti(overenie);
      EXPECT_EQ(v.kod, 0) << pripad << ": " << v.vystup;
      EXPECT_NE(v.vystup.find("Trusted comment: od nás: " + pripad), std::string::npos) << v.vystup;
      // -H accepts only the prehashed form: the forms are what they claim to be.
      EXPECT_EQ(spusti(overenie + " -H").kod == 0, !legacy) << pripad;

      // The same tampering is refused by both.
      const std::string povodny = citaj(d / "tarvel-rivivod.minisig");
      std::string iny = povodny;
      iny.replace(iny.find("od nás"), 6, "od nich");
      zapis(d / "tarvel-rivivod.minisig", iny);
      EXPECT_NE(spusti(overenie).kod, 0) << pripad;
      auto nas = ms::parse_signature_file(iny);
      ASSERT_TRUE(nas.ok());
      auto nas_kluc = ms::parse_public_key_file(citaj(par.verejny));
      auto zle = ms::verify(*nas_kluc, *nas, data);
      ASSERT_FALSE(zle.ok());
      EXPECT_EQ(zle.chyba(), "podpis dôveryhodného komentára nesedí");
    }
  }
}

}  // namespace
