// The sign-in flow against a fake window shell and a token endpoint on 127.0.0.1.
#include "server/prihlasenie.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>

#include "journal/dennik.hpp"
#include "podpora/falosny_shell.hpp"
#include "server/testovaci_server.hpp"
#include "zaklad/konfiguracia.hpp"

namespace {

using tarvel::server::Json;
namespace fs = std::filesystem;

class Prihlasenie : public ::testing::Test {
 protected:
  // The directory name carries the process id and the test name, so concurrent runs and separate
  // tests never share data; remove_all clears whatever an earlier run left behind.
  void SetUp() override {
    priecinok_ = fs::temp_directory_path() / ("tarvel-prihlasenie-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(priecinok_);
    ::setenv("VIDEZED_DATA_DIR", priecinok_.c_str(), 1);
    // The settings go to the file: no secret service to wait for here.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
  }
  void TearDown() override {
    // The settings are written on the record's own thread; not into a directory going away.
    EXPECT_TRUE(jadro_.pockaj_na_ulozenie(std::chrono::seconds(5)));
    fs::remove_all(priecinok_);
  }

  // Drops everything up to the first space of each line; a line without a space is kept whole,
  // because npos + 1 wraps to 0.
  std::vector<std::string> dennik() {
    std::ifstream f(priecinok_ / "dennik.log");
    std::vector<std::string> riadky;
    for (std::string r; std::getline(f, r);) riadky.push_back(r.substr(r.find(' ') + 1));
    return riadky;
  }
  std::vector<testy::FalosnyShell::Udalost> udalosti(std::string_view meno) {
    std::vector<testy::FalosnyShell::Udalost> v;
    for (auto& u : shell_.udalosti()) {
      if (u.meno == meno) v.push_back(u);
    }
    return v;
  }
  // Waits until the runtime's workers have run what the hook started.
  void dobehni() {
    // The promise is fulfilled by a task the runtime runs after 100 ms, so the wait lasts at least
    // that long and ends only when the runtime has reached that task.
    std::promise<void> p;
    app_.runtime.after(std::chrono::milliseconds(100), [&] { p.set_value(); });
    p.get_future().wait();
  }

  fs::path priecinok_;
  // Declared before app_, so the shell, runtime and core are built before the application that
  // holds them and are destroyed after it.
  testy::FalosnyShell shell_;
  runtime::Runtime runtime_{1};
  tarvel::Jadro jadro_{tarvel::Nastavenia{}};
  tarvel::Aplikacia app_{jadro_, shell_, runtime_};
};

struct PripadAdresy {
  const char* zadana;
  std::optional<std::string> ulozena;  // nullopt: refused with `sprava`
  std::string sprava;
};

TEST_F(Prihlasenie, AdresaInstancie) {
  const std::string zla = "Zlá adresa inštancie (napr. " + std::string(tarvel::konfiguracia::predvolena_instancia) + ")";
  const std::string nie_https = "Inštancia musí byť https (http len localhost pri vývoji)";
  const PripadAdresy pripady[] = {
      {"  https://rurodev.example/ ", "https://rurodev.example", ""},
      {"https://rurodev.example/pobocka///", "https://rurodev.example/pobocka", ""},
      {"http://localhost:5173", "http://localhost:5173", ""},
      {"http://127.0.0.1", "http://127.0.0.1", ""},
      {"http://192.168.1.5", std::nullopt, nie_https},
      {"http://[::1]", std::nullopt, nie_https},
      {"ftp://rurodev.example", std::nullopt, nie_https},
      {"localhost:8080", std::nullopt, nie_https},
      {"rurodev.example", std::nullopt, zla},
      {"https://", std::nullopt, zla},
      // No host is no address, whatever the scheme.
      {"http://", std::nullopt, zla},
      {"http:///cesta", std::nullopt, zla},
      {"https://ruro dev.example", std::nullopt, zla},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.zadana);
    jadro_.zmen_nastavenia([](tarvel::Nastavenia& n) { n.instancia = "https://predtym.example"; });
    auto v = tarvel::server::prihlas(app_, Json{{"instancia", p.zadana}});
    if (p.ulozena) {
      ASSERT_TRUE(v) << v.chyba();
      EXPECT_EQ(jadro_.snimka_nastaveni().instancia, *p.ulozena);
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.chyba(), p.sprava);
      EXPECT_EQ(jadro_.snimka_nastaveni().instancia, "https://predtym.example") << "nothing saved";
    }
    shell_.destroy_window("prihlasenie");
  }
}

