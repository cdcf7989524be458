// Desktop windows against the fake shell: what otvor_plochu asks the shell for and when it
// refuses, the close request caught by the navigation hook, the deferred destruction,
// and the lists of open desktops.
#include "sessions/plochy.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sessions/pomocky.hpp"
#include "sessions/prikazy_relacii.hpp"

namespace tarvel::testy_relacii {
namespace {

using relacie::OtvorenaPlocha;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

const std::string kViewer = "https://rurodev.example/prehliadac/k1";

class Plochy : public SAplikaciou {
 protected:
  Vysledok<OtvorenaPlocha> otvor(const Json& odpoved, const std::string& id = "123456789") {
    return relacie::otvor_plochu(app_, id, odpoved);
  }
};

TEST(Cislice, OstanuLenCisliceAsciiVPoradi) {
  const std::vector<std::pair<std::string, std::string>> pripady = {
      {"123 456 789", "123456789"},
      {"123-456\t789\n", "123456789"},
      {"ID: 12a3", "123"},
      {"", ""},
      // Full-width, Arabic-Indic and Devanagari digits are not ASCII digits.
      {"１２３４５６７８９", ""},
      {"12345678９", "12345678"},
      {"٣٤५", ""},
      {"0０1", "01"},
  };
  for (const auto& [vstup, ocakavane] : pripady) {
    EXPECT_EQ(relacie::len_cislice(vstup), ocakavane) << vstup;
  }
}

TEST_F(Plochy, OknoDostaneVsetkoCoMaMatZoServerovejOdpovede) {
  auto plocha = otvor(Json{{"url", kViewer},
                           {"zariadenie", "Pokladňa 2"},
                           {"plati", "2025-03-04 13:15:09"},
                           {"signal", true}});
  ASSERT_TRUE(plocha) << plocha.chyba();
  EXPECT_EQ(
      relacie::do_json(*plocha).dump(),
      R"({"zariadenie":"Pokladňa 2","plati":"2025-03-04 13:15:09","signal":true,"okno":"plocha-123456789"})");

  const auto spec = shell_.okno("plocha-123456789");
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->title, "Vzdialená plocha — Pokladňa 2 · ID 123 456 789");
  EXPECT_EQ(spec->url, kViewer);
  EXPECT_EQ(spec->size.width, 1280);
  EXPECT_EQ(spec->size.height, 860);
  ASSERT_TRUE(spec->min_size);
  EXPECT_EQ(spec->min_size->width, 720);
  EXPECT_EQ(spec->min_size->height, 480);
  EXPECT_FALSE(spec->bridge);
  EXPECT_FALSE(spec->file_drop);
  EXPECT_TRUE(spec->navigation);
  // The three pieces, with a close-request host of this window's own.
  EXPECT_THAT(spec->init_script,
              testing::MatchesRegex(
                  "\\(function\\(\\)\\{try\\{window\\.__movrinVidezed=true;window\\.close=function\\(\\)\\{var "
                  "d='';try\\{var e=document\\.getElementById\\('koniecDovod'\\);d=e&&!document\\."
                  "getElementById\\('koniecOkno'\\)\\.hidden\\?e\\.textContent:''\\}catch\\(x\\)\\{\\}location\\."
                  "href='https://[0-9a-f]{16}\\.zavri\\.tarvel\\.invalid/zavri\\?dovod='\\+"
                  "encodeURIComponent\\(d\\|\\|''\\)\\};\\}catch\\(e\\)\\{\\}\\}\\)\\(\\);"));
  EXPECT_THAT(dennik(), ElementsAre("relácia: otvorené okno pre ID 123456789 (Pokladňa 2)"));
  ASSERT_TRUE(otvor(Json{{"url", kViewer}}, "987654321"));
  EXPECT_NE(strazca("plocha-987654321"), strazca()) << "every window has a host of its own";
}

// The optional members: what the title, the journal line and the result make of each.
struct PripadOdpovede {
  const char* popis;
  Json odpoved;
  std::string titul;
  std::string riadok_dennika;
  std::string vysledok;
};

TEST_F(Plochy, NepovinneClenyOdpovede) {
  const std::string id = "relácia: otvorené okno pre ID 123456789 ";
  const std::vector<PripadOdpovede> pripady = {
      {"bez mena", Json{{"url", kViewer}, {"zariadenie", nullptr}},
       "Vzdialená plocha — klient · ID 123 456 789", id + "()",
       R"({"zariadenie":null,"plati":null,"signal":false,"okno":"plocha-123456789"})"},
      {"prázdne meno je meno", Json{{"url", kViewer}, {"zariadenie", ""}},
       "Vzdialená plocha —  · ID 123 456 789", id + "()",
       R"({"zariadenie":"","plati":null,"signal":false,"okno":"plocha-123456789"})"},
      {"meno ako číslo nie je meno", Json{{"url", kViewer}, {"zariadenie", 7}},
       "Vzdialená plocha — klient · ID 123 456 789", id + "()",
       R"({"zariadenie":null,"plati":null,"signal":false,"okno":"plocha-123456789"})"},
      {"signal ako text, plati ako číslo", Json{{"url", kViewer}, {"signal", "true"}, {"plati", 5}},
       "Vzdialená plocha — klient · ID 123 456 789", id + "()",
       R"({"zariadenie":null,"plati":null,"signal":false,"okno":"plocha-123456789"})"},
      // A name that spans lines stays one line in the journal; the title keeps it.
      {"meno na dva riadky", Json{{"url", kViewer}, {"zariadenie", "Pokladňa\n2"}},
       "Vzdialená plocha — Pokladňa\n2 · ID 123 456 789", id + "(Pokladňa 2)",
       R"({"zariadenie":"Pokladňa\n2","plati":null,"signal":false,"okno":"plocha-123456789"})"},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.popis);
    const std::size_t riadkov = dennik().size();
    auto plocha = otvor(p.odpoved);
    ASSERT_TRUE(plocha) << plocha.chyba();
    EXPECT_EQ(relacie::do_json(*plocha).dump(), p.vysledok);
    EXPECT_EQ(shell_.okno("plocha-123456789")->title, p.titul);
    ASSERT_EQ(dennik().size(), riadkov + 1);
    EXPECT_EQ(dennik().back(), p.riadok_dennika);
  }
}

