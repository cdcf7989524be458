#include "runtime/runtime.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <cstdio>
#include <exception>

namespace runtime {

struct Runtime::Impl {
  explicit Impl(unsigned threads) : pool(threads) {}
  asio::thread_pool pool;
};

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

Runtime::Runtime(unsigned threads) : impl_(std::make_unique<Impl>(threads)) {}

Runtime::~Runtime() {
  impl_->pool.stop();
  impl_->pool.join();
}

void Runtime::spawn(std::function<void()> task) {
  asio::post(impl_->pool, [task = std::move(task)] { run_task(task); });
}

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto timer = std::make_shared<asio::steady_timer>(impl_->pool.get_executor(), delay);
  timer->async_wait([timer, task = std::move(task)](const std::error_code& ec) {
    if (!ec) run_task(task);
  });
}

bool Runtime::on_worker() const { return impl_->pool.get_executor().running_in_this_thread(); }

}  // namespace runtime
