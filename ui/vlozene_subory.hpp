#pragma once
// The page, compiled into the program at build time.
#include <span>

#include "shell/shell.hpp"

namespace tarvel::ui {

std::span<const shell::EmbeddedFile> vlozene_subory();

}  // namespace tarvel::ui
