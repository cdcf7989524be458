// The TLS profiles against real handshakes: `openssl s_server` processes with test
// certificates, one per case, and libcurl handles set up exactly as the program's
// clients are. Each refusal is paired with a control client that does get through, so a
// refusal proves the profile, not a broken test server.
#include <gtest/gtest.h>
#include <openssl/opensslv.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libcurl/curl_rukovat.hpp"
#include "tls/korene.hpp"
#include "tls/testovacia_pki.hpp"
#include "tls/tls.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarvel;
using testy::Kluc;
using testy::Par;

// Certificates shared by all cases. The test CA is one of the anchors through
// TARVEL_SKUSKA_KORENE, set before anything reads the shared store.
struct Pki {
  testy::DocasnyPriecinok priecinok;
  Par ca, cudzia_ca, systemova_ca;
  Par ec, rsa, iny_hostitel, od_cudzej, od_systemovej;
};
Pki* pki = nullptr;

class Prostredie : public testing::Environment {
 public:
  void SetUp() override {
    pki = new Pki;
    const fs::path& d = pki->priecinok.cesta();
    ASSERT_FALSE(d.empty());
    auto ca = testy::vytvor_ca(d, "tarvel-testovacia-ca", Kluc::ec_p256);
    auto cudzia = testy::vytvor_ca(d, "cudzia-ca", Kluc::ec_p256);
    auto systemova = testy::vytvor_ca(d, "systemova-ca", Kluc::ec_p256);
    ASSERT_TRUE(ca && cudzia && systemova) << "openssl req zlyhal, pozri " << d / "openssl.log";
    pki->ca = *ca;
    pki->cudzia_ca = *cudzia;
    pki->systemova_ca = *systemova;
    const std::string san = "DNS:localhost,IP:127.0.0.1";
    auto ec = testy::vytvor_certifikat(d, *ca, "server-ec", san, Kluc::ec_p256);
    auto rsa = testy::vytvor_certifikat(d, *ca, "server-rsa", san, Kluc::rsa2048);
    auto iny = testy::vytvor_certifikat(d, *ca, "iny-hostitel", "DNS:iny.test", Kluc::ec_p256);
    auto od_cudzej = testy::vytvor_certifikat(d, *cudzia, "od-cudzej", san, Kluc::ec_p256);
    auto od_systemovej = testy::vytvor_certifikat(d, *systemova, "od-systemovej", san, Kluc::ec_p256);
    ASSERT_TRUE(ec && rsa && iny && od_cudzej && od_systemovej) << "pozri " << d / "openssl.log";
    pki->ec = *ec;
    pki->rsa = *rsa;
    pki->iny_hostitel = *iny;
    pki->od_cudzej = *od_cudzej;
    pki->od_systemovej = *od_systemovej;
    setenv("TARVEL_SKUSKA_KORENE", pki->ca.certifikat.c_str(), 1);
  }
  void TearDown() override {
    delete pki;
    pki = nullptr;
  }
};

struct Prenos {
  CURLcode kod = CURLE_OK;
  std::string telo;
};

std::size_t do_retazca(char* d, std::size_t v, std::size_t n, void* ciel) {
  static_cast<std::string*>(ciel)->append(d, v * n);
  return v * n;
}

// One GET on a fresh handle; `nastav` adds the TLS setup under test.
Prenos stiahni(const std::string& url, const std::function<void(CURL*)>& nastav) {
  Prenos p;
  curl::Easy h = curl::nova_rukovat();
  if (!h) {
    p.kod = CURLE_FAILED_INIT;
    return p;
  }
  curl::Nastavovac n(h.get());
  n(CURLOPT_URL, url.c_str())(CURLOPT_NOSIGNAL, 1L)(CURLOPT_PROXY, "")(CURLOPT_TIMEOUT_MS, 10000L)
   (CURLOPT_WRITEFUNCTION, &do_retazca)(CURLOPT_WRITEDATA, static_cast<void*>(&p.telo));
  EXPECT_TRUE(n.ok()) << n.chyba();
  nastav(h.get());
  p.kod = curl_easy_perform(h.get());
  return p;
}

Prenos profilom(const std::string& url, const tls::Profil& profil) {
  return stiahni(url, [&](CURL* h) {
    auto ok = tls::pouzi(h, profil);
    ASSERT_TRUE(ok) << ok.chyba();
  });
}

tls::Profil serverovy() {
  auto p = tls::tls_server();
  EXPECT_TRUE(p) << (p ? "" : p.chyba());
  return p ? *p : tls::Profil{};
}

