// The nine session and device commands as the page invokes them, through the command
// table, against a local HTTP server: what goes out (method, path, body), what comes back
// for every kind of answer, which refusals send nothing at all, and what the 401 rule
// does to the sign-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sessions/pomocky.hpp"

namespace tarvel::testy_relacii {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Every command except ukonci answers a 401 with this text; in the table below it always comes
// with zabudne_prihlasenie set.
const std::string kNeplati = "Prihlásenie už neplatí — prihlás sa znova";
// What a command that needs a sign-in answers when the token is empty; relacie and zariadenia
// instead answer an empty list, as the refusal table shows.
const std::string kNajprv = "Najprv sa prihlás účtom Rurodev";

// Adds a local HTTP server to the application fixture and signs in to it, so every command's base
// address is this server and its requests carry "Bearer " followed by kToken. Because server_ is a
// member of the derived class, it is built after the base's members and destroyed before them.
class Prikazy : public SAplikaciou {
 protected:
  // The base SetUp has to run first. It points VIDEZED_DATA_DIR at the temporary directory and
  // unsets the session bus address before prihlas changes the settings.
  void SetUp() override {
    SAplikaciou::SetUp();
    // The instance is the server's own address, so commands reach server_ and not a real host.
    prihlas(server_.adresa());
  }
  // The viewer address the server hands out.
  Naspat pripojenie(const std::string& zariadenie = "Pokladňa 2") {
    return {200, Json{{"url", server_.adresa() + "/prehliadac/k1"},
                      {"zariadenie", zariadenie},
                      {"plati", "2025-03-04 13:15:09"},
                      {"signal", true}}
                     .dump()};
  }

