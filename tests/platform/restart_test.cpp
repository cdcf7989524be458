// Restart replaces the process image: the same pid runs the program afresh, and the new
// image reaps the old image's web processes, which are still its children.
//
// The program runs from a copy of this test in a temporary folder. First image: opens a
// window (so WebKit starts its child processes), puts a new file over its own executable,
// as an update does, and restarts. Second image (found by an environment variable the
// first sets): must be the new file, not the old, deleted one; it starts the shell, which
// must reap the old children, and exits 0 once none of them is left as a zombie.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "shell/shell.hpp"

namespace {

constexpr const char* kDruhy = "TARVEL_TEST_RESTART_DRUHY";
constexpr const char* kKopia = "TARVEL_TEST_RESTART_KOPIA";

std::string vlastna_cesta() {
  std::error_code e;
  return std::filesystem::read_symlink("/proc/self/exe", e).string();
}

// Zombie children of this process, from /proc.
int zombie_deti() {
  int pocet = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  while (dirent* e = readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string riadok;
    if (!std::getline(stat, riadok)) continue;
    auto koniec_mena = riadok.rfind(')');
    if (koniec_mena == std::string::npos) continue;
    char stav = 0;
    int rodic = 0;
    if (std::sscanf(riadok.c_str() + koniec_mena + 2, "%c %d", &stav, &rodic) != 2) continue;
    if (rodic == getpid() && stav == 'Z') ++pocet;
  }
  closedir(proc);
  return pocet;
}

std::span<const unsigned char> bajty(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

}  // namespace

int main() {
  if (std::getenv(kKopia) == nullptr) {
    char vzor[] = "/tmp/tarvel-restart-XXXXXX";
    if (mkdtemp(vzor) == nullptr) return 5;
    const std::string kopia = std::string(vzor) + "/program";
    std::filesystem::copy_file(vlastna_cesta(), kopia);
    setenv(kKopia, vzor, 1);
    char* argv[] = {const_cast<char*>(kopia.c_str()), nullptr};
    execv(kopia.c_str(), argv);
    return 6;
  }
  const std::string program = std::string(std::getenv(kKopia)) + "/program";
  static const std::string index = "<!doctype html><p>restart</p>";
  static const shell::EmbeddedFile subory[] = {{"index.html", "text/html", bajty(index)}};
  const bool druhy = std::getenv(kDruhy) != nullptr;

  shell::AppSpec spec;
  spec.app_id = "com.brenvik.movrin.videzed.test";
  spec.main_window = {.label = "main", .title = "Restart", .size = {300, 200}};
  spec.files = subory;
  spec.executable = vlastna_cesta();
  shell::Shell* sh = nullptr;
  spec.on_ready = [&] {
    if (!druhy) {
      // Give WebKit time to start its processes, then restart from the main loop.
      std::thread([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        sh->run_on_main([&] {
          setenv(kDruhy, "1", 1);
          // The new version takes the old one's name; the running image's file is gone.
          std::filesystem::copy_file(program, program + ".nova");
          std::filesystem::rename(program + ".nova", program);
          auto r = sh->restart();
          std::fprintf(stderr, "restart failed: %s\n", r ? "" : r.chyba().c_str());
          std::exit(2);
        });
      }).detach();
      return;
    }
    if (vlastna_cesta() != program) {
      std::fprintf(stderr, "the restart ran %s, not the new %s\n", vlastna_cesta().c_str(), program.c_str());
      std::exit(7);
    }
    // The old web processes end when their connection to the old image closes; the
    // shell's child watches reap them while the loop runs.
    std::thread([&] {
      for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (zombie_deti() == 0 && i >= 10) {
          sh->run_on_main([&] { sh->destroy_window("main"); });
          return;
        }
      }
      std::fprintf(stderr, "zombie children left: %d\n", zombie_deti());
      std::exit(3);
    }).detach();
  };
  auto vytvoreny = shell::create_shell(std::move(spec));
  if (!vytvoreny) {
    std::fprintf(stderr, "%s\n", vytvoreny.chyba().c_str());
    return 1;
  }
  sh = vytvoreny->get();
  int status = sh->run();
  if (!druhy) {
    std::fputs("the first image ended without restarting\n", stderr);
    return 4;
  }
  std::filesystem::remove_all(std::getenv(kKopia));
  std::puts("restart ok");
  return status;
}
