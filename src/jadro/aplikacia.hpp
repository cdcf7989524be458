#pragma once
// The application handle: what every command, task and hook reaches the program through.
#include "jadro/jadro.hpp"
#include "runtime/runtime.hpp"
#include "shell/shell.hpp"

namespace tarvel {

struct Aplikacia {
  Jadro& jadro;
  shell::Shell& shell;
  runtime::Runtime& runtime;
};

}  // namespace tarvel
