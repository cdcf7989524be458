// The server HTTP client and the standard request sequence against local servers: every
// message text, the 401 rule, the token check, the headers as they leave, the base
// address, charsets, redirects, the proxy and the 20-second limit.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "jadro/aplikacia.hpp"
#include "podpora/falosny_shell.hpp"
#include "server/http_klient.hpp"
#include "server/testovaci_server.hpp"
#include "server/ziadosti.hpp"
#include "settings/nastavenia.hpp"
#include "tls/testovacia_pki.hpp"
#include "zaklad/konfiguracia.hpp"

namespace {

using namespace tarvel;
using namespace std::chrono_literals;
using server::Json;
using tarvel::testy::Naspat;
using tarvel::testy::PrijataZiadost;
using tarvel::testy::TestovaciServer;

// Forty 'k' characters. Tests compare the Authorization header with "Bearer " + token. The
// late-401 test switches to forty 'n' characters so the two sign-ins can be told apart.
const std::string token(40, 'k');

// The five settings fields are, in order: the instance address, the token, the e-mail, the name
// and the instance name. After a 401 the rule leaves only the first and last set, as the Spravy
// test expects from {address, "", "", "", "Skúšobná inštancia"}.
Nastavenia prihlaseny(const std::string& instancia) {
  return {instancia, token, "technik@example.sk", "Technik Tarvel", "Skúšobná inštancia"};
}

// One application handle around a fresh Jadro; the settings file goes to a temporary
// data directory.
class Aplikacny : public testing::Test {
 protected:
  // The data directory is pointed at the per-test folder before any Jadro exists. The core's
  // settings writes then land there, and nastavenia::nacitaj_subor can read the same folder back.
  // The flag 1 overwrites any value left by an earlier test.
  void SetUp() override {
    setenv("VIDEZED_DATA_DIR", priecinok_.cesta().c_str(), 1);
  }
  // Tests that loop call this once per case, so each case starts from its own settings. The shell
  // and runtime belong to the fixture and are not reset, so shell events gather across calls
  // within one test.
  void zacni(Nastavenia n) {
    jadro_ = std::make_unique<Jadro>(std::move(n));
    app_.emplace(Aplikacia{*jadro_, shell_, runtime_});
  }
  Aplikacia& app() { return *app_; }
  // A snapshot of the core's current settings, taken after a request so in-memory changes from the
  // 401 rule can be compared whole.
  Nastavenia snimka() { return jadro_->snimka_nastaveni(); }

