// On a session bus where nobody provides the Secret Service and nothing can be started for
// it (spusti_s_trezorom.sh --bez-sluzby): the machine has no store at all, so the
// owner-only file keeps the token. Run on its own, this binary fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include "pomocky.hpp"
#include "settings/nastavenia.hpp"

namespace tarvel {
namespace {

TEST(BezSluzby, ZiadnyTrezorATokenOstaneVSubore) {
  const char* zbernica = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_TRUE(zbernica && *zbernica) << "run through spusti_s_trezorom.sh --bez-sluzby";
  testy::DocasnyPriecinok tmp;
  // Long enough that an answer that only came from the limit would show.
  const auto limit = std::chrono::seconds(5);
  const auto trezor = nastavenia::systemovy_trezor(limit);

  const auto start = std::chrono::steady_clock::now();
  const auto ulozenie = trezor->uloz(tmp.cesta(), "t");
  ASSERT_TRUE(ulozenie.ok()) << ulozenie.chyba();
  EXPECT_EQ(*ulozenie, nastavenia::Ulozenie::ziadny_trezor);
  EXPECT_FALSE(trezor->nacitaj(tmp.cesta()).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, limit);

  const Nastavenia n{"https://a.example", "tajny-token-0123456789abcdef0123", "e@x.sk", "Ján", "I"};
  nastavenia::uloz_nastavenia(n, *trezor, tmp.cesta());
  const auto subor = tmp.cesta() / "videzed.json";
  EXPECT_EQ(testy::obsah(subor), nastavenia::serializuj(n));
  struct stat s {};
  ASSERT_EQ(::stat(subor.c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0600u);
  EXPECT_EQ(nastavenia::nacitaj_nastavenia(*trezor, tmp.cesta()), n);
}

}  // namespace
}  // namespace tarvel
