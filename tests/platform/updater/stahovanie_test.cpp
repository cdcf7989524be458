// Downloads against local servers: bodies with and without an announced length, progress,
// the body read behind the transfer, HTTP errors, broken transfers, limits, redirects (also
// from https to http) and the caller's client configuration.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pomocky.hpp"
#include "server/testovaci_server.hpp"
#include "tls/testovacia_pki.hpp"
#include "updater/stahovanie.hpp"

namespace {

using namespace testy_updater;
using namespace std::chrono_literals;
using tarvel::testy::Naspat;
using tarvel::testy::PrijataZiadost;
using tarvel::testy::TestovaciServer;
using updater::DownloadRequest;

struct Kusy {
  std::vector<std::uint64_t> dlzky;
  std::vector<std::optional<std::uint64_t>> celky;
  std::uint64_t sucet() const {
    std::uint64_t s = 0;
    for (auto d : dlzky) s += d;
    return s;
  }
};

DownloadRequest ziadost(const std::string& url, Kusy* kusy = nullptr) {
  DownloadRequest r;
  r.url = url;
  r.what = "balík";
  r.limits = updater::manifest_limits(10s);
  r.limits.max_size = 64 * 1024 * 1024;
  if (kusy != nullptr) {
    r.on_chunk = [kusy](std::span<const std::uint8_t> kus, std::optional<std::uint64_t> celok) {
      kusy->dlzky.push_back(kus.size());
      kusy->celky.push_back(celok);
    };
  }
  return r;
}

Naspat s_dlzkou(const std::string& telo) { return {tarvel::testy::odpoved(200, "application/octet-stream", telo)}; }

std::string chyba(const tarvel::Vysledok<updater::Bytes>& v) { return v.ok() ? "(bez chyby)" : v.chyba(); }

// A port on 127.0.0.1 that nothing listens on.
int zatvoreny_port() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t d = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &d);
  close(s);
  return ntohs(a.sin_port);
}

// One body as a server may frame it: with Content-Length, chunked (in pieces of `kus`), or
// until the connection closes. Only the first announces its length, so only there the body
// is reserved once and never moves.
struct Ramec {
  std::string nazov;
  std::string surove;
  bool s_dlzkou;
};
std::vector<Ramec> ramce(const std::string& telo, std::size_t kus) {
  return {
      {"Content-Length", tarvel::testy::odpoved(200, "application/octet-stream", telo), true},
      {"chunked po " + std::to_string(kus) + " B", chunked(telo, kus), false},
      {"do zatvorenia spojenia", bez_dlzky(telo), false},
  };
}

