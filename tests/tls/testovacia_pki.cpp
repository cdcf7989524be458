/*
 * Provides the test helpers declared in testovacia_pki.hpp: a scratch directory, shell quoting and
 * command runs, a libcurl transfer that records the body and the negotiated TLS group, certificate
 * creation through the openssl command line, and an openssl s_server child process. vytvor_ca
 * makes a self-signed CA whose Par is then passed to vytvor_certifikat to sign a leaf certificate,
 * and that leaf goes to SServer. Every openssl command appends its output to openssl.log in the
 * given directory. SServer learns its listening port by polling its own log file.
 */
#include "tls/testovacia_pki.hpp"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace tarvel::testy {

namespace fs = std::filesystem;

// mkdtemp replaces the XXXXXX in place. On failure a test failure is recorded instead of throwing,
// and cesta_ stays empty.
DocasnyPriecinok::DocasnyPriecinok() {
  std::string vzor = (fs::temp_directory_path() / "tarvel-test-XXXXXX").string();
  if (mkdtemp(vzor.data()) != nullptr) {
    cesta_ = vzor;
  } else {
    ADD_FAILURE() << "mkdtemp zlyhal";
  }
}

DocasnyPriecinok::~DocasnyPriecinok() {
  std::error_code e;
  // An empty path means construction failed, so there is nothing to remove.
  if (!cesta_.empty()) fs::remove_all(cesta_, e);
}

// Wraps text in single quotes for the shell; each embedded quote closes the quoting, adds an
// escaped quote and reopens, so it's becomes 'it'\''s'.
std::string v_uvodzovkach(const std::string& text) {
  std::string v = "'";
  for (char c : text) {
    if (c == '\'') v += "'\\''";
    else v += c;
  }
  return v + "'";
}

bool spusti(const std::string& prikaz) {
  int stav = std::system(prikaz.c_str());
  // -1 means the shell could not be started. Only a normal exit with status 0 counts as success; a
  // signal counts as failure.
  return stav != -1 && WIFEXITED(stav) && WEXITSTATUS(stav) == 0;
}

namespace {

// libcurl write callback. Returning anything other than v * n would make curl abort the transfer.
std::size_t do_tela(char* d, std::size_t v, std::size_t n, void* ciel) {
  static_cast<Podanie*>(ciel)->telo.append(d, v * n);
  return v * n;
}

struct Citanie {
  CURL* h;
  Podanie* p;
};

// libcurl header callback; the header bytes themselves are ignored. The group is read only while
// skupina is still empty, so the handshake is queried once, on the first header, when the TLS
// session already exists.
std::size_t hlavicka(char*, std::size_t v, std::size_t n, void* data) {
  auto* c = static_cast<Citanie*>(data);
  const curl_tlssessioninfo* info = nullptr;
  if (c->p->skupina.empty() && curl_easy_getinfo(c->h, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK &&
      info != nullptr && info->backend == CURLSSLBACKEND_OPENSSL && info->internals != nullptr) {
    const char* meno = SSL_get0_group_name(static_cast<SSL*>(info->internals));
    c->p->skupina = meno != nullptr ? meno : "?";
  }
  return v * n;
}

}  // namespace

Podanie podaj(CURL* h) {
  Podanie p;
  Citanie c{h, &p};
  // The buffer lives on this stack frame, so it is detached again after the transfer and before
  // returning.
  char chyba[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &hlavicka);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, static_cast<void*>(&c));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &do_tela);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void*>(&p));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, chyba);
  p.kod = curl_easy_perform(h);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  // Prefers curl's detailed message, then the generic text for the code, else an empty string on
  // success.
  p.chyba = chyba[0] != '\0' ? chyba : (p.kod != CURLE_OK ? curl_easy_strerror(p.kod) : "");
  // A group seen before a later failure is not reported.
  if (p.kod != CURLE_OK) p.skupina.clear();
  return p;
}

std::string openssl() { return v_uvodzovkach(TARVEL_OPENSSL_PROGRAM); }

namespace {

std::string novy_kluc(Kluc k) {
  return k == Kluc::ec_p256 ? "-newkey ec -pkeyopt ec_paramgen_curve:P-256" : "-newkey rsa:2048";
}

}  // namespace

// The CA certificate is self-signed, valid for two days and has an unencrypted key; it is marked
// critical CA:TRUE so it can sign the leaf.
std::optional<Par> vytvor_ca(const fs::path& priecinok, const std::string& meno, Kluc kluc) {
  Par p{priecinok / (meno + ".pem"), priecinok / (meno + ".key")};
  std::string log = v_uvodzovkach((priecinok / "openssl.log").string());
  bool ok = spusti(openssl() + " req -x509 " + novy_kluc(kluc) + " -nodes -days 2 -keyout " +
                   v_uvodzovkach(p.kluc.string()) + " -out " + v_uvodzovkach(p.certifikat.string()) +
                   " -subj " + v_uvodzovkach("/CN=" + meno) +
                   " -addext basicConstraints=critical,CA:TRUE"
                   " -addext keyUsage=critical,keyCertSign,cRLSign >>" + log + " 2>&1");
  if (!ok) return std::nullopt;
  return p;
}

