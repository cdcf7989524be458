#pragma once
// The asynchronous runtime: background tasks and timed tasks on worker threads, so that
// nothing the page asks for ever blocks the window shell's main loop.
//
// Tasks may block (a server request waits up to 20 s), so no task ever queues behind
// another: a task that finds no idle worker gets a new one, and timers run on a thread of
// their own that only hands the due task to a worker. A hanging server thus costs threads,
// never the 50 ms of a window's deferred destruction.
#include <chrono>
#include <functional>
#include <memory>

namespace runtime {

class Runtime {
 public:
  // Starts `threads` workers at once and keeps at least that many, idle or not; more start
  // whenever every worker is busy, and those end after a while without work. The
  // destructor drops tasks not yet started and pending timers, and waits for the running
  // tasks to end.
  explicit Runtime(unsigned threads);
  // The same, with the idle time after which a worker above `threads` ends (30 s above).
  Runtime(unsigned threads, std::chrono::milliseconds idle);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Any thread. Runs `task` on a worker at once: an idle one, or a new one.
  void spawn(std::function<void()> task);

  // Any thread. Runs `task` on a worker once `delay` has passed; no worker is held while
  // waiting, and tasks that block do not delay it.
  void after(std::chrono::milliseconds delay, std::function<void()> task);

  // True on one of this runtime's workers (not on its timer thread, which runs no tasks).
  bool on_worker() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace runtime