TEST_F(Prihlasenie, BezAdresyPouzijeUlozenuAleboPredvolenu) {
  // An empty object, a null address and one that trims to nothing ("  / ") all mean no address. An
  // empty saved address gives the default, and a saved one is reused with its trailing slashes
  // stripped.
  for (Json args : {Json::object(), Json{{"instancia", nullptr}}, Json{{"instancia", "  / "}}}) {
    jadro_.zmen_nastavenia([](tarvel::Nastavenia& n) { n.instancia = ""; });
    ASSERT_TRUE(tarvel::server::prihlas(app_, args));
    EXPECT_EQ(jadro_.snimka_nastaveni().instancia, tarvel::konfiguracia::predvolena_instancia);
    jadro_.zmen_nastavenia([](tarvel::Nastavenia& n) { n.instancia = "https://ulozena.example//"; });
    ASSERT_TRUE(tarvel::server::prihlas(app_, args));
    EXPECT_EQ(jadro_.snimka_nastaveni().instancia, "https://ulozena.example");
  }
}

// Besides the window's size and title, the test checks that the window gets no bridge and no init
// script. The verifier's 86 characters and the state's 22 are the unpadded base64url lengths of 64
// and 16 bytes. The 43-character challenge is the length of a SHA-256 digest in that encoding, as
// PKCE's S256 method requires.
TEST_F(Prihlasenie, OtvoriOknoSPkceAZapiseLenAdresu) {
  ASSERT_TRUE(tarvel::server::prihlas(app_, Json{{"instancia", " https://rurodev.example/ "}}));
  auto okno = shell_.okno("prihlasenie");
  ASSERT_TRUE(okno);
  EXPECT_EQ(okno->title, "Prihlásenie do Rurodev");
  EXPECT_EQ(okno->size.width, 520);
  EXPECT_EQ(okno->size.height, 720);
  EXPECT_FALSE(okno->bridge);
  EXPECT_TRUE(okno->init_script.empty());

  // Takes the pending attempt out of the core; later tests show that a taken attempt is gone until
  // vloz_prihlasovanie puts one back.
  auto cakajuce = jadro_.vezmi_prihlasovanie();
  ASSERT_TRUE(cakajuce);
  const std::regex b64url("[A-Za-z0-9_-]+");
  EXPECT_EQ(cakajuce->verifier.size(), 86u);
  EXPECT_EQ(cakajuce->state.size(), 22u);
  EXPECT_TRUE(std::regex_match(cakajuce->verifier, b64url));
  EXPECT_TRUE(std::regex_match(cakajuce->state, b64url));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      okno->url, m,
      std::regex("https://rurodev\\.example/mobil/prihlasenie\\?redirect_uri=vozuriririduda%3A%2F%2Fauth"
                 "&state=([A-Za-z0-9_-]{22})&code_challenge=([A-Za-z0-9_-]{43})&code_challenge_method=S256"
                 "&zariadenie=Tarvel\\+Rivivod\\+%28Linux%29&platforma=linux")))
      << okno->url;
  // The state in the URL must be the very one kept for the exchange.
  EXPECT_EQ(m[1], cakajuce->state);

  EXPECT_EQ(dennik(), std::vector<std::string>{"prihlásenie: otvorené okno na https://rurodev.example"});
  EXPECT_EQ(udalosti("stav").size(), 1u);
}

TEST_F(Prihlasenie, DruhyPokusZavrieOknoPrvehoANahradiHo) {
  ASSERT_TRUE(tarvel::server::prihlas(app_, Json::object()));
  auto prvy = jadro_.vezmi_prihlasovanie();
  // Put back so that the second call finds an attempt in progress.
  jadro_.vloz_prihlasovanie(*prvy);
  ASSERT_TRUE(tarvel::server::prihlas(app_, Json::object()));
  // The first window goes through destroy_window, so the shell lists it as destroyed, and a new
  // window with the same label replaces it.
  EXPECT_EQ(shell_.zrusene, std::vector<std::string>{"prihlasenie"});
  EXPECT_TRUE(shell_.okno("prihlasenie"));
  EXPECT_NE(jadro_.vezmi_prihlasovanie()->state, prvy->state);
}

