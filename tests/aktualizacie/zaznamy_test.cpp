// The file forms of the policy and the marker, the snapshot's member order, and the small
// rules of arithmetic and addresses that the flows rely on.
#include <gtest/gtest.h>

#include "aktualizacie/instalacia.hpp"
#include "aktualizacie/kontrola.hpp"
#include "aktualizacie/zaznamy.hpp"

namespace tarvel::aktualizacie {
namespace {

struct PripadUlozene {
  const char* nazov;
  std::string text;
  std::optional<Ulozene> ocakavane;  // nullopt: the file counts as absent (all defaults)
};
void PrintTo(const PripadUlozene& p, std::ostream* os) { *os << p.nazov; }

class CitanieUlozene : public testing::TestWithParam<PripadUlozene> {};

TEST_P(CitanieUlozene, PrisnePravidla) {
  EXPECT_EQ(precitaj_ulozene(GetParam().text), GetParam().ocakavane);
}

INSTANTIATE_TEST_SUITE_P(
    Subory, CitanieUlozene,
    testing::Values(
        PripadUlozene{"uplny", R"({"kanal":"test","odlozena_verzia":"0.2.3","odlozene_do":1800086400,"upozornene_na":"0.2.3"})",
                      Ulozene{"test", "0.2.3", 1800086400, "0.2.3"}},
        PripadUlozene{"prazdny_objekt", "{}", Ulozene{}},
        PripadUlozene{"len_kanal", R"({"kanal":"test"})", Ulozene{"test", "", 0, ""}},
        PripadUlozene{"kanal_null", R"({"kanal":null,"odlozene_do":7})", Ulozene{"", "", 7, ""}},
        PripadUlozene{"zaporny_cas", R"({"odlozene_do":-5})", Ulozene{"", "", -5, ""}},
        PripadUlozene{"neznami_clenovia_preskoceni",
                      R"({"x":{"odlozene_do":"y","kanal":[1,{"a":null}]},"odlozene_do":5,"y":1.5,"z":null})",
                      Ulozene{"", "", 5, ""}},
        PripadUlozene{"zlomok", R"({"odlozena_verzia":"0.2.3","odlozene_do":1.5})", std::nullopt},
        PripadUlozene{"cele_s_bodkou", R"({"odlozene_do":1800000000.0})", std::nullopt},
        PripadUlozene{"exponent", R"({"odlozene_do":1e3})", std::nullopt},
        PripadUlozene{"null_vo_verzii", R"({"odlozena_verzia":null})", std::nullopt},
        PripadUlozene{"clen_dvakrat", R"({"odlozena_verzia":"0.2.3","odlozena_verzia":"0.2.4"})", std::nullopt},
        PripadUlozene{"kanal_dvakrat", R"({"kanal":null,"kanal":"test"})", std::nullopt},
        PripadUlozene{"kanal_cislo", R"({"kanal":5})", std::nullopt},
        PripadUlozene{"cas_text", R"({"odlozene_do":"1800000000"})", std::nullopt},
        PripadUlozene{"cas_mimo_rozsahu", R"({"odlozene_do":9223372036854775808})", std::nullopt},
        PripadUlozene{"cas_najvacsi", R"({"odlozene_do":9223372036854775807})",
                      Ulozene{"", "", INT64_MAX, ""}},
        PripadUlozene{"upozornene_objekt", R"({"upozornene_na":{}})", std::nullopt},
        PripadUlozene{"pole", R"(["test","0.2.3",1,""])", std::nullopt},
        PripadUlozene{"text", R"("test")", std::nullopt},
        PripadUlozene{"nie_json", "{kanal: test}", std::nullopt},
        PripadUlozene{"odseknuty", R"({"kanal":"test")", std::nullopt},
        PripadUlozene{"smeti_za", R"({"kanal":"test"} x)", std::nullopt},
        PripadUlozene{"bom", "\xEF\xBB\xBF{}", std::nullopt},
        PripadUlozene{"nul", std::string("{}\0", 3), std::nullopt},
        PripadUlozene{"prazdny", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.nazov); });

TEST(ZapisUlozene, PresnyTvarPoBajtoch) {
  EXPECT_EQ(serializuj(Ulozene{}),
            "{\n  \"kanal\": null,\n  \"odlozena_verzia\": \"\",\n  \"odlozene_do\": 0,\n  \"upozornene_na\": \"\"\n}");
  EXPECT_EQ(serializuj(Ulozene{"test", "0.2.3", -1, "0.2.4-rc.1"}),
            "{\n  \"kanal\": \"test\",\n  \"odlozena_verzia\": \"0.2.3\",\n  \"odlozene_do\": -1,\n"
            "  \"upozornene_na\": \"0.2.4-rc.1\"\n}");
  // Escapes as JSON wants them, and text that is not UTF-8 stays readable.
  EXPECT_EQ(serializuj(Ulozene{"a\"b", "x\ny", 1, "\xff"}),
            "{\n  \"kanal\": \"a\\\"b\",\n  \"odlozena_verzia\": \"x\\ny\",\n  \"odlozene_do\": 1,\n"
            "  \"upozornene_na\": \"\xEF\xBF\xBD\"\n}");
}

TEST(ZapisUlozene, CoSaZapiseToSaPrecita) {
  const Ulozene u{"test", "0.2.3", 1800086400, "0.2.3"};
  EXPECT_EQ(precitaj_ulozene(serializuj(u)), u);
}

struct PripadHotova {
  const char* nazov;
  std::string text;
  std::optional<Hotova> ocakavane;
};
void PrintTo(const PripadHotova& p, std::ostream* os) { *os << p.nazov; }

class CitanieHotova : public testing::TestWithParam<PripadHotova> {};

TEST_P(CitanieHotova, PovinneZNaCas) { EXPECT_EQ(precitaj_hotovu(GetParam().text), GetParam().ocakavane); }

INSTANTIATE_TEST_SUITE_P(
    Znacky, CitanieHotova,
    testing::Values(
        PripadHotova{"uplna", R"({"z":"0.2.1","na":"0.2.2","poznamky":"Opravy","cas":1800000000})",
                     Hotova{"0.2.1", "0.2.2", "Opravy", 1800000000}},
        PripadHotova{"bez_poznamok", R"({"z":"0.2.1","na":"0.2.2","cas":5})", Hotova{"0.2.1", "0.2.2", "", 5}},
        PripadHotova{"ine_poradie_a_navyse", R"({"cas":5,"x":[1],"na":"0.2.2","z":"0.2.1"})",
                     Hotova{"0.2.1", "0.2.2", "", 5}},
        PripadHotova{"bez_casu", R"({"z":"0.2.1","na":"0.2.2","poznamky":""})", std::nullopt},
        PripadHotova{"bez_z", R"({"na":"0.2.2","cas":5})", std::nullopt},
        PripadHotova{"bez_na", R"({"z":"0.2.1","cas":5})", std::nullopt},
        PripadHotova{"cas_zlomok", R"({"z":"0.2.1","na":"0.2.2","cas":5.5})", std::nullopt},
        PripadHotova{"na_cislo", R"({"z":"0.2.1","na":22,"cas":5})", std::nullopt},
        PripadHotova{"poznamky_null", R"({"z":"0.2.1","na":"0.2.2","poznamky":null,"cas":5})", std::nullopt},
        PripadHotova{"na_dvakrat", R"({"z":"0.2.1","na":"0.2.2","na":"0.2.3","cas":5})", std::nullopt},
        PripadHotova{"nie_json", R"({"z":"0.2.1",)", std::nullopt}),
    [](const auto& info) { return std::string(info.param.nazov); });

TEST(ZapisHotova, KompaktnePoradieZNaPoznamkyCas) {
  EXPECT_EQ(serializuj(Hotova{"0.2.2", "0.2.3", "Opravy\nchýb", 1800000000}),
            R"({"z":"0.2.2","na":"0.2.3","poznamky":"Opravy\nchýb","cas":1800000000})");
  EXPECT_EQ(serializuj(Hotova{"0.2.2", "0.2.3", "", 0}), R"({"z":"0.2.2","na":"0.2.3","poznamky":"","cas":0})");
}

TEST(Snimka, ClenoviaVPoradiAVzdyTexty) {
  StavAktualizacie s;
  s.percent = 42;
  const auto j = do_json(s);
  EXPECT_EQ(j.dump(),
            R"({"faza":"nic","ukaz":false,"aktualna":"0.2.2","verzia":"","poznamky":"","datum":"",)"
            R"("dolezita":false,"percent":42,"chyba":"","kanal":"","aktualizovane_na":"",)"
            R"("aktualizovane_poznamky":"","relacia":false})");
}

TEST(Percento, CeleDelenieSoStropomABezCelkuNic) {
  struct P {
    std::uint64_t prijate;
    std::optional<std::uint64_t> spolu;
    std::optional<std::uint8_t> ocakavane;
  };
  const P pripady[] = {
      {0, 1000, 0},          {9, 1000, 0},       {10, 1000, 1},
      {999, 1000, 99},       {1000, 1000, 100},  {1500, 1000, 100},
      {300, std::nullopt, std::nullopt},         {300, 0, std::nullopt},
      {UINT64_MAX - 1, UINT64_MAX, 99},
  };
  for (const auto& p : pripady) {
    EXPECT_EQ(percento(p.prijate, p.spolu), p.ocakavane) << p.prijate << " z " << p.spolu.value_or(0);
  }
}

TEST(Adresy, ManifestPodlaKanalaAStrankaStiahnutiaBezSchemyAPortu) {
  EXPECT_EQ(adresa_manifestu("https://a.example/aktualizacie/videzed", "stabilny"),
            "https://a.example/aktualizacie/videzed/latest.json");
  EXPECT_EQ(adresa_manifestu("https://a.example/aktualizacie/videzed", "test"),
            "https://a.example/aktualizacie/videzed/test/latest.json");
  EXPECT_EQ(stranka_stiahnutia("https://aktualizacie.rurodev.example/aktualizacie/videzed"),
            "aktualizacie.rurodev.example/stiahnut");
  EXPECT_EQ(stranka_stiahnutia("http://127.0.0.1:8787/aktualizacie/videzed"), "127.0.0.1/stiahnut");
}

TEST(Adresy, StrankaStiahnutiaZNezvyklejAdresy) {
  const struct {
    const char* adresa;
    const char* stranka;
  } pripady[] = {
      {"https://[::1]:8443/aktualizacie", "[::1]/stiahnut"},
      {"https://technik:heslo@a.example/x?y#z", "a.example/stiahnut"},
      {"https://A.Example./x", "A.Example./stiahnut"},
      // Not an address at all: shown as it stands rather than dropped.
      {"aktualizacie bez schemy", "aktualizacie bez schemy/stiahnut"},
      {"", "/stiahnut"},
  };
  for (const auto& p : pripady) EXPECT_EQ(stranka_stiahnutia(p.adresa), p.stranka) << p.adresa;
}

}  // namespace
}  // namespace tarvel::aktualizacie
