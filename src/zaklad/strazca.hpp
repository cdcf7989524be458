#pragma once
// A deadline for a blocking call that can be cancelled from another thread (GIO and
// libsecret calls with a GCancellable): the call stays on the caller's thread, and a
// helper thread only pulls the plug when the time is up.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tarvel {

class Strazca {
 public:
  // Runs `pri_uplynuti` on the helper thread once `limit` has passed, unless the guard is
  // destroyed first (the destructor waits for the helper to finish).
  Strazca(std::chrono::milliseconds limit, std::function<void()> pri_uplynuti)
      : vlakno_([limit, f = std::move(pri_uplynuti)](std::stop_token stop) {
          std::mutex m;
          std::condition_variable_any cv;
          std::unique_lock zamok(m);
          cv.wait_for(zamok, stop, limit, [] { return false; });
          if (!stop.stop_requested()) f();
        }) {}

 private:
  std::jthread vlakno_;
};

}  // namespace tarvel
