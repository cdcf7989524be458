// How the development instance starts: its command line, loopback only, and HTTPS with
// the certificate of the test CA script.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "spustena_instancia.hpp"

namespace tarvel::testy {
namespace {

TEST(DevInstanciaSpustenie, ZleVolbyUkonciaSKodom2) {
  const std::vector<std::vector<std::string>> pripady = {
      {"--host", "0.0.0.0"},
      {"--host", "192.168.1.5"},
      {"--port", "70000"},
      {"--port", "80a"},
      {"--tls-cert", "server.crt"},
      {"--schvalenie-ms", "-2"},
      {"--neznama"},
      {"--port"},
  };
  for (const auto& argumenty : pripady) {
    SCOPED_TRACE(testing::PrintToString(argumenty));
    EXPECT_EQ(spusti_a_pockaj(argumenty), 2);
  }
}

// The first IPv4 address of this machine that is not loopback, if it has one.
std::string adresa_mimo_loopbacku() {
  ifaddrs* zoznam = nullptr;
  if (getifaddrs(&zoznam) != 0) return {};
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> vlastnik(zoznam, freeifaddrs);
  for (const ifaddrs* a = zoznam; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK))
      continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text,
              sizeof text);
    return text;
  }
  return {};
}

TEST(DevInstanciaSpustenie, PocuvaLenNaLoopbacku) {
  SpustenaInstancia instancia({"--host", "localhost", "--tichy"});
  ASSERT_TRUE(instancia.bezi()) << instancia.chyba();
  EXPECT_EQ(instancia.zaklad(), "http://127.0.0.1:" + std::to_string(instancia.port()));
  EXPECT_EQ(instancia.klient()->Get("/vyvoj/kiosky")->status, 200);

  const std::string adresa = adresa_mimo_loopbacku();
  if (adresa.empty()) GTEST_SKIP() << "this machine has no address besides loopback";
  httplib::Client zvonka(adresa, instancia.port());
  zvonka.set_connection_timeout(2);
  const auto r = zvonka.Get("/vyvoj/kiosky");
  EXPECT_FALSE(r) << "answered on " << adresa;
  EXPECT_EQ(r.error(), httplib::Error::Connection);
}

// A stale instance still holding the port must make a new one fail at once, not share
// the port with it and answer some of the requests.
TEST(DevInstanciaSpustenie, ObsadenyPortUkonciSKodom1) {
  SpustenaInstancia prva({"--tichy"});
  ASSERT_TRUE(prva.bezi()) << prva.chyba();
  EXPECT_EQ(spusti_a_pockaj({"--port", std::to_string(prva.port()), "--tichy"}), 1);
}

class DevInstanciaTls : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    priecinok_ = new std::filesystem::path(docasny_priecinok() / "ca");
    const std::string prikaz = std::string("'") + TARVEL_TESTOVACIA_CA + "' '" +
                               priecinok_->string() + "' >/dev/null 2>&1";
    skript_ = std::system(prikaz.c_str());
  }
  static void TearDownTestSuite() {
    delete priecinok_;
    priecinok_ = nullptr;
  }

  static std::filesystem::path* priecinok_;
  static int skript_;
};

std::filesystem::path* DevInstanciaTls::priecinok_ = nullptr;
int DevInstanciaTls::skript_ = -1;

TEST_F(DevInstanciaTls, HttpsSCertifikatomTestovacejCa) {
  ASSERT_EQ(skript_, 0);
  for (const char* subor : {"ca.crt", "ca.der", "ca.key", "server.crt", "server.key"}) {
    EXPECT_TRUE(std::filesystem::exists(*priecinok_ / subor)) << subor;
  }
  SpustenaInstancia instancia({"--tls-cert", (*priecinok_ / "server.crt").string(), "--tls-key",
                               (*priecinok_ / "server.key").string(), "--tichy"});
  ASSERT_TRUE(instancia.bezi()) << instancia.chyba();
  EXPECT_EQ(instancia.zaklad(), "https://127.0.0.1:" + std::to_string(instancia.port()));

  // The certificate names both ways the app may be pointed at a local instance.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    httplib::SSLClient klient(host, instancia.port());
    klient.set_ca_cert_path((*priecinok_ / "ca.crt").string());
    klient.enable_server_certificate_verification(true);
    const auto r = klient.Get("/vyvoj/kiosky");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
    // And the viewer links it hands out are https too.
    const auto t = klient.Post("/vyvoj/token", "{}", "application/json");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->status, 200);
  }

  // Without the test root the certificate is not trusted: nothing is verified by accident.
  httplib::SSLClient bez_ca("127.0.0.1", instancia.port());
  bez_ca.set_ca_cert_path("/dev/null");
  bez_ca.enable_server_certificate_verification(true);
  EXPECT_FALSE(bez_ca.Get("/vyvoj/kiosky"));
}

