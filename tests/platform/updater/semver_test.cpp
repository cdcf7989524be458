// Versions: SemVer 2.0's precedence rules, and the texts it does not allow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/semver.hpp"

namespace {

using updater::compare;
using updater::is_newer;
using updater::parse_version;
using updater::Version;

// A parse failure is recorded without aborting, and a default Version is returned so the
// comparison loops still run.
Version v(const std::string& text) {
  auto r = parse_version(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.chyba());
  return r.ok() ? *r : Version{};
}

// Each entry ranks strictly below the next: the chain of the SemVer 2.0 document, the
// numeric (not textual) order of numbers, and numbers past 64 bits.
TEST(Semver, PoradieRetazca) {
  // "1.0.0-2" comes before "1.0.0-10" because numeric identifiers compare as numbers, even though
  // "10" sorts before "2" as text. The entries past 18446744073709551615, the largest 64-bit
  // value, show that numbers are not held in 64-bit integers.
  const std::vector<std::string> retazec = {
      "0.0.0",
      "0.0.1",
      "0.9.0",
      "0.10.0",
      "1.0.0-0",
      "1.0.0-0.0",
      "1.0.0-2",
      "1.0.0-10",
      "1.0.0-99999999999999999999999",
      "1.0.0--",        // "-" is an alphanumeric identifier, above every numeric one
      "1.0.0-0A",       // alphanumeric despite the leading zero
      "1.0.0-Z",        // ASCII: upper case before lower case
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0",
      "1.9.0",
      "1.10.0",
      "1.11.0",
      "2.0.0",
      "2.1.0",
      "2.1.1",
      "18446744073709551615.0.0",
      "18446744073709551616.0.0",
      "100000000000000000000.0.0",
  };
  // Every ordered pair is checked, including an entry with itself. compare must match the index
  // order, and is_newer is strict, so equal entries give false.
  for (std::size_t i = 0; i < retazec.size(); ++i) {
    for (std::size_t j = 0; j < retazec.size(); ++j) {
      Version a = v(retazec[i]), b = v(retazec[j]);
      EXPECT_EQ(compare(a, b), i <=> j) << retazec[i] << " vs " << retazec[j];
      EXPECT_EQ(is_newer(a, b), i > j) << retazec[i] << " newer than " << retazec[j];
    }
  }
}

// Build metadata never makes a release: equal precedence either way.
TEST(Semver, MetadataZostavyNerozhoduje) {
  const std::vector<std::pair<std::string, std::string>> pary = {
      {"1.0.0+a", "1.0.0+b"},
      {"1.0.0", "1.0.0+20261201"},
      {"1.0.0-rc.1+x.7", "1.0.0-rc.1"},
      {"0.2.2+001", "0.2.2+exp.sha.5114f85"},
  };
  for (const auto& [a, b] : pary) {
    // The result is weak_ordering::equivalent, since the texts differ while the precedence is the
    // same.
    EXPECT_EQ(compare(v(a), v(b)), std::weak_ordering::equivalent) << a << " vs " << b;
    EXPECT_FALSE(is_newer(v(a), v(b))) << a;
    EXPECT_FALSE(is_newer(v(b), v(a))) << b;
  }
}

TEST(Semver, CastiPlatnejVerzie) {
  // The leading zero in "007" is allowed in build metadata but refused in prerelease numbers
  // ("1.2.3-01" below). The prerelease is split at dots, while the build is kept as one string.
  Version x = v("12.0.345-rc.1.x-y+build.007");
  EXPECT_EQ(x.major, "12");
  EXPECT_EQ(x.minor, "0");
  EXPECT_EQ(x.patch, "345");
  EXPECT_EQ(x.prerelease, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(x.build, "build.007");
  EXPECT_EQ(x.text, "12.0.345-rc.1.x-y+build.007");
}

TEST(Semver, NeplatneTexty) {
  struct Pripad {
    std::string text;
    std::string popis;
  };
  // The expected descriptions show which check fires first. A leading "v" or "V" is reported
  // before the parts are counted, and "-1.2.3" fails on the part count rather than as a
  // non-number.
  const std::vector<Pripad> pripady = {
      {"", "prázdny text nie je verzia SemVer"},
      {"v1.2.3", "„v1.2.3“ nie je verzia SemVer (bez „v“ na začiatku)"},
      {"V1.2.3", "„V1.2.3“ nie je verzia SemVer (bez „v“ na začiatku)"},
      {"1.2", "„1.2“ nie je verzia SemVer (treba major.minor.patch)"},
      {"1.2.3.4", "„1.2.3.4“ nie je verzia SemVer (treba major.minor.patch)"},
      {"-1.2.3", "„-1.2.3“ nie je verzia SemVer (treba major.minor.patch)"},
      {"01.2.3", "„01.2.3“ nie je verzia SemVer (číslo s nulou na začiatku)"},
      {"1.02.3", "„1.02.3“ nie je verzia SemVer (číslo s nulou na začiatku)"},
      {"1.2.00", "„1.2.00“ nie je verzia SemVer (číslo s nulou na začiatku)"},
      {"1.2.3-01", "„1.2.3-01“ nie je verzia SemVer (číslo s nulou na začiatku)"},
      {"1.2.3-rc.00", "„1.2.3-rc.00“ nie je verzia SemVer (číslo s nulou na začiatku)"},
      {"1..3", "„1..3“ nie je verzia SemVer (prázdny identifikátor)"},
      {"1.2.3-", "„1.2.3-“ nie je verzia SemVer (prázdny identifikátor)"},
      {"1.2.3-alpha..1", "„1.2.3-alpha..1“ nie je verzia SemVer (prázdny identifikátor)"},
      {"1.2.3-rc.", "„1.2.3-rc.“ nie je verzia SemVer (prázdny identifikátor)"},
      {"1.2.3+", "„1.2.3+“ nie je verzia SemVer (prázdny identifikátor)"},
      {"1.2.3+a..b", "„1.2.3+a..b“ nie je verzia SemVer (prázdny identifikátor)"},
      {"1.2.3+a+b", "„1.2.3+a+b“ nie je verzia SemVer (nepovolený znak)"},
      {"1.2.3-é", "„1.2.3-é“ nie je verzia SemVer (nepovolený znak)"},
      {"1.2.3-a_b", "„1.2.3-a_b“ nie je verzia SemVer (nepovolený znak)"},
      {" 1.2.3", "„ 1.2.3“ nie je verzia SemVer (major.minor.patch musia byť čísla)"},
      {"1.2.3 ", "„1.2.3 “ nie je verzia SemVer (major.minor.patch musia byť čísla)"},
      {"1.2.3\n", "„1.2.3\n“ nie je verzia SemVer (major.minor.patch musia byť čísla)"},
      {std::string("1.2.3\0", 6),
       std::string("„1.2.3") + '\0' + "“ nie je verzia SemVer (major.minor.patch musia byť čísla)"},
      {"a.b.c", "„a.b.c“ nie je verzia SemVer (major.minor.patch musia byť čísla)"},
      {"1.2.x", "„1.2.x“ nie je verzia SemVer (major.minor.patch musia byť čísla)"},
      {"１.2.3", "„１.2.3“ nie je verzia SemVer (major.minor.patch musia byť čísla)"},  // full-width digit
  };
  for (const auto& p : pripady) {
    auto r = parse_version(p.text);
    ASSERT_FALSE(r.ok()) << p.text;
    EXPECT_EQ(r.chyba(), p.popis);
  }
}

// A hostile manifest may carry a megabyte of version: the description stays short and
// never splits a UTF-8 character.
TEST(Semver, DlhyTextVPopiseSkrateny) {
  // A million nines without dots fail on the part count, and the quote keeps only the first 64
  // bytes followed by "…".
  auto r = parse_version(std::string(1'000'000, '9'));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.chyba(), "„" + std::string(64, '9') + "…“ nie je verzia SemVer (treba major.minor.patch)");

  std::string so_znakom = std::string(63, 'a') + "é" + std::string(10, 'b');  // "é" at bytes 63–64
  // Cutting at 64 bytes would split the two-byte "é", so quoted stops after 63 bytes.
  EXPECT_EQ(updater::quoted(so_znakom), "„" + std::string(63, 'a') + "…“");
}

}  // namespace
