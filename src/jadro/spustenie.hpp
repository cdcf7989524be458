#pragma once
// The settings at startup: the file at once, the secret store afterwards, so that a hung
// or locked store never holds up the main window.
#include <chrono>
#include <filesystem>

#include "jadro/aplikacia.hpp"
#include "settings/nastavenia.hpp"

namespace tarvel {

// Main thread, once the handle exists and before the event loop runs: what reading the
// file (nastavenia::nacitaj_subor) left to do. A token kept in the store is read on a
// thread of its own, each store call limited to `limit`, and the event "stav" is emitted
// when it arrived; until then the technician counts as signed out (see
// Jadro::nacitaj_token). A pending removal of the store's token is tried again on the
// persistence thread. Returns at once.
void dokonci_nacitanie(Aplikacia& app, const nastavenia::ZoSuboru& zo_suboru,
                       const std::filesystem::path& priecinok,
                       std::chrono::milliseconds limit = nastavenia::kLimitTrezora);

}  // namespace tarvel
