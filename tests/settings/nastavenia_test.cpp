// The settings file: strict reader, exact writer, the file on disk, and where the token
// goes (fake secret store here; the real Secret Service has its own test binary).
#include "settings/nastavenia.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "podpora/synchronizacia.hpp"
#include "pomocky.hpp"

namespace tarvel {
namespace {

using namespace std::string_literals;
using nastavenia::Hotovo;
using testy::DocasnyPriecinok;
using testy::Prostredie;

Nastavenia N(std::string i, std::string t = "", std::string e = "", std::string m = "",
             std::string n = "") {
  return Nastavenia{std::move(i), std::move(t), std::move(e), std::move(m), std::move(n)};
}

std::string popis(const Nastavenia& n) {
  return "{" + n.instancia + " | " + n.token + " | " + n.email + " | " + n.meno + " | " +
         n.nazov_instancie + "}";
}

// ---------------------------------------------------------------- reader

struct PripadCitania {
  std::string nazov;
  std::string text;
  std::optional<Nastavenia> ocakavane;  // nullopt: the file counts as damaged
};

std::ostream& operator<<(std::ostream& os, const PripadCitania& p) { return os << p.nazov; }

const std::string kPlny =
    R"({"instancia": "https://a.example", "token": "t0k", "email": "e@x.sk", )"
    R"("meno": "Ján", "nazov_instancie": "Inštancia"})";
const Nastavenia kPlnyZaznam = N("https://a.example", "t0k", "e@x.sk", "Ján", "Inštancia");

std::vector<PripadCitania> prijate() {
  return {
      {"plny_objekt", kPlny, kPlnyZaznam},
      {"poradie_lubovolne",
       R"({"nazov_instancie":"I","meno":"M","email":"E","token":"T","instancia":"A"})",
       N("A", "T", "E", "M", "I")},
      {"clen_x_navyse", R"({"instancia": "A", "x": "y", "meno": "M"})", N("A", "", "", "M")},
      // Nested names equal to known members belong to the unknown member and must not
      // count as duplicates or as wrongly typed known members.
      {"nezname_cleny_kazdeho_typu",
       R"({"a": null, "b": true, "c": -3, "d": 18446744073709551615, "e": 1.5e3,)"
       R"( "f": {"token": null, "meno": [1, {"meno": 2}]}, "g": [null, {"h": []}],)"
       R"( "instancia": "A"})",
       N("A")},
      {"neznamy_clen_dvakrat", R"({"x": 1, "x": "2", "meno": "M"})", N("", "", "", "M")},
      {"len_instancia", R"({"instancia": "https://b.example"})", N("https://b.example")},
      {"prazdny_objekt", "{}", N("")},
      {"biele_znaky_okolo", " \t\r\n{ \"meno\" : \"M\" }\r\n\t ", N("", "", "", "M")},
      {"pole_dvoch_retazcov", R"(["A", "T"])", N("A", "T")},
      {"pole_piatich_retazcov", R"(["A","T","E","M","I"])", N("A", "T", "E", "M", "I")},
      {"prazdne_pole", "[]", N("")},
      {"escape_v_hodnote", R"({"meno": "\"\\\/\b\f\n\r\t\u0001\u00e1\ud83d\ude00\u0000"})",
       N("", "", "", "\"\\/\b\f\n\r\t\x01\xC3\xA1\xF0\x9F\x98\x80\0"s)},
      {"escape_v_nazve_clena", R"({"\u0074oken": "T"})", N("", "T")},
      {"utf8_priamo", "{\"meno\": \"J\xC3\xA1n \xE2\x82\xAC \xF0\x9F\x98\x80\"}",
       N("", "", "", "J\xC3\xA1n \xE2\x82\xAC \xF0\x9F\x98\x80")},
  };
}

std::vector<PripadCitania> odmietnute() {
  const auto zle = [](std::string nazov, std::string text) {
    return PripadCitania{std::move(nazov), std::move(text), std::nullopt};
  };
  return {
      zle("token_null", R"({"instancia": "A", "token": null})"),
      zle("meno_cislo", R"({"meno": 5})"),
      zle("email_bool", R"({"email": true})"),
      zle("instancia_objekt", R"({"instancia": {}})"),
      zle("nazov_pole", R"({"nazov_instancie": ["I"]})"),
      zle("meno_dvakrat", R"({"meno": "M", "instancia": "A", "meno": "M"})"),
      zle("token_dvakrat_cez_escape", R"({"token": "a", "\u0074oken": "b"})"),
      zle("bom", "\xEF\xBB\xBF" + kPlny),
      zle("text_za_hodnotou", kPlny + " x"),
      zle("dva_objekty", "{}{}"),
      zle("ciarka_za_hodnotou", "{},"),
      zle("komentar_za_hodnotou", "{} // k"),
      zle("nul_za_hodnotou", "{}\0"s),
      zle("nul_a_text_za_nim", "{}\0{\"meno\": 5}"s),
      zle("utf8_ff_v_retazci", "{\"meno\": \"a\xFF\"}"),
      zle("utf8_osamely_pokracovaci", "{\"meno\": \"\x80\"}"),
      zle("utf8_nadmerne_dlhy", "{\"meno\": \"\xC0\xAF\"}"),
      zle("utf8_surogat", "{\"meno\": \"\xED\xA0\x80\"}"),
      zle("utf8_nad_10ffff", "{\"meno\": \"\xF4\x90\x80\x80\"}"),
      zle("utf8_useknuty", "{\"meno\": \"\xE2\x82\"}"),
      zle("utf8_mimo_retazca", "{\xA0}"),
      zle("osamely_surogat_escape", R"({"meno": "\ud800"})"),
      zle("prazdny_text", ""),
      zle("len_biele_znaky", " \n"),
      zle("nie_json", "nie json"),
      zle("neukonceny", R"({"meno": "M")"),
      zle("ciarka_na_konci", R"({"meno": "M",})"),
      zle("apostrofy", "{'meno': 'M'}"),
      zle("komentar_pred", "/* k */ {}"),
      zle("riadiaci_znak_v_retazci", "{\"meno\": \"a\nb\"}"),
      zle("holy_retazec", R"("A")"),
      zle("holy_null", "null"),
      zle("pole_siestich", R"(["A","T","E","M","I","X"])"),
      zle("pole_s_cislom", R"(["A", 1])"),
      zle("pole_s_null", R"(["A", null])"),
      zle("pole_v_poli", R"([["A"]])"),
      zle("objekt_v_poli", R"([{"instancia": "A"}])"),
  };
}

class Citanie : public ::testing::TestWithParam<PripadCitania> {};

TEST_P(Citanie, PrijmeAleboOdmietne) {
  const auto& p = GetParam();
  // Start from a filled record: a rejection must leave five empty texts, not leftovers.
  Nastavenia n = kPlnyZaznam;
  const bool ok = nastavenia::precitaj(p.text, n);
  if (p.ocakavane) {
    ASSERT_TRUE(ok);
    EXPECT_EQ(n, *p.ocakavane) << popis(n);
  } else {
    EXPECT_FALSE(ok);
    EXPECT_EQ(n, Nastavenia{}) << popis(n);
  }
}

INSTANTIATE_TEST_SUITE_P(Prijate, Citanie, ::testing::ValuesIn(prijate()),
                         [](const auto& i) { return i.param.nazov; });
INSTANTIATE_TEST_SUITE_P(Odmietnute, Citanie, ::testing::ValuesIn(odmietnute()),
                         [](const auto& i) { return i.param.nazov; });

// ---------------------------------------------------------------- writer

struct PripadZapisu {
  std::string nazov;
  Nastavenia zaznam;
  std::string ocakavane;
};

std::ostream& operator<<(std::ostream& os, const PripadZapisu& p) { return os << p.nazov; }

std::string subor(const std::string& i, const std::string& t, const std::string& e,
                  const std::string& m, const std::string& n) {
  return "{\n  \"instancia\": \"" + i + "\",\n  \"token\": \"" + t + "\",\n  \"email\": \"" +
         e + "\",\n  \"meno\": \"" + m + "\",\n  \"nazov_instancie\": \"" + n + "\"\n}";
}

class Zapis : public ::testing::TestWithParam<PripadZapisu> {};

TEST_P(Zapis, PresnyTvar) {
  EXPECT_EQ(nastavenia::serializuj(GetParam().zaznam), GetParam().ocakavane);
}

INSTANTIATE_TEST_SUITE_P(
    Tvary, Zapis,
    ::testing::Values(
        PripadZapisu{"prazdny", Nastavenia{},
                     "{\n  \"instancia\": \"\",\n  \"token\": \"\",\n  \"email\": \"\",\n"
                     "  \"meno\": \"\",\n  \"nazov_instancie\": \"\"\n}"},
        PripadZapisu{"lomka_a_ne_ascii_bez_escape",
                     N("https://rurodev.example/a/b", "tok", "j@x.sk",
                       "Ján Šťastný",
                       "Rurodev \xE2\x82\xAC\xF0\x9F\x98\x80"),
                     subor("https://rurodev.example/a/b", "tok", "j@x.sk",
                           "Ján Šťastný",
                           "Rurodev \xE2\x82\xAC\xF0\x9F\x98\x80")},
        PripadZapisu{"kratke_escape", N("\"", "\\", "\b\f", "\n\r", "\t"),
                     subor("\\\"", "\\\\", "\\b\\f", "\\n\\r", "\\t")},
        // Lower-case hex digits; DEL (0x7f) is not a control character of JSON.
        PripadZapisu{"riadiace_znaky_malymi_pismenami",
                     N("\0\x01"s, "\x0b\x1b", "\x1e\x1f", "\x7f", "a\x0e" "b"),
                     subor("\\u0000\\u0001", "\\u000b\\u001b", "\\u001e\\u001f", "\x7f",
                           "a\\u000eb")},
        // Bytes that are not UTF-8 would make the whole file unreadable at the next start.
        PripadZapisu{"neplatne_utf8_ako_fffd", N("", "", "", "a\xFF" "b"),
                     subor("", "", "", "a\xEF\xBF\xBD" "b", "")}),
    [](const auto& i) { return i.param.nazov; });

TEST(ZapisACitanie, ZaznamPrezijeCestuTamASpat) {
  std::string vsetky_ascii;
  for (int c = 0; c < 0x80; ++c) vsetky_ascii += static_cast<char>(c);
  for (const Nastavenia& n :
       {Nastavenia{}, kPlnyZaznam,
        N(vsetky_ascii, "x", vsetky_ascii, "\xF0\x9F\x98\x80\xE2\x82\xAC", "\"\\/\\u0041")}) {
    Nastavenia spat;
    ASSERT_TRUE(nastavenia::precitaj(nastavenia::serializuj(n), spat)) << popis(n);
    EXPECT_EQ(spat, n);
  }
}

// ---------------------------------------------------------------- file and store

class FalosnyTrezor final : public nastavenia::TrezorTokenov {
 public:
  enum class Stav {
    odpoveda,  // does what it is asked
    zlyha,     // exists but does not do it: locked, prompt dismissed, timed out
    ziadny,    // this machine has no Secret Service at all
  };
  Stav stav = Stav::odpoveda;
  std::map<std::filesystem::path, std::string> tokeny;
  int nacitani = 0;

