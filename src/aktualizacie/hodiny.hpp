#pragma once
// Time as the self-update subsystem sees it: one clock that every deadline is measured on,
// and one way to sleep. Both are behind this interface so that tests can run hours of
// schedule in milliseconds.
#include <chrono>
#include <cstdint>
#include <memory>

namespace tarvel::aktualizacie {

class Hodiny {
 public:
  virtual ~Hodiny() = default;

  // Any thread. Whole seconds since 1970-01-01 UTC; 0 while the clock reads earlier.
  // Deadlines compared with it are absolute, so they survive restarts and follow changes
  // of the system clock.
  virtual std::int64_t teraz() = 0;

  // Any thread. Blocks the caller for `doba`. False means the subsystem is being taken
  // down (only test clocks ever say so): the caller gives up whatever it was waiting for
  // and returns.
  virtual bool cakaj(std::chrono::milliseconds doba) = 0;
};

// The system clock and real sleeps; one shared instance.
std::shared_ptr<Hodiny> systemove_hodiny();

}  // namespace tarvel::aktualizacie