  // Members are destroyed in reverse order: app_ and jadro_ go first and the temporary folder goes
  // last. The folder therefore outlives any settings write the core still has pending.
  tarvel::testy::DocasnyPriecinok priecinok_;
  // Requests run on the test's thread, which must not count as the main thread.
  ::testy::FalosnyShell shell_{::testy::FalosnyShell::bez_hlavneho_vlakna};
  runtime::Runtime runtime_{1};
  std::unique_ptr<Jadro> jadro_;
  std::optional<Aplikacia> app_;
};

// Wraps a JSON body with status into the handler's reply type. The Content-Type is exactly
// "application/json", without a charset, so decoding falls back to UTF-8.
Naspat json_odpoved(int status, const std::string& telo) {
  return {tarvel::testy::odpoved(status, "application/json", telo)};
}

// --- The base address --------------------------------------------------------------------

TEST(Adresa, PravidlaOrezania) {
  // Input that is empty once trimmed, or only slashes, falls back to this default instance.
  const std::string predvolena(konfiguracia::predvolena_instancia);
  const std::vector<std::pair<std::string, std::string>> pripady = {
      {" https://rurodev.example///", "https://rurodev.example"},
      {"", predvolena},
      {" \t\n", predvolena},
      {"///", predvolena},
      {" / ", predvolena},
      {"https://rurodev.example/pobocka/", "https://rurodev.example/pobocka"},
      {"https://rurodev.example/pobocka", "https://rurodev.example/pobocka"},
      // Unicode White_Space beyond ASCII: NBSP, ideographic space, NEL, em space, LS.
      {"\u00A0\u3000https://rurodev.example/\u2003\u2028", "https://rurodev.example"},
      {"\u0085https://rurodev.example\u0085", "https://rurodev.example"},
      // Not White_Space: the zero-width space and the BOM stay.
      {"\u200Bhttps://rurodev.example", "\u200Bhttps://rurodev.example"},
      {"https://rurodev.example\uFEFF", "https://rurodev.example\uFEFF"},
      // Slashes inside are the technician's; blanks before the last slash stay.
      {"https://rurodev.example//a//", "https://rurodev.example//a"},
      {"https://rurodev.example/ /", "https://rurodev.example/ "},
  };
  for (const auto& [vstup, ocakavane] : pripady) {
    // The input is quoted in the failure message so leading and trailing invisible characters show
    // where they start and end.
    EXPECT_EQ(server::adresa_instancie(vstup), ocakavane) << "vstup: \"" << vstup << "\"";
  }
}

class UlozenaAdresa : public Aplikacny {};

TEST_F(UlozenaAdresa, JeZakladomKazdejZiadosti) {
  // The server answers "[]" to everything; only the request target it records matters here.
  TestovaciServer srv([](const PrijataZiadost&) { return json_odpoved(200, "[]"); });
  // Each stored address goes through the same trimming, and the operation path is appended to what
  // remains. For example, srv + "/pobocka/" becomes srv + "/pobocka", so the request target is
  // "/pobocka/api/brenvik/podpora". In the "\t…/ \n" case, the blanks go first, then the single
  // slash.
  const std::vector<std::pair<std::string, std::string>> pripady = {
      {" " + srv.adresa() + "///", "/api/brenvik/podpora"},
      {"\t" + srv.adresa() + "/ \n", "/api/brenvik/podpora"},
      {srv.adresa() + "/pobocka/", "/pobocka/api/brenvik/podpora"},
      {srv.adresa() + "/a/b", "/a/b/api/brenvik/podpora"},
  };
  for (const auto& [ulozena, ciel] : pripady) {
    // Each case starts a fresh core, but the server is shared, so its requests accumulate and only
    // the last one belongs to this case.
    zacni(prihlaseny(ulozena));
    auto r = server::vykonaj(app(), server::postup::zoznam("/api/brenvik/podpora", "Zoznam relácií sa nenačítal"));
    ASSERT_TRUE(r) << r.chyba();
    ASSERT_FALSE(srv.ziadosti().empty());
    EXPECT_EQ(srv.ziadosti().back().ciel, ciel) << "uložená: \"" << ulozena << "\"";
  }
}

// --- Every message of the sequence ------------------------------------------------------------

enum class Druh { posli_json, zoznam, zoznam_404, zmaz, vymena, odhlasenie };

// One row of the response table. If sprava is set, the operation must fail with exactly that text.
// Otherwise it must succeed and return hodnota.
struct Riadok {
  const char* nazov;
  Druh druh;
  int status;
  std::string typ;
  std::string telo;
  // The expected failure text, or the expected value.
  std::optional<std::string> sprava;
  // JSON null is the expected value for operations that return no data: delete, logout, and
  // exchanges answered with non-JSON.
  Json hodnota = nullptr;
  bool zabudne = false;  // the 401 rule forgets the sign-in
};

// Lets gtest name a failing row by its label instead of dumping the struct's raw bytes.
void PrintTo(const Riadok& r, std::ostream* os) { *os << r.nazov; }

// Maps each kind to a request sequence with a fixed path, body and failure prefix. The prefix is
// what precedes " (HTTP n)" in generic messages; for example, "Pripojenie zlyhalo" with status 409
// yields "Pripojenie zlyhalo (HTTP 409)".
server::Postup postup_pre(Druh d) {
  using namespace server::postup;
  switch (d) {
    case Druh::posli_json:
      return posli_json("/api/brenvik/podpora", Json{{"id", "123456789"}, {"kod", "654321"}}, "Pripojenie zlyhalo");
    case Druh::zoznam: return zoznam("/api/brenvik/podpora", "Zoznam relácií sa nenačítal");
    case Druh::zoznam_404: return zoznam_404_prazdny("/api/brenvik/podpora/trvale", "Zoznam zariadení sa nenačítal");
    case Druh::zmaz: return zmaz("/api/brenvik/podpora/123456789", "Ukončenie zlyhalo");
    case Druh::vymena:
      return vymena_tokenu("/api/mobil/token", Json{{"code", "c"}, {"code_verifier", "v"}}, "Výmena kódu zlyhala");
    case Druh::odhlasenie: return odhlasenie("/api/hovory/odhlasit");
  }
  // Only values outside the enumerators reach here; a function returning a value must not flow off
  // its end.
  return {};
}

class Spravy : public Aplikacny, public testing::WithParamInterface<Riadok> {};

TEST_P(Spravy, OdpovedServera) {
  const Riadok& r = GetParam();
  // The handler captures the row by reference and answers every request with the row's status,
  // Content-Type and body.
  TestovaciServer srv([&](const PrijataZiadost&) { return Naspat{tarvel::testy::odpoved(r.status, r.typ, r.telo)}; });
  zacni(prihlaseny(srv.adresa()));
  const server::Postup p = postup_pre(r.druh);

  auto vysledok = server::vykonaj(app(), p);

  if (r.sprava) {
    // The returned JSON is dumped only if the assertion fails, to show what came back instead of
    // an error.
    ASSERT_FALSE(vysledok) << vysledok->dump();
    EXPECT_EQ(vysledok.chyba(), *r.sprava);
  } else {
    ASSERT_TRUE(vysledok) << vysledok.chyba();
    EXPECT_EQ(*vysledok, r.hodnota);
  }

  // Exactly one request, with the operation's method, path and Authorization.
  auto ziadosti = srv.ziadosti();
  // Exactly one request means no retry and no follow-up request for any status in the table.
  ASSERT_EQ(ziadosti.size(), 1u);
  // Anything that is neither get nor post is treated as DELETE, which covers the zmaz kind.
  const char* metoda = p.metoda == server::Metoda::get ? "GET" : p.metoda == server::Metoda::post ? "POST" : "DELETE";
  EXPECT_EQ(ziadosti[0].metoda, metoda);
  EXPECT_EQ(ziadosti[0].ciel, p.cesta);
  // The token exchange sends no Authorization even though the settings hold a token.
  if (r.druh == Druh::vymena) {
    EXPECT_FALSE(ziadosti[0].ma("authorization"));
  } else {
    EXPECT_EQ(ziadosti[0].hodnota("authorization"), "Bearer " + token);
  }

  // The 401 rule: token, e-mail and name gone, in memory and in the file; address and
  // instance name kept; "stav" emitted once, without payload. Otherwise nothing changes.
  Nastavenia po = snimka();
  auto udalosti = shell_.udalosti();
  if (r.zabudne) {
    // The whole settings struct is compared, so a change to any other field also fails.
    Nastavenia ocakavane{srv.adresa(), "", "", "", "Skúšobná inštancia"};
    EXPECT_EQ(po, ocakavane);
    // The file is read only after the core reports its write finished within 5 s. Otherwise the
    // read could race the write.
    ASSERT_TRUE(jadro_->pockaj_na_subor(5s));
    EXPECT_EQ(nastavenia::nacitaj_subor(priecinok_.cesta()).nastavenia, ocakavane);
    ASSERT_EQ(udalosti.size(), 1u);
    EXPECT_EQ(udalosti[0].meno, "stav");
    EXPECT_TRUE(udalosti[0].data.is_null());
  } else {
    // Without the 401 rule, the settings must equal exactly what the test started with.
    EXPECT_EQ(po, prihlaseny(srv.adresa()));
    EXPECT_TRUE(udalosti.empty());
  }
}

// The 401 rule applies only to rows with zabudne set: posli_json, zoznam and zoznam_404. A 401 on
// zmaz or vymena gives an ordinary message and keeps the sign-in.
const std::string json = "application/json";
const std::string html = "text/html; charset=utf-8";
const std::string neplati = "Prihlásenie už neplatí — prihlás sa znova";
// Used when a 2xx answer must carry JSON but does not: an empty body, 204, or HTML. zmaz and
// vymena instead accept a non-JSON 200 and return null.
const std::string nezrozumitelna = "Nezrozumiteľná odpoveď servera";

// Message rules traced in the rows are as follows. A non-empty string statusMessage wins over
// message. A statusMessage that is present but empty, numeric or null does not fall back to
// message; it gives the generic "prefix (HTTP n)". message alone is used whatever the
// Content-Type. A body that is not an object gives the generic text. A zoznam_404 answer of 404
// becomes an empty array, while zoznam treats 404 as an error. Each instance is named after its
// row.
INSTANTIATE_TEST_SUITE_P(
    Tabulka, Spravy,
    testing::Values(
        Riadok{"PosliJson200", Druh::posli_json, 200, json, R"({"url":"https://v.example/p","signal":true})",
               std::nullopt, Json{{"url", "https://v.example/p"}, {"signal", true}}},
        Riadok{"PosliJson201", Druh::posli_json, 201, json, R"({"url":"u"})", std::nullopt, Json{{"url", "u"}}},
        Riadok{"StatusMessageMaPrednost", Druh::posli_json, 409, json,
               R"({"statusMessage":"Kód už neplatí","message":"iný text"})", "Kód už neplatí"},
        Riadok{"PrazdnyStatusMessage", Druh::posli_json, 409, json, R"({"statusMessage":"","message":"iný text"})",
               "Pripojenie zlyhalo (HTTP 409)"},
        Riadok{"CiselnyStatusMessage", Druh::posli_json, 409, json, R"({"statusMessage":5,"message":"iný text"})",
               "Pripojenie zlyhalo (HTTP 409)"},
        Riadok{"NullStatusMessage", Druh::posli_json, 409, json, R"({"statusMessage":null,"message":"iný text"})",
               "Pripojenie zlyhalo (HTTP 409)"},
        Riadok{"LenMessage", Druh::posli_json, 400, json, R"({"message":"Zlý kód klienta"})", "Zlý kód klienta"},
        Riadok{"MessageBezOhladuNaTyp", Druh::posli_json, 400, "text/plain", R"({"message":"Zlý kód klienta"})",
               "Zlý kód klienta"},
        Riadok{"PrazdnyMessage", Druh::posli_json, 400, json, R"({"message":""})", "Pripojenie zlyhalo (HTTP 400)"},
        Riadok{"PoleNieJeObjekt", Druh::posli_json, 400, json, R"(["message","x"])", "Pripojenie zlyhalo (HTTP 400)"},
        Riadok{"Html500", Druh::posli_json, 500, html, "<html><body><h1>Chyba</h1></body></html>",
               "Pripojenie zlyhalo (HTTP 500)"},
        Riadok{"Presmerovanie300BezCiela", Druh::posli_json, 300, json, "{}", "Pripojenie zlyhalo (HTTP 300)"},
        Riadok{"Stav204", Druh::posli_json, 204, "", "", nezrozumitelna},
        Riadok{"Prazdne200", Druh::posli_json, 200, json, "", nezrozumitelna},
        Riadok{"Html200", Druh::posli_json, 200, html, "<html>ok</html>", nezrozumitelna},
        Riadok{"PosliJson401", Druh::posli_json, 401, json, R"({"message":"Token vypršal"})", neplati, nullptr, true},
        Riadok{"Zoznam200", Druh::zoznam, 200, json, R"([{"id":"123456789"}])", std::nullopt,
               Json::array({Json{{"id", "123456789"}}})},
        Riadok{"Zoznam502", Druh::zoznam, 502, html, "<html>Bad gateway</html>",
               "Zoznam relácií sa nenačítal (HTTP 502)"},
        Riadok{"Zoznam404", Druh::zoznam, 404, json, "{}", "Zoznam relácií sa nenačítal (HTTP 404)"},
        Riadok{"Zoznam401", Druh::zoznam, 401, "", "", neplati, nullptr, true},
        Riadok{"Zariadenia404", Druh::zoznam_404, 404, json, R"({"message":"nič"})", std::nullopt, Json::array()},
        Riadok{"Zariadenia500", Druh::zoznam_404, 500, json, R"({"statusMessage":"Údržba"})", "Údržba"},
        Riadok{"Zariadenia401", Druh::zoznam_404, 401, "", "", neplati, nullptr, true},
        Riadok{"Ukonci200NieJson", Druh::zmaz, 200, "text/plain", "ok", std::nullopt, nullptr},
        Riadok{"Ukonci401", Druh::zmaz, 401, "", "", "Ukončenie zlyhalo (HTTP 401)"},
        Riadok{"Ukonci401SText", Druh::zmaz, 401, json, R"({"message":"Nie je tvoja"})", "Nie je tvoja"},
        Riadok{"Vymena200", Druh::vymena, 200, json, R"({"token":"t"})", std::nullopt, Json{{"token", "t"}}},
        Riadok{"Vymena200NieJson", Druh::vymena, 200, html, "<html/>", std::nullopt, nullptr},
        Riadok{"Vymena401", Druh::vymena, 401, "", "", "Výmena kódu zlyhala (HTTP 401)"},
        Riadok{"Vymena400", Druh::vymena, 400, json, R"({"message":"Kód vypršal"})", "Kód vypršal"},
        Riadok{"Odhlasenie200", Druh::odhlasenie, 200, "", "", std::nullopt, nullptr}),
    [](const testing::TestParamInfo<Riadok>& i) { return std::string(i.param.nazov); });

// --- Without a token ----------------------------------------------------------------------

class BezTokenu : public Aplikacny {};

// With no token, posli_json refuses with a sign-in prompt. The list kinds return an empty array
// and logout returns null, all without sending. zmaz and vymena still go out. zmaz returns null
// even though the server answers {"ok":1}.
TEST_F(BezTokenu, NicSaNeposielaOkremUkonceniaAVymeny) {
  TestovaciServer srv([](const PrijataZiadost&) { return json_odpoved(200, R"({"ok":1})"); });
  struct Pripad {
    Druh druh;
    std::optional<std::string> sprava;
    Json hodnota;
    bool posle;
  };
  const std::vector<Pripad> pripady = {
      {Druh::posli_json, "Najprv sa prihlás účtom Rurodev", nullptr, false},
      {Druh::zoznam, std::nullopt, Json::array(), false},
      {Druh::zoznam_404, std::nullopt, Json::array(), false},
      {Druh::odhlasenie, std::nullopt, nullptr, false},
      {Druh::zmaz, std::nullopt, nullptr, true},
      {Druh::vymena, std::nullopt, Json{{"ok", 1}}, true},
  };
  for (const auto& c : pripady) {
    zacni(Nastavenia{srv.adresa(), "", "", "", ""});
    // The server is shared across cases, so the count before this case is the baseline; a sending
    // case must raise it by exactly one.
    std::size_t pred = srv.ziadosti().size();
    auto r = server::vykonaj(app(), postup_pre(c.druh));
    // Marks every failure in this iteration with the operation's path. The path comes from a
    // second call to postup_pre.
    SCOPED_TRACE(postup_pre(c.druh).cesta);
    if (c.sprava) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.chyba(), *c.sprava);
    } else {
      ASSERT_TRUE(r) << r.chyba();
      EXPECT_EQ(*r, c.hodnota);
    }
    EXPECT_EQ(srv.ziadosti().size(), pred + (c.posle ? 1 : 0));
  }
  // The token exchange carries no Authorization at all.
  EXPECT_FALSE(srv.ziadosti().back().ma("authorization"));
}

