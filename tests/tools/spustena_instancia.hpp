#pragma once
// Runs tarvel-dev-instancia as a child process on a free port for the length of a test,
// the way the app's own end-to-end tests and a developer run it.
#include <httplib.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvel::testy {

class SpustenaInstancia {
 public:
  // Starts the binary with "--port 0" plus `argumenty` and waits (at most 10 s) for its
  // ready line. Check `bezi()`; `chyba()` says what went wrong otherwise.
  explicit SpustenaInstancia(std::vector<std::string> argumenty = {});
  ~SpustenaInstancia();
  SpustenaInstancia(const SpustenaInstancia&) = delete;
  SpustenaInstancia& operator=(const SpustenaInstancia&) = delete;

  bool bezi() const { return pid_ > 0 && port_ > 0; }
  const std::string& chyba() const { return chyba_; }
  int port() const { return port_; }
  const std::string& zaklad() const { return zaklad_; }  // "http://127.0.0.1:PORT"

  std::unique_ptr<httplib::Client> klient() const;

  // SIGTERM, then the exit code (-1 when it had to be killed or died of a signal).
  int zastav();

  // Everything the process wrote to stderr so far.
  std::string chybovy_vystup() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string zaklad_;
  std::string chyba_;
  std::filesystem::path stderr_subor_;
};

// Runs the binary with exactly these arguments and returns its exit code (-1 on a
// signal or when it is still running after 10 s, in which case it is killed).
int spusti_a_pockaj(const std::vector<std::string>& argumenty);

// A fresh directory under the test temp dir.
std::filesystem::path docasny_priecinok();

}  // namespace tarvel::testy