TEST_F(Plochy, NepouzitelnaOdpovedNechaOtvoreneOknoNaPokoji) {
  ASSERT_TRUE(otvor(Json{{"url", kViewer}, {"zariadenie", "Pokladňa 2"}}));
  const auto povodne = shell_.windows();
  const std::size_t riadkov = dennik().size();

  const std::vector<std::pair<Json, std::string>> pripady = {
      {Json{{"zariadenie", "Pokladňa 2"}}, "Server nevrátil adresu relácie"},
      {Json{{"url", nullptr}}, "Server nevrátil adresu relácie"},
      {Json{{"url", 42}}, "Server nevrátil adresu relácie"},
      {Json::array({kViewer}), "Server nevrátil adresu relácie"},
      {Json{{"url", "abc"}}, "Zlá adresa relácie"},
      {Json{{"url", ""}}, "Zlá adresa relácie"},
      // Nothing but the instance's https pages or a development server on this machine.
      {Json{{"url", "file:///etc/passwd"}}, "Zlá adresa relácie"},
      {Json{{"url", "data:text/html,<h1>plocha</h1>"}}, "Zlá adresa relácie"},
      {Json{{"url", "tarvel://app/index.html"}}, "Zlá adresa relácie"},
      {Json{{"url", "http://rurodev.example/prehliadac/k1"}}, "Zlá adresa relácie"},
      {Json{{"url", "http://192.168.1.5:8787/prehliadac/k1"}}, "Zlá adresa relácie"},
      {Json{{"url", "https:///prehliadac/k1"}}, "Zlá adresa relácie"},
      {Json{{"url", "https://ruro dev.example/prehliadac/k1"}}, "Zlá adresa relácie"},
      {Json{{"url", "https://rurodev.example:99999/"}}, "Zlá adresa relácie"},
  };
  for (const auto& [odpoved, sprava] : pripady) {
    auto plocha = otvor(odpoved);
    ASSERT_FALSE(plocha) << odpoved.dump();
    EXPECT_EQ(plocha.chyba(), sprava) << odpoved.dump();
  }
  EXPECT_THAT(shell_.zrusene, IsEmpty());
  ASSERT_EQ(shell_.windows().size(), 1u);
  EXPECT_EQ(shell_.windows()[0].id, povodne[0].id);
  EXPECT_EQ(dennik().size(), riadkov);
}