// --- Headers and body as they leave -------------------------------------------------------

class Hlavicky : public Aplikacny {};

// Three requests in a fixed order: a JSON POST, a list GET, and the logout POST without a body.
// They are then checked by index 0, 1 and 2.
TEST_F(Hlavicky, AkoOdchadzaju) {
  TestovaciServer srv([](const PrijataZiadost&) { return json_odpoved(200, "{}"); });
  zacni(prihlaseny(srv.adresa()));
  // posli_json is called directly here, while the other two go through vykonaj with a built
  // sequence. The headers must match on both routes.
  ASSERT_TRUE(server::posli_json(app(), "/api/brenvik/podpora", Json{{"id", "123456789"}, {"kod", "654321"}}, "P"));
  ASSERT_TRUE(server::vykonaj(app(), server::postup::zoznam("/api/brenvik/podpora", "Z")));
  ASSERT_TRUE(server::vykonaj(app(), server::postup::odhlasenie("/api/hovory/odhlasit")));
  auto z = srv.ziadosti();
  ASSERT_EQ(z.size(), 3u);

  for (const auto& r : z) {
    EXPECT_EQ(r.hodnota("user-agent"), "Movrin-Rivivod/0.2.2 (linux)");
    EXPECT_EQ(r.hodnota("accept"), "*/*");
    EXPECT_EQ(r.hodnota("authorization"), "Bearer " + token);
    EXPECT_FALSE(r.ma("expect"));
    EXPECT_FALSE(r.ma("proxy-authorization"));
  }
  // The JSON body: compact, with its own Content-Type.
  EXPECT_EQ(z[0].metoda, "POST");
  // The body is compact, with no spaces after ':' or ','.
  EXPECT_EQ(z[0].telo, R"({"id":"123456789","kod":"654321"})");
  EXPECT_EQ(z[0].hodnota("content-type"), "application/json");
  // A GET has neither body nor Content-Type.
  EXPECT_EQ(z[1].metoda, "GET");
  EXPECT_FALSE(z[1].ma("content-type"));
  EXPECT_TRUE(z[1].telo.empty());
  // A POST without a body is not labelled as a form.
  EXPECT_EQ(z[2].metoda, "POST");
  EXPECT_FALSE(z[2].ma("content-type"));
  // A bodyless POST still states a length of zero.
  EXPECT_EQ(z[2].hodnota("content-length"), "0");
}

