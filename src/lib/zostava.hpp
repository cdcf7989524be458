#pragma once
// Assembly of the application out of its modules.

namespace tarvel {

// Entry point of the program: loads the settings, builds the state record, registers the
// command handler and the setup hook, and runs the window shell until the last window has
// closed; the process ends there.
[[noreturn]] void spusti();

}  // namespace tarvel
