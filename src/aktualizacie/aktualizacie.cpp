#include "aktualizacie/aktualizacie.hpp"

#include "aktualizacie/instalacia.hpp"
#include "aktualizacie/kontrola.hpp"

namespace tarvel::aktualizacie {
namespace {

constexpr std::int64_t kOdkladZajtra = 86400;
constexpr std::int64_t kOdkladDolezitej = 3600;
constexpr std::int64_t kOdkladBeznej = 21600;
// Five seconds after the one-hour postponement of an important release has run out.
constexpr std::chrono::seconds kKoloPoOdlozeni{3605};

}  // namespace

void spusti_aktualizacie(Aplikacia& app, Prepojenie p) {
  nastav_prepojenie(std::move(p));
  sprava_po_restarte(app);
  // A thread of its own rather than a runtime task: the loop sleeps for ever, and on the
  // runtime's four workers it would hold one for the life of the process.
  spusti_vlakno([&app] { slucka(app); });
}

Vysledok<Json> prikaz_stav(Aplikacia& app, const Json&) {
  auto s = snimka_stavu(app);
  s.relacia = je_relacia(app);
  return do_json(s);
}

Vysledok<Json> prikaz_teraz(Aplikacia& app, const Json&) {
  auto vysledok = aktualizuj_teraz(app);
  if (!vysledok) return std::move(vysledok).vezmi_chybu();
  return Json(nullptr);
}

Vysledok<Json> prikaz_odloz(Aplikacia& app, const Json& argumenty) {
  // The command table has checked that zajtra is a boolean.
  const auto it = argumenty.find("zajtra");
  const bool zajtra = it != argumenty.end() && it->is_boolean() && it->get<bool>();

  const auto s = snimka_stavu(app);
  const std::int64_t odklad = zajtra ? kOdkladZajtra : s.dolezita ? kOdkladDolezitej : kOdkladBeznej;
  auto u = nacitaj_ulozene(app);
  u.odlozena_verzia = s.verzia;
  u.odlozene_do = hodiny()->teraz() + odklad;
  uloz_ulozene(app, u);
  zapis_aktualizacie(s.verzia + " odložená (" + (zajtra ? "zajtra" : "neskôr") + ")");

  uprav_stav(app, [](StavAktualizacie& st, bool novy) {
    if (novy) return;
    st.ukaz = false;
    // The old error text stays and is shown with the offer when it returns.
    if (st.faza == "chyba") st.faza = "ponuka";
  });

  if (!zajtra && s.dolezita) {
    // A thread of its own, like the loop: the timer must follow the subsystem's clock,
    // and no runtime worker is held for the hour it waits.
    spusti_vlakno([&app] {
      if (hodiny()->cakaj(kKoloPoOdlozeni)) kolo(app);
    });
  }
  return Json(nullptr);
}

Vysledok<Json> prikaz_zavri(Aplikacia& app, const Json&) {
  uprav_stav(app, [](StavAktualizacie& s) {
    s.aktualizovane_na.clear();
    s.aktualizovane_poznamky.clear();
    if (s.faza == "chyba" || s.faza == "aktualne") s.faza = "nic";
    s.ukaz = false;
  });
  return Json(nullptr);
}

Vysledok<Json> prikaz_skontroluj(Aplikacia& app, const Json&) {
  kontrola(app, true);
  return Json(nullptr);
}

std::function<bool(Aplikacia&, std::string_view, std::string_view)> upozornenie_shellu() {
  return [](Aplikacia& app, std::string_view titul, std::string_view telo) {
    // One id for every offer: a newer version's notification replaces an older one.
    return app.shell.notify("aktualizacia", titul, telo);
  };
}

}  // namespace tarvel::aktualizacie
