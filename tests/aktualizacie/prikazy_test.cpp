// The five update commands as the page invokes them, through the command table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aktualizacie/instalacia.hpp"
#include "aktualizacie/kontrola.hpp"
#include "pomocky.hpp"

namespace tarvel::testy_aktualizacii {
namespace {

using namespace aktualizacie;
using testing::ElementsAre;

using Prikazy = SAktualizaciami;

// Builds the exact text the saved record is expected to have: two-space indent and the keys in the
// order kanal, odlozena_verzia, odlozene_do, upozornene_na. `kanal` goes in unquoted, so callers
// pass "null" or an already quoted "\"test\"".
std::string ulozene_text(const std::string& kanal, const std::string& verzia, std::int64_t do_, const std::string& upozornene) {
  return "{\n  \"kanal\": " + kanal + ",\n  \"odlozena_verzia\": \"" + verzia + "\",\n  \"odlozene_do\": " +
         std::to_string(do_) + ",\n  \"upozornene_na\": \"" + upozornene + "\"\n}";
}

// Before any check the snapshot is the initial record, compared as the whole dump so the member
// order counts too: running version 0.2.2, channel "stabilny", everything else empty, false or
// zero. Reading it sends no event.
TEST_F(Prikazy, StavPredKontrolou) {
  const auto o = zavolaj("aktualizacia_stav");
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.hodnota.dump(),
            R"({"faza":"nic","ukaz":false,"aktualna":"0.2.2","verzia":"","poznamky":"","datum":"",)"
            R"("dolezita":false,"percent":0,"chyba":"","kanal":"stabilny","aktualizovane_na":"",)"
            R"("aktualizovane_poznamky":"","relacia":false})");
  EXPECT_EQ(udalosti(), 0u);
}

// Only the relacia member is answered live from the session question; the stored record keeps
// false and no event is sent. Every other member matches do_json of the record.
TEST_F(Prikazy, StavOdpovieRelaciuNazivoAjKedZaznamHovoriInak) {
  najdi();
  otvor_plochu();
  const auto udalosti_pred = udalosti();
  auto o = zavolaj("aktualizacia_stav");
  EXPECT_EQ(o.hodnota["relacia"], true);
  EXPECT_FALSE(stav().relacia) << "the stored record is not changed";
  EXPECT_EQ(udalosti(), udalosti_pred);
  zavri_plochu();
  EXPECT_EQ(zavolaj("aktualizacia_stav").hodnota["relacia"], false);
  // The rest is a copy of the record.
  o = zavolaj("aktualizacia_stav");
  auto zaznam = do_json(stav());
  EXPECT_EQ(o.hodnota, zaznam);
}

// One postponement case: `odklad` is the seconds from T to the stored deadline, `slovo` the word
// in the journal line, and `kolo_navyse` whether the subsystem must start an extra pass of its
// own.
struct PripadOdlozenia {
  const char* nazov;
  bool zajtra;
  bool dolezita;
  std::int64_t odklad;
  const char* slovo;
  bool kolo_navyse;
};
void PrintTo(const PripadOdlozenia& p, std::ostream* os) { *os << p.nazov; }

class Odlozenie : public SAktualizaciami, public testing::WithParamInterface<PripadOdlozenia> {};

TEST_P(Odlozenie, TerminSlovoAKoloPoTermine) {
  const auto& p = GetParam();
  najdi([&](FalosnaAktualizacia& a) { a.manifest()["dolezita"] = p.dolezita; });
  ASSERT_TRUE(stav().ukaz);
  // T is kept apart from kZaciatok, so the stored deadline is checked against the clock of the
  // call, not the start.
  const auto T = kZaciatok + 1000;
  hodiny_->nastav(T);
  const auto udalosti_pred = udalosti();
  const auto cakani_pred = hodiny_->pocet_cakani();

  const auto o = zavolaj("aktualizacia_odloz", Json{{"zajtra", p.zajtra}});
  ASSERT_TRUE(o.ok) << o.hodnota;
  EXPECT_TRUE(o.hodnota.is_null());
  // The deadline is T plus the case's delay, for example T + 86400 for "tomorrow". The found
  // version 0.2.3 is stored both as postponed and as notified.
  EXPECT_EQ(obsah(subor_ulozene()), ulozene_text("null", "0.2.3", T + p.odklad, "0.2.3"));
  EXPECT_EQ(dennik().back(), std::string("aktualizácie: 0.2.3 odložená (") + p.slovo + ")");
  EXPECT_EQ(stav().faza, "ponuka");
  EXPECT_FALSE(stav().ukaz);
  EXPECT_EQ(udalosti(), udalosti_pred + 1);

  if (p.kolo_navyse) {
    // The extra pass sleeps on the subsystem's clock: 3605 s, then kolo shows the offer,
    // whose one-hour postponement has run out by then.
    ASSERT_TRUE(hodiny_->pockaj_na_spanok(1, cakani_pred + 1));
    EXPECT_EQ(hodiny_->cakania().back(), std::chrono::milliseconds(3605000));
    hodiny_->posun(3604s);
    EXPECT_FALSE(stav().ukaz);
    hodiny_->posun(1s);
    EXPECT_TRUE(pockaj([&] { return stav().ukaz; }));
    return;
  }
  // Gives any extra pass time to start sleeping, so its absence is actually observed.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(hodiny_->pocet_cakani(), cakani_pred) << "no extra pass";
  // The offer returns at the first kolo after the deadline.
  hodiny_->nastav(T + p.odklad - 1);
  kolo(app_);
  EXPECT_FALSE(stav().ukaz);
  hodiny_->nastav(T + p.odklad);
  kolo(app_);
  EXPECT_TRUE(stav().ukaz);
}

// "Tomorrow" is 86400 s whatever the importance. "Later" is 3600 s with an extra pass for an
// important release, and 21600 s without one otherwise.
INSTANTIATE_TEST_SUITE_P(Tabulka, Odlozenie,
                         testing::Values(PripadOdlozenia{"zajtra_bezna", true, false, 86400, "zajtra", false},
                                         PripadOdlozenia{"zajtra_dolezita", true, true, 86400, "zajtra", false},
                                         PripadOdlozenia{"neskor_dolezita", false, true, 3600, "neskôr", true},
                                         PripadOdlozenia{"neskor_bezna", false, false, 21600, "neskôr", false}),
                         [](const auto& info) { return std::string(info.param.nazov); });

// After a failed download the command returns the bare reason while the record holds the full
// message. Postponing returns to a hidden "ponuka" but keeps that message, and at the six-hour
// deadline (kZaciatok + 21600) the offer comes back with it.
TEST_F(Prikazy, OdlozenieVChybeVratiPonukuAChybaOstava) {
  najdi([](FalosnaAktualizacia& a) { a.chyba_stiahnutia = "spojenie prerušené"; });
  const auto teraz = zavolaj("aktualizacia_teraz");
  ASSERT_FALSE(teraz.ok);
  EXPECT_EQ(teraz.hodnota, "spojenie prerušené");
  const std::string chyba = "Aktualizáciu sa nepodarilo stiahnuť alebo overiť (spojenie prerušené). Skúste to neskôr.";
  ASSERT_EQ(stav().chyba, chyba);

  ASSERT_TRUE(zavolaj("aktualizacia_odloz", Json{{"zajtra", false}}).ok);
  EXPECT_EQ(stav().faza, "ponuka");
  EXPECT_FALSE(stav().ukaz);
  EXPECT_EQ(stav().chyba, chyba);

  hodiny_->nastav(kZaciatok + 21600);
  kolo(app_);
  EXPECT_TRUE(stav().ukaz);
  EXPECT_EQ(stav().chyba, chyba) << "shown together with the offer";
}

// With nothing on offer the saved record still gets the deadline, with an empty version and
// notified member. The journal line then has two spaces, and the status record is created holding
// only its channel, which sends one event.
TEST_F(Prikazy, OdlozenieBezPonukyLenVytvoriZaznam) {
  ASSERT_TRUE(zavolaj("aktualizacia_odloz", Json{{"zajtra", false}}).ok);
  EXPECT_EQ(obsah(subor_ulozene()), ulozene_text("null", "", kZaciatok + 21600, ""));
  EXPECT_THAT(dennik(), ElementsAre("aktualizácie:  odložená (neskôr)"));
  EXPECT_EQ(stav(), StavAktualizacie{.kanal = "stabilny"});
  EXPECT_EQ(udalosti(), 1u);
}

// A string instead of a boolean, or a missing key, is refused with the argument error before
// anything is written: file, events, journal and the shown offer all stay as they were.
TEST_F(Prikazy, ZajtraAkoTextOdmietnePovrchASuborOstane) {
  const std::string povodny = R"({"kanal":null,"odlozena_verzia":"0.2.1","odlozene_do":5})";
  zapis(subor_ulozene(), povodny);
  najdi();
  const auto udalosti_pred = udalosti();
  const auto dennik_pred = dennik();
  const auto ulozene_pred = obsah(subor_ulozene());

  auto o = zavolaj("aktualizacia_odloz", Json{{"zajtra", "true"}});
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.hodnota,
            "invalid args `zajtra` for command `aktualizacia_odloz`: invalid type: string \"true\", expected a boolean");
  o = zavolaj("aktualizacia_odloz", Json::object());
  EXPECT_EQ(o.hodnota,
            "invalid args `zajtra` for command `aktualizacia_odloz`: command aktualizacia_odloz missing required key "
            "zajtra");
  EXPECT_EQ(obsah(subor_ulozene()), ulozene_pred);
  EXPECT_EQ(udalosti(), udalosti_pred);
  EXPECT_EQ(dennik(), dennik_pred);
  EXPECT_TRUE(stav().ukaz);
}