TEST_F(Plochy, AdresaPrehliadacaSaPouzijeAkoPrisla) {
  // What servers really send and every browser loads, unescaped characters included.
  for (const std::string adresa : {"http://127.0.0.1:8787/prehliadac/k1?id=123456789",
                                   "http://LocalHost:8787/prehliadac/k1",
                                   "https://rurodev.example/prehliadac/k1#pohlad",
                                   "https://[::1]:8443/prehliadac/k%C3%BA%C4%BE",
                                   "https://rurodev.example/prehliadac/k 1",
                                   "https://rurodev.example/v?k=a b&m=kľúč",
                                   "https://rurodev.example/v?q=[a]{b}|c^d\\e",
                                   "https://žilina.example/prehliadac/k1"}) {
    auto plocha = otvor(Json{{"url", adresa}});
    ASSERT_TRUE(plocha) << adresa << ": " << plocha.chyba();
    EXPECT_EQ(shell_.okno("plocha-123456789")->url, adresa);
  }
}

TEST_F(Plochy, NoveOknoNahradiStareRovnakehoId) {
  ASSERT_TRUE(otvor(Json{{"url", kViewer}}));
  const auto stare = shell_.find_window("plocha-123456789");
  ASSERT_TRUE(otvor(Json{{"url", kViewer + "?znova=1"}, {"zariadenie", "Pokladňa 2"}}));

  EXPECT_THAT(shell_.zrusene, ElementsAre("plocha-123456789"));
  const auto nove = shell_.find_window("plocha-123456789");
  ASSERT_TRUE(nove);
  EXPECT_NE(nove->id, stare->id);
  EXPECT_EQ(shell_.okno("plocha-123456789")->url, kViewer + "?znova=1");
  EXPECT_EQ(shell_.windows().size(), 1u);
}

TEST_F(Plochy, OdmietnuteOknoJeChybaSDovodomShelluBezZapisu) {
  shell_.odmietni_okna = true;
  auto plocha = otvor(Json{{"url", kViewer}});
  ASSERT_FALSE(plocha);
  EXPECT_EQ(plocha.chyba(), "Okno plochy sa neotvorilo: okno sa nedá vytvoriť");
  EXPECT_THAT(dennik(), IsEmpty());
}

TEST(DovodZatvorenia, LenHostitelOknaAPrvyParameterDovod) {
  const std::string h = "0123456789abcdef.zavri.tarvel.invalid";
  const std::vector<std::pair<std::string, std::optional<std::string>>> pripady = {
      {"https://" + h + "/zavri?dovod=klient%20ukon%C4%8Dil", "klient ukončil"},
      {"https://" + h + "/zavri?dovod=klient+ukon%C4%8Dil&dovod=iny", "klient ukončil"},
      {"https://" + h + "/zavri?x=1&dovod=prvy&dovod=druhy", "prvy"},
      {"https://" + h + "/zavri?dovod=%2B1%26%3D", "+1&="},
      {"https://" + h + "/zavri?dovod=", ""},
      {"https://" + h + "/zavri?dovod", ""},
      // As WebKit hands it over: unescaped characters a browser leaves in a query.
      {"https://" + h + "/zavri?dovod=a|b^c{d}", "a|b^c{d}"},
      {"https://" + h + "/zavri?dovod=100%", "100%"},
      // Scheme, port, path and fragment do not matter.
      {"http://" + h + ":8080/ina/cesta#koniec", ""},
      {"https://" + h, ""},
      {"https://" + h + "/zavri?dovodx=1#dovod=2", ""},
      // Anything else goes where it was going: other windows' hosts too.
      {"https://zavri.tarvel.invalid/zavri?dovod=x", std::nullopt},
      {"https://fedcba9876543210.zavri.tarvel.invalid/zavri?dovod=x", std::nullopt},
      {"https://rurodev.example/zavri?dovod=x", std::nullopt},
      {"https://" + h + ".rurodev.example/zavri?dovod=x", std::nullopt},
      {"https://rurodev.example/?spat=https://" + h + "/zavri", std::nullopt},
      {"about:blank", std::nullopt},
      {"nie je adresa", std::nullopt},
  };
  for (const auto& [url, dovod] : pripady) {
    EXPECT_EQ(relacie::dovod_zatvorenia(url, h), dovod) << url;
  }
}

