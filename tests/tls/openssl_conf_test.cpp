// An OpenSSL configuration file in the environment (OPENSSL_CONF, as a system or a user
// may have for another OpenSSL) must not change the fixed profiles: the library is
// initialised without reading one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "libcurl/curl_rukovat.hpp"
#include "tls/testovacia_pki.hpp"
#include "tls/tls.hpp"

namespace {

using namespace tarvel;

TEST(OpensslConf, NezuziSkupinyAniSifryProfilu) {
  testy::DocasnyPriecinok priecinok;
  const auto& d = priecinok.cesta();
  auto ca = testy::vytvor_ca(d, "ca", testy::Kluc::ec_p256);
  ASSERT_TRUE(ca);
  auto cert = testy::vytvor_certifikat(d, *ca, "server", "DNS:localhost,IP:127.0.0.1", testy::Kluc::ec_p256);
  ASSERT_TRUE(cert);
  // The server starts before the variable exists: it offers everything.
  testy::SServer server(d, *cert, {"-groups", "X25519MLKEM768:X25519"});
  ASSERT_TRUE(server.bezi()) << server.vystup();

  const auto konf = d / "zuzene.cnf";
  std::ofstream(konf) << "openssl_conf = openssl_init\n"
                         "[openssl_init]\nssl_conf = ssl_sect\n"
                         "[ssl_sect]\nsystem_default = system_default_sect\n"
                         "[system_default_sect]\nGroups = X25519\n"
                         "Ciphersuites = TLS_AES_128_GCM_SHA256\n";
  ::setenv("OPENSSL_CONF", konf.c_str(), 1);
  ::setenv("TARVEL_SKUSKA_KORENE", ca->certifikat.c_str(), 1);

  auto profil = tls::tls_server();
  ASSERT_TRUE(profil) << profil.chyba();
  curl::Easy h = curl::nova_rukovat();
  ASSERT_TRUE(h);
  curl::Nastavovac n(h.get());
  n(CURLOPT_URL, server.url().c_str())(CURLOPT_NOSIGNAL, 1L)(CURLOPT_PROXY, "")(CURLOPT_TIMEOUT_MS, 10000L);
  ASSERT_TRUE(n.ok()) << n.chyba();
  ASSERT_TRUE(tls::pouzi(h.get(), *profil));
  auto p = testy::podaj(h.get());
  ASSERT_EQ(p.kod, CURLE_OK) << p.chyba;
  EXPECT_EQ(p.skupina, "X25519MLKEM768");
  EXPECT_NE(p.telo.find("Cipher is TLS_AES_256_GCM_SHA384"), std::string::npos) << p.telo;
}

}  // namespace
