/*
 * Reply holds a sink that receives one answer: resolve and reject swap it for null before calling
 * it, so later answers do nothing, a moved-from Reply is empty, and a sink still held is rejected
 * on destruction or overwrite.
 */
#include "shell/shell.hpp"

#include <utility>

namespace shell {

Reply::Reply(Sink sink) : sink_(std::move(sink)) {}
Reply::Reply(Reply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    // The pending reply being replaced is rejected, not dropped.
    if (sink_) sink_(false, Json("Príkaz skončil bez odpovede"));
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}
Reply::~Reply() {
  // An invocation that nobody answered would leave the page's promise pending for ever.
  if (sink_) sink_(false, Json("Príkaz skončil bez odpovede"));
}

void Reply::resolve(Json value) {
  if (auto sink = std::exchange(sink_, nullptr)) sink(true, std::move(value));
}

void Reply::reject(std::string message) {
  if (auto sink = std::exchange(sink_, nullptr)) sink(false, Json(std::move(message)));
}

std::optional<WindowInfo> Shell::find_window(std::string_view label) const {
  for (auto& w : windows()) {
    if (w.label == label) return w;
  }
  return std::nullopt;
}

}  // namespace shell
