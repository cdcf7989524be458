#include "lib/zostava.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "aktualizacie/aktualizacie.hpp"
#include "aktualizacie/komponent.hpp"
#include "desktop/ikona.hpp"
#include "jadro/aplikacia.hpp"
#include "jadro/spustenie.hpp"
#include "journal/dennik.hpp"
#include "lib/prikazy.hpp"
#include "sessions/plochy.hpp"
#include "settings/nastavenia.hpp"
#include "tls/korene.hpp"
#include "ui/vlozene_subory.hpp"
#include "zaklad/konfiguracia.hpp"

namespace tarvel {
namespace {

// Builds with test hooks: TARVEL_SKUSKA_ZASTAV names a step of an installation ("znacka",
// "zapis", "premenovanie", "restart") at which the process stops itself, for a test to
// kill it there. Empty otherwise, and always in a release build.
std::function<void(std::string_view)> krok_skusky() {
  if constexpr (!konfiguracia::testovacie_haky) {
    return {};
  } else {
    const char* krok = std::getenv("TARVEL_SKUSKA_ZASTAV");
    if (krok == nullptr || *krok == '\0') return {};
    return [zastav_pri = std::string(krok)](std::string_view meno) {
      if (meno == zastav_pri) (void)::raise(SIGSTOP);
    };
  }
}

// Main thread, once the main window exists.
void pri_spusteni(Aplikacia& app, updater::ProgramFile program) {
  // Parsing the embedded roots takes tens of milliseconds: do it now, off the main thread,
  // rather than inside the technician's first request.
  app.runtime.spawn([] { (void)tls::zdielane_korene(); });

  aktualizacie::Prepojenie prepojenie;
  prepojenie.adresa = std::string(konfiguracia::adresa_aktualizacii);
  prepojenie.je_relacia = [](Aplikacia& a) { return relacie::je_otvorena_plocha(a.shell); };
  prepojenie.priecinok = [](Aplikacia&) { return dennik::datovy_priecinok(); };
  prepojenie.zapis_dennika = [](std::string_view sprava) { dennik::zapis_dennika(sprava); };
  prepojenie.upozorni = aktualizacie::upozornenie_shellu();
  // A build without an embedded key (a release configured without one) refuses every
  // update with a description rather than trusting anything.
  prepojenie.komponent = aktualizacie::vyrobny_komponent(std::string(konfiguracia::verejny_kluc),
                                                         std::move(program), krok_skusky());
  aktualizacie::spusti_aktualizacie(app, std::move(prepojenie));
}

[[noreturn]] void nespustil_sa(const std::string& dovod) {
  std::fprintf(stderr, "%s sa nespustil: %s\n", std::string(konfiguracia::nazov).c_str(), dovod.c_str());
  std::exit(1);
}

}  // namespace

[[noreturn]] void spusti() {
  // Before anything could replace the file: an installed update renames a new executable
  // over it, and /proc/self/exe would then name a deleted file.
  const updater::ProgramFile program = aktualizacie::subor_programu();
  // Without a usable data directory nothing the technician sets would last, and a data
  // folder that is a file takes the web engine down: say so now instead.
  if (auto priecinky = dennik::over_priecinky(); !priecinky) nespustil_sa(priecinky.chyba());
  // Requests block their worker for up to 20 s; the runtime adds workers as they are
  // needed, so these few only save starting threads for the usual load.
  runtime::Runtime runtime(4);
  // The file only: the store may be locked or hung, and the main window must not wait
  // for it (dokonci_nacitanie below reads the token in the background).
  const auto priecinok = dennik::datovy_priecinok();
  const auto zo_suboru = nastavenia::nacitaj_subor(priecinok);
  Jadro jadro(zo_suboru.nastavenia);
  std::unique_ptr<Aplikacia> app;

  shell::AppSpec spec;
  spec.app_id = std::string(konfiguracia::identifikator);
  spec.icon = ikona::png_bajty();
  spec.main_window.label = "main";
  spec.main_window.title = std::string(konfiguracia::nazov);
  spec.main_window.size = {760, 720};
  spec.main_window.min_size = shell::Size{560, 520};
  spec.files = ui::vlozene_subory();
  spec.automation = konfiguracia::testovacie_haky;
  spec.executable = program.path;
  spec.on_command = [&app](shell::Invocation volanie) { prikazy::vybav(*app, std::move(volanie)); };
  spec.on_ready = [&app, &program] { pri_spusteni(*app, program); };

  auto shell = shell::create_shell(std::move(spec));
  if (!shell) nespustil_sa(shell.chyba());
  app = std::make_unique<Aplikacia>(Aplikacia{jadro, **shell, runtime});
  dokonci_nacitanie(*app, zo_suboru, priecinok);
  int status = (*shell)->run();
  // A change made just before the last window closed (a sign-out) may still be on its way
  // to the disk; the persistence thread may first have to finish an older store call.
  // Once the file is written the change survives (a store call cut short leaves the
  // pending-removal mark), so the store itself is not waited for.
  (void)jadro.pockaj_na_subor(nastavenia::kLimitTrezora + std::chrono::seconds(2));
  // Workers may still wait on a server for up to 20 s; nothing of theirs needs saving,
  // so do not wait for them.
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace tarvel
