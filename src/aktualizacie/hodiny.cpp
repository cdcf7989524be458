/*
 * Implements the Hodiny interface on the real system clock and real sleeps, handing every caller
 * one shared instance.
 */
#include "aktualizacie/hodiny.hpp"

#include <thread>

namespace tarvel::aktualizacie {
namespace {

class SystemoveHodiny final : public Hodiny {
 public:
  std::int64_t teraz() override {
    const auto od_epochy = std::chrono::system_clock::now().time_since_epoch();
    const auto sekundy = std::chrono::duration_cast<std::chrono::seconds>(od_epochy).count();
    // A reading before 1970 counts negative seconds; it is clamped to 0.
    return sekundy < 0 ? 0 : static_cast<std::int64_t>(sekundy);
  }
  bool cakaj(std::chrono::milliseconds doba) override {
    std::this_thread::sleep_for(doba);
    // Real sleeps never report shutdown.
    return true;
  }
};

}  // namespace

std::shared_ptr<Hodiny> systemove_hodiny() {
  static const auto hodiny = std::make_shared<SystemoveHodiny>();
  return hodiny;
}

}  // namespace tarvel::aktualizacie
