// scripts/run.sh starts the app only against the development instance it started itself:
// the dev build talks to http://127.0.0.1:8787 whoever listens there. The script runs in
// a copy of the tree where the build steps and the app are stand-ins, so only its own
// logic and the real instance are under test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "spustena_instancia.hpp"

namespace tarvel::testy {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kPort = 8787;

std::string obsah(const fs::path& subor) {
  std::ifstream f(subor);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void zapis(const fs::path& subor, const std::string& text, bool spustitelny = false) {
  fs::create_directories(subor.parent_path());
  std::ofstream(subor) << text;
  if (spustitelny) fs::permissions(subor, fs::perms::owner_all, fs::perm_options::add);
}

// A socket on 127.0.0.1:8787 that listens and never answers; -1 when the port is taken.
// Connections of an earlier run closed by the server linger in TIME_WAIT on that port;
// they hold no one's port, and binding despite them needs SO_REUSEADDR.
int obsad_port() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int ano = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &ano, sizeof ano);
  sockaddr_in adresa{};
  adresa.sin_family = AF_INET;
  adresa.sin_port = htons(kPort);
  adresa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&adresa), sizeof adresa) != 0 || listen(s, 8) != 0) {
    close(s);
    return -1;
  }
  return s;
}

bool port_volny() {
  const int s = obsad_port();
  if (s < 0) return false;
  close(s);
  return true;
}

// Dead, or a zombie nobody reaped yet.
bool bezi(pid_t pid) {
  if (kill(pid, 0) != 0) return false;
  const std::string stat = obsah("/proc/" + std::to_string(pid) + "/stat");
  const auto zatvorka = stat.rfind(')');
  return zatvorka == std::string::npos || stat.substr(zatvorka + 2, 1) != "Z";
}

class RunSh : public testing::Test {
 protected:
  void SetUp() override {
    koren_ = docasny_priecinok() / "strom";
    fs::create_directories(koren_ / "scripts");
    fs::copy_file(TARVEL_RUN_SH, koren_ / "scripts" / "run.sh");
    zapis(koren_ / "scripts" / "install-deps.sh", "exit 0\n");
    zapis(koren_ / "bin" / "cmake", "#!/bin/sh\nexit 0\n", true);
    // The app's stand-in notes that it ran and what answers on the instance's address.
    zapis(koren_ / "build/dev/src/lib/tarvel-rivivod",
          "#!/usr/bin/env bash\n"
          "echo spustena > '" + znacka().string() + "'\n"
          "exec 3<>/dev/tcp/127.0.0.1/8787 || exit 0\n"
          "printf 'GET /vyvoj/kiosky HTTP/1.1\\r\\nHost: 127.0.0.1:8787\\r\\n"
          "Connection: close\\r\\n\\r\\n' >&3\n"
          "timeout 5 head -n 1 <&3 >> '" + znacka().string() + "'\n",
          true);
  }

  void instancia(const fs::path& ciel) {
    fs::create_directories(koren_ / "build/dev/tools");
    fs::create_symlink(ciel, koren_ / "build/dev/tools/tarvel-dev-instancia");
  }

  fs::path znacka() const { return koren_ / "aplikacia-spustena"; }

  // The script's exit code (-1 on a signal); its stderr lands in chyby_.
  int spusti() {
    const fs::path err = koren_ / "stderr.txt";
    const std::string prikaz = "cd '" + koren_.string() + "' && PATH='" + (koren_ / "bin").string() +
                               "':\"$PATH\" DISPLAY=:99 timeout 60 bash scripts/run.sh "
                               "</dev/null >/dev/null 2>'" + err.string() + "'";
    const int stav = std::system(prikaz.c_str());
    chyby_ = obsah(err);
    return WIFEXITED(stav) ? WEXITSTATUS(stav) : -1;
  }

  fs::path koren_;
  std::string chyby_;
};

// Held by a program that never answers, or by a stale instance of an earlier run (which
// answers like the right one); if another program already holds the port, that counts too.
class RunShObsadenyPort : public RunSh, public testing::WithParamInterface<bool> {};

TEST_P(RunShObsadenyPort, AplikaciuNespusti) {
  int obsadeny = -1;
  std::unique_ptr<SpustenaInstancia> stara;
  if (GetParam()) {
    stara = std::make_unique<SpustenaInstancia>(
        std::vector<std::string>{"--port", std::to_string(kPort), "--tichy"});
  } else {
    obsadeny = obsad_port();
  }
  instancia(TARVEL_DEV_INSTANCIA);
  const int kod = spusti();
  if (obsadeny >= 0) close(obsadeny);
  EXPECT_NE(kod, 0);
  EXPECT_FALSE(fs::exists(znacka())) << obsah(znacka());
  EXPECT_NE(chyby_.find("port 8787"), std::string::npos) << chyby_;
  EXPECT_NE(chyby_.find("not started"), std::string::npos) << chyby_;
}

INSTANTIATE_TEST_SUITE_P(Drzitel, RunShObsadenyPort, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) {
                           return i.param ? "StaraInstancia" : "CudziProgram";
                         });

TEST_F(RunSh, InstanciaBezRiadkuPripravenostiSaUkonci) {
  const fs::path pid_subor = koren_ / "instancia.pid";
  zapis(koren_ / "nemy", "#!/bin/sh\necho $$ > '" + pid_subor.string() + "'\nexec sleep 60\n",
        true);
  instancia(koren_ / "nemy");
  const auto zaciatok = std::chrono::steady_clock::now();
  EXPECT_NE(spusti(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - zaciatok, 30s);
  EXPECT_FALSE(fs::exists(znacka())) << obsah(znacka());
  EXPECT_NE(chyby_.find("within 10 s"), std::string::npos) << chyby_;
  const pid_t pid = std::atoi(obsah(pid_subor).c_str());
  ASSERT_GT(pid, 0);
  bool skoncila = false;
  for (int i = 0; i < 50 && !skoncila; ++i) {
    skoncila = !bezi(pid);
    if (!skoncila) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(skoncila) << "the silent instance was left running";
}

TEST_F(RunSh, VolnyPortAplikaciaHovoriSoSvojouInstanciou) {
  if (!port_volny()) GTEST_SKIP() << "port 8787 is held by another program";
  instancia(TARVEL_DEV_INSTANCIA);
  EXPECT_EQ(spusti(), 0) << chyby_;
  EXPECT_EQ(obsah(znacka()).substr(0, 24), "spustena\nHTTP/1.1 200 OK") << obsah(znacka());
  // The instance goes with the script.
  bool volny = false;
  for (int i = 0; i < 50 && !volny; ++i) {
    volny = port_volny();
    if (!volny) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(volny) << "the instance outlived run.sh";
}

}  // namespace
}  // namespace tarvel::testy
