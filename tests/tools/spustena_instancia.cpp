/*
 * Starts the dev instance binary as a child with posix_spawn and keeps track of it until a test
 * stops it. The constructor makes a close-on-exec pipe and gives its write end to the child as
 * stdout. It then reads that pipe for up to 10 s until one whole line arrives, and takes the base
 * address and port from that line. The child's stderr goes to a file in a fresh temp directory,
 * which chybovy_vystup reads back. zastav and the destructor send SIGTERM and reap the child
 * through pockaj_na, and spusti_a_pockaj uses the same spawn helper to run the binary once to its
 * end.
 */
#include "spustena_instancia.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace tarvel::testy {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPripravene = "dev-instancia pocuva na ";

// The pipe's ends are plain descriptors; this keeps them from leaking on early returns.
struct Deskriptor {
  int fd = -1;
  ~Deskriptor() {
    if (fd >= 0) close(fd);
  }
};

std::optional<int> kod_ukoncenia(int stav) {
  if (WIFEXITED(stav)) return WEXITSTATUS(stav);
  return std::nullopt;
}

// Waits up to `limit` for the child; kills it when it outlives the limit.
int pockaj_na(pid_t pid, std::chrono::milliseconds limit) {
  const auto koniec = std::chrono::steady_clock::now() + limit;
  int stav = 0;
  // Polls with WNOHANG every 20 ms instead of blocking, so the limit holds; a waitpid error, such
  // as a pid already reaped, also gives -1.
  while (std::chrono::steady_clock::now() < koniec) {
    const pid_t vysledok = waitpid(pid, &stav, WNOHANG);
    if (vysledok == pid) return kod_ukoncenia(stav).value_or(-1);
    if (vysledok < 0) return -1;
    std::this_thread::sleep_for(20ms);
  }
  // Past the limit the child is killed and then reaped, so no zombie is left behind.
  kill(pid, SIGKILL);
  waitpid(pid, &stav, 0);
  return -1;
}

// Spawns the binary; stdout into `stdout_fd` (or /dev/null when negative), stderr into a file.
pid_t spawn(const std::vector<std::string>& argumenty, int stdout_fd, int zavriet_fd,
            const std::filesystem::path& stderr_subor, std::string& chyba) {
  std::vector<std::string> vsetky{TARVEL_DEV_INSTANCIA};
  vsetky.insert(vsetky.end(), argumenty.begin(), argumenty.end());
  std::vector<char*> argv;
  // argv points into the strings of vsetky, which must stay alive until posix_spawn returns;
  // argv[0] is used as a path, with no PATH search.
  for (std::string& a : vsetky) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t akcie;
  posix_spawn_file_actions_init(&akcie);
  if (stdout_fd >= 0) {
    // dup2 leaves the copy on descriptor 1 without close-on-exec, so the child keeps its stdout
    // while the pipe's own ends close at exec.
    posix_spawn_file_actions_adddup2(&akcie, stdout_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&akcie, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (zavriet_fd >= 0) posix_spawn_file_actions_addclose(&akcie, zavriet_fd);
  posix_spawn_file_actions_addopen(&akcie, STDERR_FILENO, stderr_subor.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int vysledok = posix_spawn(&pid, argv[0], &akcie, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&akcie);
  if (vysledok != 0) {
    chyba = std::string("posix_spawn zlyhal: ") + std::strerror(vysledok);
    return -1;
  }
  return pid;
}

}  // namespace

std::filesystem::path docasny_priecinok() {
  std::string vzor = (std::filesystem::path(testing::TempDir()) / "dev-instancia-XXXXXX").string();
  // If mkdtemp fails, the shared system temp directory is returned instead of a fresh one.
  if (mkdtemp(vzor.data()) == nullptr) return std::filesystem::temp_directory_path();
  return vzor;
}

SpustenaInstancia::SpustenaInstancia(std::vector<std::string> argumenty) {
  stderr_subor_ = docasny_priecinok() / "stderr.txt";
  int konce[2];
  if (pipe2(konce, O_CLOEXEC) != 0) {
    chyba_ = "pipe zlyhal";
    return;
  }
  Deskriptor citanie{konce[0]};
  Deskriptor zapis{konce[1]};
  argumenty.insert(argumenty.begin(), {"--port", "0"});
  pid_ = spawn(argumenty, zapis.fd, citanie.fd, stderr_subor_, chyba_);
  if (pid_ < 0) return;
  // The parent drops its write end so that read sees end-of-file once the child exits, instead of
  // blocking on a pipe the parent still holds itself.
  close(zapis.fd);
  zapis.fd = -1;

  std::string riadok;
  const auto koniec = std::chrono::steady_clock::now() + 10s;
  while (riadok.find('\n') == std::string::npos) {
    const auto zostava = std::chrono::duration_cast<std::chrono::milliseconds>(
        koniec - std::chrono::steady_clock::now());
    // From here on pid_ stays set, so a child that started but gave no usable line is still
    // stopped by the destructor; bezi() is false because port_ is still 0.
    if (zostava.count() <= 0) {
      chyba_ = "dev-instancia nevypísala pripravenosť do 10 s";
      return;
    }
    pollfd p{citanie.fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(zostava.count())) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(citanie.fd, buffer, sizeof buffer);
    if (n <= 0) {
      chyba_ = "dev-instancia skončila pred pripravenosťou: " + chybovy_vystup();
      return;
    }
    riadok.append(buffer, static_cast<std::size_t>(n));
  }
  riadok.resize(riadok.find('\n'));
  if (!riadok.starts_with(kPripravene)) {
    chyba_ = "neočakávaný riadok pripravenosti: " + riadok;
    return;
  }
  zaklad_ = riadok.substr(kPripravene.size());
  port_ = std::atoi(zaklad_.substr(zaklad_.rfind(':') + 1).c_str());
}

SpustenaInstancia::~SpustenaInstancia() { zastav(); }

std::unique_ptr<httplib::Client> SpustenaInstancia::klient() const {
  auto klient = std::make_unique<httplib::Client>(zaklad_);
  klient->set_connection_timeout(5s);
  klient->set_read_timeout(10s);
  return klient;
}

int SpustenaInstancia::zastav() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  const int kod = pockaj_na(pid_, 5s);
  // With pid_ at -1, a second call, such as the destructor's after an explicit stop, returns -1
  // without signalling anything.
  pid_ = -1;
  return kod;
}

std::string SpustenaInstancia::chybovy_vystup() const {
  std::ifstream subor(stderr_subor_);
  std::stringstream obsah;
  obsah << subor.rdbuf();
  return obsah.str();
}

int spusti_a_pockaj(const std::vector<std::string>& argumenty) {
  std::string chyba;
  // No "--port 0" is added here; stdout goes to /dev/null and stderr to a fresh file nobody reads,
  // and the spawn error text is dropped.
  const pid_t pid = spawn(argumenty, -1, -1, docasny_priecinok() / "stderr.txt", chyba);
  if (pid < 0) return -1;
  return pockaj_na(pid, 10s);
}

}  // namespace tarvel::testy
