// tarvel-dev-instancia — a small stand-in for a Sarento instance on 127.0.0.1, so that
// Tarvel Rivivod can be developed, run from the README and tested end to end without a
// real server. It serves the sign-in page and the token exchange (authorization code with
// PKCE S256), sign-out, the remote-support API under /api/brenvik/podpora, a viewer page
// per session, and a developer page with the kiosks' current IDs and codes.
//
// Options (both "--volba hodnota" and "--volba=hodnota"):
//   --port N            port to listen on (default 8787; 0 picks a free one)
//   --host H            127.0.0.1 (default) or localhost; nothing else: it binds loopback only
//   --tls-cert SUBOR    PEM certificate chain; with --tls-key the instance speaks HTTPS
//   --tls-key SUBOR     PEM private key of that certificate
//   --nazov TEXT        the instance name in the token answer (default "Vývojová inštancia")
//   --schvalenie-ms N   after how many ms the client approves a connection by code
//                       (default 3000; -1: never, approve with POST /vyvoj/relacie/ID/potvrdit)
//   --kod-platnost-s N  lifetime of a sign-in code (default 300; 0: every code is expired)
//   --kod-klienta-s N   lifetime of a kiosk's one-time code (default 600)
//   --tichy             no request lines on stderr
//   --vydanie BALIK     the release the update server below /aktualizacie/videzed can offer:
//                       its package (an executable), signed in BALIK.minisig
//   --vydanie-verzia V  that release's version (default 0.2.3)
//   --zverejni          offer it from the start (else only after POST /vyvoj/aktualizacie)
//
// Once it listens it prints exactly one line to stdout,
//   dev-instancia pocuva na http://127.0.0.1:PORT   (https:// with TLS)
// and nothing else there: tests wait for that line. Request lines go to stderr and never
// contain tokens, codes, verifiers, query strings or viewer keys. SIGINT and SIGTERM stop
// it cleanly (exit 0). Exit 1: cannot listen or load the certificate; exit 2: bad options.
//
// Only requests with Host 127.0.0.1:PORT or localhost:PORT are served (421 otherwise), and
// writes to the test controls under /vyvoj need Content-Type application/json (415
// otherwise): a web page open in the developer's browser must not drive the instance.
//
// Signing in during development: the sign-in page accepts any password; the e-mail
// technik@rurodev.example is pre-filled. The routes are described in tools/README.md.

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>

#include <array>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "aktualizacie.hpp"
#include "moznosti.hpp"
#include "podpora.hpp"
#include "prihlasenia.hpp"
#include "smerovanie.hpp"
#include "vyvoj.hpp"
#include "zaklad/konfiguracia.hpp"

namespace {

using namespace tarvel::dev_instancia;

std::string chyba_openssl() {
  std::array<char, 256> popis{};
  const unsigned long kod = ERR_get_error();
  if (kod == 0) return "neznáma chyba OpenSSL";
  ERR_error_string_n(kod, popis.data(), popis.size());
  ERR_clear_error();
  return popis.data();
}

// The server's TLS context: TLS 1.2 and 1.3, like the app's server profile, with the
// given certificate chain. The message says why the context could not be built.
std::unique_ptr<httplib::Server> tls_server(const Moznosti& m, std::string& chyba) {
  auto server = std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
    if (SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) != 1) {
      chyba = "TLS 1.2 sa nedá nastaviť: " + chyba_openssl();
      return false;
    }
    if (SSL_CTX_use_certificate_chain_file(&ctx, m.tls_cert.c_str()) != 1) {
      chyba = "certifikát " + m.tls_cert + " sa nedá načítať: " + chyba_openssl();
      return false;
    }
    if (SSL_CTX_use_PrivateKey_file(&ctx, m.tls_key.c_str(), SSL_FILETYPE_PEM) != 1) {
      chyba = "kľúč " + m.tls_key + " sa nedá načítať: " + chyba_openssl();
      return false;
    }
    if (SSL_CTX_check_private_key(&ctx) != 1) {
      chyba = "kľúč nepatrí k certifikátu: " + chyba_openssl();
      return false;
    }
    return true;
  });
  if (!server->is_valid()) {
    if (chyba.empty()) chyba = "TLS kontext sa nedá vytvoriť: " + chyba_openssl();
    return nullptr;
  }
  return server;
}

}  // namespace