// A plain libcurl client that trusts `ca` (and nothing of the system).
void dover(CURL* h, const Par& ca) {
  curl_easy_setopt(h, CURLOPT_CAINFO, ca.certifikat.c_str());
  curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
}

// --- Trust anchors --------------------------------------------------------------------

std::string citaj(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(Korene, VlozenyZoznamJeCelyBalikZRepozitara) {
  const std::string pem = citaj(TARVEL_KORENE_PEM);
  std::size_t v_baliku = 0;
  for (std::size_t p = pem.find("-----BEGIN CERTIFICATE-----"); p != std::string::npos;
       p = pem.find("-----BEGIN CERTIFICATE-----", p + 1)) {
    ++v_baliku;
  }
  ASSERT_GT(v_baliku, 100u);
  auto uloziste = tls::nacitaj_korene();
  ASSERT_TRUE(uloziste) << uloziste.chyba();
  EXPECT_EQ(tls::pocet_certifikatov(uloziste->get()), v_baliku);
  EXPECT_EQ("# " + std::string(tls::verzia_korenov()), pem.substr(0, pem.find('\n')));
}

TEST(Korene, ZdielaneUlozisteSaZostaviRazAjPriSubeznomPristupe) {
  std::vector<X509_STORE*> videne(8, nullptr);
  std::vector<std::thread> vlakna;
  for (std::size_t i = 0; i < videne.size(); ++i) {
    vlakna.emplace_back([&, i] {
      auto u = tls::zdielane_korene();
      videne[i] = u ? *u : nullptr;
    });
  }
  for (auto& v : vlakna) v.join();
  ASSERT_NE(videne[0], nullptr);
  for (X509_STORE* s : videne) EXPECT_EQ(s, videne[0]);
  auto vlastne = tls::nacitaj_korene();
  ASSERT_TRUE(vlastne);
  // The embedded roots plus the test CA of this build's test hook.
  EXPECT_EQ(tls::pocet_certifikatov(videne[0]), tls::pocet_certifikatov(vlastne->get()) + 1);
}

// --- The library probe and the update profile -------------------------------------------

TEST(Profily, SondaPoznaKniznicuSMlKem) {
  const tls::Kniznica& k = tls::kniznica();
  EXPECT_TRUE(k.zhodna) << k.ssl_verzia;
  // Every build links a library with the hybrid group: configure refuses any other.
  EXPECT_TRUE(k.mlkem) << k.ssl_verzia;
#if !defined(OPENSSL_IS_AWSLC)
  EXPECT_TRUE(k.ssl_verzia.starts_with("OpenSSL/3.")) << k.ssl_verzia;
  EXPECT_GE(OPENSSL_VERSION_NUMBER, 0x30500000L);
#endif
  EXPECT_EQ(serverovy().skupiny, "X25519MLKEM768:X25519:P-256:P-384");
  auto a = tls::tls_aktualizacie();
  ASSERT_TRUE(a) << a.chyba();
  EXPECT_EQ(a->skupiny, "X25519MLKEM768");
  EXPECT_EQ(a->verzie, static_cast<long>(CURL_SSLVERSION_TLSv1_3) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
}

struct Spojenie {
  const char* nazov;
  bool aktualizacny;  // else the server profile
  std::vector<std::string> server;
  bool cudzi_certifikat = false;
  std::string skupina;  // empty: the handshake must fail
};

TEST(Profily, SkupinyNaSpojeni) {
  const std::vector<Spojenie> pripady = {
      {"server, ponuka ML-KEM", false, {"-groups", "X25519MLKEM768:X25519"}, false, "X25519MLKEM768"},
      {"server, len X25519", false, {"-groups", "X25519"}, false, "x25519"},
      {"server, TLS 1.2 s P-256", false, {"-tls1_2", "-groups", "P-256"}, false, "secp256r1"},
      {"aktualizácie, ponuka ML-KEM", true, {"-tls1_3", "-groups", "X25519MLKEM768"}, false, "X25519MLKEM768"},
      {"aktualizácie, len X25519", true, {"-groups", "X25519"}, false, ""},
      {"aktualizácie, len TLS 1.2", true, {"-tls1_2"}, false, ""},
      {"aktualizácie, nedôveryhodný certifikát", true, {"-groups", "X25519MLKEM768"}, true, ""},
  };
  for (const auto& c : pripady) {
    SCOPED_TRACE(c.nazov);
    testy::SServer server(pki->priecinok.cesta(), c.cudzi_certifikat ? pki->od_cudzej : pki->ec, c.server);
    ASSERT_TRUE(server.bezi()) << server.vystup();
    auto profil = c.aktualizacny ? tls::tls_aktualizacie() : tls::tls_server();
    ASSERT_TRUE(profil) << profil.chyba();

    curl::Easy h = curl::nova_rukovat();
    ASSERT_TRUE(h);
    curl::Nastavovac n(h.get());
    n(CURLOPT_URL, server.url().c_str())(CURLOPT_NOSIGNAL, 1L)(CURLOPT_PROXY, "")(CURLOPT_TIMEOUT_MS, 10000L);
    ASSERT_TRUE(n.ok()) << n.chyba();
    ASSERT_TRUE(tls::pouzi(h.get(), *profil));
    auto p = testy::podaj(h.get());
    if (c.skupina.empty()) {
      EXPECT_NE(p.kod, CURLE_OK);
      // What the update client passes on to the technician names the failure.
      EXPECT_GT(p.chyba.size(), 10u) << p.chyba;
    } else {
      EXPECT_EQ(p.kod, CURLE_OK) << p.chyba;
      EXPECT_EQ(p.skupina, c.skupina);
    }
  }
}

TEST(Profily, NastavovacHlasiPrvuOdmietnutuVolbu) {
  curl::Easy h = curl::nova_rukovat();
  ASSERT_TRUE(h);
  curl::Nastavovac n(h.get());
  n(CURLOPT_TIMEOUT_MS, 1000L)(CURLOPT_SSLVERSION, 999L)(CURLOPT_MAXREDIRS, -5L);
  ASSERT_FALSE(n.ok());
  EXPECT_TRUE(n.chyba().starts_with("CURLOPT_SSLVERSION: ")) << n.chyba();
}

// --- What the server profile offers on the wire ------------------------------------------

// The names between `od` and `po` on the s_server status page, split at blanks.
std::set<std::string> slova_medzi(const std::string& text, const std::string& od, const std::string& po) {
  std::set<std::string> slova;
  std::size_t a = text.find(od);
  std::size_t b = text.find(po, a);
  if (a == std::string::npos || b == std::string::npos) return slova;
  std::istringstream s(text.substr(a + od.size(), b - a - od.size()));
  for (std::string w; s >> w;) slova.insert(w);
  return slova;
}

TEST(ServerovyProfil, PonukaPresneSvojeVerzieSkupinyASifry) {
  // A server that accepts anything shows what the client offered.
  testy::SServer server(pki->priecinok.cesta(), pki->ec, {});
  ASSERT_TRUE(server.bezi()) << server.vystup();
  Prenos p = profilom(server.url(), serverovy());
  ASSERT_EQ(p.kod, CURLE_OK) << curl_easy_strerror(p.kod);

  const std::string skupiny = "Supported groups: X25519MLKEM768:x25519:secp256r1:secp384r1\n";
  EXPECT_NE(p.telo.find(skupiny), std::string::npos) << p.telo;
  EXPECT_NE(p.telo.find("New, TLSv1.3, Cipher is TLS_AES_256_GCM_SHA384"), std::string::npos) << p.telo;
  std::set<std::string> ocakavane = {
      "TLS_AES_256_GCM_SHA384", "TLS_AES_128_GCM_SHA256", "TLS_CHACHA20_POLY1305_SHA256",
      "ECDHE-ECDSA-AES256-GCM-SHA384", "ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-CHACHA20-POLY1305",
      "ECDHE-RSA-AES256-GCM-SHA384", "ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-RSA-CHACHA20-POLY1305"};
  EXPECT_EQ(slova_medzi(p.telo, "Ciphers common between both SSL end points:", "Signature Algorithms"),
            ocakavane);
}

// --- Handshakes the server profile must make and must refuse -------------------------------

enum class Certifikat { ec, rsa, iny_hostitel, od_cudzej };

struct Pripad {
  const char* nazov;
  Certifikat certifikat;
  std::vector<std::string> server;
  CURLcode ocakavany;
  // On success: texts of the status page (protocol and suite actually negotiated).
  std::vector<std::string> na_stranke;
  // On refusal: a plain client that gets through, so the server itself is sound.
  std::function<void(CURL*)> kontrola;
};

void PrintTo(const Pripad& p, std::ostream* os) { *os << p.nazov; }

const Par& certifikat(Certifikat c) {
  switch (c) {
    case Certifikat::ec: return pki->ec;
    case Certifikat::rsa: return pki->rsa;
    case Certifikat::iny_hostitel: return pki->iny_hostitel;
    case Certifikat::od_cudzej: return pki->od_cudzej;
  }
  return pki->ec;
}

class Podanie : public testing::TestWithParam<Pripad> {};

TEST_P(Podanie, ServerovyProfil) {
  const Pripad& c = GetParam();
  testy::SServer server(pki->priecinok.cesta(), certifikat(c.certifikat), c.server);
  ASSERT_TRUE(server.bezi()) << server.vystup();

  Prenos p = profilom(server.url(), serverovy());
  EXPECT_EQ(p.kod, c.ocakavany) << curl_easy_strerror(p.kod);
  for (const auto& text : c.na_stranke) EXPECT_NE(p.telo.find(text), std::string::npos) << text;
  if (c.kontrola) {
    Prenos k = stiahni(server.url(), c.kontrola);
    EXPECT_EQ(k.kod, CURLE_OK) << "kontrolný klient: " << curl_easy_strerror(k.kod);
  }
}

// Values only: the certificates exist once the environment has run, so the control
// clients look them up when called.
const std::vector<Pripad> pripady = {
    {"Tls13X25519", Certifikat::ec, {"-tls1_3", "-groups", "X25519"}, CURLE_OK,
     {"New, TLSv1.3, Cipher is TLS_AES_256_GCM_SHA384", "Shared groups: x25519\n"}, {}},
    {"Tls13P384", Certifikat::ec, {"-tls1_3", "-groups", "P-384"}, CURLE_OK,
     {"Shared groups: secp384r1\n"}, {}},
    {"Tls13ChaCha20", Certifikat::ec, {"-tls1_3", "-ciphersuites", "TLS_CHACHA20_POLY1305_SHA256"},
     CURLE_OK, {"New, TLSv1.3, Cipher is TLS_CHACHA20_POLY1305_SHA256"}, {}},
    {"Tls12EcdheRsa", Certifikat::rsa, {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}, CURLE_OK,
     {"New, TLSv1.2, Cipher is ECDHE-RSA-AES128-GCM-SHA256"}, {}},
    {"Tls12EcdheEcdsa", Certifikat::ec, {"-tls1_2", "-cipher", "ECDHE-ECDSA-CHACHA20-POLY1305"}, CURLE_OK,
     {"New, TLSv1.2, Cipher is ECDHE-ECDSA-CHACHA20-POLY1305"}, {}},
    {"LenTls11", Certifikat::ec, {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}, CURLE_SSL_CONNECT_ERROR, {},
     [](CURL* h) {
       dover(h, pki->ca);
       curl_easy_setopt(h, CURLOPT_SSLVERSION,
                        static_cast<long>(CURL_SSLVERSION_TLSv1_1) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_1));
       curl_easy_setopt(h, CURLOPT_SSL_CIPHER_LIST, "DEFAULT@SECLEVEL=0");
     }},
    {"LenP521", Certifikat::ec, {"-groups", "P-521"}, CURLE_SSL_CONNECT_ERROR, {},
     [](CURL* h) {
       dover(h, pki->ca);
       curl_easy_setopt(h, CURLOPT_SSL_EC_CURVES, "P-521");
     }},
    {"Tls13LenCcm", Certifikat::ec, {"-tls1_3", "-ciphersuites", "TLS_AES_128_CCM_SHA256"},
     CURLE_SSL_CONNECT_ERROR, {},
     [](CURL* h) {
       dover(h, pki->ca);
       curl_easy_setopt(h, CURLOPT_TLS13_CIPHERS, "TLS_AES_128_CCM_SHA256");
     }},
    {"Tls12LenCbc", Certifikat::rsa, {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA"}, CURLE_SSL_CONNECT_ERROR, {},
     [](CURL* h) {
       dover(h, pki->ca);
       curl_easy_setopt(h, CURLOPT_SSL_CIPHER_LIST, "ECDHE-RSA-AES128-SHA");
     }},
    {"Tls12LenRsaVymena", Certifikat::rsa, {"-tls1_2", "-cipher", "AES128-GCM-SHA256"}, CURLE_SSL_CONNECT_ERROR,
     {},
     [](CURL* h) {
       dover(h, pki->ca);
       curl_easy_setopt(h, CURLOPT_SSL_CIPHER_LIST, "AES128-GCM-SHA256");
     }},
    {"NeznamaCa", Certifikat::od_cudzej, {}, CURLE_PEER_FAILED_VERIFICATION, {},
     [](CURL* h) { dover(h, pki->cudzia_ca); }},
    {"InyHostitel", Certifikat::iny_hostitel, {}, CURLE_PEER_FAILED_VERIFICATION, {},
     [](CURL* h) {
       dover(h, pki->ca);
       curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
     }},
};

INSTANTIATE_TEST_SUITE_P(Tls, Podanie, testing::ValuesIn(pripady),
                         [](const testing::TestParamInfo<Pripad>& i) { return std::string(i.param.nazov); });

// --- The system's certificate store stays out ------------------------------------------

// What libcurl would load by default (compiled in; Debian: /etc/ssl/certs/...).
std::pair<std::string, std::string> predvolene_ca_curl() {
  curl::Easy h = curl::nova_rukovat();
  char* subor = nullptr;
  char* priecinok = nullptr;
  if (!h || curl_easy_getinfo(h.get(), CURLINFO_CAINFO, &subor) != CURLE_OK ||
      curl_easy_getinfo(h.get(), CURLINFO_CAPATH, &priecinok) != CURLE_OK) {
    return {};
  }
  return {subor != nullptr ? subor : "", priecinok != nullptr ? priecinok : ""};
}

CURLcode predvolene_cesty_openssl(CURL*, void* ctx, void*) {
  SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(ctx));
  return CURLE_OK;
}

// A directory that OpenSSL (and libcurl) accept as a CA directory holding only `ca`.
fs::path priecinok_s_ca(const std::string& meno, const Par& ca, const std::string& subor) {
  fs::path d = pki->priecinok.cesta() / meno;
  fs::create_directories(d);
  fs::copy_file(ca.certifikat, d / subor, fs::copy_options::overwrite_existing);
  EXPECT_TRUE(testy::spusti(testy::openssl() + " rehash " + testy::v_uvodzovkach(d.string()) + " >/dev/null 2>&1"));
  return d;
}

TEST(SystemoveUloziste, PremenneOpenSslNepridajuDoveru) {
  testy::SServer server(pki->priecinok.cesta(), pki->od_systemovej, {});
  ASSERT_TRUE(server.bezi()) << server.vystup();
  fs::path d = priecinok_s_ca("ssl-cert-dir", pki->systemova_ca, "systemova.pem");
  setenv("SSL_CERT_FILE", (d / "systemova.pem").c_str(), 1);
  setenv("SSL_CERT_DIR", d.c_str(), 1);

  // OpenSSL's default store, steered by these variables, does trust the server...
  Prenos kontrola = stiahni(server.url(), [](CURL* h) {
    curl_easy_setopt(h, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &predvolene_cesty_openssl);
  });
  // ...the profile does not.
  Prenos nas = profilom(server.url(), serverovy());
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
  EXPECT_EQ(kontrola.kod, CURLE_OK) << curl_easy_strerror(kontrola.kod);
  EXPECT_EQ(nas.kod, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(nas.kod);
}

// The real system store: in a private mount namespace the test CA takes the place of
// libcurl's default CA file and directory, and the same binary runs the check inside
// (see main). Needs unprivileged user namespaces or root.
TEST(SystemoveUloziste, KniznicaNemaVlastneUloziste) {
  // Our own TLS stack is made without a CA bundle or directory: curl has nothing of the
  // system's to fall back on, and OpenSSL's default places are inside its prefix. The
  // system's stack has both; SystemovaDoveraNeprenikneDoProfilu shows they stay out.
  if (TARVEL_TLS_SYSTEMOVY) GTEST_SKIP() << "systémový OpenSSL a libcurl majú svoje úložisko";
  auto [subor, priecinok] = predvolene_ca_curl();
  EXPECT_EQ(subor, "");
  EXPECT_EQ(priecinok, "");
  EXPECT_EQ(std::string(X509_get_default_cert_file()).rfind("/etc/ssl", 0), std::string::npos)
      << X509_get_default_cert_file();
}

TEST(SystemoveUloziste, SystemovaDoveraNeprenikneDoProfilu) {
  auto [subor, priecinok] = predvolene_ca_curl();
  // Only a libcurl with a system CA file compiled in (the system's own stack) can let it in.
  if (subor.empty()) GTEST_SKIP() << "libcurl tejto zostavy nemá vlastný CA súbor";
  const fs::path ciel = fs::path(subor).parent_path();
  if (!priecinok.empty() && fs::path(priecinok) != ciel) GTEST_SKIP() << "CA súbor a priečinok curl-u sú inde";
  // Root needs no user namespace for a mount namespace (and gets none inside a chroot).
  const std::string unshare = ::geteuid() == 0 ? "unshare --mount" : "unshare --mount --map-root-user";
  if (!testy::spusti(unshare + " true >/dev/null 2>&1")) GTEST_SKIP() << unshare << " tu nejde";
  testy::SServer server(pki->priecinok.cesta(), pki->od_systemovej, {});
  ASSERT_TRUE(server.bezi()) << server.vystup();
  fs::path d = priecinok_s_ca("system-certs", pki->systemova_ca, fs::path(subor).filename().string());
  fs::path vystup = pki->priecinok.cesta() / "vnutri.txt";
  std::string program = fs::read_symlink("/proc/self/exe").string();
  std::string prikaz =
      unshare + " sh -c 'mount --bind \"$1\" \"$2\" && exec \"$3\" "
      "--vnutri-systemove-uloziste \"$4\"' sh " +
      testy::v_uvodzovkach(d.string()) + " " + testy::v_uvodzovkach(ciel.string()) + " " +
      testy::v_uvodzovkach(program) + " " + testy::v_uvodzovkach(server.url()) + " >" +
      testy::v_uvodzovkach(vystup.string()) + " 2>&1";
  ASSERT_TRUE(testy::spusti(prikaz)) << citaj(vystup);

  std::string text = citaj(vystup);
  int kontrola = -1, nas = -1, bez_null = -1;
  std::size_t pred = 0, po = 0, po_uniku = 0;
  std::size_t poz = text.find("kontrola=");
  ASSERT_NE(poz, std::string::npos) << text;
  ASSERT_EQ(std::sscanf(text.c_str() + poz, "kontrola=%d nas=%d bez_null=%d uloziste=%zu,%zu,%zu", &kontrola,
                        &nas, &bez_null, &pred, &po, &po_uniku),
            6)
      << text;
  // A plain client trusts the server through the system store...
  EXPECT_EQ(kontrola, CURLE_OK) << text;
  // ...the profile does not, and the shared store is what it was.
  EXPECT_EQ(nas, CURLE_PEER_FAILED_VERIFICATION) << text;
  EXPECT_EQ(pred, po) << text;
  // Why CURLOPT_CAINFO/CAPATH are NULL: with curl's defaults back on the handle, curl
  // 7.88 loads the system file into the context's store despite the callback (which is
  // the shared store) and the server gets through. libcurl 8 no longer does; the NULLs stay
  // for any that does.
  if (curl_version_info(CURLVERSION_NOW)->version_num < 0x080000) {
    EXPECT_EQ(bez_null, CURLE_OK) << text;
  }
}

}  // namespace

// Inside the mount namespace of SystemovaDoveraNeprenikneDoProfilu: the system's CA file
// and directory hold only the test's "system" CA. Prints the outcomes for the parent.
static int vnutri_systemoveho_uloziska(const std::string& url) {
  Prenos kontrola = stiahni(url, [](CURL*) {});
  auto profil = tarvel::tls::tls_server();
  auto korene = tarvel::tls::zdielane_korene();
  if (!profil || !korene) {
    std::printf("profil alebo korene zlyhali\n");
    return 1;
  }
  std::size_t pred = tarvel::tls::pocet_certifikatov(*korene);
  Prenos nas = profilom(url, *profil);
  std::size_t po = tarvel::tls::pocet_certifikatov(*korene);
  auto [subor, priecinok] = predvolene_ca_curl();
  Prenos bez_null = stiahni(url, [&](CURL* h) {
    (void)tarvel::tls::pouzi(h, *profil);
    curl_easy_setopt(h, CURLOPT_CAINFO, subor.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, priecinok.empty() ? nullptr : priecinok.c_str());
  });
  std::size_t po_uniku = tarvel::tls::pocet_certifikatov(*korene);
  std::printf("kontrola=%d nas=%d bez_null=%d uloziste=%zu,%zu,%zu\n", kontrola.kod, nas.kod, bez_null.kod, pred,
              po, po_uniku);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--vnutri-systemove-uloziste") {
    return vnutri_systemoveho_uloziska(argv[2]);
  }
  // Proxies of the environment would take the test servers' traffic elsewhere.
  for (const char* p : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(p);
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new Prostredie);
  return RUN_ALL_TESTS();
}