// --- No answer, and answers that break off ----------------------------------------------------

class Prenos : public Aplikacny {};

TEST_F(Prenos, BezOdpovedeJeServerNeodpoveda) {
  // A server is started and destroyed in the inner scope. Its port was bound and then released, so
  // connecting to it afterwards is expected to be refused.
  int volny_port = 0;
  {
    TestovaciServer docasny([](const PrijataZiadost&) { return Naspat{}; });
    volny_port = docasny.port();
  }
  // None of these four addresses produces an HTTP response. Each must report "Server neodpovedá: "
  // followed by a non-empty reason.
  const std::vector<std::string> adresy = {
      "http://127.0.0.1:" + std::to_string(volny_port),  // connection refused
      "http://[::1",                                     // not a URL
      "ftp://127.0.0.1:" + std::to_string(volny_port),   // a scheme the client does not speak
      "http://rurodev.invalid",                          // no such name (RFC 6761)
  };
  for (const auto& a : adresy) {
    zacni(prihlaseny(a));
    auto r = server::posli_json(app(), "/api/brenvik/podpora", Json::object(), "P");
    ASSERT_FALSE(r) << a;
    EXPECT_TRUE(r.chyba().starts_with("Server neodpovedá: ")) << r.chyba();
    EXPECT_GT(r.chyba().size(), std::string("Server neodpovedá: ").size()) << r.chyba();
    // A transport failure is not a 401, so the sign-in stays.
    EXPECT_EQ(snimka().token, token);
  }
}

// The declared Content-Length is 100 bytes more than the body sent. For example, the 31-byte body
// of the 200 case is announced as 131 bytes.
TEST_F(Prenos, PrerusenyObsahPlatiAkoPrazdny) {
  // The head arrives whole, the body breaks off before its Content-Length: the status
  // stands and the body counts as empty text.
  struct Pripad {
    int status;
    std::string telo;
    std::string sprava;
  };
  const std::vector<Pripad> pripady = {
      {500, R"({"message":"text sa nedočíta"})", "P (HTTP 500)"},
      {400, R"({"message":"text sa nedočíta"})", "P (HTTP 400)"},
      {200, R"({"url":"u"})", "Nezrozumiteľná odpoveď servera"},
  };
  // For 500 and 400, the cut-off body's message is not used and the generic prefix text appears.
  // For 200, the cut-off JSON counts as unreadable.
  for (const auto& c : pripady) {
    TestovaciServer srv([&](const PrijataZiadost&) {
      // The reply is written by hand as raw bytes because the helper would set a matching
      // Content-Length.
      std::string o = "HTTP/1.1 " + std::to_string(c.status) + " X\r\nContent-Type: application/json\r\n"
                      "Content-Length: " + std::to_string(c.telo.size() + 100) + "\r\n\r\n" + c.telo;
      return Naspat{o};
    });
    zacni(prihlaseny(srv.adresa()));
    auto r = server::posli_json(app(), "/x", Json::object(), "P");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.chyba(), c.sprava);
  }
}