  // Records every request across the whole test, so later checks count against a size taken
  // beforehand.
  MiestnyServer server_;
};

// --- What goes out --------------------------------------------------------------------

TEST_F(Prikazy, PripojPosleCisliceAkoTextyAOtvoriOkno) {
  // The key must match "METHOD path" exactly; any other request gets 599 and fails the command.
  server_.odpovedz("POST /api/brenvik/podpora", pripojenie());
  // Separators are dropped, keeping only the ASCII digits: "012 456 789" becomes "012456789" and
  // "003 456" becomes "003456".
  const auto o = zavolaj("pripoj", Json{{"id", "012 456 789"}, {"kod", "003 456"}});
  ASSERT_TRUE(o.ok) << o.hodnota;
  // The window label is "plocha-" followed by the ID's digits, so here it is plocha-012456789.
  EXPECT_EQ(
      o.hodnota.dump(),
      R"({"zariadenie":"Pokladňa 2","plati":"2025-03-04 13:15:09","signal":true,"okno":"plocha-012456789"})");

  const auto ziadosti = server_.ziadosti();
  // One command sends one request, with no retry and no extra lookup.
  ASSERT_EQ(ziadosti.size(), 1u);
  EXPECT_EQ(ziadosti[0].metoda, "POST");
  EXPECT_EQ(ziadosti[0].autorizacia, "Bearer " + kToken);
  // Text, not numbers: a leading zero survives.
  EXPECT_EQ(Json::parse(ziadosti[0].telo), (Json{{"id", "012456789"}, {"kod", "003456"}}));
  // The journal line names the ID as digits, followed by the device name in parentheses.
  EXPECT_THAT(dennik(), ElementsAre("relácia: otvorené okno pre ID 012456789 (Pokladňa 2)"));
  // The window loads the server's url unchanged.
  EXPECT_EQ(shell_.okno("plocha-012456789")->url, server_.adresa() + "/prehliadac/k1");
}

// Arguments arrive from the page as parsed JSON text, where a non-negative whole number is
// an unsigned integer; the literals below are unsigned for the same reason.
struct PripadZiadosti {
  // The command name as the page sends it, and the JSON arguments it passes.
  const char* prikaz;
  Json argumenty;
  std::string ziadost;       // "METHOD /path" that must arrive
  std::optional<Json> telo;  // what it must carry; nothing: no body at all
};

// Each case plans a viewer answer, even for list and revoke commands, because only the outgoing
// request is checked here. Every case must still succeed.
TEST_F(Prikazy, KazdyPrikazIdeNaSvojuCestuSoSvojimTelom) {
  // The last two pripoj_trvaly and zrus_trvaly cases use the largest unsigned 64-bit value and
  // zero as tid; both reach the path as decimal text with nothing lost.
  const std::vector<PripadZiadosti> pripady = {
      {"relacie", Json::object(), "GET /api/brenvik/podpora", std::nullopt},
      {"ukonci", Json{{"id", "123 456 789"}}, "DELETE /api/brenvik/podpora/123456789",
       std::nullopt},
      {"znova", Json{{"id", "123-456-789"}}, "POST /api/brenvik/podpora/123456789/znova",
       Json::object()},
      {"zariadenia", Json::object(), "GET /api/brenvik/podpora/trvale", std::nullopt},
      {"pripoj_trvaly", Json{{"tid", 42u}, {"id", "123 456 789"}},
       "POST /api/brenvik/podpora/trvale/42/pripoj", Json::object()},
      {"pripoj_trvaly", Json{{"tid", 18446744073709551615u}, {"id", "123456789"}},
       "POST /api/brenvik/podpora/trvale/18446744073709551615/pripoj", Json::object()},
      {"zrus_trvaly", Json{{"tid", 0u}}, "POST /api/brenvik/podpora/trvale/0/zrus",
       Json{{"dovod", "zrušené technikom v Tarvel Rivivod"}}},
  };
  // Cases share the same server and sign-in, so earlier requests stay in its record.
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.ziadost);
    server_.odpovedz(p.ziadost, pripojenie());
    // Counting first lets the check below pick out exactly the one request this case sent.
    const std::size_t pred = server_.ziadosti().size();
    const auto o = zavolaj(p.prikaz, p.argumenty);
    EXPECT_TRUE(o.ok) << o.hodnota;
    const auto ziadosti = server_.ziadosti();
    ASSERT_EQ(ziadosti.size(), pred + 1);
    const auto& z = ziadosti.back();
    EXPECT_EQ(z.metoda + " " + z.cesta, p.ziadost);
    EXPECT_EQ(z.autorizacia, "Bearer " + kToken);
    // The body is compared after parsing, so spacing and member order don't matter; a command
    // without a body must send the empty string, not "{}" or "null".
    if (p.telo) {
      EXPECT_EQ(z.content_type, "application/json");
      EXPECT_EQ(Json::parse(z.telo), *p.telo);
    } else {
      EXPECT_EQ(z.telo, "");
    }
  }
}

// The tid only goes into the path; the window label, title and journal come from the ID's digits.
TEST_F(Prikazy, PripojTrvalyOtvoriOknoPodlaIdNieTid) {
  server_.odpovedz("POST /api/brenvik/podpora/trvale/42/pripoj", pripojenie("Kiosk Hala B"));
  const auto o = zavolaj("pripoj_trvaly", Json{{"tid", 42u}, {"id", "123 456 789"}});
  ASSERT_TRUE(o.ok) << o.hodnota;
  EXPECT_EQ(o.hodnota["okno"], "plocha-123456789");
  EXPECT_EQ(shell_.okno("plocha-123456789")->title,
            "Vzdialená plocha — Kiosk Hala B · ID 123 456 789");
  EXPECT_THAT(dennik(), ElementsAre("relácia: otvorené okno pre ID 123456789 (Kiosk Hala B)"));
}

