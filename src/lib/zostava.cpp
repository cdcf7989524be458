#include "lib/zostava.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "jadro/aplikacia.hpp"
#include "lib/prikazy.hpp"
#include "settings/nastavenia.hpp"
#include "tls/korene.hpp"
#include "ui/vlozene_subory.hpp"
#include "zaklad/konfiguracia.hpp"

namespace tarvel {
namespace {

// Main thread, once the main window exists.
void pri_spusteni(Aplikacia& app) {
  // Parsing the embedded roots takes tens of milliseconds: do it now, off the main thread,
  // rather than inside the technician's first request.
  app.runtime.spawn([] { (void)tls::zdielane_korene(); });
  // The update subsystem starts here once it is built.
}

}  // namespace

[[noreturn]] void spusti() {
  // Network requests block their worker for up to 20 s; a few workers keep a slow
  // server from holding up the rest.
  runtime::Runtime runtime(4);
  Jadro jadro(nastavenia::nacitaj_nastavenia());
  std::unique_ptr<Aplikacia> app;

  shell::AppSpec spec;
  spec.app_id = std::string(konfiguracia::identifikator);
  spec.main_window.label = "main";
  spec.main_window.title = std::string(konfiguracia::nazov);
  spec.main_window.size = {760, 720};
  spec.main_window.min_size = shell::Size{560, 520};
  spec.files = ui::vlozene_subory();
  spec.automation = konfiguracia::testovacie_haky;
  spec.on_command = [&app](shell::Invocation volanie) { prikazy::vybav(*app, std::move(volanie)); };
  spec.on_ready = [&app] { pri_spusteni(*app); };

  auto shell = shell::create_shell(std::move(spec));
  if (!shell) {
    std::fprintf(stderr, "%s sa nespustil: %s\n", std::string(konfiguracia::nazov).c_str(),
                 shell.chyba().c_str());
    std::exit(1);
  }
  app = std::make_unique<Aplikacia>(Aplikacia{jadro, **shell, runtime});
  int status = (*shell)->run();
  // Workers may still wait on a server for up to 20 s; nothing of theirs needs saving
  // (every write is on disk before its call returns), so do not wait for them.
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace tarvel
