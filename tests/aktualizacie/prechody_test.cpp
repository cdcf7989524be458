// The transitions of the update phase, row by row: every row starts from its phase, runs
// its trigger through the subsystem's own operations, and names the phase the record
// holds at each event the trigger sends, so the table checks the path, the end and the
// one event per change at once.
#include <gtest/gtest.h>

#include "aktualizacie/instalacia.hpp"
#include "aktualizacie/kontrola.hpp"
#include "pomocky.hpp"

namespace tarvel::testy_aktualizacii {
namespace {

using namespace aktualizacie;
using Cesta = std::vector<std::string>;

struct Prechod {
  const char* nazov;
  // Brings the slots where the row needs them (a release on offer, a waiting package).
  std::function<void(SAktualizaciami&)> priprav;
  // The phase the record is put into afterwards; "" leaves it as prepared (or absent).
  std::string z;
  std::function<void(SAktualizaciami&)> spusti;
  Cesta cesta;
  // Anything else the row promises, checked at its end.
  std::function<void(SAktualizaciami&)> over;
};
void PrintTo(const Prechod& p, std::ostream* os) { *os << p.nazov; }

class Prechody : public SAktualizaciami, public testing::WithParamInterface<Prechod> {};

TEST_P(Prechody, RiadokPoRiadku) {
  const auto& p = GetParam();
  if (p.priprav) p.priprav(*this);
  if (!p.z.empty()) uprav_stav(app_, [&](StavAktualizacie& s) { s.faza = p.z; });

  Cesta cesta;
  shell_.pri_udalosti = [&](std::string_view) { cesta.push_back(snimka_stavu(app_).faza); };
  p.spusti(*this);
  shell_.pri_udalosti = nullptr;

  EXPECT_EQ(cesta, p.cesta);
  if (p.over) p.over(*this);
}

// --- triggers -----------------------------------------------------------------------------

void ponuka_najdena(SAktualizaciami& t) { t.komponent_.ponukni(std::make_shared<FalosnaAktualizacia>()); }
void nic_nove(SAktualizaciami& t) { t.komponent_.ponukni(nullptr); }
void kontrola_zlyha(SAktualizaciami& t) { t.komponent_.zlyhaj("spojenie odmietnuté"); }
void rucna(SAktualizaciami& t) { kontrola(t.app_, true); }
void na_pozadi(SAktualizaciami& t) { kontrola(t.app_, false); }

// A release on offer, found by a background check; `uprava` sets up its download and
// install before it is found.
std::function<void(SAktualizaciami&)> na_ponuke(
    std::function<void(SAktualizaciami&, FalosnaAktualizacia&)> uprava = {}) {
  return [uprava](SAktualizaciami& t) {
    t.najdi([&](FalosnaAktualizacia& a) {
      if (uprava) uprava(t, a);
    });
    ASSERT_EQ(t.stav().faza, "ponuka");
  };
}
void teraz(SAktualizaciami& t) { (void)aktualizuj_teraz(t.app_); }
void kolo_(SAktualizaciami& t) { kolo(t.app_); }

const std::vector<Prechod> kPrechody = [] {
  std::vector<Prechod> r;
  // A technician's check starts: "kontrolujem", from every phase a check is allowed in.
  for (const char* z : {"nic", "ponuka", "aktualne", "chyba"}) {
    r.push_back({"rucna_nasla_z_", ponuka_najdena, z, rucna, {"kontrolujem", "ponuka", "ponuka"},
                 [](SAktualizaciami& t) {
                   EXPECT_TRUE(t.stav().ukaz);
                   EXPECT_NE(ponukana(), nullptr);
                 }});
    r.push_back({"rucna_nic_z_", nic_nove, z, rucna, {"kontrolujem", "aktualne"}, {}});
    r.push_back({"rucna_zlyhala_z_", kontrola_zlyha, z, rucna, {"kontrolujem", "chyba"},
                 [](SAktualizaciami& t) {
                   EXPECT_EQ(t.stav().chyba, "Nepodarilo sa skontrolovať aktualizácie (spojenie odmietnuté).");
                 }});
    r.push_back({"pozadie_naslo_z_", ponuka_najdena, z, na_pozadi, {"ponuka", "ponuka"}, {}});
    // A failed background check changes nothing and sends nothing.
    r.push_back({"pozadie_zlyhalo_z_", kontrola_zlyha, z, na_pozadi, {}, [z = std::string(z)](SAktualizaciami& t) {
                   EXPECT_EQ(t.stav().faza, z);
                 }});
  }
  // A background check that finds none: "ponuka" becomes "aktualne", every other phase stays.
  r.push_back({"pozadie_nic_z_ponuka", nic_nove, "ponuka", na_pozadi, {"aktualne"}, {}});
  for (const char* z : {"nic", "aktualne", "chyba"}) {
    r.push_back({"pozadie_nic_z_", nic_nove, z, na_pozadi, {z}, {}});
  }
  // No check at all while a package is on its way or waiting, or the installer runs.
  for (const char* z : {"stahujem", "caka_na_koniec", "instalujem"}) {
    for (auto spustac : {rucna, na_pozadi}) {
      r.push_back({"kontrola_zakazana_v_", ponuka_najdena, z, spustac, {}, [](SAktualizaciami& t) {
                     EXPECT_EQ(t.komponent_.kontrol(), 0);
                   }});
    }
  }
  // The update-now flow: "stahujem" from any phase with a release on offer, then
  // "instalujem" when no session is open; the installer's success restarts.
  for (const char* z : {"ponuka", "chyba", "aktualne", "nic"}) {
    r.push_back({"teraz_instaluje_z_", na_ponuke(), z, teraz, {"stahujem", "stahujem", "instalujem"},
                 [](SAktualizaciami& t) {
                   EXPECT_EQ(t.stav().percent, 100);
                   EXPECT_EQ(t.shell_.restarty, 0) << "the restart waits for the main thread";
                   t.shell_.spracuj();
                   EXPECT_EQ(t.shell_.restarty, 1);
                 }});
  }
  r.push_back({"stahovanie_zlyhalo",
               na_ponuke([](SAktualizaciami&, FalosnaAktualizacia& a) { a.chyba_stiahnutia = "podpis nesedí"; }), "",
               teraz, {"stahujem", "stahujem", "chyba"}, {}});
  r.push_back({"relacia_pocas_stahovania",
               na_ponuke([](SAktualizaciami& t, FalosnaAktualizacia& a) {
                 a.pri_stahovani = [&t] { t.otvor_plochu(); };
               }),
               "", teraz, {"stahujem", "stahujem", "caka_na_koniec"},
               [](SAktualizaciami& t) { EXPECT_TRUE(t.stav().relacia); }});
  r.push_back({"caka_na_koniec_relacia_skoncila",
               [](SAktualizaciami& t) {
                 na_ponuke([](SAktualizaciami& t, FalosnaAktualizacia& a) {
                   a.pri_stahovani = [&t] { t.otvor_plochu(); };
                 })(t);
                 ASSERT_TRUE(aktualizuj_teraz(t.app_));
                 ASSERT_EQ(t.stav().faza, "caka_na_koniec");
                 t.zavri_plochu();
               },
               "", kolo_, {"caka_na_koniec", "instalujem"}, {}});
  r.push_back({"instalacia_zlyhala",
               na_ponuke([](SAktualizaciami&, FalosnaAktualizacia& a) { a.chyba_instalacie = "disk je plný"; }), "",
               teraz, {"stahujem", "stahujem", "instalujem", "chyba"}, {}});
  // A marker of another version at startup: the empty record becomes "chyba".
  r.push_back({"znacka_nedokoncenej_instalacie",
               [](SAktualizaciami& t) { t.zapis(t.subor_hotova(), R"({"z":"0.2.2","na":"0.2.3","cas":1})"); }, "",
               [](SAktualizaciami& t) { sprava_po_restarte(t.app_); }, {"chyba"}, {}});
  r.push_back({"odlozenie_z_chyby", na_ponuke(), "chyba",
               [](SAktualizaciami& t) { ASSERT_TRUE(t.zavolaj("aktualizacia_odloz", Json{{"zajtra", true}}).ok); },
               {"ponuka"}, {}});
  for (const char* z : {"chyba", "aktualne"}) {
    r.push_back({"zavretie_z_", {}, z, [](SAktualizaciami& t) { ASSERT_TRUE(t.zavolaj("aktualizacia_zavri").ok); },
                 {"nic"}, {}});
  }
  // Dismissing an offer only hides it.
  r.push_back({"zavretie_z_ponuka", na_ponuke(), "",
               [](SAktualizaciami& t) { ASSERT_TRUE(t.zavolaj("aktualizacia_zavri").ok); }, {"ponuka"},
               [](SAktualizaciami& t) { EXPECT_FALSE(t.stav().ukaz); }});
  return r;
}();

std::string meno_riadku(const testing::TestParamInfo<Prechod>& info) {
  std::string meno = info.param.nazov;
  if (meno.back() == '_') meno += info.param.z;
  meno += "_" + std::to_string(info.index);
  return meno;
}

INSTANTIATE_TEST_SUITE_P(Tabulka, Prechody, testing::ValuesIn(kPrechody), meno_riadku);

}  // namespace
}  // namespace tarvel::testy_aktualizacii