// The address is saved before the window is asked for, so a refused window keeps the new address
// but writes no journal line.
TEST_F(Prihlasenie, OknoSaNeotvoriloAleAdresaOstalaUlozena) {
  shell_.odmietni_okna = true;
  auto v = tarvel::server::prihlas(app_, Json{{"instancia", "https://nova.example"}});
  ASSERT_FALSE(v);
  EXPECT_EQ(v.chyba(), "Okno prihlásenia sa neotvorilo: okno sa nedá vytvoriť");
  EXPECT_EQ(jadro_.snimka_nastaveni().instancia, "https://nova.example");
  EXPECT_TRUE(dennik().empty());
}

struct PripadNavratu {
  std::string url;
  bool povoli;
  std::optional<std::string> chyba;  // the prihlasenie_chyba payload, if any
};

// navrat_prihlasenia answers whether the window may load the URL. Pages outside the redirect
// scheme load, while any redirect, whatever the case of its scheme, is stopped. access_denied
// means cancelled, and other errors are shown percent- and plus-decoded. A code of 63 characters
// counts as missing, and for repeated keys the last value wins. Each case uses a freshly cleared
// shell with a bare window.
TEST_F(Prihlasenie, NavratZOknaPrihlasenia) {
  const std::string kod64(64, 'k');
  const PripadNavratu pripady[] = {
      {"https://ina.stranka.example/prihlasenie?code=" + kod64, true, std::nullopt},
      {"http://127.0.0.1:8787/mobil/prihlasenie", true, std::nullopt},
      {"vozuriririduda://auth?error=access_denied&state=s", false, "Prihlásenie bolo zrušené"},
      {"VOZURIRIRIDUDA://inde/cesta?error=server_error", false, "Server odmietol: server_error"},
      {"vozuriririduda://auth?error=zl%C3%A9+nieco", false, "Server odmietol: zlé nieco"},
      {"vozuriririduda://auth?code=" + std::string(63, 'k') + "&state=s", false, "V návrate chýba kód"},
      {"vozuriririduda://auth?state=s", false, "V návrate chýba kód"},
      // The last value of a repeated key counts.
      {"vozuriririduda://auth?error=x&error=access_denied", false, "Prihlásenie bolo zrušené"},
      // As WebKit hands over what a server wrote unescaped: still the redirect.
      {"vozuriririduda://auth?error=server_error&error_description=a%20b|c^{d}&state=s", false,
       "Server odmietol: server_error"},
      {"vozuriririduda://auth?error=zl%C3%A9|x", false, "Server odmietol: zlé|x"},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.url);
    shell_.vycisti();
    ASSERT_TRUE(shell_.create_window({.label = "prihlasenie"}));
    EXPECT_EQ(tarvel::server::navrat_prihlasenia(app_, p.url), p.povoli);
    // Work started by the hook first runs on the runtime, then on the main queue, and only after
    // both can the error event and the closed window be seen.
    dobehni();
    shell_.spracuj();
    auto chyby = udalosti("prihlasenie_chyba");
    if (p.chyba) {
      ASSERT_EQ(chyby.size(), 1u);
      EXPECT_EQ(chyby[0].data, *p.chyba);
      EXPECT_FALSE(shell_.okno("prihlasenie")) << "the window closes";
    } else {
      EXPECT_TRUE(chyby.empty());
      EXPECT_TRUE(shell_.okno("prihlasenie"));
    }
  }
}

// The close queued by the cancelled first attempt runs only after a second attempt has made its
// own window. The window's id must not change, so the stale close has to leave the new window
// alone.
TEST_F(Prihlasenie, NeskoreZatvorenieNezavrieNoveOknoPrihlasenia) {
  ASSERT_TRUE(tarvel::server::prihlas(app_, Json::object()));
  EXPECT_EQ(tarvel::server::navrat_prihlasenia(app_, "vozuriririduda://auth?error=access_denied"), false);
  // Before the queued close runs, the technician starts a new sign-in.
  ASSERT_TRUE(tarvel::server::prihlas(app_, Json::object()));
  const auto nove = shell_.find_window("prihlasenie");
  ASSERT_TRUE(nove);
  shell_.spracuj();
  const auto po = shell_.find_window("prihlasenie");
  ASSERT_TRUE(po) << "the old attempt's close took the new window";
  EXPECT_EQ(po->id, nove->id);
}

