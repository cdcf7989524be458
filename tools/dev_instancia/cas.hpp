#pragma once
// Wall-clock time as the Sarento API writes it: "YYYY-MM-DD HH:MM:SS", UTC, whole seconds.
#include <chrono>
#include <ctime>
#include <string>

namespace tarvel::dev_instancia {

using Cas = std::chrono::system_clock::time_point;

inline std::string casova_peciatka(Cas cas) {
  const std::time_t sekundy = std::chrono::system_clock::to_time_t(cas);
  std::tm rozlozeny{};
  gmtime_r(&sekundy, &rozlozeny);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &rozlozeny);
  return text;
}

}  // namespace tarvel::dev_instancia