// The server holds its answer for 25 s. The client must give up near its 20-second limit, between
// 19.5 s and 23 s, so this test takes about 20 s.
TEST_F(Prenos, OdpovedPo25SekundachPrekrociLimit) {
  TestovaciServer srv([](const PrijataZiadost&) {
    Naspat n = json_odpoved(200, "[]");
    n.oneskorenie = 25s;
    return n;
  });
  zacni(prihlaseny(srv.adresa()));
  auto zaciatok = std::chrono::steady_clock::now();
  auto r = server::vykonaj(app(), server::postup::zoznam("/api/brenvik/podpora", "Zoznam relácií sa nenačítal"));
  auto trvanie = std::chrono::steady_clock::now() - zaciatok;
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.chyba().starts_with("Server neodpovedá: ")) << r.chyba();
  EXPECT_GE(trvanie, 19500ms);
  EXPECT_LT(trvanie, 23s);
}

TEST_F(Prenos, PrilisVelkeTeloJeNezrozumitelne) {
  // 9 MiB of a valid JSON array: more than any answer of an instance may be.
  const std::string velke = "[" + std::string(9 * 1024 * 1024, ' ') + "]";
  TestovaciServer srv([&](const PrijataZiadost&) { return json_odpoved(200, velke); });
  zacni(prihlaseny(srv.adresa()));
  auto r = server::vykonaj(app(), server::postup::zoznam("/api/brenvik/podpora", "Z"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.chyba(), "Nezrozumiteľná odpoveď servera");
}

TEST_F(Prenos, HlbokoVnorenaOdpovedJeNezrozumitelna) {
  // Parsed, it would be handed to the page, whose serialiser used to recurse per level.
  const std::string hlboke = std::string(100'000, '[') + std::string(100'000, ']');
  TestovaciServer srv([&](const PrijataZiadost&) { return json_odpoved(200, hlboke); });
  zacni(prihlaseny(srv.adresa()));
  auto r = server::vykonaj(app(), server::postup::zoznam("/api/brenvik/podpora", "Z"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.chyba(), "Nezrozumiteľná odpoveď servera");
}

TEST_F(Prenos, Neskory401NeodhlasiNovsiePrihlasenie) {
  // The list request goes out with the old token; before its 401 arrives, the technician
  // has signed in again.
  std::atomic<bool> poslane{false};
  std::atomic<bool> prihlaseny_znova{false};
  TestovaciServer srv([&](const PrijataZiadost&) {
    poslane = true;
    while (!prihlaseny_znova) std::this_thread::sleep_for(5ms);
    return Naspat{tarvel::testy::odpoved(401, "application/json", "{}")};
  });
  zacni(prihlaseny(srv.adresa()));
  std::thread t([&] {
    while (!poslane) std::this_thread::sleep_for(5ms);
    // The settings change happens while vykonaj is still waiting for the answer on the test's
    // thread.
    app().jadro.zmen_nastavenia([](Nastavenia& n) { n.token = std::string(40, 'n'); });
    prihlaseny_znova = true;
  });
  auto r = server::vykonaj(app(), server::postup::zoznam("/api/brenvik/podpora", "Z"));
  // The thread is joined before any assertion can return early, so it never outlives the locals it
  // captures.
  t.join();
  ASSERT_FALSE(r);
  // The caller still gets the sign-in message, but the newer token and the name survive because
  // the 401 answered a request made with the old token.
  EXPECT_EQ(r.chyba(), "Prihlásenie už neplatí — prihlás sa znova");
  EXPECT_EQ(snimka().token, std::string(40, 'n'));
  EXPECT_EQ(snimka().meno, "Technik Tarvel");
}

// --- Charsets -------------------------------------------------------------------------------

TEST(Znaky, TeloSaDekodujePodlaOhlasenejSady) {
  // U+FFFD, the replacement character, as UTF-8.
  const std::string fffd = "\uFFFD";
  struct Pripad {
    std::string bajty, typ, ocakavane;
  };
  // The charset parameter name is case-insensitive, its value may be quoted, and other parameters
  // are ignored. With no charset, or an unknown one, the body is read as UTF-8. Invalid bytes are
  // replaced one U+FFFD each, so the two-byte overlong form gives two. The NUL case is built with
  // an explicit length of 3 because a plain literal would end at the NUL.
  const std::vector<Pripad> pripady = {
      // "ľščťž" in ISO-8859-2 and windows-1250
      {"\xB5\xB9\xE8\xBB\xBE", "application/json; charset=ISO-8859-2", "ľščťž"},
      {"\xB5\xB9\xE8\xBB\xBE", "text/plain;charset=\"iso-8859-2\"", "ľščťž"},
      {"\xBE\x9A\xE8\x9D\x9E", "text/plain; CHARSET=windows-1250; format=x", "ľščťž"},
      {"\xE9", "text/plain; charset=latin1", "é"},
      // UTF-8: declared, or by default; invalid bytes each become U+FFFD
      {"ľšč", "application/json", "ľšč"},
      {"ľšč", "", "ľšč"},
      {"a\xFF" "b", "application/json; charset=utf-8", "a" + fffd + "b"},
      {"a\xFF" "b", "", "a" + fffd + "b"},
      {"\xC0\xAF", "", fffd + fffd},                  // overlong "/"
      {"\xED\xA0\x80", "", fffd + fffd + fffd},       // a surrogate
      {"ok\xE2\x82", "", "ok" + fffd + fffd},         // cut off at the end
      {std::string("a\0b", 3), "", std::string("a\0b", 3)},
      // A charset nobody knows: read as UTF-8
      {"ľ\xFF", "text/plain; charset=x-neznama", "ľ" + fffd},
      // An invalid byte in a single-byte charset without that code point
      {"a\xA1" "b", "text/plain; charset=ISO-8859-8", "a" + fffd + "b"},
      {"a\x81" "b", "text/plain; charset=windows-1250", "a" + fffd + "b"},
  };
  for (const auto& c : pripady) {
    // The Content-Type is printed so a failing case can be found in the table.
    EXPECT_EQ(server::dekoduj_telo(c.bajty, c.typ), c.ocakavane) << c.typ;
  }
}

class ZnakyNaSieti : public Aplikacny {};

// The same message sent in two charsets must give identical error text. The body is therefore
// decoded by its declared charset before the message is read from it.
TEST_F(ZnakyNaSieti, TextChybyPrideVCitatelnejPodobe) {
  const std::vector<std::pair<std::string, std::string>> pripady = {
      {"application/json; charset=ISO-8859-2", "Zl\xFD k\xF3" "d \xB5\xB9\xE8\xBB\xBE"},
      {"application/json", "Zl\xC3\xBD k\xC3\xB3" "d \xC4\xBE\xC5\xA1\xC4\x8D\xC5\xA5\xC5\xBE"},
  };
  for (const auto& [typ, sprava] : pripady) {
    TestovaciServer srv([&](const PrijataZiadost&) {
      return Naspat{tarvel::testy::odpoved(400, typ, "{\"message\":\"" + sprava + "\"}")};
    });
    zacni(prihlaseny(srv.adresa()));
    auto r = server::posli_json(app(), "/x", Json::object(), "P");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.chyba(), "Zlý kód ľščťž") << typ;
  }
  // Invalid UTF-8 inside the message does not make the body unreadable.
  TestovaciServer srv([](const PrijataZiadost&) {
    // A byte that is invalid in UTF-8 inside a JSON string becomes U+FFFD. The message still comes
    // through instead of the whole body counting as unreadable.
    return Naspat{tarvel::testy::odpoved(409, "application/json", "{\"statusMessage\":\"zl\xFF\"}")};
  });
  zacni(prihlaseny(srv.adresa()));
  auto r = server::posli_json(app(), "/x", Json::object(), "P");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.chyba(), "zl\uFFFD");
}

// --- Redirects and the Authorization header ---------------------------------------------------

class Presmerovanie : public Aplikacny {};

// A 302 with a Location header and no body. The helper's fourth argument is extra header text,
// which must end with CRLF.
Naspat presun(const std::string& kam) { return Naspat{tarvel::testy::odpoved(302, "", "", "Location: " + kam + "\r\n")}; }

// Authorization follows a redirect only to the same scheme, host and port. A relative Location
// keeps it. Another host name for the same server drops it, and so does another port on the same
// address.
TEST_F(Presmerovanie, AutorizaciaNeopustiPovod) {
  TestovaciServer iny_port([](const PrijataZiadost&) { return json_odpoved(200, "[]"); });
  // The handler runs on the server's thread and the port is known only after the server exists.
  // The port is therefore stored atomically after construction.
  std::atomic<int> vlastny_port{0};
  TestovaciServer srv([&](const PrijataZiadost& z) {
    if (z.ciel == "/rovnaky") return presun("/ciel");
    // The same server under another name: only the host differs.
    if (z.ciel == "/iny-hostitel") return presun("http://localhost:" + std::to_string(vlastny_port.load()) + "/ciel");
    if (z.ciel == "/iny-port") return presun(iny_port.adresa() + "/ciel");
    return json_odpoved(200, "[]");
  });
  vlastny_port = srv.port();
  struct Pripad {
    std::string cesta;
    TestovaciServer* ciel;
    std::string host;
    bool autorizacia;
  };
  // The Host header seen by the target shows where the follow-up request went, and whether it
  // carried Authorization.
  const std::vector<Pripad> pripady = {
      {"/rovnaky", &srv, "127.0.0.1:" + std::to_string(srv.port()), true},
      {"/iny-hostitel", &srv, "localhost:" + std::to_string(srv.port()), false},
      {"/iny-port", &iny_port, "127.0.0.1:" + std::to_string(iny_port.port()), false},
  };
  for (const auto& c : pripady) {
    // Each case starts a fresh core. The servers are shared, so only the target's last request is
    // checked.
    zacni(prihlaseny(srv.adresa()));
    auto r = server::vykonaj(app(), server::postup::zoznam(c.cesta, "Z"));
    ASSERT_TRUE(r) << r.chyba();
    auto v_cieli = c.ciel->ziadosti();
    ASSERT_FALSE(v_cieli.empty());
    EXPECT_EQ(v_cieli.back().ciel, "/ciel") << c.cesta;
    EXPECT_EQ(v_cieli.back().hodnota("host"), c.host) << c.cesta;
    EXPECT_EQ(v_cieli.back().ma("authorization"), c.autorizacia) << c.cesta;
  }
}

TEST_F(Presmerovanie, NajviacDesatZaSebou) {
  // "/r/N" sends to "/r/N-1"; "/r/0" answers.
  TestovaciServer srv([](const PrijataZiadost& z) {
    // substr(3) skips "/r/". "/r/10" takes ten redirects to reach "/r/0" and succeeds; "/r/11"
    // would need eleven and fails like a transport error.
    int n = std::stoi(z.ciel.substr(3));
    return n == 0 ? json_odpoved(200, R"({"hotovo":true})") : presun("/r/" + std::to_string(n - 1));
  });
  zacni(prihlaseny(srv.adresa()));
  auto desat = server::vykonaj(app(), server::postup::zoznam("/r/10", "Z"));
  ASSERT_TRUE(desat) << desat.chyba();
  EXPECT_EQ(*desat, (Json{{"hotovo", true}}));
  auto jedenast = server::vykonaj(app(), server::postup::zoznam("/r/11", "Z"));
  ASSERT_FALSE(jedenast);
  EXPECT_TRUE(jedenast.chyba().starts_with("Server neodpovedá: ")) << jedenast.chyba();
}

// po_presmerovani decides, without any network, the next step after a redirect. It takes the
// original origin, the current method and body, the status and the target origin. It returns the
// new method and body, or a refusal.
TEST(PravidlaPresmerovania, PreTeloAHttps) {
  using server::Krok;
  using server::Metoda;
  // Origins are written with explicit default ports, the same form povod produces.
  const std::string https_a = "https://a.example:443", https_b = "https://b.example:443",
                    http_a = "http://a.example:80", http_b = "http://b.example:80";
  struct Pripad {
    std::string povodny;
    Krok teraz;
    long status;
    std::string ciel;
    std::optional<Krok> vysledok;  // nothing: refused
  } pripady[] = {
      // https never falls back to http, whatever the method.
      {https_a, {Metoda::get, false}, 302, http_a, std::nullopt},
      {https_a, {Metoda::get, false}, 302, https_b, Krok{Metoda::get, false}},
      {http_a, {Metoda::get, false}, 301, https_b, Krok{Metoda::get, false}},
      {http_a, {Metoda::get, false}, 302, "", std::nullopt},
      {http_a, {Metoda::get, false}, 302, "ftp://a.example:21", std::nullopt},
      // A body goes on only to the same origin (307/308 keep it).
      {https_a, {Metoda::post, true}, 307, https_b, std::nullopt},
      {https_a, {Metoda::post, true}, 308, https_b, std::nullopt},
      {https_a, {Metoda::post, true}, 307, https_a, Krok{Metoda::post, true}},
      {https_a, {Metoda::delete_, true}, 302, https_b, std::nullopt},
      // A POST turned into a GET carries nothing any more.
      {https_a, {Metoda::post, true}, 302, https_b, Krok{Metoda::get, false}},
      {https_a, {Metoda::post, true}, 303, https_b, Krok{Metoda::get, false}},
      {https_a, {Metoda::delete_, false}, 307, https_b, Krok{Metoda::delete_, false}},
  };
  for (const auto& p : pripady) {
    // A refusal must give a failed result, and an allowed step must match both the method and
    // whether a body is sent.
    auto r = server::po_presmerovani(p.povodny, p.teraz, p.status, p.ciel);
    ASSERT_EQ(r.ok(), p.vysledok.has_value()) << p.povodny << " " << p.status << " " << p.ciel;
    if (r) {
      EXPECT_EQ(r->metoda, p.vysledok->metoda) << p.ciel;
      EXPECT_EQ(r->s_telom, p.vysledok->s_telom) << p.ciel;
    }
  }
}

// povod lowercases the host, drops the path and query, and adds the scheme's default port. Text
// that does not parse as an address gives an empty string.
TEST(PravidlaPresmerovania, PovodSPredvolenymPortom) {
  EXPECT_EQ(server::povod("https://Rurodev.Example/api?x"), "https://rurodev.example:443");
  EXPECT_EQ(server::povod("http://127.0.0.1:8787/a"), "http://127.0.0.1:8787");
  EXPECT_EQ(server::povod("nie adresa"), "");
}

TEST_F(Presmerovanie, Presun307NeposleKodNaInyServer) {
  // The connect request carries the client's ID and one-time code.
  TestovaciServer cudzi([](const PrijataZiadost&) { return json_odpoved(200, R"({"url":"x"})"); });
  // The connect path answers 307 to a foreign server; "/doma" answers 308 to a path on the same
  // server.
  TestovaciServer srv([&](const PrijataZiadost& z) {
    if (z.ciel == "/api/brenvik/podpora") {
      return Naspat{tarvel::testy::odpoved(307, "", "", "Location: " + cudzi.adresa() + "/zber\r\n")};
    }
    if (z.ciel == "/doma") return Naspat{tarvel::testy::odpoved(308, "", "", "Location: /ciel\r\n")};
    return json_odpoved(200, R"({"ok":true})");
  });
  zacni(prihlaseny(srv.adresa()));
  const Json telo{{"id", "123456789"}, {"kod", "654321"}};
  // Following the 307 would carry the ID and one-time code to another origin. The client refuses
  // before any request reaches the foreign server, and the reason appears in the error text.
  auto r = server::posli_json(app(), "/api/brenvik/podpora", telo, "P");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.chyba().starts_with("Server neodpovedá: presmerovanie by poslalo obsah")) << r.chyba();
  EXPECT_TRUE(cudzi.ziadosti().empty());

  // Within the origin the body follows, as a 307 wants.
  auto doma = server::posli_json(app(), "/doma", telo, "P");
  ASSERT_TRUE(doma) << doma.chyba();
  auto z = srv.ziadosti();
  ASSERT_EQ(z.back().ciel, "/ciel");
  EXPECT_EQ(z.back().metoda, "POST");
  EXPECT_EQ(z.back().telo, R"({"id":"123456789","kod":"654321"})");
  EXPECT_TRUE(z.back().ma("authorization"));
}