// Successful list and revoke answers are passed to the page without being parsed into a shape or
// rewritten.
TEST_F(Prikazy, ZoznamyAZrusenieVratiaOdpovedServeraBezZmeny) {
  const std::string relacie =
      R"([{"id":7,"podpora_id":"123456789","zariadenie":null,"koniec":null,"vlastna":true}])";
  const std::string objekt = R"({"zoznam":[],"b":1,"a":2})";
  server_.odpovedz("GET /api/brenvik/podpora", {200, relacie});
  server_.odpovedz("GET /api/brenvik/podpora/trvale", {200, objekt});
  // A 201 counts as success just as a 200 does.
  server_.odpovedz("POST /api/brenvik/podpora/trvale/3/zrus", {201, R"({"ok":true,"zrusene":3})"});

  // Comparing dumps also checks member order and types: id stays the number 7 and the nulls stay
  // null.
  EXPECT_EQ(zavolaj("relacie", Json::object()).hodnota.dump(), relacie);
  // An object instead of a list is passed on as it is, members in the server's order.
  EXPECT_EQ(zavolaj("zariadenia", Json::object()).hodnota.dump(), objekt);
  EXPECT_EQ(zavolaj("zrus_trvaly", Json{{"tid", 3u}}).hodnota.dump(), R"({"ok":true,"zrusene":3})");
  EXPECT_THAT(dennik(), IsEmpty()) << "revoking writes no journal line";
}

// --- Every kind of answer -------------------------------------------------------------

struct PripadOdpovede {
  // One server answer for one command. ok and hodnota are what the page must get back.
  const char* prikaz;
  Json argumenty;
  std::string ziadost;
  Naspat naspat;
  bool ok;
  Json hodnota;
  // Only the 401 cases of sign-in-guarded commands set this; every other case expects the token to
  // survive.
  bool zabudne_prihlasenie = false;
};

// gtest prints a failing parameter with this instead of a byte dump, so the command and the
// planned status show in the output.
void PrintTo(const PripadOdpovede& p, std::ostream* os) {
  *os << p.prikaz << " ← " << p.naspat.status << " " << p.naspat.telo;
}

// Each parameter runs on a fresh Prikazy fixture: a new server, a new data directory and a fresh
// sign-in.
class Odpovede : public Prikazy, public testing::WithParamInterface<PripadOdpovede> {};

TEST_P(Odpovede, OdpovedServeraSaStaneVysledkomAleboJednouSpravou) {
  const auto& p = GetParam();
  // Only this one path is planned; a command going anywhere else would get 599 and fail the size
  // check below.
  server_.odpovedz(p.ziadost, p.naspat);
  const auto o = zavolaj(p.prikaz, p.argumenty);
  EXPECT_EQ(o.ok, p.ok);
  EXPECT_EQ(o.hodnota, p.hodnota);
  ASSERT_EQ(server_.ziadosti().size(), 1u);

  // The 401 rule forgets the sign-in and tells the page; every other answer leaves both.
  const Nastavenia po = jadro_.snimka_nastaveni();
  EXPECT_EQ(po.token.empty(), p.zabudne_prihlasenie);
  // Forgetting the sign-in clears only the token; the instance address stays, so signing in again
  // can reuse it.
  EXPECT_EQ(po.instancia, server_.adresa());
  EXPECT_EQ(mena_udalosti(),
            p.zabudne_prihlasenie ? std::vector<std::string>{"stav"} : std::vector<std::string>{});
  // No case opens a window, even a pripoj whose 200 answer cannot become one.
  EXPECT_THAT(shell_.windows(), IsEmpty());
}

// Shared arguments. kTrvaly and kTid carry tid 5, so their paths contain trvale/5.
const Json kId = Json{{"id", "123456789"}};
const Json kPripoj = Json{{"id", "123456789"}, {"kod", "123456"}};
const Json kTrvaly = Json{{"tid", 5u}, {"id", "123456789"}};
const Json kTid = Json{{"tid", 5u}};
const std::string kHtml = "<html><body>Chyba</body></html>";

