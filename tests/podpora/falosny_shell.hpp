#pragma once
// A window shell without a toolkit, for tests of code that creates windows and emits
// events: it records what it was asked and lets a test play the user.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.hpp"

namespace testy {

class FalosnyShell : public shell::Shell {
 public:
  struct Udalost {
    std::string meno;
    shell::Json data;
  };

  // By default the creating thread plays the main thread; tests that run requests on
  // their own thread say no thread is main.
  struct BezHlavnehoVlakna {};
  static constexpr BezHlavnehoVlakna bez_hlavneho_vlakna{};
  FalosnyShell() = default;
  explicit FalosnyShell(BezHlavnehoVlakna) : hlavne_() {}

  int run() override { return 0; }

  tarvel::Vysledok<std::uint64_t> create_window(shell::WindowSpec spec) override {
    std::lock_guard z(m_);
    if (odmietni_okna) return tarvel::Chyba{"okno sa nedá vytvoriť"};
    for (auto& o : okna_) {
      if (o.spec.label == spec.label) return tarvel::Chyba{"okno s označením " + spec.label + " už existuje"};
    }
    okna_.push_back({++dalsie_id_, std::move(spec)});
    return dalsie_id_;
  }
  bool destroy_window(std::string_view label) override {
    std::lock_guard z(m_);
    for (auto it = okna_.begin(); it != okna_.end(); ++it) {
      if (it->spec.label == label) {
        okna_.erase(it);
        zrusene.emplace_back(label);
        return true;
      }
    }
    return false;
  }
  bool present_window(std::string_view label) override {
    std::lock_guard z(m_);
    for (auto& o : okna_) {
      if (o.spec.label == label) {
        predvedene.emplace_back(label);
        return true;
      }
    }
    return false;
  }
  std::vector<shell::WindowInfo> windows() const override {
    std::lock_guard z(m_);
    std::vector<shell::WindowInfo> out;
    for (auto& o : okna_) out.push_back({o.id, o.spec.label, true});
    return out;
  }
  void emit(std::string_view event, const shell::Json& payload) override {
    {
      std::lock_guard z(m_);
      udalosti_.push_back({std::string(event), payload});
    }
    if (pri_udalosti) pri_udalosti(event);
  }
  // Queued work runs when the test calls spracuj(), on the test's thread, which stands in
  // for the main thread.
  void run_on_main(std::function<void()> task) override {
    std::lock_guard z(m_);
    fronta_.push_back(std::move(task));
  }
  bool on_main_thread() const override { return std::this_thread::get_id() == hlavne_; }
  // A restart that succeeds returns (a real one would not); chyba_restartu makes it fail
  // as a failed exec does.
  tarvel::Vysledok<std::monostate> restart() override {
    ++restarty;
    std::lock_guard z(m_);
    if (chyba_restartu_) return tarvel::Chyba{*chyba_restartu_};
    return std::monostate{};
  }
  void nastav_chybu_restartu(std::optional<std::string> chyba) {
    std::lock_guard z(m_);
    chyba_restartu_ = std::move(chyba);
  }
  bool notify(std::string_view id, std::string_view title, std::string_view body) override {
    std::lock_guard z(m_);
    upozornenia_.push_back({std::string(id), std::string(title), std::string(body)});
    return prijmi_upozornenia;
  }

  void spracuj() {
    std::vector<std::function<void()>> ulohy;
    {
      std::lock_guard z(m_);
      ulohy.swap(fronta_);
    }
    for (auto& u : ulohy) u();
  }
  // Forgets windows, events and records, for the next case of a table.
  void vycisti() {
    std::lock_guard z(m_);
    okna_.clear();
    udalosti_.clear();
    fronta_.clear();
    zrusene.clear();
    predvedene.clear();
    upozornenia_.clear();
    odmietni_okna = false;
    prijmi_upozornenia = true;
    restarty = 0;
    chyba_restartu_.reset();
  }
  std::vector<Udalost> udalosti() const {
    std::lock_guard z(m_);
    return udalosti_;
  }
  struct Upozornenie {
    std::string id;
    std::string titul;
    std::string telo;
  };
  std::vector<Upozornenie> upozornenia() const {
    std::lock_guard z(m_);
    return upozornenia_;
  }
  // What a window was created with (its navigation hook included).
  std::optional<shell::WindowSpec> okno(std::string_view label) const {
    std::lock_guard z(m_);
    for (auto& o : okna_) {
      if (o.spec.label == label) return o.spec;
    }
    return std::nullopt;
  }

  // Runs the window's navigation hook for `url` as the main thread would, outside the
  // shell's lock; nothing when no such window or hook exists, else whether it may proceed.
  std::optional<bool> naviguj(std::string_view label, const std::string& url) {
    auto spec = okno(label);
    if (!spec || !spec->navigation) return std::nullopt;
    return spec->navigation(url);
  }
  // The same for the window's check of its top document's response.
  std::optional<bool> vrchny_dokument(std::string_view label, const std::string& url) {
    auto spec = okno(label);
    if (!spec || !spec->top_document) return std::nullopt;
    return spec->top_document(url);
  }
  // The user closed the window with its title-bar button: it is gone, no hook runs, and
  // it is not counted among the windows destroyed on request.
  void zavri_tlacidlom(std::string_view label) {
    std::lock_guard z(m_);
    std::erase_if(okna_, [&](const Okno& o) { return o.spec.label == label; });
  }
  // How much main-thread work waits for spracuj().
  std::size_t cakajuce_ulohy() const {
    std::lock_guard z(m_);
    return fronta_.size();
  }

  bool odmietni_okna = false;
  // Runs on the emitting thread after each event is recorded, outside the shell's lock:
  // lets a test look at the state at the moment of the event. Set it before any emit.
  std::function<void(std::string_view event)> pri_udalosti;
  // What notify() answers: whether the desktop took the notification.
  std::atomic<bool> prijmi_upozornenia{true};
  // How often restart() ran (on the thread that played the main thread).
  std::atomic<int> restarty{0};
  std::vector<std::string> zrusene;
  std::vector<std::string> predvedene;

 private:
  struct Okno {
    std::uint64_t id;
    shell::WindowSpec spec;
  };
  mutable std::mutex m_;
  std::thread::id hlavne_ = std::this_thread::get_id();
  std::uint64_t dalsie_id_ = 0;
  std::vector<Okno> okna_;
  std::vector<Udalost> udalosti_;
  std::vector<std::function<void()>> fronta_;
  std::vector<Upozornenie> upozornenia_;
  std::optional<std::string> chyba_restartu_;
};

}  // namespace testy