// A token endpoint whose answer each test decides.
class Vymena : public Prihlasenie {
 protected:
  // Points the instance at the local server with a trailing slash, and stores a pending attempt
  // with an 86-character verifier and a known state.
  void SetUp() override {
    Prihlasenie::SetUp();
    jadro_.zmen_nastavenia([&](tarvel::Nastavenia& n) {
      n.instancia = server_.adresa() + "/";
      n.nazov_instancie = "stará";
    });
    jadro_.vloz_prihlasovanie({"v" + std::string(85, 'x'), "spravny-state"});
  }
  // On a thread of its own, as on a worker: never the main thread.
  void vymen(const std::string& state = "spravny-state") {
    // Runs the exchange on a separate thread; since the shell was built on the test's thread,
    // on_main_thread() is false there.
    std::async(std::launch::async, [&] { tarvel::server::vymen_kod(app_, std::string(64, 'k'), state); }).get();
  }
  // The payload of the most recent error event, or nothing when none was emitted.
  std::optional<Json> chyba() {
    auto u = udalosti("prihlasenie_chyba");
    if (u.empty()) return std::nullopt;
    return u.back().data;
  }

  // Each request gets whatever this holds when it arrives, so tests set it before calling vymen().
  std::string odpoved_ = tarvel::testy::odpoved(200, "application/json", "{}");
  tarvel::testy::TestovaciServer server_{[this](const tarvel::testy::PrijataZiadost&) {
    return tarvel::testy::Naspat{odpoved_};
  }};
};

// The token request carries no authorization header, and its body lists code, verifier and
// redirect URI in that order. A successful exchange saves token, email, name and instance name,
// emits one state event and one done event, and uses up the attempt.
TEST_F(Vymena, UspechUlozPrihlasenieAOznam) {
  odpoved_ = tarvel::testy::odpoved(
      200, "application/json",
      R"({"token":")" + std::string(32, 't') +
          R"(","pouzivatel":{"email":"t@r.example","meno":"Technik"},"instancia":{"nazov":"Rurodev"}})");
  vymen();
  EXPECT_FALSE(chyba());
  auto n = jadro_.snimka_nastaveni();
  EXPECT_EQ(n.token, std::string(32, 't'));
  EXPECT_EQ(n.email, "t@r.example");
  EXPECT_EQ(n.meno, "Technik");
  EXPECT_EQ(n.nazov_instancie, "Rurodev");
  EXPECT_EQ(udalosti("stav").size(), 1u);
  EXPECT_EQ(udalosti("prihlasenie_hotove").size(), 1u);
  EXPECT_EQ(dennik(), std::vector<std::string>{"prihlásenie: hotovo"});

  auto ziadosti = server_.ziadosti();
  ASSERT_EQ(ziadosti.size(), 1u);
  EXPECT_EQ(ziadosti[0].metoda, "POST");
  EXPECT_EQ(ziadosti[0].ciel, "/api/mobil/token");
  EXPECT_FALSE(ziadosti[0].ma("authorization"));
  EXPECT_EQ(ziadosti[0].telo, R"({"code":")" + std::string(64, 'k') + R"(","code_verifier":"v)" +
                                  std::string(85, 'x') + R"(","redirect_uri":"vozuriririduda://auth"})");
  EXPECT_FALSE(jadro_.vezmi_prihlasovanie()) << "used up";
}

struct PripadOdpovede {
  std::string odpoved;
  std::optional<std::string> chyba;
  std::string email, meno, nazov;
};