// Each row gives the command, its arguments, the planned answer and the expected outcome. Where a
// body has a non-empty statusMessage or message, that text wins; statusMessage goes first, as the
// 409 row shows. Otherwise the command's prefix is followed by the status.
INSTANTIATE_TEST_SUITE_P(
    Tabulka, Odpovede,
    testing::Values(
        // 401: the rule applies to all but ukonci, which reports it like any other status.
        PripadOdpovede{
            "pripoj", kPripoj, "POST /api/brenvik/podpora", {401, ""}, false, kNeplati, true},
        PripadOdpovede{"relacie",
                       {},
                       "GET /api/brenvik/podpora",
                       {401, R"({"statusMessage":"Neplatné prihlásenie"})"},
                       false,
                       kNeplati,
                       true},
        PripadOdpovede{"znova",
                       kId,
                       "POST /api/brenvik/podpora/123456789/znova",
                       {401, ""},
                       false,
                       kNeplati,
                       true},
        PripadOdpovede{
            "zariadenia", {}, "GET /api/brenvik/podpora/trvale", {401, ""}, false, kNeplati, true},
        PripadOdpovede{"pripoj_trvaly",
                       kTrvaly,
                       "POST /api/brenvik/podpora/trvale/5/pripoj",
                       {401, ""},
                       false,
                       kNeplati,
                       true},
        PripadOdpovede{"zrus_trvaly",
                       kTid,
                       "POST /api/brenvik/podpora/trvale/5/zrus",
                       {401, ""},
                       false,
                       kNeplati,
                       true},
        PripadOdpovede{"ukonci",
                       kId,
                       "DELETE /api/brenvik/podpora/123456789",
                       {401, ""},
                       false,
                       "Ukončenie zlyhalo (HTTP 401)"},
        PripadOdpovede{"ukonci",
                       kId,
                       "DELETE /api/brenvik/podpora/123456789",
                       {401, R"({"statusMessage":"Relácia patrí inému technikovi"})"},
                       false,
                       "Relácia patrí inému technikovi"},
        // Success without a body: fine for ukonci, unreadable where JSON is expected.
        PripadOdpovede{
            "ukonci", kId, "DELETE /api/brenvik/podpora/123456789", {204, ""}, true, nullptr},
        PripadOdpovede{"ukonci",
                       kId,
                       "DELETE /api/brenvik/podpora/123456789",
                       {200, kHtml, "text/html"},
                       true,
                       nullptr},
        PripadOdpovede{"zrus_trvaly",
                       kTid,
                       "POST /api/brenvik/podpora/trvale/5/zrus",
                       {204, ""},
                       false,
                       "Nezrozumiteľná odpoveď servera"},
        PripadOdpovede{"relacie",
                       {},
                       "GET /api/brenvik/podpora",
                       {200, kHtml, "text/html"},
                       false,
                       "Nezrozumiteľná odpoveď servera"},
        PripadOdpovede{"pripoj",
                       kPripoj,
                       "POST /api/brenvik/podpora",
                       {200, ""},
                       false,
                       "Nezrozumiteľná odpoveď servera"},
        // 404 is an empty device list, and nothing else's.
        PripadOdpovede{
            "zariadenia", {}, "GET /api/brenvik/podpora/trvale", {404, ""}, true, Json::array()},
        PripadOdpovede{"relacie",
                       {},
                       "GET /api/brenvik/podpora",
                       {404, ""},
                       false,
                       "Zoznam relácií sa nenačítal (HTTP 404)"},
        // Other statuses: the server's own text, else the command's prefix.
        PripadOdpovede{"zariadenia",
                       {},
                       "GET /api/brenvik/podpora/trvale",
                       {403, ""},
                       false,
                       "Zoznam zariadení sa nenačítal (HTTP 403)"},
        PripadOdpovede{"relacie",
                       {},
                       "GET /api/brenvik/podpora",
                       {502, kHtml, "text/html"},
                       false,
                       "Zoznam relácií sa nenačítal (HTTP 502)"},
        PripadOdpovede{"pripoj",
                       kPripoj,
                       "POST /api/brenvik/podpora",
                       {409, R"({"statusMessage":"Kód už neplatí","message":"iný"})"},
                       false,
                       "Kód už neplatí"},
        PripadOdpovede{"pripoj",
                       kPripoj,
                       "POST /api/brenvik/podpora",
                       {500, kHtml, "text/html"},
                       false,
                       "Pripojenie sa nepodarilo (HTTP 500)"},
        PripadOdpovede{"znova",
                       kId,
                       "POST /api/brenvik/podpora/123456789/znova",
                       {410, R"({"statusMessage":""})"},
                       false,
                       "Znova pripojiť sa nepodarilo (HTTP 410)"},
        PripadOdpovede{"pripoj_trvaly",
                       kTrvaly,
                       "POST /api/brenvik/podpora/trvale/5/pripoj",
                       {403, R"({"message":"Zariadenie nie je online"})"},
                       false,
                       "Zariadenie nie je online"},
        PripadOdpovede{"zrus_trvaly",
                       kTid,
                       "POST /api/brenvik/podpora/trvale/5/zrus",
                       {403, ""},
                       false,
                       "Zrušenie zlyhalo (HTTP 403)"},
        // A server answer that cannot become a window.
        PripadOdpovede{"pripoj",
                       kPripoj,
                       "POST /api/brenvik/podpora",
                       {200, R"({"zariadenie":"x"})"},
                       false,
                       "Server nevrátil adresu relácie"},
        PripadOdpovede{"znova",
                       kId,
                       "POST /api/brenvik/podpora/123456789/znova",
                       {200, R"({"url":5})"},
                       false,
                       "Server nevrátil adresu relácie"},
        PripadOdpovede{"pripoj_trvaly",
                       kTrvaly,
                       "POST /api/brenvik/podpora/trvale/5/pripoj",
                       {200, R"({"url":"abc"})"},
                       false,
                       "Zlá adresa relácie"}));

