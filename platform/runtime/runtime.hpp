#pragma once
// The asynchronous runtime: background tasks and timed tasks on worker threads, so that
// nothing the page asks for ever blocks the window shell's main loop.
#include <chrono>
#include <functional>
#include <memory>

namespace runtime {

class Runtime {
 public:
  // Starts `threads` workers at once; they run until the object is destroyed.
  explicit Runtime(unsigned threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Any thread. Runs `task` on a worker as soon as one is free.
  void spawn(std::function<void()> task);

  // Any thread. Runs `task` on a worker once `delay` has passed; no worker is held while
  // waiting.
  void after(std::chrono::milliseconds delay, std::function<void()> task);

  // True on one of this runtime's workers.
  bool on_worker() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace runtime
