#include "tls/tls.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <memory>

#include "libcurl/curl_rukovat.hpp"
#include "tls/korene.hpp"

namespace tarvel::tls {
namespace {

constexpr std::string_view mlkem = "X25519MLKEM768";
// AWS-LC knows the NIST curves only as P-256/P-384 and rejects the whole list on
// "secp256r1"; OpenSSL accepts both spellings.
constexpr std::string_view klasicke_skupiny = "X25519:P-256:P-384";
constexpr std::string_view sifry_tls13 =
    "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256";
constexpr std::string_view sifry_tls12 =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-CHACHA20-POLY1305";

#if defined(OPENSSL_IS_AWSLC)
constexpr std::string_view ocakavany_backend = "AWS-LC";
#else
constexpr std::string_view ocakavany_backend = "OpenSSL/";
#endif

struct ZrusCtx {
  void operator()(SSL_CTX* c) const noexcept { SSL_CTX_free(c); }
};

Kniznica sonduj() {
  Kniznica k;
  curl::inicializuj();
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info != nullptr && info->ssl_version != nullptr) k.ssl_verzia = info->ssl_version;
  // A libcurl with several TLS backends lists the others in parentheses; only the active
  // one (the first) matters.
  k.zhodna = k.ssl_verzia.starts_with(ocakavany_backend);

  std::unique_ptr<SSL_CTX, ZrusCtx> ctx(SSL_CTX_new(TLS_client_method()));
  if (ctx) k.mlkem = SSL_CTX_set1_groups_list(ctx.get(), std::string(mlkem).c_str()) == 1;
  // The refused name leaves an error on this thread's queue; a later, unrelated OpenSSL
  // call would otherwise report it as its own.
  ERR_clear_error();
  return k;
}

Vysledok<std::monostate> over_kniznicu(std::string_view stitok) {
  const Kniznica& k = kniznica();
  if (!k.zhodna) {
    return Chyba{std::string(stitok) + ": libcurl používa TLS knižnicu „" + k.ssl_verzia +
                 "“, program bol zostavený pre " + std::string(ocakavany_backend)};
  }
  auto korene = zdielane_korene();
  if (!korene) return Chyba{std::string(stitok) + ": " + korene.chyba()};
  return std::monostate{};
}

// Runs on the thread that performs the request, inside curl's connection setup, once per
// new SSL_CTX (each request makes its own). Hands the context the shared roots; the
// context keeps its own reference and drops it when curl frees the context.
CURLcode zapoj_korene(CURL*, void* ssl_ctx, void* uloziste) noexcept {
  auto* s = static_cast<X509_STORE*>(uloziste);
  if (s == nullptr || X509_STORE_up_ref(s) != 1) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), s);
  return CURLE_OK;
}

}  // namespace

const Kniznica& kniznica() {
  static const Kniznica k = sonduj();
  return k;
}

Vysledok<Profil> tls_server() {
  if (auto ok = over_kniznicu(stitok_server); !ok) return std::move(ok).vezmi_chybu();
  Profil p;
  p.stitok = stitok_server;
  p.verzie = static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3);
  p.skupiny = kniznica().mlkem ? std::string(mlkem) + ":" + std::string(klasicke_skupiny)
                               : std::string(klasicke_skupiny);
  p.sifry_tls12 = sifry_tls12;
  p.sifry_tls13 = sifry_tls13;
  return p;
}

Vysledok<Profil> tls_aktualizacie() {
  if (auto ok = over_kniznicu(stitok_aktualizacie); !ok) return std::move(ok).vezmi_chybu();
  if (!kniznica().mlkem) {
    return Chyba{std::string(stitok_aktualizacie) +
                 ": Aktualizácie potrebujú TLS 1.3 s ML-KEM (X25519MLKEM768), ktoré táto "
                 "zostava nemá (" + kniznica().ssl_verzia + ")"};
  }
  Profil p;
  p.stitok = stitok_aktualizacie;
  p.verzie = static_cast<long>(CURL_SSLVERSION_TLSv1_3) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3);
  p.skupiny = mlkem;
  // The same list as the server profile; with TLS 1.3 only, just its 1.3 suites count.
  p.sifry_tls12 = sifry_tls12;
  p.sifry_tls13 = sifry_tls13;
  return p;
}

Vysledok<std::monostate> pouzi(CURL* rukovat, const Profil& profil) {
  auto korene = zdielane_korene();
  if (!korene) return Chyba{profil.stitok + ": " + korene.chyba()};
  const char* nic = nullptr;

  curl::Nastavovac n(rukovat);
  n(CURLOPT_SSLVERSION, profil.verzie)
   (CURLOPT_SSL_CIPHER_LIST, profil.sifry_tls12.c_str())
   (CURLOPT_TLS13_CIPHERS, profil.sifry_tls13.c_str())
   (CURLOPT_SSL_EC_CURVES, profil.skupiny.c_str())
   (CURLOPT_SSL_VERIFYPEER, 1L)
   (CURLOPT_SSL_VERIFYHOST, 2L)
   // curl would otherwise add its compiled-in CA file and directory (the system store)
   // to whatever store the context has, even after the callback replaced it.
   (CURLOPT_CAINFO, nic)
   (CURLOPT_CAPATH, nic)
   // An HTTPS proxy's own connection goes through the same callback, so it must not
   // bring the system store in either.
   (CURLOPT_PROXY_CAINFO, nic)
   (CURLOPT_PROXY_CAPATH, nic)
   (CURLOPT_PROXY_SSL_VERIFYPEER, 1L)
   (CURLOPT_PROXY_SSL_VERIFYHOST, 2L)
   (CURLOPT_SSL_CTX_FUNCTION, &zapoj_korene)
   (CURLOPT_SSL_CTX_DATA, static_cast<void*>(*korene));
  if (!n.ok()) return Chyba{profil.stitok + ": " + n.chyba()};
  return std::monostate{};
}

}  // namespace tarvel::tls