  Vysledok<std::string> nacitaj(const std::filesystem::path& p) override {
    ++nacitani;
    if (stav != Stav::odpoveda) return Chyba{"nedostupný"};
    const auto it = tokeny.find(p);
    return it == tokeny.end() ? std::string() : it->second;
  }
  Vysledok<nastavenia::Ulozenie> uloz(const std::filesystem::path& p,
                                      std::string_view token) override {
    if (stav == Stav::zlyha) return Chyba{"neodpovedal"};
    if (stav == Stav::ziadny) return nastavenia::Ulozenie::ziadny_trezor;
    tokeny[p] = std::string(token);
    return nastavenia::Ulozenie::v_trezore;
  }
  Vysledok<Hotovo> zmaz(const std::filesystem::path& p) override {
    if (stav != Stav::odpoveda) return Chyba{"nedostupný"};
    tokeny.erase(p);
    return Hotovo{};
  }
};

class Subor : public ::testing::Test {
 protected:
  // Missing parents on purpose: the save has to create them.
  std::filesystem::path priecinok() const { return tmp_.cesta() / "a" / "b"; }
  std::filesystem::path cesta() const { return priecinok() / "videzed.json"; }
  Nastavenia nacitaj() { return nastavenia::nacitaj_nastavenia(trezor_, priecinok()); }
  void uloz(const Nastavenia& n) { nastavenia::uloz_nastavenia(n, trezor_, priecinok()); }
  bool znacka() const { return std::filesystem::exists(priecinok() / nastavenia::kZnackaZmazania); }
  static Nastavenia bez_tokenu(Nastavenia n) {
    n.token.clear();
    return n;
  }
  mode_t prava() const {
    struct stat s {};
    EXPECT_EQ(::stat(cesta().c_str(), &s), 0);
    return s.st_mode & 07777;
  }