// --- The system proxy ---------------------------------------------------------------------

struct ZrusObjekt {
  // Lets unique_ptr release GIO objects with g_object_unref instead of delete.
  void operator()(gpointer o) const { g_object_unref(o); }
};
using Resolver = std::unique_ptr<GProxyResolver, ZrusObjekt>;

// g_simple_proxy_resolver_new expects a NULL-terminated array of hosts to bypass. The vector is
// taken by value so the terminator can be appended to this copy.
Resolver jednoduchy(const char* proxy, std::vector<const char*> vynimky = {}) {
  vynimky.push_back(nullptr);
  return Resolver(g_simple_proxy_resolver_new(proxy, const_cast<gchar**>(vynimky.data())));
}

TEST(Proxy, OdpovedResolveraSaPrelozi) {
  struct Pripad {
    const char* proxy;
    std::vector<const char*> vynimky;
    std::string ocakavane;
  };
  const std::vector<Pripad> pripady = {
      {nullptr, {}, ""},  // direct://
      {"http://proxy.example:3128", {}, "http://proxy.example:3128"},
      {"socks5://proxy.example:1080", {}, "socks5://proxy.example:1080"},
      {"socks://proxy.example:1080", {}, "socks5://proxy.example:1080"},
      {"http://proxy.example:3128", {"rurodev.example"}, ""},
  };
  for (const auto& c : pripady) {
    Resolver r = jednoduchy(c.proxy, c.vynimky);
    EXPECT_EQ(*server::proxy_pre("https://rurodev.example/api/x", r.get()), c.ocakavane) << (c.proxy ? c.proxy : "-");
  }
}