// The whole body arrives, however the server frames it; the chunks add up to it, and the
// total is given exactly when the server announced one.
TEST(Stahovanie, TeloAPriebeh) {
  const std::string telo = text(nahodne(300'000));
  const auto pripady = ramce(telo, 7000);
  for (const auto& p : pripady) {
    TestovaciServer server([&](const PrijataZiadost&) { return Naspat{p.surove}; });
    Kusy kusy;
    auto r = updater::download(ziadost(server.adresa() + "/balik", &kusy));
    ASSERT_TRUE(r.ok()) << p.nazov << ": " << chyba(r);
    EXPECT_EQ(text(*r), telo) << p.nazov;
    EXPECT_EQ(kusy.sucet(), telo.size()) << p.nazov;
    EXPECT_GT(kusy.dlzky.size(), 1u) << p.nazov;
    for (const auto& c : kusy.celky) {
      EXPECT_EQ(c, p.s_dlzkou ? std::optional<std::uint64_t>(telo.size()) : std::nullopt) << p.nazov;
    }
  }
}

TEST(Stahovanie, PrazdneTelo) {
  TestovaciServer server([](const PrijataZiadost&) { return s_dlzkou(""); });
  Kusy kusy;
  auto r = updater::download(ziadost(server.adresa(), &kusy));
  ASSERT_TRUE(r.ok()) << chyba(r);
  EXPECT_TRUE(r->empty());
  EXPECT_TRUE(kusy.dlzky.empty());
}

TEST(Stahovanie, ChybyPrenosu) {
  const std::string telo(1000, 'x');
  struct Pripad {
    std::string nazov;
    std::string surove;
    std::string popis;  // exact, or the beginning when it ends with "…"
    std::uint64_t dorucene;
  };
  const std::vector<Pripad> pripady = {
      {"404", tarvel::testy::odpoved(404, "text/html", "<h1>Nenájdené</h1>"), "HTTP 404", 0},
      {"500", tarvel::testy::odpoved(500, "text/plain", "chyba"), "HTTP 500", 0},
      {"204 bez tela", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", "", 0},
      {"300 bez Location", tarvel::testy::odpoved(300, "text/plain", "vyber"), "HTTP 300", 0},
      {"skrátené telo", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + telo.substr(0, 500),
       "prenos sa prerušil (prijatých 500 B z 1000 B)", 500},
      {"chunked bez konca", chunked(telo, 100, false), "prenos sa prerušil (prijatých 1000 B)", 1000},
      {"nie HTTP", "SSH-2.0-OpenSSH_9.2\r\n", "…", 0},
      {"nič", "", "spojenie sa prerušilo: …", 0},
  };
  for (const auto& p : pripady) {
    TestovaciServer server([&](const PrijataZiadost&) { return Naspat{p.surove}; });
    Kusy kusy;
    auto r = updater::download(ziadost(server.adresa() + "/balik", &kusy));
    if (p.popis.empty()) {
      // 204: a 2xx without a body is an empty body.
      EXPECT_TRUE(r.ok()) << p.nazov << ": " << chyba(r);
      continue;
    }
    ASSERT_FALSE(r.ok()) << p.nazov;
    if (p.popis.ends_with("…")) {
      EXPECT_TRUE(r.chyba().starts_with(p.popis.substr(0, p.popis.size() - 3))) << p.nazov << ": " << r.chyba();
      EXPECT_GT(r.chyba().size(), p.popis.size()) << p.nazov << ": libcurl's detail missing";
    } else {
      EXPECT_EQ(r.chyba(), p.popis) << p.nazov;
    }
    EXPECT_EQ(kusy.sucet(), p.dorucene) << p.nazov;
  }
}

TEST(Stahovanie, OdmietnutePripojenie) {
  auto r = updater::download(ziadost("http://127.0.0.1:" + std::to_string(zatvoreny_port()) + "/latest.json"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.chyba().starts_with("server nie je dostupný: ")) << r.chyba();

  struct Pripad {
    std::string url;
    std::string zaciatok;
  };
  for (const auto& p : std::vector<Pripad>{{"ftp://127.0.0.1/balik", "nepovolený protokol: "},
                                           {"file:///etc/passwd", "nepovolený protokol: "},
                                           {"http://[::1", "neplatná adresa: "},
                                           {"http://neexistuje.invalid/balik", "adresa servera sa nenašla: "}}) {
    auto x = updater::download(ziadost(p.url));
    ASSERT_FALSE(x.ok()) << p.url;
    EXPECT_TRUE(x.chyba().starts_with(p.zaciatok)) << p.url << ": " << x.chyba();
  }
}

// The cap holds for an announced length (refused before any body) and for a body without
// one (ended when it passes the cap).
TEST(Stahovanie, NajvacsiaVelkost) {
  const std::string telo(5000, 'b');
  for (const auto& [nazov, surove] : std::vector<std::pair<std::string, std::string>>{
           {"Content-Length", tarvel::testy::odpoved(200, "application/octet-stream", telo)},
           {"chunked", chunked(telo, 300)}}) {
    TestovaciServer server([&](const PrijataZiadost&) { return Naspat{surove}; });
    Kusy kusy;
    auto z = ziadost(server.adresa(), &kusy);
    z.limits.max_size = 4096;
    auto r = updater::download(z);
    ASSERT_FALSE(r.ok()) << nazov;
    EXPECT_EQ(r.chyba(), "balík je väčší ako 4096 B") << nazov;
    EXPECT_LE(kusy.sucet(), 4096u) << nazov;
    if (nazov == "Content-Length") {
      EXPECT_EQ(kusy.sucet(), 0u);
    }
  }
  // Exactly the cap passes.
  TestovaciServer server([&](const PrijataZiadost&) { return s_dlzkou(telo); });
  auto z = ziadost(server.adresa());
  z.limits.max_size = telo.size();
  EXPECT_TRUE(updater::download(z).ok());

  EXPECT_EQ(updater::size_text(512ull * 1024 * 1024), "512 MiB");
  EXPECT_EQ(updater::manifest_limits(120s).max_size, 1024u * 1024);
}

// A body without an announced length grows by doubling, but never past the cap: a body
// of exactly the cap fits in the cap, not in twice as much.
TEST(Stahovanie, BezDlzkyBufferNepresiahneLimit) {
  for (std::size_t velkost : {std::size_t{2'500'000}, std::size_t{3'000'001}, std::size_t{700'000}}) {
    const std::string telo = text(nahodne(velkost, 3));
    for (const auto& [nazov, surove] : std::vector<std::pair<std::string, std::string>>{
             {"chunked", chunked(telo, 65'536)}, {"do zatvorenia spojenia", bez_dlzky(telo)}}) {
      TestovaciServer server([&](const PrijataZiadost&) { return Naspat{surove}; });
      auto z = ziadost(server.adresa());
      z.limits.max_size = velkost;
      auto r = updater::download(z);
      ASSERT_TRUE(r.ok()) << nazov << " " << velkost << ": " << chyba(r);
      EXPECT_EQ(r->size(), velkost) << nazov;
      EXPECT_LE(r->capacity(), velkost) << nazov;
    }
  }
}

// What `follow` read, on its own thread; the test reads it after download() returned.
struct Nasledovanie {
  Bytes precitane;
  std::vector<std::span<const std::uint8_t>> kusy;
};

// A follow function that records every piece. With a pause before each piece it falls far
// behind the transfer: the buffer then has to wait for it before it moves, and the end of
// the download until it has read the rest.
updater::OnBody nasleduj(Nasledovanie& n, std::chrono::microseconds pauza) {
  return [&n, pauza](std::span<const std::uint8_t> kus) {
    std::this_thread::sleep_for(pauza);
    n.precitane.insert(n.precitane.end(), kus.begin(), kus.end());
    n.kusy.push_back(kus);
  };
}

// The body read behind the transfer: every byte once and in order, however the body is
// framed and its buffer grows, keeping pace or lagging far behind; an announced length
// keeps the body in place, and then every piece lies in the buffer that is returned (no
// copy of it).
TEST(Stahovanie, CitanieZaPrenosom) {
  const std::string telo = text(nahodne(3'000'001, 9));
  const auto pripady = ramce(telo, 65'536);
  for (const auto& p : pripady) {
    for (auto pauza : {0us, 3000us}) {
      const std::string nazov = p.nazov + ", pauza " + std::to_string(pauza.count()) + " µs";
      TestovaciServer server([&](const PrijataZiadost&) { return Naspat{p.surove}; });
      Nasledovanie n;
      Kusy kusy;
      auto z = ziadost(server.adresa() + "/balik", &kusy);
      z.follow = nasleduj(n, pauza);
      auto r = updater::download(z);
      ASSERT_TRUE(r.ok()) << nazov << ": " << chyba(r);
      EXPECT_EQ(text(*r), telo) << nazov;
      EXPECT_EQ(kusy.sucet(), telo.size()) << nazov;
      ASSERT_EQ(n.precitane.size(), telo.size()) << nazov;
      EXPECT_TRUE(n.precitane == *r) << nazov << ": follow read other bytes than the body's";
      if (p.s_dlzkou) {
        for (const auto& kus : n.kusy) {
          EXPECT_TRUE(kus.data() >= r->data() && kus.data() + kus.size() <= r->data() + r->size()) << nazov;
        }
      }
    }
  }
}

// A transfer that fails stops the reading behind it: what was read is a beginning of the
// body, at most what arrived, and nothing is read after download() returned.
TEST(Stahovanie, CitanieZaPrenosomPriChybe) {
  const std::string telo = text(nahodne(3'000'001, 4));
  const std::string polovica = telo.substr(0, 1'500'000);
  struct Pripad {
    std::string nazov;
    std::string surove;
    std::uint64_t limit;
    std::string popis;
  };
  const std::vector<Pripad> pripady = {
      {"skrátené telo",
       "HTTP/1.1 200 OK\r\nContent-Length: 3000001\r\nConnection: close\r\n\r\n" + polovica, 64u << 20,
       "prenos sa prerušil (prijatých 1500000 B z 3000001 B)"},
      {"chunked bez konca", chunked(polovica, 65'536, false), 64u << 20,
       "prenos sa prerušil (prijatých 1500000 B)"},
      {"chunked nad limit uprostred", chunked(telo, 65'536), 2u << 20, "balík je väčší ako 2 MiB"},
      {"404", tarvel::testy::odpoved(404, "text/plain", telo), 64u << 20, "HTTP 404"},
  };
  for (const auto& p : pripady) {
    for (auto pauza : {0us, 3000us}) {
      const std::string nazov = p.nazov + ", pauza " + std::to_string(pauza.count()) + " µs";
      TestovaciServer server([&](const PrijataZiadost&) { return Naspat{p.surove}; });
      Nasledovanie n;
      Kusy kusy;
      auto z = ziadost(server.adresa() + "/balik", &kusy);
      z.limits.max_size = p.limit;
      z.follow = nasleduj(n, pauza);
      auto r = updater::download(z);
      ASSERT_FALSE(r.ok()) << nazov;
      EXPECT_EQ(r.chyba(), p.popis) << nazov;
      const std::size_t precitane = n.precitane.size();
      EXPECT_LE(precitane, kusy.sucet()) << nazov;
      EXPECT_EQ(text(n.precitane), telo.substr(0, precitane)) << nazov;
      std::this_thread::sleep_for(20ms);
      EXPECT_EQ(n.precitane.size(), precitane) << nazov << ": read after download() returned";
    }
  }
}

// An exception from the follow function fails the download with its text: at once when it
// comes while the body still arrives, at the end when it comes with the last piece.
TEST(Stahovanie, VynimkaZCitaniaZaPrenosom) {
  const std::string telo = text(nahodne(3'000'001, 5));
  for (bool na_konci : {false, true}) {
    for (const auto& surove :
         {tarvel::testy::odpoved(200, "application/octet-stream", telo), chunked(telo, 65'536)}) {
      TestovaciServer server([&](const PrijataZiadost&) { return Naspat{surove}; });
      auto z = ziadost(server.adresa());
      std::size_t precitane = 0;
      z.follow = [&](std::span<const std::uint8_t> kus) {
        precitane += kus.size();
        if (!na_konci || precitane == telo.size()) throw std::runtime_error("hash zlyhal");
      };
      auto r = updater::download(z);
      ASSERT_FALSE(r.ok()) << na_konci;
      EXPECT_EQ(r.chyba(), "hash zlyhal") << na_konci;
    }
  }
}

// The program's own package limits: a package larger than four times the program is
// refused, announced or not, and the whole download has a time limit.
TEST(Stahovanie, LimityBalikaProgramu) {
  EXPECT_EQ(updater::default_max_package_size, 32u * 1024 * 1024);
  EXPECT_EQ(updater::default_package_timeout, std::chrono::minutes(15));
  const auto l = updater::package_limits(120s, updater::default_package_timeout, updater::default_max_package_size);
  EXPECT_EQ(l.total, std::chrono::milliseconds(15min));
  EXPECT_EQ(l.max_size, 32u * 1024 * 1024);
  EXPECT_EQ(updater::size_text(l.max_size), "32 MiB");
}

TEST(Stahovanie, Limity) {
  // The manifest's limit covers the whole request.
  {
    TestovaciServer server([](const PrijataZiadost&) { return Naspat{tarvel::testy::odpoved(200, "", "{}"), 3s}; });
    auto z = ziadost(server.adresa());
    z.limits = updater::manifest_limits(300ms);
    auto start = std::chrono::steady_clock::now();
    auto r = updater::download(z);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.chyba().starts_with("vypršal čas (300 ms): ")) << r.chyba();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  }
  // A server that goes quiet ends a package's download through the low-speed guard (here
  // 1 s instead of 60 s), long before its total limit.
  {
    TestovaciServer server([](const PrijataZiadost&) { return Naspat{tarvel::testy::odpoved(200, "", "x"), 10s}; });
    auto z = ziadost(server.adresa());
    z.limits = updater::package_limits(5s, 30s, 1024);
    z.limits.low_speed_time = 1s;
    auto start = std::chrono::steady_clock::now();
    auto r = updater::download(z);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.chyba().starts_with("prenos sa zastavil: ")) << r.chyba();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  // A package that keeps coming, fast enough for the low-speed guard, ends at its total
  // limit (here 1 s instead of 15 min; the whole body would take 5 s).
  {
    httplib::Server pomaly;
    const std::string kus(4096, 'p');
    pomaly.Get("/balik", [&](const httplib::Request&, httplib::Response& o) {
      o.set_content_provider(100 * kus.size(), "application/octet-stream",
                             [&](std::size_t, std::size_t, httplib::DataSink& sink) {
                               std::this_thread::sleep_for(50ms);
                               return sink.write(kus.data(), kus.size());
                             });
    });
    const int port = pomaly.bind_to_any_port("127.0.0.1");
    std::thread vlakno([&] { pomaly.listen_after_bind(); });
    auto z = ziadost("http://127.0.0.1:" + std::to_string(port) + "/balik");
    z.limits = updater::package_limits(5s, 1s, 1'000'000);
    auto start = std::chrono::steady_clock::now();
    auto r = updater::download(z);
    const auto trvanie = std::chrono::steady_clock::now() - start;
    pomaly.stop();
    vlakno.join();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.chyba().starts_with("vypršal čas (1 s): ")) << r.chyba();
    EXPECT_LT(trvanie, 5s);
  }
}

TEST(Stahovanie, PresmerovaniaHttp) {
  const std::string telo = "cieľ presmerovania";
  TestovaciServer server([&](const PrijataZiadost& z) {
    if (z.ciel == "/ciel") return s_dlzkou(telo);
    if (z.ciel == "/kruh") return Naspat{tarvel::testy::odpoved(302, "text/plain", "tam", "Location: /kruh\r\n")};
    if (z.ciel == "/ftp") {
      return Naspat{tarvel::testy::odpoved(302, "text/plain", "tam", "Location: ftp://127.0.0.1/x\r\n")};
    }
    // The redirect's own body never reaches the caller.
    return Naspat{tarvel::testy::odpoved(301, "text/plain", "telo presmerovania", "Location: /ciel\r\n")};
  });
  Kusy kusy;
  auto r = updater::download(ziadost(server.adresa() + "/start", &kusy));
  ASSERT_TRUE(r.ok()) << chyba(r);
  EXPECT_EQ(text(*r), telo);
  EXPECT_EQ(kusy.sucet(), telo.size());

  auto kruh = updater::download(ziadost(server.adresa() + "/kruh"));
  ASSERT_FALSE(kruh.ok());
  EXPECT_TRUE(kruh.chyba().starts_with("priveľa presmerovaní: ")) << kruh.chyba();
  std::size_t na_kruh = 0;
  for (const auto& z : server.ziadosti()) na_kruh += z.ciel == "/kruh";
  EXPECT_EQ(na_kruh, 11u);  // the first request and 10 redirects

  auto ftp = updater::download(ziadost(server.adresa() + "/ftp"));
  ASSERT_FALSE(ftp.ok());
  EXPECT_TRUE(ftp.chyba().starts_with("nepovolený protokol: ")) << ftp.chyba();
}

// An https server (test CA) redirecting to https is followed; to plain http it is refused
// and the http server never hears of it.
TEST(Stahovanie, PresmerovanieZHttpsNaHttp) {
  tarvel::testy::DocasnyPriecinok priecinok;
  auto ca = tarvel::testy::vytvor_ca(priecinok.cesta(), "ca", tarvel::testy::Kluc::ec_p256);
  ASSERT_TRUE(ca);
  auto cert = tarvel::testy::vytvor_certifikat(priecinok.cesta(), *ca, "server", "DNS:localhost,IP:127.0.0.1",
                                               tarvel::testy::Kluc::ec_p256);
  ASSERT_TRUE(cert);

  TestovaciServer http([](const PrijataZiadost&) { return s_dlzkou("v otvorenom texte"); });
  httplib::SSLServer https(cert->certifikat.c_str(), cert->kluc.c_str());
  ASSERT_TRUE(https.is_valid());
  const int port = https.bind_to_any_port("127.0.0.1");
  const std::string zaklad = "https://127.0.0.1:" + std::to_string(port);
  https.Get("/ciel", [](const httplib::Request&, httplib::Response& o) { o.set_content("cez https", "text/plain"); });
  https.Get("/na-https", [&](const httplib::Request&, httplib::Response& o) { o.set_redirect(zaklad + "/ciel"); });
  https.Get("/na-http", [&](const httplib::Request&, httplib::Response& o) { o.set_redirect(http.adresa() + "/balik"); });
  // bind_to_any_port already listens: connections wait in the backlog until the thread
  // accepts them.
  std::thread vlakno([&] { https.listen_after_bind(); });

  auto z = [&](const std::string& cesta) {
    auto r = ziadost(zaklad + cesta);
    const std::string ca_subor = ca->certifikat.string();
    r.configure = [ca_subor](CURL* h) -> tarvel::Vysledok<updater::Done> {
      if (curl_easy_setopt(h, CURLOPT_CAINFO, ca_subor.c_str()) != CURLE_OK) return tarvel::Chyba{"CAINFO"};
      return updater::Done{};
    };
    return r;
  };
  auto dobre = updater::download(z("/na-https"));
  auto zle = updater::download(z("/na-http"));
  https.stop();
  vlakno.join();

  ASSERT_TRUE(dobre.ok()) << chyba(dobre);
  EXPECT_EQ(text(*dobre), "cez https");
  ASSERT_FALSE(zle.ok());
  EXPECT_TRUE(zle.chyba().starts_with("nepovolený protokol: ")) << zle.chyba();
  EXPECT_TRUE(http.ziadosti().empty());
}

// The caller's configuration comes after the component's own options, and its failure is
// the request's failure, before anything is sent.
TEST(Stahovanie, NastavenieKlienta) {
  TestovaciServer server([](const PrijataZiadost&) { return s_dlzkou("{}"); });
  auto z = ziadost(server.adresa() + "/latest.json");
  z.accept = "application/json";
  z.configure = [](CURL* h) -> tarvel::Vysledok<updater::Done> {
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Tarvel-aktualizacie/0.2.2");
    return updater::Done{};
  };
  ASSERT_TRUE(updater::download(z).ok());
  ASSERT_EQ(server.ziadosti().size(), 1u);
  EXPECT_EQ(server.ziadosti()[0].hodnota("user-agent"), "Tarvel-aktualizacie/0.2.2");
  EXPECT_EQ(server.ziadosti()[0].hodnota("accept"), "application/json");
  EXPECT_EQ(server.ziadosti()[0].metoda, "GET");

  z.configure = [](CURL*) -> tarvel::Vysledok<updater::Done> { return tarvel::Chyba{"TLS 1.3 s ML-KEM: nedostupné"}; };
  auto r = updater::download(z);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.chyba(), "TLS 1.3 s ML-KEM: nedostupné");
  EXPECT_EQ(server.ziadosti().size(), 1u);
}

// An exception from the caller's chunk function ends the transfer as a failure; it never
// crosses libcurl.
TEST(Stahovanie, VynimkaZPriebehu) {
  TestovaciServer server([](const PrijataZiadost&) { return s_dlzkou(std::string(100'000, 'a')); });
  auto z = ziadost(server.adresa());
  z.on_chunk = [](std::span<const std::uint8_t>, std::optional<std::uint64_t>) {
    throw std::runtime_error("priebeh zlyhal");
  };
  auto r = updater::download(z);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.chyba(), "priebeh zlyhal");
}

}  // namespace
