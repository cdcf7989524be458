// The development instance listens on the developer's own machine while they browse the
// web: a page of any site may send it requests, and a DNS-rebinding page may even read
// the answers. Only requests addressed to 127.0.0.1:PORT or localhost:PORT are served,
// and the test controls change nothing on a request a cross-site form could have sent.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "spustena_instancia.hpp"

namespace tarvel::testy {
namespace {

using nlohmann::json;

struct Odpoved {
  int status = 0;
  std::string telo;
  std::string cela;  // everything the server wrote on the connection
};

// Writes `ziadost` byte for byte on one connection and reads until the server closes it
// (or stays silent for a second): headers a normal client would never send, or none.
Odpoved surovo(int port, const std::string& ziadost) {
  Odpoved o;
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return o;
  timeval limit{1, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in adresa{};
  adresa.sin_family = AF_INET;
  adresa.sin_port = htons(static_cast<uint16_t>(port));
  adresa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&adresa), sizeof adresa) == 0 &&
      send(s, ziadost.data(), ziadost.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(ziadost.size())) {
    char buffer[4096];
    for (ssize_t n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;) o.cela.append(buffer, n);
  }
  close(s);
  if (o.cela.starts_with("HTTP/1.1 ") && o.cela.size() >= 12) {
    o.status = std::stoi(o.cela.substr(9, 3));
  }
  if (const auto koniec = o.cela.find("\r\n\r\n"); koniec != std::string::npos) {
    o.telo = o.cela.substr(koniec + 4);
  }
  return o;
}

// A request with the given head lines (each without CRLF) and body.
std::string ziadost(const std::string& riadok, const std::vector<std::string>& hlavicky,
                    const std::string& telo = "", bool zavriet = true) {
  std::string z = riadok + " HTTP/1.1\r\n";
  for (const auto& h : hlavicky) z += h + "\r\n";
  if (!telo.empty()) z += "Content-Length: " + std::to_string(telo.size()) + "\r\n";
  if (zavriet) z += "Connection: close\r\n";
  return z + "\r\n" + telo;
}

class DevInstanciaOchrana : public testing::Test {
 protected:
  static void SetUpTestSuite() { instancia_ = new SpustenaInstancia({"--tichy"}); }
  static void TearDownTestSuite() {
    delete instancia_;
    instancia_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(instancia_->bezi()) << instancia_->chyba();
    k_ = instancia_->klient();
    const auto r = k_->Post("/vyvoj/reset", "{}", "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }

  int port() const { return instancia_->port(); }
  std::string p() const { return std::to_string(port()); }

  // Whether a forced answer for `cesta` is waiting: then GET gives 418.
  bool vynutena_caka(const std::string& cesta) {
    const auto r = k_->Get(cesta);
    return r && r->status == 418;
  }

  static json vynut(const std::string& cesta) {
    return json{{"cesta", cesta}, {"status", 418}};
  }

  static SpustenaInstancia* instancia_;
  std::unique_ptr<httplib::Client> k_;
};

SpustenaInstancia* DevInstanciaOchrana::instancia_ = nullptr;

TEST_F(DevInstanciaOchrana, OdpovieLenNaHostSvojhoPortu) {
  struct Pripad {
    std::optional<std::string> host;  // none: no Host line at all
    bool prijaty;
  };
  const std::string iny_port = std::to_string(port() == 65535 ? 1 : port() + 1);
  const std::vector<Pripad> pripady = {
      {"127.0.0.1:" + p(), true},
      {"localhost:" + p(), true},
      {"LocalHost:" + p(), true},
      {"LOCALHOST:" + p(), true},
      {"evil.example:" + p(), false},
      {"localhost.evil.example:" + p(), false},
      {"127.0.0.1.evil.example:" + p(), false},
      {"127.0.0.1", false},
      {"localhost", false},
      {"127.0.0.1:" + iny_port, false},
      {"127.0.0.1:0" + p(), false},
      {"127.0.0.2:" + p(), false},
      {"[::1]:" + p(), false},
      {"", false},
      {std::nullopt, false},
  };
  for (const auto& pr : pripady) {
    SCOPED_TRACE(pr.host.value_or("(bez Host)"));
    std::vector<std::string> hlavicky;
    if (pr.host) hlavicky.push_back("Host: " + *pr.host);
    for (const char* cesta : {"/vyvoj/kiosky", "/api/brenvik/podpora", "/neexistuje"}) {
      SCOPED_TRACE(cesta);
      const auto o = surovo(port(), ziadost(std::string("GET ") + cesta, hlavicky));
      if (pr.prijaty) {
        EXPECT_NE(o.status, 421) << o.cela;
        EXPECT_NE(o.status, 0) << o.cela;
      } else {
        EXPECT_EQ(o.status, 421) << o.cela;
        EXPECT_NE(o.telo.find("Host"), std::string::npos) << o.telo;
        // A rebinding page must learn nothing of the kiosks' codes.
        EXPECT_EQ(o.telo.find("kod"), std::string::npos) << o.telo;
      }
    }
  }
}

TEST_F(DevInstanciaOchrana, DveHlavickyHostSaOdmietnu) {
  for (const auto& hlavicky : std::vector<std::vector<std::string>>{
           {"Host: 127.0.0.1:" + p(), "Host: evil.example:" + p()},
           {"Host: evil.example:" + p(), "Host: 127.0.0.1:" + p()},
       }) {
    EXPECT_EQ(surovo(port(), ziadost("GET /vyvoj/kiosky", hlavicky)).status, 421);
  }
}

// A refused request does nothing, whatever it asks for, and never reaches the log.
TEST_F(DevInstanciaOchrana, CudziHostNicNezmeni) {
  const std::string telo = vynut("/pasca").dump();
  const auto o = surovo(port(), ziadost("POST /vyvoj/nasledujuca",
                                        {"Host: evil.example:" + p(),
                                         "Content-Type: application/json"},
                                        telo));
  EXPECT_EQ(o.status, 421) << o.cela;
  EXPECT_FALSE(vynutena_caka("/pasca"));

  ASSERT_EQ(k_->Delete("/vyvoj/ziadosti", "{}", "application/json")->status, 200);
  surovo(port(), ziadost("GET /api/brenvik/podpora", {"Host: evil.example:" + p()}));
  const auto log = json::parse(k_->Get("/vyvoj/ziadosti")->body);
  EXPECT_TRUE(log.empty()) << log;
}

// The body of a refused request must not be read as a request of its own on the same
// connection: that would carry a valid Host and JSON type past the checks. The server
// reads a request's head in blocks, so the smuggled request is also put right at a block
// boundary, where reading of the next request would start.
TEST_F(DevInstanciaOchrana, TeloOdmietnutejZiadostiNieJeDalsiaZiadost) {
  const std::string vnutorna =
      ziadost("POST /vyvoj/nasledujuca",
              {"Host: 127.0.0.1:" + p(), "Content-Type: application/json"}, vynut("/pasca").dump());
  struct Pripad {
    const char* popis;
    std::vector<std::string> hlavicky;
  };
  const std::vector<Pripad> pripady = {
      {"cudzi Host", {"Host: evil.example:" + p(), "Content-Type: application/json"}},
      {"text/plain", {"Host: 127.0.0.1:" + p(), "Content-Type: text/plain"}},
  };
  for (const auto& pr : pripady) {
    for (const std::size_t hranica : {std::size_t{0}, std::size_t{4096}, std::size_t{8192}}) {
      SCOPED_TRACE(std::string(pr.popis) + ", hranica " + std::to_string(hranica));
      // The head's length depends on the body's length; three rounds settle both.
      std::string vypln;
      std::string vonkajsia;
      for (int kolo = 0; kolo < 3; ++kolo) {
        vonkajsia = ziadost("POST /vyvoj/reset", pr.hlavicky, vypln + vnutorna, /*zavriet=*/false);
        const std::size_t hlava = vonkajsia.size() - vypln.size() - vnutorna.size();
        vypln.assign(hranica > hlava ? hranica - hlava : 0, 'x');
      }
      vonkajsia = ziadost("POST /vyvoj/reset", pr.hlavicky, vypln + vnutorna, /*zavriet=*/false);
      if (hranica > 0) {
        ASSERT_EQ(vonkajsia.size() - vnutorna.size(), hranica);
      }
      const auto o = surovo(port(), vonkajsia);
      EXPECT_TRUE(o.status == 421 || o.status == 415) << o.cela;
      EXPECT_FALSE(vynutena_caka("/pasca")) << o.cela;
    }
  }
}

// Every write of the test controls, with the types a page can send without asking the
// server first (a form or a simple fetch), and with none.
TEST_F(DevInstanciaOchrana, OvladanieBezJsonTypuOdpovie415) {
  struct Zapis {
    const char* metoda;
    const char* cesta;
  };
  const std::vector<Zapis> zapisy = {
      {"POST", "/vyvoj/reset"},
      {"POST", "/vyvoj/token"},
      {"POST", "/vyvoj/nasledujuca"},
      {"POST", "/vyvoj/kiosky/123456789/novy-kod"},
      {"POST", "/vyvoj/relacie/318907265/ukoncit"},
      {"POST", "/vyvoj/relacie/318907265/potvrdit"},
      {"DELETE", "/vyvoj/ziadosti"},
  };
  const std::vector<std::optional<std::string>> typy = {
      "text/plain",
      "text/plain;charset=UTF-8",
      "application/x-www-form-urlencoded",
      "multipart/form-data; boundary=x",
      "application/jsonx",
      "application/json-patch+json",
      "",
      std::nullopt,
  };
  const std::string telo = vynut("/pasca").dump();
  for (const auto& z : zapisy) {
    for (const auto& typ : typy) {
      SCOPED_TRACE(std::string(z.metoda) + " " + z.cesta + " " + typ.value_or("(bez typu)"));
      std::vector<std::string> hlavicky{"Host: 127.0.0.1:" + p()};
      if (typ) hlavicky.push_back("Content-Type: " + *typ);
      const auto o = surovo(port(), ziadost(std::string(z.metoda) + " " + z.cesta, hlavicky, telo));
      EXPECT_EQ(o.status, 415) << o.cela;
      EXPECT_NE(o.telo.find("application/json"), std::string::npos) << o.telo;
    }
  }
  EXPECT_FALSE(vynutena_caka("/pasca"));
  // The session of the colleague still runs: neither ukoncit nor anything else got through.
  const auto prehlad = json::parse(k_->Get("/vyvoj/prehlad")->body);
  EXPECT_NE(prehlad.dump().find("318907265"), std::string::npos);
}

TEST_F(DevInstanciaOchrana, OvladanieSJsonTypomPrejde) {
  for (const char* typ : {"application/json", "application/json; charset=utf-8",
                          "Application/JSON;charset=UTF-8", "application/json ; charset=utf-8"}) {
    SCOPED_TRACE(typ);
    const std::string cesta = "/pasca-" + std::to_string(std::hash<std::string>{}(typ) % 1000);
    const auto o = surovo(port(), ziadost("POST /vyvoj/nasledujuca",
                                          {"Host: 127.0.0.1:" + p(), std::string("Content-Type: ") + typ},
                                          vynut(cesta).dump()));
    EXPECT_EQ(o.status, 200) << o.cela;
    EXPECT_TRUE(vynutena_caka(cesta));
  }
  // Reads need no type.
  EXPECT_EQ(surovo(port(), ziadost("GET /vyvoj/kiosky", {"Host: localhost:" + p()})).status, 200);
}

// The app's own requests and the web view's form post are not test-control writes.
TEST_F(DevInstanciaOchrana, VerejnaCastNepotrebujeJsonTyp) {
  const auto o = surovo(port(), ziadost("POST /api/hovory/odhlasit",
                                        {"Host: 127.0.0.1:" + p(), "Authorization: Bearer x"}));
  EXPECT_EQ(o.status, 401) << o.cela;
  const auto f = surovo(port(), ziadost("POST /mobil/prihlasenie",
                                        {"Host: 127.0.0.1:" + p(),
                                         "Content-Type: application/x-www-form-urlencoded"},
                                        "redirect_uri=x"));
  EXPECT_EQ(f.status, 400) << f.cela;
}

}  // namespace
}  // namespace tarvel::testy