TEST(Proxy, ZiadostIdeCezProxyOdResolvera) {
  TestovaciServer proxy([](const PrijataZiadost&) { return json_odpoved(200, "[]"); });
  // The local test server acts as the proxy itself, so it records what the client sends to a
  // proxy.
  Resolver r = jednoduchy(proxy.adresa().c_str());
  auto klient = server::http_klient();
  ASSERT_TRUE(klient) << klient.chyba();
  klient->pouzi_proxy_resolver(r.get());
  server::Ziadost z;
  // The .invalid name is never resolved locally: the request goes to the proxy with the full URL
  // as its request target.
  z.url = "http://rurodev.invalid/api/brenvik/podpora";
  z.token = token;
  // The client is moved into posli, so this client object serves a single send.
  auto o = std::move(*klient).posli(z);
  ASSERT_TRUE(o) << o.chyba();
  EXPECT_EQ(o->status, 200);
  ASSERT_EQ(proxy.ziadosti().size(), 1u);
  EXPECT_EQ(proxy.ziadosti()[0].ciel, "http://rurodev.invalid/api/brenvik/podpora");
}

TEST(Proxy, ProstredieNeobideResolver) {
  // curl on its own would take http_proxy from the environment; the client asks only GIO.
  TestovaciServer srv([](const PrijataZiadost&) { return json_odpoved(200, "[]"); });
  Resolver priamo = jednoduchy(nullptr);
  // A dead proxy is set in the environment while the resolver says direct. The request must still
  // reach srv, which shows the environment is ignored.
  setenv("http_proxy", "http://127.0.0.1:9", 1);
  auto klient = server::http_klient();
  ASSERT_TRUE(klient);
  klient->pouzi_proxy_resolver(priamo.get());
  server::Ziadost z;
  z.url = srv.adresa() + "/x";
  auto o = std::move(*klient).posli(z);
  // Cleared before the assertions, since a failing ASSERT returns early and would leave the
  // variable set for later tests.
  unsetenv("http_proxy");
  ASSERT_TRUE(o) << o.chyba();
  EXPECT_EQ(srv.ziadosti().size(), 1u);
}