// --- Refusals that send nothing --------------------------------------------------------

struct PripadBezZiadosti {
  // prihlaseny false signs out before the call; ok and hodnota are the expected answer.
  const char* prikaz;
  Json argumenty;
  bool prihlaseny;
  bool ok;
  Json hodnota;
};

// Names the failing case by command and arguments in gtest output.
void PrintTo(const PripadBezZiadosti& p, std::ostream* os) {
  *os << p.prikaz << " " << p.argumenty.dump();
}

// Runs each refusal on a fresh signed-in fixture, like the answer table.
class BezZiadosti : public Prikazy, public testing::WithParamInterface<PripadBezZiadosti> {};

TEST_P(BezZiadosti, OdmietnutieNeposleNicAniNeotvoriOkno) {
  const auto& p = GetParam();
  // Clears only the sign-in and keeps the instance, so an empty token is the only difference from
  // a signed-in run.
  if (!p.prihlaseny) odhlas_na_instancii(server_.adresa());
  const auto o = zavolaj(p.prikaz, p.argumenty);
  EXPECT_EQ(o.ok, p.ok);
  EXPECT_EQ(o.hodnota, p.hodnota);
  // A refusal is decided before any network work: nothing reaches the server, no window opens and
  // the journal stays empty.
  EXPECT_THAT(server_.ziadosti(), IsEmpty());
  EXPECT_THAT(shell_.windows(), IsEmpty());
  EXPECT_THAT(dennik(), IsEmpty());
}