std::optional<Par> vytvor_certifikat(const fs::path& priecinok, const Par& ca, const std::string& meno,
                                     const std::string& san, Kluc kluc) {
  // Writes the extension file, creates a key and CSR, then signs the CSR with the CA. The && skips
  // signing if the request fails.
  Par p{priecinok / (meno + ".pem"), priecinok / (meno + ".key")};
  fs::path csr = priecinok / (meno + ".csr");
  fs::path rozsirenia = priecinok / (meno + ".ext");
  {
    std::ofstream ext(rozsirenia);
    ext << "subjectAltName=" << san << "\n"
        << "basicConstraints=CA:FALSE\n"
        << "keyUsage=critical,digitalSignature,keyEncipherment\n"
        << "extendedKeyUsage=serverAuth\n";
  }
  std::string log = v_uvodzovkach((priecinok / "openssl.log").string());
  bool ok = spusti(openssl() + " req -new " + novy_kluc(kluc) + " -nodes -keyout " +
                   v_uvodzovkach(p.kluc.string()) + " -out " + v_uvodzovkach(csr.string()) +
                   " -subj " + v_uvodzovkach("/CN=" + meno) + " >>" + log + " 2>&1") &&
            spusti(openssl() + " x509 -req -days 2 -in " + v_uvodzovkach(csr.string()) + " -CA " +
                   v_uvodzovkach(ca.certifikat.string()) + " -CAkey " + v_uvodzovkach(ca.kluc.string()) +
                   " -set_serial " + std::to_string(std::random_device{}() % 1000000000u + 1000u) + " -extfile " +
                   v_uvodzovkach(rozsirenia.string()) + " -out " + v_uvodzovkach(p.certifikat.string()) +
                   " >>" + log + " 2>&1");
  if (!ok) return std::nullopt;
  return p;
}

SServer::SServer(const fs::path& priecinok, const Par& certifikat, const std::vector<std::string>& dalsie) {
  // The per-process counter gives each server its own log, e.g. s_server-1.log, then
  // s_server-2.log.
  static int poradie = 0;
  log_ = priecinok / ("s_server-" + std::to_string(++poradie) + ".log");
  // Port 0 lets the kernel choose a free port. -www answers each request with a status page.
  std::vector<std::string> argumenty = {TARVEL_OPENSSL_PROGRAM, "s_server", "-accept", "127.0.0.1:0", "-www",
                                        "-cert", certifikat.certifikat.string(),
                                        "-key", certifikat.kluc.string()};
  argumenty.insert(argumenty.end(), dalsie.begin(), dalsie.end());
  std::vector<char*> argv;
  for (auto& a : argumenty) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t akcie;
  posix_spawn_file_actions_init(&akcie);
  // stdin comes from /dev/null; stdout goes to the log, and stderr is duplicated onto it.
  posix_spawn_file_actions_addopen(&akcie, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&akcie, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&akcie, 1, 2);
  int r = posix_spawnp(&pid_, TARVEL_OPENSSL_PROGRAM, &akcie, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&akcie);
  if (r != 0) {
    pid_ = -1;
    return;
  }
  // s_server prints "ACCEPT 127.0.0.1:<port>" once it listens.
  auto koniec = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < koniec) {
    std::string text = vystup();
    std::size_t poz = text.find("ACCEPT 127.0.0.1:");
    if (poz != std::string::npos) {
      std::size_t zaciatok = poz + 17;
      std::size_t koniec_cisla = text.find_first_not_of("0123456789", zaciatok);
      if (koniec_cisla != std::string::npos && koniec_cisla > zaciatok) {
        port_ = std::stoi(text.substr(zaciatok, koniec_cisla - zaciatok));
        return;
      }
    }
    int stav = 0;
    // If the child has already exited it is reaped here, and pid_ = -1 stops the destructor from
    // signalling a dead pid.
    if (waitpid(pid_, &stav, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

SServer::~SServer() {
  if (pid_ > 0) {
    // SIGTERM is followed by a blocking wait, which reaps the child.
    kill(pid_, SIGTERM);
    int stav = 0;
    waitpid(pid_, &stav, 0);
  }
}

std::string SServer::url(const std::string& hostitel) const {
  return "https://" + hostitel + ":" + std::to_string(port_) + "/";
}

// Reads the whole log again on every call.
std::string SServer::vystup() const {
  std::ifstream f(log_);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace tarvel::testy