TEST(DovodZatvorenia, SkratiSaNaHraniciZnaku) {
  EXPECT_EQ(relacie::skrat_dovod("krátky"), "krátky");
  const std::string a255(255, 'a');
  // "ž" is two bytes: at 255 + 2 it would end past the limit, so it goes whole.
  EXPECT_EQ(relacie::skrat_dovod(a255 + "žb"), a255);
  EXPECT_EQ(relacie::skrat_dovod(std::string(300, 'x')), std::string(256, 'x'));
  EXPECT_EQ(relacie::skrat_dovod(std::string(254, 'a') + "ž" + "c"), std::string(254, 'a') + "ž");
}

TEST_F(Plochy, ZiadostOZavretieZastaviNavigaciuOhlasiAOknoZrusiAzNeskor) {
  ASSERT_TRUE(otvor(Json{{"url", kViewer}}));
  // An ordinary navigation of the viewer page goes on.
  EXPECT_EQ(shell_.naviguj("plocha-123456789", kViewer + "/dalsia"), true);
  EXPECT_THAT(mena_udalosti(), IsEmpty());

  EXPECT_EQ(shell_.naviguj("plocha-123456789",
                           zavri_url("dovod=klient+ukon%C4%8Dil&dovod=x")),
            false);
  EXPECT_EQ(dennik().back(), "relácia: okno plocha-123456789 zavreté (klient ukončil)");
  const auto udalosti = shell_.udalosti();
  ASSERT_EQ(udalosti.size(), 1u);
  EXPECT_EQ(udalosti[0].meno, "plocha_zavreta");
  EXPECT_EQ(udalosti[0].data.dump(), R"({"id":"123456789","dovod":"klient ukončil"})");

  // The hook itself destroys nothing; the window is still listed until the delay passes.
  EXPECT_THAT(shell_.zrusene, IsEmpty());
  EXPECT_THAT(relacie::otvorene_plochy(shell_), ElementsAre("123456789"));
  dobehni_odlozene();
  EXPECT_THAT(shell_.zrusene, ElementsAre("plocha-123456789"));
  EXPECT_THAT(relacie::otvorene_plochy(shell_), IsEmpty());
  EXPECT_FALSE(relacie::je_otvorena_plocha(shell_));
}

TEST_F(Plochy, PrazdnyDovodJeVDennikuVidezedAVUdalostiPrazdny) {
  ASSERT_TRUE(otvor(Json{{"url", kViewer}}));
  EXPECT_EQ(shell_.naviguj("plocha-123456789", zavri_url("dovod=")), false);
  EXPECT_EQ(dennik().back(), "relácia: okno plocha-123456789 zavreté (videzed)");
  ASSERT_EQ(shell_.udalosti().size(), 1u);
  EXPECT_EQ(shell_.udalosti()[0].data, (Json{{"id", "123456789"}, {"dovod", ""}}));
}

