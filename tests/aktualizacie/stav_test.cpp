// The status record, its event, the channel, and the subsystem before its context exists.
#include <gtest/gtest.h>

#include "aktualizacie/instalacia.hpp"
#include "aktualizacie/kontrola.hpp"
#include "pomocky.hpp"

namespace tarvel::testy_aktualizacii {
namespace {

using namespace aktualizacie;

using StavPolitiky = SAktualizaciami;

// Before any change the snapshot is the initial record with channel "stabilny", and it sends no
// event. Nothing is stored, so the channel is read afresh on each snapshot.
TEST_F(StavPolitiky, SnimkaPredVsetkymJePociatocnaANicNevytvori) {
  const auto s = stav();
  EXPECT_EQ(s, StavAktualizacie{.kanal = "stabilny"});
  EXPECT_EQ(s.aktualna, "0.2.2");
  EXPECT_EQ(udalosti(), 0u);
  // Not created: a channel file written now changes what the next snapshot says.
  zapis(subor_ulozene(), R"({"kanal":"test"})");
  EXPECT_EQ(stav().kanal, "test");
}

// Every uprav_stav sends one event, even when nothing changes. A callback taking the extra flag
// gets true only on the call that creates the record, and a callback without it is accepted too.
TEST_F(StavPolitiky, KazdaUpravaJednaUdalostAjBezZmenyAjPriVytvoreni) {
  std::vector<bool> nove;
  const auto zmena = [&](StavAktualizacie&, bool novy) { nove.push_back(novy); };
  uprav_stav(app_, zmena);
  EXPECT_EQ(udalosti(), 1u);
  uprav_stav(app_, zmena);
  uprav_stav(app_, [](StavAktualizacie&) {});
  EXPECT_EQ(udalosti(), 3u);
  EXPECT_EQ(nove, (std::vector<bool>{true, false}));
  // Created once, with the channel of that moment: a later file does not change it.
  zapis(subor_ulozene(), R"({"kanal":"test"})");
  EXPECT_EQ(stav().kanal, "stabilny");
}

TEST_F(StavPolitiky, UdalostPrichadzaAzPoUvolneniZamku) {
  // The fake shell answers emit on the emitting thread; a snapshot taken from inside the
  // emission would deadlock if the record's lock were still held.
  struct ShellCitajuciStav : ::testy::FalosnyShell {
    // Points at the application built below, so emit can take a snapshot while the event is sent.
    Aplikacia* app = nullptr;
    std::vector<std::string> fazy;
    void emit(std::string_view e, const shell::Json& d) override {
      fazy.push_back(snimka_stavu(*app).faza);
      ::testy::FalosnyShell::emit(e, d);
    }
  } okna;
  // A separate application on the reading shell, sharing the fixture's core and runtime.
  Aplikacia app{jadro_, okna, runtime_};
  okna.app = &app;
  uprav_stav(app, [](StavAktualizacie& s) { s.faza = "ponuka"; });
  // The snapshot taken inside the event already shows the new phase, so the change is stored
  // before the event goes out.
  EXPECT_EQ(okna.fazy, (std::vector<std::string>{"ponuka"}));
}

struct PripadKanala {
  const char* nazov;
  // The environment value, or std::nullopt for an unset variable; `subor` is the saved file's
  // text, or none for no file.
  std::optional<std::string> premenna;
  std::optional<std::string> subor;
  const char* kanal;
};
void PrintTo(const PripadKanala& p, std::ostream* os) { *os << p.nazov; }

class Kanal : public SAktualizaciami, public testing::WithParamInterface<PripadKanala> {};

TEST_P(Kanal, PremennaPresneTestAleboSuborTest) {
  const auto& p = GetParam();
  kanal_.nastav(p.premenna);
  if (p.subor) zapis(subor_ulozene(), *p.subor);
  EXPECT_EQ(zisti_kanal(app_), p.kanal);
}

// Only the exact lowercase "test" selects the test channel: case, a leading space or an empty
// value do not. The variable never overrides a file that says "test", and a file with a duplicated
// key counts as damaged, giving "stabilny".
INSTANTIATE_TEST_SUITE_P(
    Pravidla, Kanal,
    testing::Values(PripadKanala{"nic", std::nullopt, std::nullopt, "stabilny"},
                    PripadKanala{"premenna_test", "test", std::nullopt, "test"},
                    PripadKanala{"premenna_velkymi", "TEST", std::nullopt, "stabilny"},
                    PripadKanala{"premenna_s_medzerou", " test", std::nullopt, "stabilny"},
                    PripadKanala{"premenna_prazdna", "", std::nullopt, "stabilny"},
                    PripadKanala{"subor_test", std::nullopt, R"({"kanal":"test"})", "test"},
                    PripadKanala{"subor_velkymi", std::nullopt, R"({"kanal":"Test"})", "stabilny"},
                    PripadKanala{"stabilny_neprebije_subor", "stabilny", R"({"kanal":"test"})", "test"},
                    PripadKanala{"velkymi_neprebije_subor", "TEST", R"({"kanal":"test"})", "test"},
                    PripadKanala{"poskodeny_subor", std::nullopt, R"({"kanal":"test","kanal":"test"})",
                                 "stabilny"}),
    [](const auto& info) { return std::string(info.param.nazov); });

// Once vycisti_pre_testy has cleared the linkage, every operation does nothing. The check never
// reaches the component and sends no event, the session answer is no, loading gives an empty
// Ulozene, saving creates no folder, and neither the journal nor the restart message writes
// anything.
TEST_F(StavPolitiky, BezPrepojeniaKontrolaNicARelaciaNieASuboryNie) {
  vycisti_pre_testy();
  otvor_plochu();
  komponent_.ponukni(std::make_shared<FalosnaAktualizacia>());
  kontrola(app_, true);
  EXPECT_EQ(komponent_.kontrol(), 0);
  EXPECT_EQ(udalosti(), 0u);
  EXPECT_FALSE(je_relacia(app_));
  EXPECT_EQ(nacitaj_ulozene(app_), Ulozene{});
  uloz_ulozene(app_, Ulozene{"test", "0.2.3", 1, ""});
  EXPECT_FALSE(std::filesystem::exists(priecinok()));
  zapis_aktualizacie("nikam");
  sprava_po_restarte(app_);
  EXPECT_TRUE(dennik().empty());
  // The session question says no, so the snapshot's live member does too.
  EXPECT_EQ(zavolaj("aktualizacia_stav").hodnota["relacia"], false);
}

// Saving creates the missing folder and writes every member, with an empty channel stored as null.
// Loading the file gives back the same record.
TEST_F(StavPolitiky, UlozenieVytvoriPriecinokAZapiseCelyZaznam) {
  ASSERT_FALSE(std::filesystem::exists(priecinok()));
  uloz_ulozene(app_, Ulozene{"", "0.2.3", 1800086400, ""});
  EXPECT_EQ(obsah(subor_ulozene()),
            "{\n  \"kanal\": null,\n  \"odlozena_verzia\": \"0.2.3\",\n  \"odlozene_do\": 1800086400,\n"
            "  \"upozornene_na\": \"\"\n}");
  EXPECT_EQ(nacitaj_ulozene(app_), (Ulozene{"", "0.2.3", 1800086400, ""}));
}

// Every journal line from the subsystem gets the "aktualizácie: " prefix.
TEST_F(StavPolitiky, ZapisAktualizaciiMaPredponu) {
  zapis_aktualizacie("skúška");
  EXPECT_EQ(dennik(), (std::vector<std::string>{"aktualizácie: skúška"}));
}

}  // namespace
}  // namespace tarvel::testy_aktualizacii
