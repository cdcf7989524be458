// Against a real Secret Service: gnome-keyring on a private session bus, started by
// spusti_s_trezorom.sh with a throw-away HOME. Run on its own, this binary fails.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "pomocky.hpp"
#include "settings/nastavenia.hpp"

namespace tarvel {
namespace {

using namespace std::string_literals;
using testy::DocasnyPriecinok;

struct UvolniHeslo {
  void operator()(gchar* h) const { secret_password_free(h); }
};
struct UvolniChybu {
  void operator()(GError* e) const { g_error_free(e); }
};

// What another Secret Service client sees, independently of the code under test: the
// item is found by the schema name and the absolute data directory.
std::string cudzim_pohladom(const std::filesystem::path& absolutny) {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.brenvik.movrin.videzed.token";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"priecinok", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  GError* e = nullptr;
  std::unique_ptr<gchar, UvolniHeslo> heslo(secret_password_lookup_sync(
      &schema, nullptr, &e, "priecinok", absolutny.c_str(), nullptr));
  std::unique_ptr<GError, UvolniChybu> chyba(e);
  EXPECT_EQ(chyba, nullptr) << (chyba ? chyba->message : "");
  return heslo ? std::string(heslo.get()) : std::string();
}

class SkutocnyTrezor : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zbernica = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(zbernica && *zbernica) << "run through spusti_s_trezorom.sh";
  }

  static std::string token(nastavenia::TrezorTokenov& t, const std::filesystem::path& p) {
    auto v = t.nacitaj(p);
    EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.chyba());
    return v.ok() ? *v : "<chyba>";
  }

  DocasnyPriecinok tmp_;
  std::unique_ptr<nastavenia::TrezorTokenov> trezor_ = nastavenia::systemovy_trezor();
};

TEST_F(SkutocnyTrezor, UlozPrecitajNahradZmazPodlaPriecinka) {
  const auto a = tmp_.cesta() / "a";
  const auto b = tmp_.cesta() / "b";
  EXPECT_EQ(token(*trezor_, a), "");

  // Any bytes, a NUL included, come back unchanged.
  const std::string zvlastny = "t\0k\xC3\xA1\xFF"s;
  ASSERT_TRUE(trezor_->uloz(a, zvlastny).ok());
  ASSERT_TRUE(trezor_->uloz(b, "token-b").ok());
  EXPECT_EQ(token(*trezor_, a), zvlastny);

  ASSERT_TRUE(trezor_->uloz(a, "token-a2").ok());
  EXPECT_EQ(token(*trezor_, a), "token-a2");
  EXPECT_EQ(cudzim_pohladom(a), "token-a2");

  ASSERT_TRUE(trezor_->zmaz(a).ok());
  EXPECT_EQ(token(*trezor_, a), "");
  EXPECT_TRUE(trezor_->zmaz(a).ok());  // nothing left to remove is no failure
  EXPECT_EQ(token(*trezor_, b), "token-b");
}

TEST_F(SkutocnyTrezor, RelativnyPriecinokJeKlucomAkoAbsolutny) {
  const auto povodny = std::filesystem::current_path();
  std::filesystem::current_path(tmp_.cesta());
  const bool ok = trezor_->uloz("rel/./data", "token-rel").ok();
  std::filesystem::current_path(povodny);
  ASSERT_TRUE(ok);
  EXPECT_EQ(cudzim_pohladom(tmp_.cesta() / "rel" / "data"), "token-rel");
  EXPECT_EQ(token(*trezor_, tmp_.cesta() / "rel" / "data"), "token-rel");
}

TEST_F(SkutocnyTrezor, NastaveniaVTrezoreASubore) {
  const auto data = tmp_.cesta() / "data";
  const auto subor = data / "videzed.json";
  const Nastavenia n{"https://a.example", "tajny-token-0123456789abcdef0123", "e@x.sk", "Ján",
                     "Inštancia"};
  Nastavenia bez_tokenu = n;
  bez_tokenu.token.clear();
  const auto nacitaj = [&] { return nastavenia::nacitaj_nastavenia(*trezor_, data); };
  const auto uloz = [&](const Nastavenia& x) { nastavenia::uloz_nastavenia(x, *trezor_, data); };

  uloz(n);
  EXPECT_EQ(testy::obsah(subor), nastavenia::serializuj(bez_tokenu));
  EXPECT_EQ(cudzim_pohladom(data), n.token);
  EXPECT_FALSE(std::filesystem::exists(data / nastavenia::kZnackaZmazania));
  struct stat s {};
  ASSERT_EQ(::stat(subor.c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0600u);
  EXPECT_EQ(nacitaj(), n);

  // A file from before the secret store, with its token in plain text: it wins over the
  // stored one and moves into the store at the next save.
  Nastavenia stary = n;
  stary.token = "stary-token-zo-suboru";
  testy::zapis(subor, nastavenia::serializuj(stary));
  EXPECT_EQ(nacitaj(), stary);
  uloz(nacitaj());
  EXPECT_EQ(testy::obsah(subor), nastavenia::serializuj(bez_tokenu));
  EXPECT_EQ(cudzim_pohladom(data), stary.token);

  // Sign-out clears the store.
  uloz(Nastavenia{n.instancia, "", "", "", n.nazov_instancie});
  EXPECT_EQ(cudzim_pohladom(data), "");
  EXPECT_FALSE(std::filesystem::exists(data / nastavenia::kZnackaZmazania));
  EXPECT_EQ(nacitaj(), (Nastavenia{n.instancia, "", "", "", n.nazov_instancie}));
}

}  // namespace
}  // namespace tarvel