int main(int argc, char** argv) {
  // The server's groups are OpenSSL 3.5's defaults (X25519MLKEM768 first); no
  // configuration file of the system's older OpenSSL may change them.
  (void)OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  auto moznosti = precitaj_moznosti(argc, argv);
  if (!moznosti) {
    std::cerr << "dev-instancia: " << moznosti.chyba() << '\n' << kPouzitie;
    return 2;
  }
  const Moznosti& m = *moznosti;
  if (m.pomoc) {
    std::cout << kPouzitie;
    return 0;
  }

  // Blocked before any thread exists, so every thread inherits the mask and the signals
  // reach only the waiting thread below, which may call stop() safely.
  sigset_t signaly;
  sigemptyset(&signaly);
  sigaddset(&signaly, SIGINT);
  sigaddset(&signaly, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signaly, nullptr);

  const bool tls = !m.tls_cert.empty();
  std::unique_ptr<httplib::Server> server;
  if (tls) {
    std::string chyba;
    server = tls_server(m, chyba);
    if (!server) {
      std::cerr << "dev-instancia: " << chyba << '\n';
      return 1;
    }
  } else {
    server = std::make_unique<httplib::Server>();
  }

  // httplib's default SO_REUSEPORT lets a second process bind a port that another one
  // listens on, and the kernel then splits the connections between them: a stale
  // instance would answer half of the app's requests. SO_REUSEADDR alone still allows a
  // restart while closed connections linger in TIME_WAIT, but fails on a live listener.
  server->set_socket_options([](socket_t sock) {
    const int ano = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &ano, sizeof ano);
  });

  int port = m.port;
  if (port == 0) {
    port = server->bind_to_any_port(m.host);
    if (port <= 0) {
      std::cerr << "dev-instancia: na " << m.host << " sa nedá počúvať\n";
      return 1;
    }
  } else if (!server->bind_to_port(m.host, port)) {
    std::cerr << "dev-instancia: port " << port << " na " << m.host
              << " je obsadený alebo nedostupný\n";
    return 1;
  }

  const std::string zaklad =
      std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
  Prihlasenia prihlasenia(std::chrono::seconds(m.kod_platnost_s));
  Podpora podpora(NastaveniaPodpory{
      .zaklad_url = zaklad,
      .schvalenie = std::chrono::milliseconds(m.schvalenie_ms),
      .platnost_kodu_klienta = std::chrono::seconds(m.kod_klienta_s),
  });
  Vyvoj vyvoj;
  NastaveniaAktualizacii vydanie;
  if (!m.vydanie.empty()) {
    auto nacitane = Aktualizacie::nacitaj(m.vydanie, m.vydanie_verzia);
    if (!nacitane) {
      std::cerr << "dev-instancia: " << nacitane.chyba() << '\n';
      return 1;
    }
    vydanie = std::move(*nacitane);
  }
  vydanie.zaklad_url = zaklad;
  vydanie.aktualna_verzia = std::string(tarvel::konfiguracia::verzia);
  vydanie.zverejnene = m.zverejni;
  Aktualizacie aktualizacie(std::move(vydanie));
  Kontext kontext{m.nazov, zaklad, port, m.tichy, prihlasenia, podpora, vyvoj, aktualizacie};
  nastav_cesty(*server, kontext);

  std::thread strazca([&server, signaly] {
    int signal = 0;
    sigwait(&signaly, &signal);
    server->stop();
  });

  std::cout << "dev-instancia pocuva na " << zaklad << std::endl;
  const bool ok = server->listen_after_bind();

  // listen may also end on its own (a socket error); wake the waiting thread then.
  pthread_kill(strazca.native_handle(), SIGTERM);
  strazca.join();
  if (!ok) {
    std::cerr << "dev-instancia: počúvanie skončilo chybou\n";
    return 1;
  }
  return 0;
}