TEST_F(Plochy, DovodNaViacRiadkovOstaneVDennikuJednymRiadkom) {
  ASSERT_TRUE(otvor(Json{{"url", kViewer}}));
  // The page's own text may span lines; the event passes it on as it is.
  shell_.naviguj("plocha-123456789",
                 zavri_url("dovod=a%0D%0A1700000000%20b%FF"));
  EXPECT_EQ(dennik().back(), "relácia: okno plocha-123456789 zavreté (a  1700000000 b)");
  EXPECT_EQ(shell_.udalosti().back().data["dovod"].get<std::string>(), "a\r\n1700000000 b\xFF");
}

TEST_F(Plochy, OdlozeneZrusenieNezasiahneNoveOknoRovnakehoId) {
  ASSERT_TRUE(otvor(Json{{"url", kViewer}}));
  shell_.naviguj("plocha-123456789", zavri_url("dovod=koniec"));
  // A reconnect within the 50 ms replaces the window under the same label.
  ASSERT_TRUE(otvor(Json{{"url", kViewer + "?nova=1"}}));
  const auto nove = shell_.find_window("plocha-123456789");
  dobehni_odlozene();
  const auto po = shell_.find_window("plocha-123456789");
  ASSERT_TRUE(po) << "the deferred destruction took the new window";
  EXPECT_EQ(po->id, nove->id);
}

TEST_F(Plochy, ZavrietOknoMozeLenJehoVrchnyDokumentRazASDovodomVMedziach) {
  ASSERT_TRUE(otvor(Json{{"url", kViewer}}));
  ASSERT_TRUE(otvor(Json{{"url", kViewer}}, "987654321"));
  const std::size_t riadkov = dennik().size();
  // What an iframe of the viewer page can do: navigate to the bare host, to a guessed
  // one, or to another window's; all are cancelled and change nothing. So is a file
  // dropped beside the viewer's drop zone.
  for (const std::string& url : {std::string("https://zavri.tarvel.invalid/zavri?dovod=podvrh"),
                                 std::string("https://0000000000000000.zavri.tarvel.invalid/zavri?dovod=x"),
                                 zavri_url("dovod=cudzie", "plocha-987654321"),
                                 std::string("file:///home/technik/subor.pdf")}) {
    EXPECT_EQ(shell_.naviguj("plocha-123456789", url), false) << url;
  }
  EXPECT_EQ(dennik().size(), riadkov);
  EXPECT_THAT(shell_.udalosti(), IsEmpty());
  EXPECT_EQ(shell_.cakajuce_ulohy(), 0u);

  // The first request of the window's own script counts; the reason is cut to 256 bytes.
  const std::string dlhy(1000, 'd');
  EXPECT_EQ(shell_.naviguj("plocha-123456789", zavri_url("dovod=" + dlhy)), false);
  EXPECT_EQ(shell_.naviguj("plocha-123456789", zavri_url("dovod=druhy")), false);
  EXPECT_EQ(dennik().size(), riadkov + 1);
  EXPECT_EQ(dennik().back(), "relácia: okno plocha-123456789 zavreté (" + std::string(256, 'd') + ")");
  ASSERT_EQ(shell_.udalosti().size(), 1u);
  EXPECT_EQ(shell_.udalosti()[0].data["dovod"], std::string(256, 'd'));
  dobehni_odlozene();
  EXPECT_THAT(relacie::otvorene_plochy(shell_), ElementsAre("987654321"));
}