// The unknown key is dropped from the rewritten file, while the channel and upozornene_na are
// carried over. Deadline 1 is long past, so the offer is found.
TEST_F(Prikazy, OdlozeniePrenesieKanalAUpozornenieANeznameZahodi) {
  zapis(subor_ulozene(), R"({"navyse":[1,2],"upozornene_na":"0.2.3","kanal":"test","odlozene_do":1})");
  najdi();
  EXPECT_THAT(dennik().front(), "aktualizácie: nová verzia 0.2.3 (kanál test)");
  ASSERT_TRUE(zavolaj("aktualizacia_odloz", Json{{"zajtra", true}}).ok);
  EXPECT_EQ(obsah(subor_ulozene()), ulozene_text("\"test\"", "0.2.3", kZaciatok + 86400, "0.2.3"));
}

// Dismissing the after-restart message resets the record to its initial value. Two events in all:
// one for the message, one for the dismissal.
TEST_F(Prikazy, ZavretieSpravyPoRestarte) {
  zapis(subor_hotova(), R"({"z":"0.2.1","na":"0.2.2","poznamky":"Novinky","cas":1})");
  sprava_po_restarte(app_);
  ASSERT_EQ(stav().aktualizovane_na, "0.2.2");
  ASSERT_TRUE(zavolaj("aktualizacia_zavri").ok);
  EXPECT_EQ(stav(), StavAktualizacie{.kanal = "stabilny"});
  EXPECT_EQ(udalosti(), 2u);
}

