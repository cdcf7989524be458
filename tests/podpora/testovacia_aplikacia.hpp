#pragma once
// The application a GUI test starts in the real shell: the tests' own app id and a small
// main window showing the given embedded files.
#include <span>

#include "shell/shell.hpp"

namespace testy {

inline shell::AppSpec testovacia_aplikacia(std::span<const shell::EmbeddedFile> subory) {
  shell::AppSpec spec;
  spec.app_id = "com.brenvik.movrin.videzed.test";
  spec.main_window = {.label = "main", .title = "Test", .size = {400, 300}};
  spec.files = subory;
  return spec;
}

}  // namespace testy
