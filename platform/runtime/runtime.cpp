#include "runtime/runtime.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace runtime {
namespace {

// A task that throws is a bug; report it instead of taking the worker (and the process)
// down with it.
void run_task(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "úloha zlyhala: %s\n", e.what());
  }
}

}  // namespace

struct Runtime::Impl {
  Impl(unsigned threads, std::chrono::milliseconds necinnost)
      : zakladnych(threads), necinnost(necinnost), praca(asio::make_work_guard(casovace)) {}

  // Worker threads. Everything below up to the timers is guarded by `m`, which is held only
  // to change these records, never while a task runs or a thread is joined.
  void pracuj(std::thread::id ja);
  // Under `m`: starts one more worker. False when the system gives no thread.
  bool pridaj_pracovnika();
  // Takes the threads of retired workers out, to be joined without the lock.
  std::vector<std::thread> vezmi_skoncene();

  std::mutex m;
  std::condition_variable je_praca;
  std::deque<std::function<void()>> fronta;
  std::map<std::thread::id, std::thread> vlakna;
  std::vector<std::thread::id> skoncene;  // retired, not yet joined
  unsigned pracovnikov = 0;  // running their loop, busy or idle
  unsigned cakajucich = 0;   // idle in their loop
  bool konci = false;
  const unsigned zakladnych;
  const std::chrono::milliseconds necinnost;

  // Timers: an io_context on a thread of its own. Its handlers only hand the due task to
  // spawn, so one slow task never holds up another's deadline.
  asio::io_context casovace;
  asio::executor_work_guard<asio::io_context::executor_type> praca;
  std::thread vlakno_casovacov;
};

namespace {
// The runtime whose worker this thread is; null elsewhere.
thread_local const void* aktualny_runtime = nullptr;
}  // namespace

// A worker thread, until the runtime ends or, above the kept number, after `necinnost`
// without work.
void Runtime::Impl::pracuj(std::thread::id ja) {
  aktualny_runtime = this;
  std::unique_lock zamok(m);
  for (;;) {
    if (konci) break;
    if (!fronta.empty()) {
      auto task = std::move(fronta.front());
      fronta.pop_front();
      zamok.unlock();
      run_task(task);
      // The task's captures (a reply, a handle) go before the lock is taken again.
      task = nullptr;
      zamok.lock();
      continue;
    }
    ++cakajucich;
    const bool prisla = je_praca.wait_for(zamok, necinnost, [this] { return konci || !fronta.empty(); });
    --cakajucich;
    if (!prisla && pracovnikov > zakladnych) break;
  }
  --pracovnikov;
  if (!konci) skoncene.push_back(ja);
}

bool Runtime::Impl::pridaj_pracovnika() {
  try {
    // The new thread needs the lock held here before it can do anything, so it is in the
    // map before it could retire.
    std::thread t([this] { pracuj(std::this_thread::get_id()); });
    const auto id = t.get_id();
    vlakna.emplace(id, std::move(t));
    ++pracovnikov;
    return true;
  } catch (const std::system_error& e) {
    // Out of threads: the task stays queued for the next worker that gets free.
    std::fprintf(stderr, "runtime: nové vlákno sa nespustilo: %s\n", e.what());
    return false;
  }
}

std::vector<std::thread> Runtime::Impl::vezmi_skoncene() {
  std::vector<std::thread> von;
  for (const auto id : skoncene) {
    auto it = vlakna.find(id);
    if (it == vlakna.end()) continue;
    von.push_back(std::move(it->second));
    vlakna.erase(it);
  }
  skoncene.clear();
  return von;
}

Runtime::Runtime(unsigned threads) : Runtime(threads, std::chrono::seconds(30)) {}

Runtime::Runtime(unsigned threads, std::chrono::milliseconds necinnost)
    : impl_(std::make_unique<Impl>(threads, necinnost)) {
  {
    std::lock_guard zamok(impl_->m);
    for (unsigned i = 0; i < threads; ++i) impl_->pridaj_pracovnika();
  }
  impl_->vlakno_casovacov = std::thread([this] { impl_->casovace.run(); });
}

Runtime::~Runtime() {
  // Timers first: a deadline passing now would hand a task to a stopping pool.
  impl_->praca.reset();
  impl_->casovace.stop();
  impl_->vlakno_casovacov.join();

  std::map<std::thread::id, std::thread> vlakna;
  {
    std::lock_guard zamok(impl_->m);
    impl_->konci = true;
    impl_->fronta.clear();
    vlakna.swap(impl_->vlakna);
  }
  impl_->je_praca.notify_all();
  for (auto& [id, t] : vlakna) t.join();
}

void Runtime::spawn(std::function<void()> task) {
  std::vector<std::thread> skoncene;
  {
    std::lock_guard zamok(impl_->m);
    if (impl_->konci) return;
    impl_->fronta.push_back(std::move(task));
    // Every queued task needs an idle worker of its own; a woken worker counts as idle
    // until it has taken one.
    if (impl_->cakajucich < impl_->fronta.size()) impl_->pridaj_pracovnika();
    skoncene = impl_->vezmi_skoncene();
  }
  impl_->je_praca.notify_one();
  // Retired workers have left their loop; joining them only collects the threads.
  for (auto& t : skoncene) t.join();
}

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto timer = std::make_shared<asio::steady_timer>(impl_->casovace, delay);
  timer->async_wait([this, timer, task = std::move(task)](const std::error_code& ec) mutable {
    if (!ec) spawn(std::move(task));
  });
}

bool Runtime::on_worker() const { return aktualny_runtime == impl_.get(); }

}  // namespace runtime