// The check command answers ok with null even when the check fails, and the failure shows only as
// the "chyba" phase. While the download is held at brana_, a check neither reaches the component
// nor changes the phase or sends an event.
TEST_F(Prikazy, SkontrolujNikdyNezlyhaAPocasStahovaniaNicNezmeni) {
  komponent_.zlyhaj("server neodpovedá");
  auto o = zavolaj("aktualizacia_skontroluj");
  EXPECT_TRUE(o.ok);
  EXPECT_TRUE(o.hodnota.is_null());
  EXPECT_EQ(stav().faza, "chyba");

  najdi([&](FalosnaAktualizacia& a) { a.brana = &brana_; });
  auto stahovanie = std::async(std::launch::async, [&] { return zavolaj("aktualizacia_teraz"); });
  ASSERT_TRUE(brana_.pockaj_na_cakajuceho());
  const int kontrol = komponent_.kontrol();
  const auto udalosti_pred = udalosti();
  o = zavolaj("aktualizacia_skontroluj");
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(stav().faza, "stahujem");
  EXPECT_EQ(komponent_.kontrol(), kontrol);
  EXPECT_EQ(udalosti(), udalosti_pred);
  brana_.otvor();
  const auto teraz = stahovanie.get();
  EXPECT_TRUE(teraz.ok);
  EXPECT_TRUE(teraz.hodnota.is_null());
}

// Update-now is refused with the flow's own message: first with nothing on offer, then during a
// remote support session, which also hides the offer.
TEST_F(Prikazy, TerazOdmietneSpravouToku) {
  auto o = zavolaj("aktualizacia_teraz");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.hodnota, "Žiadna nová verzia nie je k dispozícii.");
  najdi();
  otvor_plochu();
  o = zavolaj("aktualizacia_teraz");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.hodnota, "Počas relácie vzdialenej podpory sa neaktualizuje. Ponuka sa ukáže znova po jej skončení.");
  // The dialog hides the offer.
  EXPECT_FALSE(zavolaj("aktualizacia_stav").hodnota["ukaz"]);
}

}  // namespace
}  // namespace tarvel::testy_aktualizacii