  DocasnyPriecinok tmp_;
  FalosnyTrezor trezor_;
  const Nastavenia prihlaseny_ = N("https://a.example", "tajny-token-0123456789abcdef0123456789",
                                   "e@x.sk", "Ján", "Inštancia");
};

TEST_F(Subor, TokenIdeDoTrezoraASuborMaPrazdnyToken) {
  uloz(prihlaseny_);
  EXPECT_EQ(testy::obsah(cesta()), nastavenia::serializuj(bez_tokenu(prihlaseny_)));
  EXPECT_EQ(trezor_.tokeny[priecinok()], prihlaseny_.token);
  EXPECT_EQ(nacitaj(), prihlaseny_);

  // Sign-out: names go, instance stays, and no token is left in the store.
  const Nastavenia odhlaseny = N(prihlaseny_.instancia, "", "", "", prihlaseny_.nazov_instancie);
  uloz(odhlaseny);
  EXPECT_EQ(testy::obsah(cesta()), nastavenia::serializuj(odhlaseny));
  EXPECT_FALSE(trezor_.tokeny.contains(priecinok()));
  EXPECT_EQ(nacitaj(), odhlaseny);
}

TEST_F(Subor, TokenZoStarehoSuboruPlatiAPresunieSaPriDalsomUlozeni) {
  std::filesystem::create_directories(priecinok());
  testy::zapis(cesta(), nastavenia::serializuj(prihlaseny_));
  trezor_.tokeny[priecinok()] = "iny-starsi-token";

  const Nastavenia nacitane = nacitaj();
  EXPECT_EQ(nacitane, prihlaseny_);

  uloz(nacitane);
  EXPECT_EQ(testy::obsah(cesta()), nastavenia::serializuj(bez_tokenu(prihlaseny_)));
  EXPECT_EQ(trezor_.tokeny[priecinok()], prihlaseny_.token);
  EXPECT_EQ(nacitaj(), prihlaseny_);
}

TEST_F(Subor, BezTrezoraOstaneTokenVSubore) {
  trezor_.stav = FalosnyTrezor::Stav::ziadny;
  uloz(prihlaseny_);
  EXPECT_EQ(testy::obsah(cesta()), nastavenia::serializuj(prihlaseny_));
  EXPECT_EQ(prava(), 0600u);
  EXPECT_EQ(nacitaj(), prihlaseny_);

  // A store that shows up later takes the token over at the next save.
  trezor_.stav = FalosnyTrezor::Stav::odpoveda;
  uloz(nacitaj());
  EXPECT_EQ(testy::obsah(cesta()), nastavenia::serializuj(bez_tokenu(prihlaseny_)));
  EXPECT_EQ(trezor_.tokeny[priecinok()], prihlaseny_.token);
}

TEST_F(Subor, TrezorNeodpovedaPriCitaniOstatneOstane) {
  uloz(prihlaseny_);
  trezor_.stav = FalosnyTrezor::Stav::zlyha;
  EXPECT_EQ(nacitaj(), bez_tokenu(prihlaseny_));
}

// Where a new token goes, by what the store does with it. Before it, the store may hold
// the token of an older sign-in, which must never meet the new names.
struct PripadUlozenia {
  std::string nazov;
  FalosnyTrezor::Stav stav;
  bool token_v_subore;     // the file holds the token itself
  bool prihlaseny_po_starte;  // the next start is signed in with the new token
};

std::ostream& operator<<(std::ostream& os, const PripadUlozenia& p) { return os << p.nazov; }

class UlozenieTokenu : public Subor, public ::testing::WithParamInterface<PripadUlozenia> {};

TEST_P(UlozenieTokenu, PodlaTrezora) {
  const auto& p = GetParam();
  trezor_.tokeny[priecinok()] = "starsi-token-ineho-prihlasenia";
  trezor_.stav = p.stav;
  uloz(prihlaseny_);

  EXPECT_EQ(testy::obsah(cesta()),
            nastavenia::serializuj(p.token_v_subore ? prihlaseny_ : bez_tokenu(prihlaseny_)));
  EXPECT_EQ(prava(), 0600u);
  trezor_.stav = FalosnyTrezor::Stav::odpoveda;
  const Nastavenia po_starte = nacitaj();
  if (p.prihlaseny_po_starte) {
    EXPECT_EQ(po_starte, prihlaseny_);
  } else {
    // Signed out, and nothing of the older sign-in came back.
    EXPECT_EQ(po_starte, N(prihlaseny_.instancia, "", "", "", prihlaseny_.nazov_instancie));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Trezory, UlozenieTokenu,
    ::testing::Values(
        PripadUlozenia{"trezor_ho_vezme", FalosnyTrezor::Stav::odpoveda, false, true},
        // Locked, timed out: the token stays in memory for this run, never in plain text.
        PripadUlozenia{"trezor_zlyha", FalosnyTrezor::Stav::zlyha, false, false},
        PripadUlozenia{"ziadny_trezor", FalosnyTrezor::Stav::ziadny, true, true}),
    [](const auto& i) { return i.param.nazov; });

// A sign-out whose store clear does not get through: the next start is signed out all
// the same, tries the clear again, and only a clear that worked removes the mark.
TEST_F(Subor, OdhlasenieBezZmazaniaVTrezoreSaNevrati) {
  uloz(prihlaseny_);
  ASSERT_EQ(trezor_.tokeny[priecinok()], prihlaseny_.token);
  EXPECT_FALSE(znacka());

  const Nastavenia odhlaseny = N(prihlaseny_.instancia, "", "", "", prihlaseny_.nazov_instancie);
  for (const auto stav : {FalosnyTrezor::Stav::zlyha, FalosnyTrezor::Stav::ziadny}) {
    trezor_.stav = stav;
    uloz(odhlaseny);
    EXPECT_EQ(testy::obsah(cesta()), nastavenia::serializuj(odhlaseny));
    EXPECT_TRUE(znacka());
  }
  EXPECT_EQ(trezor_.tokeny[priecinok()], prihlaseny_.token) << "the clear never got through";

  trezor_.stav = FalosnyTrezor::Stav::odpoveda;
  const int nacitani = trezor_.nacitani;
  const auto zo_suboru = nastavenia::nacitaj_subor(priecinok());
  EXPECT_TRUE(zo_suboru.zmazanie_caka);
  EXPECT_FALSE(zo_suboru.token_v_trezore);
  EXPECT_EQ(nacitaj(), odhlaseny);
  EXPECT_EQ(trezor_.nacitani, nacitani) << "a void token is not even read";

  // What the start does about it: the record once more, with the store answering now.
  uloz(zo_suboru.nastavenia);
  EXPECT_FALSE(trezor_.tokeny.contains(priecinok()));
  EXPECT_FALSE(znacka());
  EXPECT_EQ(nacitaj(), odhlaseny);
}

// The mark voids the store's token, not names of a sign-in made later: a new sign-in
// that the store took is trusted again.
TEST_F(Subor, NovePrihlasenieZnackuZrusi) {
  trezor_.stav = FalosnyTrezor::Stav::zlyha;
  uloz(N(prihlaseny_.instancia));
  ASSERT_TRUE(znacka());
  trezor_.stav = FalosnyTrezor::Stav::odpoveda;
  uloz(prihlaseny_);
  EXPECT_FALSE(znacka());
  EXPECT_EQ(nacitaj(), prihlaseny_);
}

// The process may end at any moment of a save, above all while the store is being
// asked, which is the slow part. What a start would find once the file is written must
// never be signed in with a token the change was about to replace or remove.
TEST_F(Subor, KoniecProcesuPocasVolaniaTrezoraNevzkriesi) {
  uloz(prihlaseny_);
  const Nastavenia iny = N("https://b.example", "iny-token-0123456789abcdef0123456789", "i@x.sk",
                           "Iný", "B");
  for (const Nastavenia& zmena : {N(prihlaseny_.instancia, "", "", "", prihlaseny_.nazov_instancie), iny}) {
    std::optional<Nastavenia> pri_starte;
    nastavenia::uloz_nastavenia(zmena, trezor_, priecinok(), [&] { pri_starte = nacitaj(); });
    ASSERT_TRUE(pri_starte);
    EXPECT_EQ(pri_starte->token, "") << popis(zmena);
    EXPECT_EQ(pri_starte->email, "") << popis(zmena);
  }
  EXPECT_EQ(nacitaj(), iny);
}

TEST_F(Subor, ChybajuciAleboPoskodenySuborNeprihlasiANeciteTrezor) {
  trezor_.tokeny[priecinok()] = prihlaseny_.token;
  EXPECT_EQ(nacitaj(), Nastavenia{});

  std::filesystem::create_directories(priecinok());
  const std::string poskodeny = R"({"instancia": "A", "meno": 5})";
  testy::zapis(cesta(), poskodeny);
  EXPECT_EQ(nacitaj(), Nastavenia{});
  EXPECT_EQ(testy::obsah(cesta()), poskodeny);  // untouched until the next change
  EXPECT_EQ(trezor_.nacitani, 0);
}

TEST_F(Subor, LenVlastnikMozeCitatAjKedSuborUzBol) {
  const mode_t povodna = ::umask(0);
  uloz(prihlaseny_);
  EXPECT_EQ(prava(), 0600u);

  ::chmod(cesta().c_str(), 0644);
  uloz(prihlaseny_);
  EXPECT_EQ(prava(), 0600u);
  ::umask(povodna);
}

TEST_F(Subor, ZapisujeNaMiesteBezPremenovania) {
  uloz(N(std::string(500, 'x'), "t", "e", "m", "n"));
  std::filesystem::create_hard_link(cesta(), tmp_.cesta() / "odkaz");
  struct stat pred {};
  ASSERT_EQ(::stat(cesta().c_str(), &pred), 0);

  const Nastavenia kratsi = N("A");
  uloz(kratsi);
  struct stat po {};
  ASSERT_EQ(::stat(cesta().c_str(), &po), 0);
  EXPECT_EQ(po.st_ino, pred.st_ino);
  // The link sees the new, shorter content without a tail of the old one.
  EXPECT_EQ(testy::obsah(tmp_.cesta() / "odkaz"), nastavenia::serializuj(kratsi));
}

// The persistence thread reports the file written (the callback) only once the disk
// holds it: what waits for that may count on it after a power cut.
TEST_F(Subor, SuborJeNaDiskuSkorAkoSaOhlasiZapisany) {
  ::testy::synchronizacia::vycisti();
  std::vector<::testy::synchronizacia::Volanie> pri_ohlaseni;
  nastavenia::uloz_nastavenia(prihlaseny_, trezor_, priecinok(),
                              [&] { pri_ohlaseni = ::testy::synchronizacia::volania(cesta()); });
  ASSERT_FALSE(pri_ohlaseni.empty());
  EXPECT_EQ(pri_ohlaseni.back().obsah, nastavenia::serializuj(bez_tokenu(prihlaseny_)));
}

// Written into the cache, refused by the disk on the sync: as good as not written. The
// store takes no token that the file on disk may not go with.
TEST_F(Subor, ZapisKtoryDiskNeudrzalJeAkoNezapisany) {
  ::testy::synchronizacia::vycisti();
  trezor_.tokeny[priecinok()] = "starsi-token";
  ::testy::synchronizacia::zlyhaj(cesta());
  uloz(prihlaseny_);
  ::testy::synchronizacia::vycisti();
  EXPECT_FALSE(trezor_.tokeny.contains(priecinok()));
  EXPECT_EQ(nacitaj().token, "");
}

// Every way the file cannot be written: the save returns quietly, and the store keeps
// no token that the file on disk does not go with, so the next start is signed out.
struct NezapisatelnyPripad {
  std::string nazov;
  // Prepares the obstacle under the scratch directory; returns the data directory.
  std::filesystem::path (*priprav)(const std::filesystem::path& tmp);
  bool len_bez_roota;
};

std::ostream& operator<<(std::ostream& os, const NezapisatelnyPripad& p) { return os << p.nazov; }

class Nezapisatelny : public ::testing::TestWithParam<NezapisatelnyPripad> {};

TEST_P(Nezapisatelny, ZlyhanieSaIgnorujeATokenNeostaneVTrezore) {
  if (GetParam().len_bez_roota && ::geteuid() == 0) {
    GTEST_SKIP() << "root writes to read-only files";
  }
  DocasnyPriecinok tmp;
  const auto priecinok = GetParam().priprav(tmp.cesta());
  const auto pred = testy::obsah(priecinok / "videzed.json");
  FalosnyTrezor trezor;
  const Nastavenia n = N("https://a.example", "tajny-token", "e@x.sk", "Ján", "I");

  nastavenia::uloz_nastavenia(n, trezor, priecinok);

  EXPECT_EQ(testy::obsah(priecinok / "videzed.json"), pred);
  EXPECT_TRUE(trezor.tokeny.empty());
  EXPECT_EQ(nastavenia::nacitaj_nastavenia(trezor, priecinok).token, "");
}

INSTANTIATE_TEST_SUITE_P(
    Pripady, Nezapisatelny,
    ::testing::Values(
        NezapisatelnyPripad{"subor_len_na_citanie",
                            [](const std::filesystem::path& tmp) {
                              testy::zapis(tmp / "videzed.json",
                                           nastavenia::serializuj(N("https://stara.example")));
                              ::chmod((tmp / "videzed.json").c_str(), 0400);
                              return tmp;
                            },
                            true},
        NezapisatelnyPripad{"priecinok_namiesto_suboru",
                            [](const std::filesystem::path& tmp) {
                              std::filesystem::create_directory(tmp / "videzed.json");
                              return tmp;
                            },
                            false},
        NezapisatelnyPripad{"datovy_priecinok_pod_suborom",
                            [](const std::filesystem::path& tmp) {
                              testy::zapis(tmp / "obycajny-subor", "x");
                              return tmp / "obycajny-subor" / "data";
                            },
                            false}),
    [](const auto& i) { return i.param.nazov; });

// ---------------------------------------------------------------- no secret service

// Listens on a Unix socket and never answers: a session bus that hangs.
class TichaZbernica {
 public:
  explicit TichaZbernica(const std::filesystem::path& cesta) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string c = cesta.string();
    c.copy(a.sun_path, sizeof(a.sun_path) - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
  }
  ~TichaZbernica() { ::close(fd_); }
  TichaZbernica(const TichaZbernica&) = delete;
  TichaZbernica& operator=(const TichaZbernica&) = delete;

 private:
  int fd_;
};

struct PripadBezZbernice {
  std::string nazov;
  std::optional<std::string> adresa;  // relative socket names are put under the scratch dir
  bool ticha = false;
};

std::ostream& operator<<(std::ostream& os, const PripadBezZbernice& p) { return os << p.nazov; }

class BezTrezora : public ::testing::TestWithParam<PripadBezZbernice> {};

// Without a session bus there is no Secret Service at all, and the owner-only file keeps
// the token; a bus that exists but does not answer may have one behind it, so the token
// stays out of the file.
TEST_P(BezTrezora, SystemovyTrezorRychloOdmietneATokenDoSuboruLenBezZbernice) {
  DocasnyPriecinok tmp;
  std::optional<std::string> adresa = GetParam().adresa;
  std::optional<TichaZbernica> ticha;
  if (GetParam().ticha) ticha.emplace(tmp.cesta() / "zbernica");
  if (adresa && !adresa->empty()) adresa = "unix:path=" + (tmp.cesta() / *adresa).string();
  Prostredie zbernica("DBUS_SESSION_BUS_ADDRESS", adresa);

  const auto start = std::chrono::steady_clock::now();
  const auto trezor = nastavenia::systemovy_trezor(std::chrono::milliseconds(300));
  EXPECT_FALSE(trezor->nacitaj(tmp.cesta()).ok());
  const auto ulozenie = trezor->uloz(tmp.cesta(), "t");
  if (GetParam().ticha) {
    EXPECT_FALSE(ulozenie.ok());
  } else {
    ASSERT_TRUE(ulozenie.ok()) << ulozenie.chyba();
    EXPECT_EQ(*ulozenie, nastavenia::Ulozenie::ziadny_trezor);
  }
  EXPECT_FALSE(trezor->zmaz(tmp.cesta()).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  const auto data = tmp.cesta() / "data";
  const Nastavenia n = N("https://a.example", "tajny-token", "e@x.sk", "Ján", "I");
  nastavenia::uloz_nastavenia(n, *trezor, data);
  const auto cesta = data / "videzed.json";
  Nastavenia bez_tokenu = n;
  bez_tokenu.token.clear();
  EXPECT_EQ(testy::obsah(cesta), nastavenia::serializuj(GetParam().ticha ? bez_tokenu : n));
  struct stat s {};
  ASSERT_EQ(::stat(cesta.c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0600u);
  EXPECT_EQ(nastavenia::nacitaj_nastavenia(*trezor, data),
            GetParam().ticha ? N(n.instancia, "", "", "", n.nazov_instancie) : n);
}

INSTANTIATE_TEST_SUITE_P(
    Zbernice, BezTrezora,
    ::testing::Values(PripadBezZbernice{"premenna_nenastavena", std::nullopt},
                      PripadBezZbernice{"premenna_prazdna", ""s},
                      PripadBezZbernice{"socket_neexistuje", "ziadna-zbernica"s},
                      PripadBezZbernice{"zbernica_neodpoveda", "zbernica"s, true}),
    [](const auto& i) { return i.param.nazov; });

}  // namespace
}  // namespace tarvel
