// The development instance must behave like a Sarento instance wherever the app relies on
// it, and its test controls must do what the app's integration tests expect.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "spustena_instancia.hpp"

namespace tarvel::testy {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The app's redirect target: formular posts it as redirect_uri, navrat_z accepts only Locations
// that start with it plus "?", and a token exchange must repeat it exactly.
constexpr const char* kRedirect = "vozuriririduda://auth";
// RFC 7636, appendix B: a verifier and its S256 challenge, computed independently of
// the instance's own code.
constexpr const char* kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
constexpr const char* kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
// A well-formed verifier that does not belong to kChallenge.
constexpr const char* kInyVerifier = "M25iVXpKU3puUjFaYWg3T1NDTDQtcW1ROUY2YXlwalNoc0hhakxifmd2aw";
// The exact body every refused support call must return; tests compare it as parsed JSON, so key
// order and spacing in the instance's answer do not matter.
constexpr const char* kTelo401 = R"({"statusCode":401,"statusMessage":"Neplatné prihlásenie"})";

// Parsing with exceptions off gives a discarded value for a body that is not JSON instead of
// throwing here; a failed request gives null, so the expectations that follow fail rather than
// dereference a missing response.
json ako_json(const httplib::Result& r) {
  return r ? json::parse(r->body, nullptr, false) : json();
}

// The instance takes the token only in the Bearer scheme; the 401 test also sends Basic and no
// header at all.
httplib::Headers s_tokenom(const std::string& token) {
  return {{"Authorization", "Bearer " + token}};
}

// Percent-decodes values read back from a Location header, for example "s%2Bt%26" becomes "s+t&".
// A "%" needs two more characters after it to be decoded; a "%" in the last two positions is
// copied as it is. "+" is left alone, which holds because zakoduj never emits "+" for a space.
std::string dekoduj(std::string_view text) {
  std::string von;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      // Each pair of hex digits becomes one byte, so a multibyte letter such as "ž", sent as two
      // escapes, is rebuilt byte by byte into the same UTF-8.
      von += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      von += text[i];
    }
  }
  return von;
}

// The query of a redirect to the app, or nullopt when the redirect goes anywhere else.
std::optional<std::map<std::string, std::string>> navrat_z(const std::string& ciel) {
  // Only a redirect to kRedirect with a query counts; a bare kRedirect, another scheme or an error
  // page all give nullopt, which the tests assert against.
  const std::string zaciatok = std::string(kRedirect) + "?";
  if (!ciel.starts_with(zaciatok)) return std::nullopt;
  std::map<std::string, std::string> parametre;
  // Splits the query on "&" and each pair at its first "=": "code=abc&state=s%2Bt" gives {code:
  // "abc", state: "s+t"}. Only values are decoded, a key without "=" maps to "", and a repeated
  // key keeps its last value.
  std::string_view zvysok = std::string_view(ciel).substr(zaciatok.size());
  while (!zvysok.empty()) {
    const auto amp = zvysok.find('&');
    const std::string_view par = zvysok.substr(0, amp);
    const auto rovna = par.find('=');
    parametre[std::string(par.substr(0, rovna))] =
        rovna == std::string_view::npos ? "" : dekoduj(par.substr(rovna + 1));
    // With no "&" left the view is emptied, which ends the loop; a trailing "&" therefore adds no
    // empty pair.
    zvysok = amp == std::string_view::npos ? std::string_view() : zvysok.substr(amp + 1);
  }
  return parametre;
}

// httplib's client percent-decodes a Location header while reading it, which would turn
// an encoded "&" inside the state into a separator; states with such characters are read
// from the raw answer instead.
std::optional<std::map<std::string, std::string>> navrat(const httplib::Result& r) {
  // Only a 302 is a return to the app; any other status or a failed request yields nullopt.
  if (!r || r->status != 302) return std::nullopt;
  return navrat_z(r->get_header_value("Location"));
}

// Sends one hand-written HTTP/1.1 POST to the loopback port and returns the Location value exactly
// as the server wrote it, still percent-encoded, so navrat_z decodes it once itself. Returns an
// empty string when the connection fails or no such header comes back, which navrat_z then turns
// into nullopt.
std::string surova_location(int port, const std::string& telo) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in adresa{};
  adresa.sin_family = AF_INET;
  // The port goes into network byte order; the test ports always fit in 16 bits.
  adresa.sin_port = htons(static_cast<uint16_t>(port));
  adresa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string odpoved;
  if (connect(s, reinterpret_cast<sockaddr*>(&adresa), sizeof adresa) == 0) {
    // Connection: close makes the server end the stream after its answer, which is what lets the
    // read loop below stop.
    const std::string ziadost =
        "POST /mobil/prihlasenie HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n"
        "Connection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: " +
        std::to_string(telo.size()) + "\r\n\r\n" + telo;
    // The answer is read only if the whole request left in one send; a partial send leaves the
    // answer empty.
    if (send(s, ziadost.data(), ziadost.size(), 0) == static_cast<ssize_t>(ziadost.size())) {
      char buffer[4096];
      // Reads until the peer closes (recv returns 0) or an error occurs.
      for (ssize_t n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;) odpoved.append(buffer, n);
    }
  }
  close(s);
  // Searching with the leading CRLF matches the header only at the start of a line, and the match
  // is case-sensitive. The 12 added next is the length of "\r\nLocation: " (2 + 8 + 1 + 1).
  const auto zaciatok = odpoved.find("\r\nLocation: ");
  if (zaciatok == std::string::npos) return {};
  const auto hodnota = zaciatok + 12;
  // The value runs to the next CRLF; if there is none, the length wraps to a huge count and substr
  // takes the rest of the answer.
  return odpoved.substr(hodnota, odpoved.find("\r\n", hodnota) - hodnota);
}