// The tid rows are refused by the command table's argument check, whose message names the argument
// and the command. Length rows show that an ID must have exactly 9 ASCII digits and a code exactly
// 6, and that full-width digits count for nothing.
INSTANTIATE_TEST_SUITE_P(
    Tabulka, BezZiadosti,
    testing::Values(
        // The ID is judged before the code.
        PripadBezZiadosti{"pripoj", Json{{"id", "12345678"}, {"kod", "12345"}}, true, false,
                          "ID má 9 číslic"},
        PripadBezZiadosti{"pripoj", Json{{"id", "１２３４５６７８９"}, {"kod", "123456"}}, true,
                          false, "ID má 9 číslic"},
        PripadBezZiadosti{"pripoj", Json{{"id", "1234567890"}, {"kod", "123456"}}, true, false,
                          "ID má 9 číslic"},
        PripadBezZiadosti{"pripoj", Json{{"id", "123 456 789"}, {"kod", "１２３４５６"}}, true,
                          false, "Kód má 6 číslic"},
        PripadBezZiadosti{"ukonci", Json{{"id", "12345678９"}}, true, false, "ID má 9 číslic"},
        PripadBezZiadosti{"znova", Json{{"id", ""}}, true, false, "ID má 9 číslic"},
        PripadBezZiadosti{"pripoj_trvaly", Json{{"tid", 5u}, {"id", "12345678"}}, true, false,
                          "ID má 9 číslic"},
        // The surface refuses a tid that is not a non-negative integer before the command runs.
        PripadBezZiadosti{
            "pripoj_trvaly", Json{{"tid", "42"}, {"id", "123456789"}}, true, false,
            "invalid args `tid` for command `pripoj_trvaly`: invalid type: string \"42\", "
            "expected a non-negative integer"},
        PripadBezZiadosti{
            "pripoj_trvaly", Json{{"tid", -1}, {"id", "123456789"}}, true, false,
            "invalid args `tid` for command `pripoj_trvaly`: invalid value: integer `-1`, "
            "expected a non-negative integer"},
        PripadBezZiadosti{
            "zrus_trvaly", Json{{"tid", "42"}}, true, false,
            "invalid args `tid` for command `zrus_trvaly`: invalid type: string \"42\", "
            "expected a non-negative integer"},
        PripadBezZiadosti{
            "zrus_trvaly", Json{{"tid", -1}}, true, false,
            "invalid args `tid` for command `zrus_trvaly`: invalid value: integer `-1`, "
            "expected a non-negative integer"},
        // Nobody signed in.
        PripadBezZiadosti{"pripoj", Json{{"id", "123456789"}, {"kod", "123456"}}, false, false,
                          kNajprv},
        PripadBezZiadosti{"znova", Json{{"id", "123456789"}}, false, false, kNajprv},
        PripadBezZiadosti{"pripoj_trvaly", Json{{"tid", 5u}, {"id", "123456789"}}, false, false,
                          kNajprv},
        PripadBezZiadosti{"zrus_trvaly", Json{{"tid", 5u}}, false, false, kNajprv},
        PripadBezZiadosti{"relacie", Json::object(), false, true, Json::array()},
        PripadBezZiadosti{"zariadenia", Json::object(), false, true, Json::array()}));

// ukonci does not check the sign-in, so it sends its request even with an empty token.
TEST_F(Prikazy, UkonciIdeAjBezPrihlasenia) {
  odhlas_na_instancii(server_.adresa());
  server_.odpovedz("DELETE /api/brenvik/podpora/123456789", {401, ""});
  const auto o = zavolaj("ukonci", Json{{"id", "123456789"}});
  EXPECT_FALSE(o.ok);
  // The 401 here is reported as an ordinary failed status, with no sign-in message.
  EXPECT_EQ(o.hodnota, "Ukončenie zlyhalo (HTTP 401)");
  ASSERT_EQ(server_.ziadosti().size(), 1u);
  // No "stav" event follows, because ukonci does not apply the 401 rule.
  EXPECT_THAT(mena_udalosti(), IsEmpty());
}

// --- Windows that are already open ----------------------------------------------------