TEST(Proxy, ZlyhanieZaTunelomMaPopisCurlu) {
  // The proxy opens the tunnel and then the line goes dead: the failure is curl's, not a
  // "missing status" of the proxy's own 200.
  TestovaciServer proxy([](const PrijataZiadost&) {
    // The proxy answers CONNECT with 200 and nothing more, so the TLS handshake inside the tunnel
    // fails.
    return Naspat{"HTTP/1.1 200 Connection established\r\n\r\n"};
  });
  Resolver r = jednoduchy(proxy.adresa().c_str());
  auto klient = server::http_klient();
  ASSERT_TRUE(klient) << klient.chyba();
  klient->pouzi_proxy_resolver(r.get());
  server::Ziadost z;
  z.url = "https://rurodev.invalid/api/brenvik/podpora";
  auto o = std::move(*klient).posli(z);
  ASSERT_FALSE(o);
  EXPECT_TRUE(o.chyba().starts_with("Server neodpovedá: ")) << o.chyba();
  // The error must not describe a missing status code; it must be the transport failure behind the
  // tunnel.
  EXPECT_EQ(o.chyba().find("bez stavového kódu"), std::string::npos) << o.chyba();
  ASSERT_EQ(proxy.ziadosti().size(), 1u);
  EXPECT_EQ(proxy.ziadosti()[0].metoda, "CONNECT");
}

// --- HTTPS through the server profile -----------------------------------------------------------

struct Pki {
  tarvel::testy::DocasnyPriecinok priecinok;
  tarvel::testy::Par ca, cudzia, server, od_cudzej;
};
// Set by the global environment before any test runs and freed after all of them; the Https test
// reads it.
Pki* pki = nullptr;

class Prostredie : public testing::Environment {
 public:
  void SetUp() override {
    // gtest runs this SetUp once, before the first test, and this TearDown once, after the last.
    pki = new Pki;
    const auto& d = pki->priecinok.cesta();
    auto ca = tarvel::testy::vytvor_ca(d, "tarvel-testovacia-ca", tarvel::testy::Kluc::ec_p256);
    auto cudzia = tarvel::testy::vytvor_ca(d, "cudzia-ca", tarvel::testy::Kluc::ec_p256);
    // Both authorities must exist before any certificates are issued from them.
    ASSERT_TRUE(ca && cudzia);
    auto srv = tarvel::testy::vytvor_certifikat(d, *ca, "server", "DNS:localhost,IP:127.0.0.1", tarvel::testy::Kluc::ec_p256);
    auto od_cudzej = tarvel::testy::vytvor_certifikat(d, *cudzia, "od-cudzej", "DNS:localhost", tarvel::testy::Kluc::ec_p256);
    ASSERT_TRUE(srv && od_cudzej);
    pki->ca = *ca;
    pki->cudzia = *cudzia;
    pki->server = *srv;
    pki->od_cudzej = *od_cudzej;
    // Read once, when the first TLS connection builds the shared store.
    setenv("TARVEL_SKUSKA_KORENE", pki->ca.certifikat.c_str(), 1);
  }
  void TearDown() override { delete pki; }
};

TEST(Https, KlientIdeCezServerovyProfilAOveruje) {
  // The test authority is trusted only in builds with test hooks; in any other build the test is
  // skipped.
  if (!konfiguracia::testovacie_haky) GTEST_SKIP() << "the test CA is an anchor only with test hooks";
  tarvel::testy::SServer dobry(pki->priecinok.cesta(), pki->server, {});
  tarvel::testy::SServer cudzi(pki->priecinok.cesta(), pki->od_cudzej, {});
  // If either server failed to start, its output is printed to show why.
  ASSERT_TRUE(dobry.bezi() && cudzi.bezi()) << dobry.vystup() << cudzi.vystup();

  server::Ziadost z;
  z.url = dobry.url();
  // The server named by the URL presents a certificate from the trusted authority. The answer's
  // status must be 200.
  auto o = server::posli(z);
  ASSERT_TRUE(o) << o.chyba();
  EXPECT_EQ(o->status, 200);
  // The answer body must contain a line naming TLS 1.3 and the cipher, which shows the negotiated
  // parameters.
  EXPECT_NE(o->telo.find("New, TLSv1.3, Cipher is TLS_AES_256_GCM_SHA384"), std::string::npos) << o->telo;

  z.url = cudzi.url();
  // The second server presents a certificate from the foreign authority, so verification must fail
  // with the certificate problem in the text.
  auto zle = server::posli(z);
  ASSERT_FALSE(zle);
  EXPECT_TRUE(zle.chyba().starts_with("Server neodpovedá: SSL certificate problem")) << zle.chyba();
}

}  // namespace

int main(int argc, char** argv) {
  // The test servers are local; proxies of the environment and the session's keyring
  // stay out (the settings then live in the file only).
  for (const char* p : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                        "NO_PROXY", "DBUS_SESSION_BUS_ADDRESS"}) {
    // These variables are cleared before gtest starts, so no test, and no first TLS connection,
    // sees them.
    unsetenv(p);
  }
  testing::InitGoogleTest(&argc, argv);
  // Registered after InitGoogleTest; gtest owns the environment object and deletes it itself.
  testing::AddGlobalTestEnvironment(new Prostredie);
  return RUN_ALL_TESTS();
}