// Percent-encodes all but the unreserved characters (httplib's own form encoder of this
// version leaves "&" as it is, which would split the state).
std::string zakoduj(std::string_view text) {
  // Keeps only the RFC 3986 unreserved characters; any other byte becomes %XX in uppercase hex,
  // for example "&" becomes "%26", space "%20", and each of the two UTF-8 bytes of "ž" its own
  // escape.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string von;
  for (const char z : text) {
    // The cast to unsigned char keeps bytes above 127 valid for isalnum and for the nibble shifts
    // below.
    const auto b = static_cast<unsigned char>(z);
    if (std::isalnum(b) || z == '-' || z == '.' || z == '_' || z == '~') {
      von += z;
    } else {
      // High nibble first: "+" is 0x2B, so it becomes "%", "2", "B".
      von += {'%', kHex[b >> 4], kHex[b & 15]};
    }
  }
  return von;
}

// The sign-in page's form as the web view posts it.
struct Formular {
  // The urlencoded body exactly as sent, with no encoding left for the client to add.
  std::string telo;
  const char* typ = "application/x-www-form-urlencoded";
};

// Builds the body in a fixed field order with every value run through zakoduj; field names are
// plain. akcia picks the button (prihlasit or odmietnut) and simuluj asks the instance for a
// simulated outcome, empty meaning none.
Formular formular(const std::string& state, const std::string& akcia = "prihlasit",
                  const std::string& simuluj = "") {
  const std::vector<std::pair<std::string, std::string>> polia = {
      {"redirect_uri", kRedirect},
      {"state", state},
      {"code_challenge", kChallenge},
      {"code_challenge_method", "S256"},
      {"zariadenie", "Tarvel Rivivod (Windows)"},
      {"platforma", "windows"},
      {"email", "technik@rurodev.example"},
      {"heslo", "cokolvek"},
      {"akcia", akcia},
      {"simuluj", simuluj}};
  Formular f;
  for (const auto& [meno, hodnota] : polia) {
    // The "&" goes only between fields, so the body has no leading or trailing separator.
    if (!f.telo.empty()) f.telo += '&';
    f.telo += meno + "=" + zakoduj(hodnota);
  }
  return f;
}

// Posts to the same path the sign-in page is served from, as the page's own form does.
httplib::Result odosli(httplib::Client& k, const Formular& f) {
  return k.Post("/mobil/prihlasenie", f.telo, f.typ);
}