TEST_F(Vymena, OdpovedeServera) {
  using tarvel::testy::odpoved;
  const std::string t32(32, 't');
  // A token string of 31 characters is refused while 32 is accepted. A 400 with a message shows
  // that message, and other failures show the HTTP status. A string instancia is taken as the
  // name, while fields that are missing or of the wrong type clear the old values to empty.
  const PripadOdpovede pripady[] = {
      {odpoved(200, "application/json", R"({"token":")" + std::string(31, 't') + "\"}"), "Server nevrátil token"},
      {odpoved(200, "application/json", R"({"token":32})"), "Server nevrátil token"},
      {odpoved(200, "text/html", "<p>ahoj</p>"), "Server nevrátil token"},
      {odpoved(204, "", ""), "Server nevrátil token"},
      {odpoved(400, "application/json", R"({"message":"Kód je neplatný"})"), "Kód je neplatný"},
      {odpoved(401, "application/json", "{}"), "Výmena kódu zlyhala (HTTP 401)"},
      {odpoved(500, "text/html", "<h1>chyba</h1>"), "Výmena kódu zlyhala (HTTP 500)"},
      {odpoved(200, "application/json", R"({"token":")" + t32 + "\"}"), std::nullopt, "", "", ""},
      {odpoved(200, "application/json", R"({"token":")" + t32 + R"(","instancia":"Textová"})"), std::nullopt, "",
       "", "Textová"},
      {odpoved(200, "application/json",
               R"({"token":")" + t32 + R"(","instancia":{"meno":"x"},"pouzivatel":{"email":5,"meno":"M"}})"),
       std::nullopt, "", "M", ""},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.odpoved.substr(0, 40));
    shell_.vycisti();
    // Restores old profile values with an empty token, so a refusal shows they stay and a success
    // shows each one replaced, even by an empty string.
    jadro_.zmen_nastavenia([](tarvel::Nastavenia& n) { n = {n.instancia, "", "stary@e", "Starý", "stará"}; });
    jadro_.vloz_prihlasovanie({"v", "spravny-state"});
    odpoved_ = p.odpoved;
    vymen();
    EXPECT_EQ(chyba(), p.chyba ? std::optional<Json>(*p.chyba) : std::nullopt);
    auto n = jadro_.snimka_nastaveni();
    if (p.chyba) {
      EXPECT_EQ(n.token, "") << "nothing saved";
      EXPECT_EQ(n.nazov_instancie, "stará");
    } else {
      EXPECT_EQ(n.token, t32);
      EXPECT_EQ(n.email, p.email);
      EXPECT_EQ(n.meno, p.meno);
      EXPECT_EQ(n.nazov_instancie, p.nazov);
    }
  }
}

// A wrong state also uses up the attempt, so the retry with the right state finds none. Neither
// call sends a request or writes to the journal.
TEST_F(Vymena, InyStateAleboUzPouzitePrihlasenieNicNeposle) {
  vymen("iny-state");
  EXPECT_EQ(chyba(), Json("Návrat z prihlásenia nesedí (state) — skús znova"));
  vymen();  // the pending sign-in was used up by the mismatch
  EXPECT_EQ(chyba(), Json("Prihlásenie už nebeží — skús znova"));
  EXPECT_TRUE(server_.ziadosti().empty());
  EXPECT_TRUE(dennik().empty());
}

// Two exchanges race for one pending attempt: only one takes it and contacts the server, and the
// other reports that no sign-in is running.
TEST_F(Vymena, ZDvochVymenUspejeLenJedna) {
  odpoved_ = tarvel::testy::odpoved(200, "application/json", R"({"token":")" + std::string(40, 't') + "\"}");
  auto a = std::async(std::launch::async, [&] { vymen(); });
  auto b = std::async(std::launch::async, [&] { vymen(); });
  a.get();
  b.get();
  EXPECT_EQ(udalosti("prihlasenie_hotove").size(), 1u);
  EXPECT_EQ(chyba(), Json("Prihlásenie už nebeží — skús znova"));
  EXPECT_EQ(server_.ziadosti().size(), 1u);
}

TEST_F(Vymena, ServerNeodpoveda) {
  jadro_.zmen_nastavenia([](tarvel::Nastavenia& n) { n.instancia = "http://127.0.0.1:1"; });
  vymen();
  auto c = chyba();
  ASSERT_TRUE(c);
  // rfind at position 0 matches only at the start, so this checks that the message begins with the
  // prefix.
  EXPECT_EQ(c->get<std::string>().rfind("Server neodpovedá: ", 0), 0u) << *c;
}

}  // namespace
