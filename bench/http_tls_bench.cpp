// Requests per second of the server client's full request (fresh easy handle, server
// profile, proxy lookup, full TCP and TLS handshake, body decoding) against a local HTTPS
// server, and what the trust anchors cost in it.
//
//   http_tls_bench [--poziadavky N] URL
//
// Build with test hooks and set TARVEL_SKUSKA_KORENE to the server's CA (http_tls.sh does
// both); the anchors are then the embedded roots plus that CA, as in the tests.
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "server/http_klient.hpp"
#include "tls/korene.hpp"
#include "tls/tls.hpp"

namespace {

using hodiny = std::chrono::steady_clock;

double ms(hodiny::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <class F>
double zmeraj_ms(F&& f) {
  auto t0 = hodiny::now();
  f();
  return ms(hodiny::now() - t0);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int poziadavky = 500;
  std::string url;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--poziadavky" && i + 1 < argc) poziadavky = std::atoi(argv[++i]);
    else url = a;
  }
  if (url.empty() || poziadavky <= 0) {
    std::fprintf(stderr, "použitie: http_tls_bench [--poziadavky N] URL\n");
    return 2;
  }
  using namespace tarvel;

  // What parsing the embedded list costs each time (what a per-request parse would pay).
  std::vector<double> parse;
  for (int i = 0; i < 20; ++i) {
    parse.push_back(zmeraj_ms([] {
      auto u = tls::nacitaj_korene();
      if (!u) std::abort();
    }));
  }
  // The one-time build of the shared store, paid by the first request of the process.
  double nacitanie = zmeraj_ms([] {
    if (!tls::zdielane_korene()) std::abort();
  });
  X509_STORE* korene = *tls::zdielane_korene();

  // What each request's SSL_CTX pays for the anchors: a reference and a pointer swap.
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  constexpr int kol_callback = 100000;
  double callback = zmeraj_ms([&] {
    for (int i = 0; i < kol_callback; ++i) {
      X509_STORE_up_ref(korene);
      SSL_CTX_set_cert_store(ctx.get(), korene);
    }
  }) / kol_callback;

  double proxy = zmeraj_ms([&] {
    for (int i = 0; i < 100; ++i) (void)server::proxy_pre(url);
  }) / 100;

  server::Ziadost z;
  z.url = url;
  // One request outside the clock: the shared store is built by now; this warms the rest.
  if (auto o = server::posli(z); !o || o->status != 200) {
    std::fprintf(stderr, "prvá požiadavka zlyhala: %s\n", o ? "stav nie je 200" : o.chyba().c_str());
    return 1;
  }
  std::vector<double> jednotlive;
  jednotlive.reserve(static_cast<std::size_t>(poziadavky));
  auto t0 = hodiny::now();
  for (int i = 0; i < poziadavky; ++i) {
    auto t = hodiny::now();
    auto o = server::posli(z);
    jednotlive.push_back(ms(hodiny::now() - t));
    if (!o || o->status != 200) {
      std::fprintf(stderr, "požiadavka %d zlyhala: %s\n", i, o ? "stav nie je 200" : o.chyba().c_str());
      return 1;
    }
  }
  double spolu = ms(hodiny::now() - t0);
  double za_sekundu = poziadavky / (spolu / 1000.0);
  double priemer = spolu / poziadavky;

  std::printf("TLS knižnica:                       %s\n", tls::kniznica().ssl_verzia.c_str());
  std::printf("korene (certifikáty v úložisku):    %zu\n", tls::pocet_certifikatov(korene));
  std::printf("požiadavky:                         %d za %.0f ms\n", poziadavky, spolu);
  std::printf("požiadaviek za sekundu:             %.1f\n", za_sekundu);
  std::printf("na požiadavku: priemer / medián:    %.3f / %.3f ms\n", priemer, median(jednotlive));
  std::printf("  z toho proxy (GIO) na požiadavku: %.3f ms\n", proxy);
  std::printf("  z toho korene na požiadavku:      %.6f ms (up_ref + set_cert_store) = %.4f %%\n", callback,
              100.0 * callback / priemer);
  std::printf("jednorazové zostavenie úložiska:    %.2f ms = %.3f %% celého behu\n", nacitanie,
              100.0 * nacitanie / (nacitanie + spolu));
  std::printf("pre porovnanie, parsovanie zakaždým: %.2f ms (medián) = %.1f %% požiadavky\n", median(parse),
              100.0 * median(parse) / (priemer + median(parse)));
  return 0;
}