TEST_F(DevInstanciaTls, ZlyKlucAleboCertifikatUkonciSKodom1) {
  ASSERT_EQ(skript_, 0);
  const std::string cert = (*priecinok_ / "server.crt").string();
  const std::string kluc = (*priecinok_ / "server.key").string();
  const std::string ca_kluc = (*priecinok_ / "ca.key").string();
  EXPECT_EQ(spusti_a_pockaj({"--port", "0", "--tls-cert", "/neexistuje.crt", "--tls-key", kluc}),
            1);
  EXPECT_EQ(spusti_a_pockaj({"--port", "0", "--tls-cert", cert, "--tls-key", ca_kluc}), 1)
      << "a key of another certificate";
}

// The script writes private keys and the root the app trusts in test builds: a folder
// that another user made in advance (in /tmp, say) would hand them the keys or let them
// swap the root. It takes a new folder or one of its own user's, and nothing else.
class TestovaciaCaPriecinok : public testing::Test {
 protected:
  // The script's exit code, its stderr in chyby_.
  int spusti(const std::filesystem::path& out) {
    const auto err = docasny_priecinok() / "stderr.txt";
    const std::string prikaz = std::string("'") + TARVEL_TESTOVACIA_CA + "' '" + out.string() +
                               "' >/dev/null 2>'" + err.string() + "'";
    const int stav = std::system(prikaz.c_str());
    std::ifstream f(err);
    chyby_.assign(std::istreambuf_iterator<char>(f), {});
    return WIFEXITED(stav) ? WEXITSTATUS(stav) : -1;
  }

  // A folder owned by another user: a fresh one handed to "nobody" when this test runs as
  // root, else the root-owned temp directory itself.
  static std::filesystem::path cudzi_priecinok() {
    if (geteuid() != 0) return "/tmp";
    const auto cesta = docasny_priecinok() / "cudzi";
    std::filesystem::create_directory(cesta);
    if (chown(cesta.c_str(), 65534, 65534) != 0) return {};
    return cesta;
  }

  std::string chyby_;
};

TEST_F(TestovaciaCaPriecinok, NovyAleboVlastnyPriecinokPouzije) {
  const auto novy = docasny_priecinok() / "a" / "b";
  const auto vlastny = docasny_priecinok();
  for (const auto& out : {novy, vlastny}) {
    SCOPED_TRACE(out);
    ASSERT_EQ(spusti(out), 0) << chyby_;
    EXPECT_TRUE(std::filesystem::exists(out / "server.key"));
    EXPECT_EQ(std::filesystem::status(out / "ca.key").permissions() &
                  (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
  }
}

TEST_F(TestovaciaCaPriecinok, CudziPriecinokOdmietne) {
  const auto cudzi = cudzi_priecinok();
  ASSERT_FALSE(cudzi.empty()) << "cannot hand a folder to another user";
  const auto odkaz = docasny_priecinok() / "odkaz";
  std::filesystem::create_directory_symlink(cudzi, odkaz);
  for (const auto& out : {cudzi, odkaz}) {
    SCOPED_TRACE(out);
    EXPECT_NE(spusti(out), 0);
    EXPECT_NE(chyby_.find("inému používateľovi"), std::string::npos) << chyby_;
    // The shared temp directory may hold such files of others already.
    if (cudzi == "/tmp") continue;
    for (const char* subor : {"ca.key", "ca.crt", "server.key", "server.crt"}) {
      EXPECT_FALSE(std::filesystem::exists(cudzi / subor)) << subor;
    }
  }
}

// The release the update server offers must be signed as that release: its trusted
// comment names the version and this machine's target, or every check of the app would
// fail; the instance says so at start instead.
TEST(DevInstanciaSpustenie, VydanieMusiBytPodpisaneAkoTaVerzia) {
  const auto d = docasny_priecinok();
  const std::string podpis = TARVEL_PODPIS;
  auto spusti = [](const std::string& prikaz) { return std::system((prikaz + " >/dev/null 2>&1").c_str()); };
  ASSERT_EQ(spusti("'" + podpis + "' kluc '" + d.string() + "'"), 0);
  const auto balik = d / "tarvel-rivivod";
  { std::ofstream(balik) << "balík"; }
  const std::string podpis_balika = "'" + podpis + "' podpis '" + (d / "tarvel.key").string() + "' '" + balik.string() + "'";

  ASSERT_EQ(spusti(podpis_balika + " --verzia 0.2.1"), 0);
  EXPECT_EQ(spusti_a_pockaj({"--port", "0", "--tichy", "--vydanie", balik.string(), "--vydanie-verzia", "0.2.3"}), 1);
  ASSERT_EQ(spusti(podpis_balika), 0);
  EXPECT_EQ(spusti_a_pockaj({"--port", "0", "--tichy", "--vydanie", balik.string(), "--vydanie-verzia", "0.2.3"}), 1);

  ASSERT_EQ(spusti(podpis_balika + " --verzia 0.2.3"), 0);
  SpustenaInstancia instancia({"--tichy", "--vydanie", balik.string(), "--vydanie-verzia", "0.2.3", "--zverejni"});
  ASSERT_TRUE(instancia.bezi()) << instancia.chyba();
  const auto m = instancia.klient()->Get("/aktualizacie/videzed/latest.json");
  ASSERT_TRUE(m);
  EXPECT_EQ(nlohmann::json::parse(m->body)["version"], "0.2.3");
}

}  // namespace
}  // namespace tarvel::testy