// One instance serves the whole suite; each test first resets its state, so sessions, codes and
// the request log left by one test never reach the next.
class DevInstanciaTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The approval delay is what the session test depends on: a fresh session is still unapproved
    // when first listed and approved well within its 5 s poll. The name is what the token exchange
    // must echo back.
    instancia_ = new SpustenaInstancia({"--schvalenie-ms", "700", "--nazov", "Skúšobná inštancia"});
  }
  static void TearDownTestSuite() {
    delete instancia_;
    instancia_ = nullptr;
  }

  // An ASSERT here stops the test at once when the instance did not start, and chyba() shows why;
  // each test gets its own client.
  void SetUp() override {
    ASSERT_TRUE(instancia_->bezi()) << instancia_->chyba();
    k_ = instancia_->klient();
    // The reset has to succeed before any test body runs, otherwise the seed data the tests count
    // on (four permanent devices, the colleague's session) could be changed.
    auto r = k_->Post("/vyvoj/reset", "{}", "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }

  // Gets a token through the development shortcut, without the sign-in flow; on failure it returns
  // an empty string, so later calls with it get 401.
  std::string token(const std::string& email = "technik@rurodev.example") {
    const auto r = k_->Post("/vyvoj/token", json{{"email", email}}.dump(), "application/json");
    return r && r->status == 200 ? ako_json(r)["token"].get<std::string>() : std::string();
  }

  // Entry poradie of the kiosk list; kiosk(0) and kiosk(1) mean two different kiosks of the reset
  // data.
  json kiosk(std::size_t poradie = 0) { return ako_json(k_->Get("/vyvoj/kiosky"))[poradie]; }

  // Connecting to a kiosk by its ID and one-time code, with the technician's token.
  httplib::Result pripoj(const std::string& t, const json& telo) {
    return k_->Post("/api/brenvik/podpora", s_tokenom(t), telo.dump(), "application/json");
  }

  // The sessions this technician can see; the tests treat entry 0 as the session they just
  // created.
  json relacie(const std::string& t) {
    return ako_json(k_->Get("/api/brenvik/podpora", s_tokenom(t)));
  }

  // First session whose podpora_id matches; json null when there is none, so callers can test
  // is_null().
  static json relacia_pre(const json& zoznam, const std::string& podpora_id) {
    for (const json& r : zoznam) {
      if (r["podpora_id"] == podpora_id) return r;
    }
    return nullptr;
  }

  // Owned raw pointer: created in SetUpTestSuite and deleted in TearDownTestSuite; k_ is replaced
  // in every SetUp.
  static SpustenaInstancia* instancia_;
  std::unique_ptr<httplib::Client> k_;
};

// Stays null until the suite starts, so a SetUp outside the suite would dereference null.
SpustenaInstancia* DevInstanciaTest::instancia_ = nullptr;

// --- Sign-in ---------------------------------------------------------------------------

TEST_F(DevInstanciaTest, PrihlasenieVydaKodKtoryPkceVymeniPraveRaz) {
  // The state holds "+", "/", "=", space, "&" and a non-ASCII letter, each of which httplib's
  // decoding of Location would mangle; the return is therefore read through surova_location.
  const std::string state = "s+t/a=te &ž";
  // The query is written by hand: redirect_uri and the device name are pre-encoded ("+" is a space
  // in a query), the state goes through zakoduj, and the Base64url challenge needs no encoding.
  const std::string dotaz =
      "/mobil/prihlasenie?redirect_uri=vozuriririduda%3A%2F%2Fauth&state=" + zakoduj(state) +
      "&code_challenge=" + kChallenge +
      "&code_challenge_method=S256&zariadenie=Tarvel+Rivivod+"
      "%28Windows%29&platforma=windows";
  const auto stranka = k_->Get(dotaz);
  ASSERT_TRUE(stranka);
  EXPECT_EQ(stranka->status, 200);
  // The page must carry both buttons and the prefilled email that the web view relies on.
  EXPECT_NE(stranka->body.find("id=\"prihlasit\""), std::string::npos);
  EXPECT_NE(stranka->body.find("id=\"odmietnut\""), std::string::npos);
  EXPECT_NE(stranka->body.find("value=\"technik@rurodev.example\""), std::string::npos);

  // The raw Location keeps its escapes, so decoding it once must give back the original state byte
  // for byte.
  const auto parametre = navrat_z(surova_location(instancia_->port(), formular(state).telo));
  ASSERT_TRUE(parametre);
  EXPECT_EQ(parametre->at("state"), state);
  const std::string kod = parametre->at("code");
  // A code is exactly 64 Base64url characters; the simulated short code below is measured against
  // this.
  EXPECT_TRUE(std::regex_match(kod, std::regex("[A-Za-z0-9_-]{64}"))) << kod;

  // Exchanging with the RFC verifier proves the instance checks S256 against the challenge sent
  // with the form.
  const json vymena{{"code", kod}, {"code_verifier", kVerifier}, {"redirect_uri", kRedirect}};
  const auto r = k_->Post("/api/mobil/token", vymena.dump(), "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const json odpoved = ako_json(r);
  const std::string token = odpoved["token"];
  EXPECT_GE(token.size(), 43u);
  EXPECT_EQ(odpoved["pouzivatel"],
            (json{{"email", "technik@rurodev.example"}, {"meno", "Testovací technik"}}));
  EXPECT_EQ(odpoved["instancia"]["nazov"], "Skúšobná inštancia");
  // The issued token must be accepted by the support API straight away.
  EXPECT_EQ(k_->Get("/api/brenvik/podpora", s_tokenom(token))->status, 200);

  // The identical exchange again must fail: a code can be redeemed only once.
  const auto znova = k_->Post("/api/mobil/token", vymena.dump(), "application/json");
  EXPECT_EQ(znova->status, 400);
  EXPECT_EQ(ako_json(znova)["message"], "Kód je neplatný alebo už použitý");
}

TEST_F(DevInstanciaTest, ChybnaVymenaKoduNeuspejeAKodZahodi) {
  struct Pripad {
    const char* nazov;
    json telo;  // "KOD" stands for a freshly issued code
    std::string sprava;
  };
  // One case per check: a wrong but well-formed verifier, one 42 characters long (RFC 7636
  // requires at least 43), one with "+" outside its allowed characters, and a redirect_uri that
  // differs from the sign-in.
  const std::vector<Pripad> pripady = {
      {"cudzí verifier",
       {{"code", "KOD"}, {"code_verifier", kInyVerifier}, {"redirect_uri", kRedirect}},
       "PKCE overenie zlyhalo"},
      {"verifier s 42 znakmi",
       {{"code", "KOD"},
        {"code_verifier", std::string(kVerifier).substr(0, 42)},
        {"redirect_uri", kRedirect}},
       "code_verifier nemá správny tvar"},
      {"verifier so zakázaným znakom",
       {{"code", "KOD"},
        {"code_verifier", std::string(kVerifier) + "+"},
        {"redirect_uri", kRedirect}},
       "code_verifier nemá správny tvar"},
      {"iná redirect_uri",
       {{"code", "KOD"}, {"code_verifier", kVerifier}, {"redirect_uri", "vozuriririduda://ine"}},
       "redirect_uri nesedí s prihlásením"},
  };
  for (const Pripad& p : pripady) {
    SCOPED_TRACE(p.nazov);
    // Every case starts with a fresh code; navrat suffices here because "st" has nothing httplib
    // would decode wrongly.
    const auto parametre = navrat(odosli(*k_, formular("st")));
    ASSERT_TRUE(parametre);
    json telo = p.telo;
    telo["code"] = parametre->at("code");
    const auto r = k_->Post("/api/mobil/token", telo.dump(), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(ako_json(r)["message"], p.sprava);
    // A failed attempt used the code up: even the right verifier gets nothing now.
    const json spravne{
        {"code", parametre->at("code")}, {"code_verifier", kVerifier}, {"redirect_uri", kRedirect}};
    // This is what proves the failed attempt consumed the code.
    EXPECT_EQ(k_->Post("/api/mobil/token", spravne.dump(), "application/json")->status, 400);
  }

  // A body without redirect_uri, one that is not JSON and a JSON array instead of an object: each
  // must get 400 with a text message, not a crash or an empty body.
  for (const std::string telo : {R"({"code":"x","code_verifier":"y"})", "nie json", R"(["a"])"}) {
    SCOPED_TRACE(telo);
    const auto r = k_->Post("/api/mobil/token", telo, "application/json");
    EXPECT_EQ(r->status, 400);
    EXPECT_TRUE(ako_json(r)["message"].is_string());
  }
}

// A separate instance because a validity of 0 s makes every code expire before it can be
// exchanged, which the shared fixture must not do.
TEST(DevInstanciaKod, VyprsanyKodPrihlaseniaSaNevymeni) {
  SpustenaInstancia instancia({"--kod-platnost-s", "0", "--tichy"});
  ASSERT_TRUE(instancia.bezi()) << instancia.chyba();
  auto k = instancia.klient();
  const auto parametre = navrat(odosli(*k, formular("st")));
  ASSERT_TRUE(parametre);
  const json vymena{
      {"code", parametre->at("code")}, {"code_verifier", kVerifier}, {"redirect_uri", kRedirect}};
  const auto r = k->Post("/api/mobil/token", vymena.dump(), "application/json");
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(ako_json(r)["message"], "Kód vypršal — prihlás sa znova");
}

TEST_F(DevInstanciaTest, StrankaPrihlaseniaOdmietneZleParametre) {
  // Ends with "code_challenge_method=" so each case appends a method and then its challenge.
  const std::string dobre_bez_challenge =
      "/mobil/prihlasenie?redirect_uri=vozuriririduda%3A%2F%2Fauth&state=s&code_challenge_method=";
  // A S256 challenge is 43 Base64url characters: the third case is one short, and the fourth has
  // the right length (42 "A" plus "+", sent as %2B) but a character outside Base64url.
  const std::vector<std::pair<const char*, std::string>> pripady = {
      {"cudzia redirect_uri",
       "/mobil/prihlasenie?redirect_uri=https%3A%2F%2Fzly.example&state=s"
       "&code_challenge_method=S256&code_challenge=" +
           std::string(kChallenge)},
      {"metóda plain", dobre_bez_challenge + "plain&code_challenge=" + kChallenge},
      {"challenge 42 znakov",
       dobre_bez_challenge + "S256&code_challenge=" + std::string(kChallenge).substr(0, 42)},
      {"challenge mimo Base64url",
       dobre_bez_challenge + "S256&code_challenge=" + std::string(42, 'A') + "%2B"},
      {"bez challenge", dobre_bez_challenge + "S256"},
  };
  // A bad request must get the error page with 400 and no Location, so it never sends the browser
  // back to any redirect_uri.
  for (const auto& [nazov, cesta] : pripady) {
    SCOPED_TRACE(nazov);
    const auto r = k_->Get(cesta);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_NE(r->body.find("id=\"chyba\""), std::string::npos);
    EXPECT_TRUE(r->get_header_value("Location").empty());
  }
}

// Rows pair a button with a simulated outcome: a refusal wins over any simulation, and "bez_kodu",
// "kratky_kod" and "zly_state" produce faulty but successful-looking returns for the app to
// reject.
TEST_F(DevInstanciaTest, NavratDoAplikacieNesieOdmietnutieAleboSimulovanuChybu) {
  struct Pripad {
    const char* akcia;
    const char* simuluj;
    std::map<std::string, std::string> ocakavane;  // "*" = any value
  };
  const std::vector<Pripad> pripady = {
      {"odmietnut", "", {{"error", "access_denied"}, {"state", "st"}}},
      {"odmietnut", "server_error", {{"error", "access_denied"}, {"state", "st"}}},
      {"prihlasit", "server_error", {{"error", "server_error"}, {"state", "st"}}},
      {"prihlasit",
       "temporarily_unavailable",
       {{"error", "temporarily_unavailable"}, {"state", "st"}}},
      {"prihlasit", "bez_kodu", {{"state", "st"}}},
      {"prihlasit", "kratky_kod", {{"code", "*"}, {"state", "st"}}},
      {"prihlasit", "zly_state", {{"code", "*"}, {"state", "stx"}}},
  };
  for (const Pripad& p : pripady) {
    SCOPED_TRACE(std::string(p.akcia) + "/" + p.simuluj);
    const auto parametre = navrat(odosli(*k_, formular("st", p.akcia, p.simuluj)));
    ASSERT_TRUE(parametre);
    // Checking the count first makes any extra parameter fail, for example a code alongside an
    // error.
    ASSERT_EQ(parametre->size(), p.ocakavane.size());
    for (const auto& [kluc, hodnota] : p.ocakavane) {
      ASSERT_TRUE(parametre->contains(kluc)) << kluc;
      if (hodnota != "*") {
        EXPECT_EQ(parametre->at(kluc), hodnota);
      }
    }
    if (std::string(p.simuluj) == "kratky_kod") {
      // One character short of the 64 a real code has.
      EXPECT_EQ(parametre->at("code").size(), 63u);
    }
  }
}

// --- Authentication of the support API ----------------------------------------------------

TEST_F(DevInstanciaTest, PodporaBezPlatnehoTokenuOdpovie401) {
  // Eight routes times three header variants gives 24 requests, each of which must get exactly 401
  // and kTelo401.
  struct Ziadost {
    const char* metoda;
    const char* cesta;
  };
  const std::vector<Ziadost> ziadosti = {
      {"POST", "/api/brenvik/podpora"},
      {"GET", "/api/brenvik/podpora"},
      {"DELETE", "/api/brenvik/podpora/123456789"},
      {"POST", "/api/brenvik/podpora/123456789/znova"},
      {"GET", "/api/brenvik/podpora/trvale"},
      {"POST", "/api/brenvik/podpora/trvale/41/pripoj"},
      {"POST", "/api/brenvik/podpora/trvale/41/zrus"},
      {"POST", "/api/hovory/odhlasit"},
  };
  const std::vector<httplib::Headers> hlavicky = {
      {},
      s_tokenom("neexistujuci-token-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"),
      {{"Authorization", "Basic dGVjaG5pazp4"}}};
  // The POST bodies are well-formed, so the 401 can only come from the missing or bad
  // authorization, not from validation.
  for (const Ziadost& z : ziadosti) {
    for (const httplib::Headers& h : hlavicky) {
      SCOPED_TRACE(std::string(z.metoda) + " " + z.cesta +
                   (h.empty() ? " bez hlavičky" : " " + h.begin()->second));
      httplib::Request ziadost;
      ziadost.method = z.metoda;
      ziadost.path = z.cesta;
      ziadost.headers = h;
      if (std::string(z.metoda) == "POST") ziadost.set_header("Content-Type", "application/json");
      if (std::string(z.metoda) == "POST")
        ziadost.body = R"({"id":"123456789","kod":"000000","dovod":"x"})";
      // A hand-built request lets the same loop send GET, POST and DELETE.
      const auto r = k_->send(ziadost);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 401);
      EXPECT_EQ(ako_json(r), json::parse(kTelo401));
    }
  }
  // Nothing changed behind the refusals: the device is still there.
  EXPECT_EQ(ako_json(k_->Get("/api/brenvik/podpora/trvale", s_tokenom(token()))).size(), 4u);
}

// Logging out must revoke exactly the token used: the second logout with it is refused too, while
// another token of the same email keeps working.
TEST_F(DevInstanciaTest, OdhlasenieZrusiToken) {
  const std::string t = token();
  const std::string iny = token();
  EXPECT_EQ(k_->Post("/api/hovory/odhlasit", s_tokenom(t))->status, 200);
  EXPECT_EQ(k_->Get("/api/brenvik/podpora", s_tokenom(t))->status, 401);
  EXPECT_EQ(k_->Post("/api/hovory/odhlasit", s_tokenom(t))->status, 401);
  // Only that token: another sign-in of the same technician goes on.
  EXPECT_EQ(k_->Get("/api/brenvik/podpora", s_tokenom(iny))->status, 200);
}

// --- Connecting by code and the session's life ----------------------------------------------

TEST_F(DevInstanciaTest, PripojenieKodomZVyvojovejStranky) {
  const std::string t = token();
  const json k = kiosk();
  const std::string id = k["id"], kod = k["kod"];
  // The kiosk ID is nine digits and its code six; the wrong-input cases below are built from these
  // shapes.
  ASSERT_TRUE(std::regex_match(id, std::regex("\\d{9}")));
  ASSERT_TRUE(std::regex_match(kod, std::regex("\\d{6}")));
  // The developer page shows the same pair, in elements a browser test can read.
  const auto stranka = k_->Get("/");
  // Both attributes must appear adjacent and in this order for the browser test's selector to find
  // them.
  EXPECT_NE(stranka->body.find("data-id=\"" + id + "\" data-kod=\"" + kod + "\""),
            std::string::npos);

  struct Pripad {
    const char* nazov;
    json telo;
    int status;
    std::string sprava;
  };
  // Picks a six-digit code certain to differ from the real one.
  const std::string iny_kod = kod == "000000" ? "111111" : "000000";
  // A wrong code is 409, an unknown ID 404, numbers instead of strings and an eight-digit ID are
  // 400; an empty message means only the status is checked.
  const std::vector<Pripad> zle = {
      {"zlý kód", {{"id", id}, {"kod", iny_kod}}, 409, "Kód neplatí alebo vypršal"},
      {"neznáme ID",
       {{"id", "999999999"}, {"kod", kod}},
       404,
       "Klient s týmto ID nie je pripojený"},
      {"čísla namiesto textov", {{"id", std::stoll(id)}, {"kod", std::stoi(kod)}}, 400, ""},
      {"ID s 8 číslicami", {{"id", id.substr(1)}, {"kod", kod}}, 400, ""},
  };
  for (const Pripad& p : zle) {
    SCOPED_TRACE(p.nazov);
    const auto r = pripoj(t, p.telo);
    EXPECT_EQ(r->status, p.status);
    if (!p.sprava.empty()) {
      EXPECT_EQ(ako_json(r)["statusMessage"], p.sprava);
    }
  }

  const auto r = pripoj(t, {{"id", id}, {"kod", kod}});
  ASSERT_EQ(r->status, 200) << r->body;
  const json odpoved = ako_json(r);
  // The viewer URL lives under the instance's own base, so it is https when the instance runs with
  // TLS.
  EXPECT_TRUE(odpoved["url"].get<std::string>().starts_with(instancia_->zaklad() + "/prehliadac/"));
  EXPECT_EQ(odpoved["zariadenie"], k["zariadenie"]);
  EXPECT_EQ(odpoved["signal"], k["signal"]);
  // The expiry is a local "YYYY-MM-DD HH:MM:SS" string, not ISO 8601 with a "T".
  EXPECT_TRUE(std::regex_match(odpoved["plati"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  // One-time: the same code again is refused, and the kiosk shows a new one.
  EXPECT_EQ(pripoj(t, {{"id", id}, {"kod", kod}})->status, 409);
  // After a successful connection the kiosk already shows a new code, and that one works.
  const std::string novy = kiosk()["kod"];
  EXPECT_EQ(pripoj(t, {{"id", id}, {"kod", novy}})->status, 200);
}

TEST_F(DevInstanciaTest, RelaciaCakaNaSchvalenieBeziAKonci) {
  const std::string t = token();
  const json zaciatok = relacie(t);
  // The initial world: a colleague's running session and finished ones of both.
  const json kolegova = relacia_pre(zaciatok, "318907265");
  ASSERT_FALSE(kolegova.is_null());
  EXPECT_EQ(kolegova["vlastna"], false);
  EXPECT_TRUE(kolegova["koniec"].is_null());
  EXPECT_TRUE(std::any_of(zaciatok.begin(), zaciatok.end(), [](const json& r) {
    return r["vlastna"] == true && !r["koniec"].is_null();
  }));

  const json k = kiosk();
  const std::string id = k["id"];
  const auto pripojenie = pripoj(t, {{"id", id}, {"kod", k["kod"]}});
  ASSERT_EQ(pripojenie->status, 200);
  const std::string url = ako_json(pripojenie)["url"];

  json moja = relacie(t)[0];
  EXPECT_EQ(moja["podpora_id"], id);
  EXPECT_EQ(moja["vlastna"], true);
  EXPECT_EQ(moja["videzed"], "Testovací technik");
  EXPECT_TRUE(moja["koniec"].is_null());
  EXPECT_TRUE(moja["potvrdene_at"].is_null()) << "the client cannot have approved yet";
  for (const char* pole : {"id", "zariadenie", "kto", "zaciatok", "dovod"})
    EXPECT_TRUE(moja.contains(pole)) << pole;

  // Polls every 100 ms for at most 5 s; the loop ends either way and the expectation after it
  // reports a timeout.
  const auto limit = std::chrono::steady_clock::now() + 5s;
  while (relacie(t)[0]["potvrdene_at"].is_null() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(relacie(t)[0]["potvrdene_at"].is_string());

  // Reopening a running session hands out the same viewer.
  const auto znova =
      k_->Post("/api/brenvik/podpora/" + id + "/znova", s_tokenom(t), "{}", "application/json");
  ASSERT_EQ(znova->status, 200);
  EXPECT_EQ(ako_json(znova)["url"], url);
  EXPECT_EQ(ako_json(znova)["zariadenie"], k["zariadenie"]);

  // Ending records "ukončil technik" as the reason; ending again or reopening an ended session is
  // 409, and an unknown ID is 404.
  EXPECT_EQ(k_->Delete("/api/brenvik/podpora/" + id, s_tokenom(t))->status, 200);
  moja = relacie(t)[0];
  EXPECT_TRUE(moja["koniec"].is_string());
  EXPECT_EQ(moja["dovod"], "ukončil technik");
  EXPECT_EQ(k_->Delete("/api/brenvik/podpora/" + id, s_tokenom(t))->status, 409);
  EXPECT_EQ(
      k_->Post("/api/brenvik/podpora/" + id + "/znova", s_tokenom(t), "{}", "application/json")
          ->status,
      409);
  EXPECT_EQ(k_->Delete("/api/brenvik/podpora/999999999", s_tokenom(t))->status, 404);
  // A colleague's session cannot be reopened, but it can be ended.
  EXPECT_EQ(k_->Post("/api/brenvik/podpora/318907265/znova", s_tokenom(t), "{}", "application/json")
                ->status,
            403);
  EXPECT_EQ(k_->Delete("/api/brenvik/podpora/318907265", s_tokenom(t))->status, 200);
}

TEST_F(DevInstanciaTest, PrehliadacUkonciRelaciuZaKlienta) {
  const std::string t = token();
  // The second kiosk, so the viewer test does not depend on the first one's state.
  const json k = kiosk(1);
  const auto pripojenie = pripoj(t, {{"id", k["id"]}, {"kod", k["kod"]}});
  ASSERT_EQ(pripojenie->status, 200);
  const std::string url = ako_json(pripojenie)["url"];
  // The request path is the URL minus the instance base; /ukoncit and /stav hang off the path
  // without its query.
  const std::string cesta = url.substr(instancia_->zaklad().size());
  const std::string cesta_bez_dotazu = cesta.substr(0, cesta.find('?'));

  const auto stranka = k_->Get(cesta);
  ASSERT_EQ(stranka->status, 200);
  // The page must hold the end button, the hidden overlay with its reason, and the self-closing
  // script.
  for (const char* kus : {"id=\"ukoncit-klient\"", "id=\"koniecOkno\" class=\"prekryv\" hidden",
                          "id=\"koniecDovod\"", "window.close()"}) {
    EXPECT_NE(stranka->body.find(kus), std::string::npos) << kus;
  }
  EXPECT_NE(stranka->body.find(k["zariadenie"].get<std::string>()), std::string::npos);

  // What the button does: end on the server, then the page closes itself.
  EXPECT_EQ(k_->Post(cesta_bez_dotazu + "/ukoncit")->status, 200);
  const json moja = relacia_pre(relacie(t), k["id"]);
  EXPECT_TRUE(moja["koniec"].is_string());
  EXPECT_EQ(moja["dovod"], "klient ukončil");
  EXPECT_EQ(ako_json(k_->Get(cesta_bez_dotazu + "/stav"))["koniec"], true);
  // An unknown viewer key is 404, not an empty page.
  EXPECT_EQ(k_->Get("/prehliadac/neznamykluc")->status, 404);
}

// --- Permanent access ---------------------------------------------------------------------

TEST_F(DevInstanciaTest, TrvalyPristupPripojiAZrusi) {
  const std::string t = token();
  const json zariadenia = ako_json(k_->Get("/api/brenvik/podpora/trvale", s_tokenom(t)));
  ASSERT_EQ(zariadenia.size(), 4u);
  for (const json& z : zariadenia) {
    for (const char* pole :
         {"id", "podpora_id", "zariadenie", "online", "relacia", "relacia_videzed", "rozsah",
          "firma", "vlastny", "videzed", "posledne_at", "smie_pripojit"}) {
      EXPECT_TRUE(z.contains(pole)) << pole;
    }
  }

  struct Pripad {
    const char* nazov;
    const char* tid;
    int status;
  };
  // Seed tids: 44 is another technician's personal access (403), 43 is offline and 42 is in a
  // colleague's hands (409), 99 is unknown, and a non-numeric tid is 404 rather than 400.
  for (const Pripad& p : std::vector<Pripad>{{"cudzí osobný prístup", "44", 403},
                                             {"zariadenie offline", "43", 409},
                                             {"kolega na ňom pracuje", "42", 409},
                                             {"neznáme tid", "99", 404},
                                             {"tid nie je číslo", "abc", 404}}) {
    SCOPED_TRACE(p.nazov);
    const auto r = k_->Post(std::string("/api/brenvik/podpora/trvale/") + p.tid + "/pripoj",
                            s_tokenom(t), "{}", "application/json");
    EXPECT_EQ(r->status, p.status);
    EXPECT_TRUE(ako_json(r)["statusMessage"].is_string());
  }

  // Device 41 is the one this technician may connect to.
  const auto r =
      k_->Post("/api/brenvik/podpora/trvale/41/pripoj", s_tokenom(t), "{}", "application/json");
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_TRUE(
      ako_json(r)["url"].get<std::string>().starts_with(instancia_->zaklad() + "/prehliadac/"));
  // No approval on the client's screen for a permanent access.
  const json relacia = relacia_pre(relacie(t), "605318442");
  // The session for podpora_id 605318442 from connecting to device 41 is approved at once.
  EXPECT_TRUE(relacia["potvrdene_at"].is_string());
  const json teraz = ako_json(k_->Get("/api/brenvik/podpora/trvale", s_tokenom(t)));
  // The test takes entry 0 of the list to be device 41.
  EXPECT_EQ(teraz[0]["relacia"], true);
  EXPECT_EQ(teraz[0]["relacia_videzed"], "Testovací technik");

  // Revoking needs a reason: an empty body is 400, another technician's access 403, success
  // returns exactly {"ok": true}, and a second revoke is 404.
  EXPECT_EQ(k_->Post("/api/brenvik/podpora/trvale/41/zrus", s_tokenom(t), "{}", "application/json")
                ->status,
            400);
  const json dovod{{"dovod", "zrušené technikom v Tarvel Rivivod"}};
  EXPECT_EQ(k_->Post("/api/brenvik/podpora/trvale/44/zrus", s_tokenom(t), dovod.dump(),
                     "application/json")
                ->status,
            403);
  const auto zrus = k_->Post("/api/brenvik/podpora/trvale/41/zrus", s_tokenom(t), dovod.dump(),
                             "application/json");
  ASSERT_EQ(zrus->status, 200);
  EXPECT_EQ(ako_json(zrus), (json{{"ok", true}}));
  const json po = ako_json(k_->Get("/api/brenvik/podpora/trvale", s_tokenom(t)));
  EXPECT_EQ(po.size(), 3u);
  EXPECT_TRUE(std::none_of(po.begin(), po.end(), [](const json& z) { return z["id"] == 41; }));
  EXPECT_EQ(k_->Post("/api/brenvik/podpora/trvale/41/zrus", s_tokenom(t), dovod.dump(),
                     "application/json")
                ->status,
            404);
}

// --- Test controls ----------------------------------------------------------------------------

TEST_F(DevInstanciaTest, VynutenaOdpovedAZaznamZiadosti) {
  // The forced answer applies only to the next request matching both method and path, whatever its
  // authorization.
  const std::string t = token();
  const json vynut{{"cesta", "/api/brenvik/podpora"},
                   {"metoda", "GET"},
                   {"status", 502},
                   {"telo", "<html>brána</html>"}};
  ASSERT_EQ(k_->Post("/vyvoj/nasledujuca", vynut.dump(), "application/json")->status, 200);
  // A POST to the same path is not the forced one.
  EXPECT_EQ(pripoj(t, {{"id", "999999999"}, {"kod", "123456"}})->status, 404);
  const auto vynutena = k_->Get("/api/brenvik/podpora", s_tokenom(t));
  EXPECT_EQ(vynutena->status, 502);
  EXPECT_EQ(vynutena->body, "<html>brána</html>");
  EXPECT_EQ(k_->Get("/api/brenvik/podpora", s_tokenom(t))->status, 200) << "only the next one";
  // Without a token the request is still logged, as the fourth entry shows.
  EXPECT_EQ(k_->Get("/api/brenvik/podpora")->status, 401);

  // The four requests since the reset, in order: pripoj, the forced GET, the normal GET and the
  // one without a token; the /vyvoj calls made since the reset are not among them.
  const json zaznam = ako_json(k_->Get("/vyvoj/ziadosti"));
  ASSERT_EQ(zaznam.size(), 4u);
  EXPECT_EQ(zaznam[0]["metoda"], "POST");
  EXPECT_EQ(zaznam[0]["telo"], (json{{"id", "999999999"}, {"kod", "123456"}}));
  EXPECT_EQ(zaznam[0]["content_type"], "application/json");
  EXPECT_EQ(zaznam[1]["vynutena"], true);
  EXPECT_EQ(zaznam[1]["status"], 502);
  EXPECT_EQ(zaznam[2]["token_platny"], true);
  EXPECT_EQ(zaznam[3]["autorizacia"], false);
  EXPECT_EQ(zaznam.dump().find(t), std::string::npos) << "the log must never hold the token";

  // A path without a leading slash, a missing status and a status below 100 must each be refused
  // with 400.
  for (const json& zle : {json{{"cesta", "bez-lomky"}, {"status", 500}}, json{{"cesta", "/x"}},
                          json{{"cesta", "/x"}, {"status", 99}}}) {
    EXPECT_EQ(k_->Post("/vyvoj/nasledujuca", zle.dump(), "application/json")->status, 400) << zle;
  }
  // Clearing the log leaves an empty list.
  EXPECT_EQ(k_->Delete("/vyvoj/ziadosti", "{}", "application/json")->status, 200);
  EXPECT_TRUE(ako_json(k_->Get("/vyvoj/ziadosti")).empty());
}

TEST(DevInstanciaVystup, TajomstvaSaNeobjavia) {
  // Its own instance, without --tichy so it logs to stderr, and with no approval delay.
  SpustenaInstancia instancia({"--schvalenie-ms", "0"});
  ASSERT_TRUE(instancia.bezi()) << instancia.chyba();
  auto k = instancia.klient();
  const std::string state = "tajnyStateXYZ123";
  const auto parametre = navrat(odosli(*k, formular(state)));
  ASSERT_TRUE(parametre);
  const std::string kod = parametre->at("code");
  const json vymena{{"code", kod}, {"code_verifier", kVerifier}, {"redirect_uri", kRedirect}};
  const std::string token =
      ako_json(k->Post("/api/mobil/token", vymena.dump(), "application/json"))["token"];
  const json kiosk = ako_json(k->Get("/vyvoj/kiosky"))[0];
  const std::string url = ako_json(k->Post("/api/brenvik/podpora", s_tokenom(token),
                                           json{{"id", kiosk["id"]}, {"kod", kiosk["kod"]}}.dump(),
                                           "application/json"))["url"];
  // Opening the viewer puts its key into a logged request path, so the check below covers it.
  k->Get(url.substr(instancia.zaklad().size()));
  k->Post("/api/hovory/odhlasit", s_tokenom(token));
  EXPECT_EQ(instancia.zastav(), 0) << "SIGTERM ends it cleanly";

  const std::string vystup = instancia.chybovy_vystup();
  EXPECT_NE(vystup.find("POST /api/mobil/token → 200"), std::string::npos) << vystup;
  // The key is the text between "/prehliadac/" (12 characters) and the "?" of the query.
  const std::string kluc =
      url.substr(url.find("/prehliadac/") + 12, url.find('?') - url.find("/prehliadac/") - 12);
  // The stderr must hold the request lines but none of these values.
  for (const std::string& tajomstvo :
       {token, kod, std::string(kVerifier), std::string(kChallenge), state, kluc}) {
    EXPECT_EQ(vystup.find(tajomstvo), std::string::npos) << tajomstvo;
  }
}

}  // namespace
}  // namespace tarvel::testy