// Where a desktop window may go once open. The hook does not know which frame navigates,
// so it lets through what iframes of viewer pages make for themselves; whatever becomes
// the top document, after redirects, is held to the session addresses when its response
// arrives.
TEST_F(Plochy, OknoIdeLenNaAdresyRelacie) {
  ASSERT_TRUE(otvor(Json{{"url", kViewer}}));
  struct Pripad {
    std::string url;
    bool navigacia;  // the hook before any frame's navigation
    bool vrchny;     // the top document's response
  };
  const std::vector<Pripad> pripady = {
      // https to any host: the instance's, another's, an address.
      {kViewer + "/dalsia?x=1#y", true, true},
      {"https://ina.example:8443/plocha", true, true},
      {"HTTPS://Velke.Example/", true, true},
      {"https://[2001:db8::1]/", true, true},
      {"https://192.0.2.7/", true, true},
      // Plain http to this machine only.
      {"http://127.0.0.1:8787/plocha", true, true},
      {"http://LocalHost/plocha", true, true},
      {"http://ina.example/plocha", false, false},
      {"http://127.0.0.2/", false, false},
      {"http://localhost.ina.example/", false, false},
      {"http://192.0.2.7:80/", false, false},
      // What a page makes for itself: its iframes' content, never the window's.
      {"about:blank", true, false},
      {"about:srcdoc", true, false},
      {"data:text/html,<p>x</p>", true, false},
      {"blob:https://rurodev.example/3f0c1d2e-8a9b-4c5d-9e8f-0a1b2c3d4e5f", true, false},
      // Never: local files, the program's own page, other schemes, https without a host.
      {"file:///home/technik/subor.pdf", false, false},
      {"tarvel://app/index.html", false, false},
      {"ftp://ina.example/", false, false},
      {"ws://ina.example/", false, false},
      {"https:///bez-hostitela", false, false},
      // What does not parse: a host no browser takes, a port out of range, no scheme.
      {"x-rivivod://a%41b/", false, false},
      {"https://ina.example:70000/", false, false},
      {"nie je adresa", false, false},
      {"", false, false},
  };
  for (const auto& p : pripady) {
    EXPECT_EQ(shell_.naviguj("plocha-123456789", p.url), p.navigacia) << p.url;
    EXPECT_EQ(shell_.vrchny_dokument("plocha-123456789", p.url), p.vrchny) << p.url;
  }
  // None of it was a close request.
  EXPECT_THAT(shell_.udalosti(), IsEmpty());
  EXPECT_EQ(shell_.cakajuce_ulohy(), 0u);
}

TEST_F(Plochy, ZavretieTlacidlomNehlasiNic) {
  ASSERT_TRUE(otvor(Json{{"url", kViewer}}));
  const std::size_t riadkov = dennik().size();
  shell_.zavri_tlacidlom("plocha-123456789");
  EXPECT_THAT(relacie::otvorene_plochy(shell_), IsEmpty());
  EXPECT_THAT(shell_.udalosti(), IsEmpty());
  EXPECT_EQ(dennik().size(), riadkov);
  EXPECT_EQ(shell_.cakajuce_ulohy(), 0u);
}

// A shell whose list also holds windows without a web view, like a shell in the middle
// of building one.
class ShellSOknamiBezWebview : public ::testy::FalosnyShell {
 public:
  std::vector<shell::WindowInfo> windows() const override {
    auto okna = FalosnyShell::windows();
    okna.push_back({900, "plocha-555555555", false});
    return okna;
  }
};

shell::WindowSpec okno_s(std::string oznacenie) {
  shell::WindowSpec spec;
  spec.label = std::move(oznacenie);
  return spec;
}

TEST(ZoznamPloch, LenOknaSWebviewOznaceniePlochaAspon7Znakov) {
  ShellSOknamiBezWebview shell;
  EXPECT_THAT(relacie::otvorene_plochy(shell), IsEmpty());
  EXPECT_FALSE(relacie::je_otvorena_plocha(shell));

  for (const char* oznacenie : {"main", "prihlasenie", "plochax-1", "Plocha-123456789"}) {
    ASSERT_TRUE(shell.create_window(okno_s(oznacenie)));
  }
  EXPECT_THAT(relacie::otvorene_plochy(shell), IsEmpty());
  EXPECT_FALSE(relacie::je_otvorena_plocha(shell));

  ASSERT_TRUE(shell.create_window(okno_s("plocha-123456789")));
  ASSERT_TRUE(shell.create_window(okno_s("plocha-987654321")));
  ASSERT_TRUE(shell.create_window(okno_s("plocha-")));
  EXPECT_THAT(relacie::otvorene_plochy(shell), UnorderedElementsAre("123456789", "987654321", ""));
  EXPECT_TRUE(relacie::je_otvorena_plocha(shell));
}

}  // namespace
}  // namespace tarvel::testy_relacii
