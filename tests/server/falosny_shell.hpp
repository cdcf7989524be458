/*
 * A fake shell for the server tests. create_window always fails with "bez okien", destroy_window
 * and present_window report false, and windows() is empty, so no window ever exists. emit stores
 * each event under a mutex, so a test may read udalosti() from another thread.
 */
#pragma once
// A window shell without windows: records the events the code under test emits.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/shell.hpp"

namespace tarvel::testy {

class FalosnyShell final : public shell::Shell {
 public:
  int run() override { return 0; }
  tarvel::Vysledok<std::uint64_t> create_window(shell::WindowSpec) override {
    return tarvel::Chyba{"bez okien"};
  }
  bool destroy_window(std::string_view) override { return false; }
  bool present_window(std::string_view) override { return false; }
  std::vector<shell::WindowInfo> windows() const override { return {}; }
  void emit(std::string_view udalost, const shell::Json& data) override {
    std::lock_guard z(zamok_);
    udalosti_.emplace_back(std::string(udalost), data);
  }
  // Runs the task at once on the caller's thread, even though on_main_thread() reports false for
  // every thread.
  void run_on_main(std::function<void()> uloha) override { uloha(); }
  bool on_main_thread() const override { return false; }
  void restart() override {}

  std::vector<std::pair<std::string, shell::Json>> udalosti() const {
    std::lock_guard z(zamok_);
    return udalosti_;
  }

 private:
  mutable std::mutex zamok_;
  std::vector<std::pair<std::string, shell::Json>> udalosti_;
};

}  // namespace tarvel::testy