TEST_F(Prikazy, ZnovaLenPredvediOtvoreneOknoBezZiadostiAjOdhlaseny) {
  // Opens the window first while signed in, then signs out, so the second call can only succeed
  // without the server.
  server_.odpovedz("POST /api/brenvik/podpora", pripojenie());
  ASSERT_TRUE(zavolaj("pripoj", Json{{"id", "123456789"}, {"kod", "123456"}}).ok);
  odhlas_na_instancii(server_.adresa());
  const std::size_t pred = server_.ziadosti().size();
  const auto okno = shell_.find_window("plocha-123456789");

  // With a window for this ID already open, znova brings it forward instead of asking the server,
  // so a missing sign-in does not matter.
  const auto o = zavolaj("znova", Json{{"id", "123 456 789"}});
  ASSERT_TRUE(o.ok) << o.hodnota;
  // With no server answer, zariadenie and plati are null, while signal is true.
  EXPECT_EQ(o.hodnota.dump(),
            R"({"zariadenie":null,"plati":null,"signal":true,"okno":"plocha-123456789"})");
  EXPECT_EQ(server_.ziadosti().size(), pred);
  // The fake shell records the window that was brought forward.
  EXPECT_THAT(shell_.predvedene, ElementsAre("plocha-123456789"));
  // Same window id: the window was neither destroyed nor rebuilt.
  EXPECT_EQ(shell_.find_window("plocha-123456789")->id, okno->id);
}

// Unlike znova, pripoj always asks the server, and the new answer replaces the open window.
TEST_F(Prikazy, PripojKOtvorenemuOknuHoNahradi) {
  server_.odpovedz("POST /api/brenvik/podpora", pripojenie());
  ASSERT_TRUE(zavolaj("pripoj", Json{{"id", "123456789"}, {"kod", "123456"}}).ok);
  const auto stare = shell_.find_window("plocha-123456789");
  ASSERT_TRUE(zavolaj("pripoj", Json{{"id", "123456789"}, {"kod", "654321"}}).ok);
  // The old window is destroyed at once, with no deferred task, before its replacement opens under
  // the same label.
  EXPECT_THAT(shell_.zrusene, ElementsAre("plocha-123456789"));
  EXPECT_NE(shell_.find_window("plocha-123456789")->id, stare->id);
  // One journal line for each opened window and none for the replaced one.
  EXPECT_EQ(dennik().size(), 2u);
}

TEST_F(Prikazy, ZavriSkonceneZavrieLenOtvoreneSIdAkoPrislo) {
  server_.odpovedz("POST /api/brenvik/podpora", pripojenie());
  ASSERT_TRUE(zavolaj("pripoj", Json{{"id", "123456789"}, {"kod", "123456"}}).ok);
  EXPECT_EQ(zavolaj("otvorene_plochy", Json::object()).hodnota, Json::array({"123456789"}));

  // An empty list is a successful call that answers null and closes nothing.
  EXPECT_EQ(zavolaj("zavri_skoncene", Json{{"skoncene", Json::array()}}).hodnota, nullptr);
  EXPECT_THAT(shell_.udalosti(), IsEmpty());

  // Each entry pairs an ID with a reason. An ID with no open window is skipped without an error;
  // the other is matched to plocha-123456789 by its digits.
  const auto o = zavolaj(
      "zavri_skoncene",
      Json{{"skoncene", Json::array({Json::array({"987654321", "iná relácia"}),
                                     Json::array({"123 456 789", "ukončené technikom"})})}});
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.hodnota, nullptr);
  ASSERT_EQ(shell_.udalosti().size(), 1u);
  // The event carries the ID as the page sent it, spaces included, and not its digits.
  EXPECT_EQ(shell_.udalosti()[0].data.dump(),
            R"({"id":"123 456 789","dovod":"ukončené technikom"})");
  EXPECT_EQ(dennik().back(), "relácia: okno plocha-123456789 zavreté (ukončené technikom)");
  // Listed until the deferred destruction has run.
  EXPECT_EQ(zavolaj("otvorene_plochy", Json::object()).hodnota, Json::array({"123456789"}));
  dobehni_odlozene();
  EXPECT_EQ(zavolaj("otvorene_plochy", Json::object()).hodnota, Json::array());
  // The only request is the pripoj from the start of the test.
  EXPECT_TRUE(server_.ziadosti().size() == 1) << "closing asks the server nothing";
}

}  // namespace
}  // namespace tarvel::testy_relacii
