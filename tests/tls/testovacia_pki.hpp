#pragma once
#include <curl/curl.h>

// Test certificates made with the openssl command-line tool, and `openssl s_server`
// processes to talk TLS to. Everything lives in a temporary directory of the test.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvel::testy {

class DocasnyPriecinok {
 public:
  DocasnyPriecinok();
  ~DocasnyPriecinok();
  DocasnyPriecinok(const DocasnyPriecinok&) = delete;
  DocasnyPriecinok& operator=(const DocasnyPriecinok&) = delete;
  const std::filesystem::path& cesta() const { return cesta_; }

 private:
  std::filesystem::path cesta_;
};

enum class Kluc { ec_p256, rsa2048 };

struct Par {
  std::filesystem::path certifikat;
  std::filesystem::path kluc;
};

// Runs a /bin/sh command line; true when it exits with 0.
bool spusti(const std::string& prikaz);

// One transfer on `h`, whose URL and TLS setup the caller made: the outcome, curl's
// description of a failure, the body, and the key-exchange group the connection really
// used, read from the connection itself while the answer arrives ("" on failure).
struct Podanie {
  CURLcode kod = CURLE_OK;
  std::string chyba;
  std::string telo;
  std::string skupina;
};
Podanie podaj(CURL* h);

// The openssl command of the TLS stack the program links (it speaks X25519MLKEM768;
// Debian 12's own does not), quoted for a shell.
std::string openssl();

// Quotes a text for /bin/sh.
std::string v_uvodzovkach(const std::string& text);

// A self-signed root CA named `meno` in `priecinok`.
std::optional<Par> vytvor_ca(const std::filesystem::path& priecinok, const std::string& meno, Kluc kluc);

// A server certificate signed by `ca`, with subjectAltName `san` (e.g.
// "DNS:localhost,IP:127.0.0.1") and extendedKeyUsage serverAuth.
std::optional<Par> vytvor_certifikat(const std::filesystem::path& priecinok, const Par& ca,
                                     const std::string& meno, const std::string& san, Kluc kluc);

// `openssl s_server -accept 127.0.0.1:0 -www` with the given certificate and further
// arguments; the port is read from its "ACCEPT" line. Ended (SIGTERM to its own pid) when
// the object goes.
class SServer {
 public:
  SServer(const std::filesystem::path& priecinok, const Par& certifikat,
          const std::vector<std::string>& dalsie_argumenty);
  ~SServer();
  SServer(const SServer&) = delete;
  SServer& operator=(const SServer&) = delete;

  bool bezi() const { return port_ > 0; }
  int port() const { return port_; }
  // "https://localhost:<port>/"
  std::string url(const std::string& hostitel = "localhost") const;
  // What the server printed so far (for failure messages).
  std::string vystup() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path log_;
};

}  // namespace tarvel::testy
