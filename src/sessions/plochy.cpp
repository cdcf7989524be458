#include "sessions/plochy.hpp"

#include <algorithm>
#include <boost/locale/encoding_utf.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include "journal/dennik.hpp"
#include "server/adresy.hpp"
#include "zaklad/nahoda.hpp"

namespace tarvel::relacie {
namespace {

using namespace std::chrono_literals;

// A closed window stays listed this long, so that the navigation that asked for the close
// has finished inside WebKit before its view goes away.
constexpr auto kOdkladZrusenia = 50ms;

// The member `meno` of an answer when it is a JSON string; anything else is no text.
std::optional<std::string> text_clenu(const Json& odpoved, std::string_view meno) {
  if (!odpoved.is_object()) return std::nullopt;
  auto it = odpoved.find(meno);
  if (it == odpoved.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The journal keeps one event per line and its reader gives up on a file that is not
// UTF-8. Texts that come from a remote page or server (a device name, an end reason taken
// from the page's text) are made fit for one line: bytes that are not UTF-8 are dropped,
// and line breaks and other control characters become blanks.
std::string pre_dennik(std::string_view text) {
  std::string platne = boost::locale::conv::utf_to_utf<char>(text.data(), text.data() + text.size(),
                                                             boost::locale::conv::skip);
  std::replace_if(
      platne.begin(), platne.end(),
      [](char z) { return static_cast<unsigned char>(z) < 0x20 || z == '\x7f'; }, ' ');
  return platne;
}

}  // namespace

Json do_json(const OtvorenaPlocha& p) {
  const auto text_alebo_null = [](const std::optional<std::string>& t) {
    return t ? Json(*t) : Json(nullptr);
  };
  Json j = Json::object();
  j["zariadenie"] = text_alebo_null(p.zariadenie);
  j["plati"] = text_alebo_null(p.plati);
  j["signal"] = p.signal;
  j["okno"] = p.okno;
  return j;
}

std::string oznacenie_plochy(std::string_view id) {
  return std::string(kPredponaOkna) + std::string(id);
}

std::string titul_plochy(const std::optional<std::string>& zariadenie, std::string_view id9) {
  // The ID in the groups of three in which the client reads it out.
  std::string id;
  for (std::size_t i = 0; i < id9.size(); ++i) {
    if (i > 0 && i % 3 == 0) id += ' ';
    id += id9[i];
  }
  return "Vzdialená plocha — " + zariadenie.value_or("klient") + " · ID " + id;
}

std::string novy_strazca() { return nahodny_hex(8) + "." + std::string(kStrazcaHostitel); }

bool je_strazca(std::string_view host) {
  return host == kStrazcaHostitel ||
         (host.size() > kStrazcaHostitel.size() && host.ends_with(kStrazcaHostitel) &&
          host[host.size() - kStrazcaHostitel.size() - 1] == '.');
}

std::string vlozeny_skript(std::string_view strazca) {
  return "(function(){try{window.__movrinVidezed=true;window.close=function(){var d='';try{var "
         "e=document.getElementById('koniecDovod');d=e&&!document.getElementById('koniecOkno')."
         "hidden?e.textContent:''}catch(x){}location.href='https://" +
         std::string(strazca) +
         "/zavri?dovod='+encodeURIComponent(d||'')};}catch(e){}})();";
}

std::optional<std::string> dovod_zatvorenia(std::string_view url, std::string_view strazca) {
  auto u = server::rozober_url(url);
  if (!u || u->host != strazca) return std::nullopt;
  for (auto& [meno, hodnota] : server::parametre(u->query)) {
    if (meno == "dovod") return std::move(hodnota);
  }
  return std::string();
}

namespace {

bool dovoleny_ciel(const server::Url& u) {
  if (server::je_povolena_adresa(u)) return true;
  // A file among them is refused: one dropped beside the viewer's drop zone would replace
  // the viewer.
  return u.schema == "about" || u.schema == "data" || u.schema == "blob";
}

}  // namespace

bool povolena_navigacia(std::string_view url) {
  const auto u = server::rozober_url(url);
  return u && dovoleny_ciel(*u);
}

bool povoleny_vrchny_dokument(std::string_view url) {
  const auto u = server::rozober_url(url);
  return u && server::je_povolena_adresa(*u);
}

std::string skrat_dovod(std::string_view dovod) {
  if (dovod.size() <= kMaxDovod) return std::string(dovod);
  std::size_t dlzka = kMaxDovod;
  // Never cut a character in two: step back over continuation bytes.
  while (dlzka > 0 && (static_cast<unsigned char>(dovod[dlzka]) & 0xC0) == 0x80) --dlzka;
  return std::string(dovod.substr(0, dlzka));
}

Vysledok<OtvorenaPlocha> otvor_plochu(Aplikacia& app, std::string_view id9, const Json& odpoved) {
  // Both checks come before any window is touched: an unusable answer must not cost the
  // technician a desktop that is still open.
  const auto adresa = text_clenu(odpoved, "url");
  if (!adresa) return Chyba{"Server nevrátil adresu relácie"};
  const auto zariadenie = text_clenu(odpoved, "zariadenie");
  // Read as the web view will read it, and only what a desktop may show: the instance's
  // https pages, or a development server on this machine. A file, a data: page or one of
  // the program's own pages never becomes a desktop.
  const auto url = server::rozober_url(*adresa);
  if (!url || !server::je_povolena_adresa(*url)) return Chyba{"Zlá adresa relácie"};

  const std::string oznacenie = oznacenie_plochy(id9);
  // The shell frees the label before destroy_window returns, so the new window can take
  // it right away. No window to destroy is the usual case, not a failure.
  (void)app.shell.destroy_window(oznacenie);

  shell::WindowSpec spec;
  spec.label = oznacenie;
  spec.title = titul_plochy(zariadenie, id9);
  spec.size = {1280, 860};
  spec.min_size = shell::Size{720, 480};
  spec.url = *adresa;
  spec.bridge = false;  // a remote page never reaches the commands
  // Each window has a close-request host of its own, known only to the script in its top
  // document: WebKit hands the hook navigations of every frame without saying which, and
  // an iframe of the viewer page must not be able to end the session.
  const std::string strazca = novy_strazca();
  spec.init_script = vlozeny_skript(strazca);
  // Files dropped on the window go to the viewer page, which sends them to the client.
  spec.file_drop = false;
  // Main thread, before every navigation of any frame of the page. The hook holds a copy
  // of the handle (three references to objects that live as long as the shell).
  spec.navigation = [app = app, oznacenie, id = std::string(id9), strazca,
                     zatvara_sa = std::make_shared<bool>(false)](const std::string& ciel) mutable {
    auto u = server::rozober_url(ciel);
    // What the hook cannot read, it cannot vouch for.
    if (!u) return false;
    if (!je_strazca(u->host)) return dovoleny_ciel(*u);
    // Another window's host or a guessed one is cancelled and changes nothing; so are
    // the close requests after the first, while the window waits for its destruction.
    if (u->host != strazca || *zatvara_sa) return false;
    *zatvara_sa = true;
    zavri_plochu(app, oznacenie, id, *dovod_zatvorenia(ciel, strazca));
    return false;
  };

  // Main thread: what the window ends up showing, after redirects, is a session address.
  spec.top_document = [](const std::string& adresa) { return povoleny_vrchny_dokument(adresa); };

  auto okno = app.shell.create_window(std::move(spec));
  if (!okno) return Chyba{"Okno plochy sa neotvorilo: " + okno.chyba()};

  dennik::zapis_dennika("relácia: otvorené okno pre ID " + std::string(id9) + " (" +
                        pre_dennik(zariadenie.value_or("")) + ")");

  OtvorenaPlocha vysledok;
  vysledok.zariadenie = zariadenie;
  vysledok.plati = text_clenu(odpoved, "plati");
  const auto signal = odpoved.is_object() ? odpoved.find("signal") : odpoved.end();
  vysledok.signal = signal != odpoved.end() && signal->is_boolean() && signal->get<bool>();
  vysledok.okno = oznacenie;
  return vysledok;
}

void zavri_plochu(Aplikacia& app, const std::string& oznacenie, const std::string& id,
                  const std::string& cely_dovod) {
  // The reason comes from the remote page's text: one line of the journal and one event
  // are all it may fill.
  const std::string dovod = skrat_dovod(cely_dovod);
  dennik::zapis_dennika("relácia: okno " + oznacenie + " zavreté (" +
                        (dovod.empty() ? std::string("videzed") : pre_dennik(dovod)) + ")");
  app.shell.emit("plocha_zavreta", Json{{"id", id}, {"dovod", dovod}});

  // Destroying the view from inside its own navigation hook would pull it out from under
  // WebKit, so it goes after a short delay, back on the main thread. The window is
  // remembered by its number: if the same label has meanwhile been given to a new window
  // (a reconnect), that one stays.
  const auto okno = app.shell.find_window(oznacenie);
  if (!okno) return;
  const std::uint64_t cislo = okno->id;
  app.runtime.after(kOdkladZrusenia, [app = app, oznacenie, cislo] {
    // A runtime worker; the shell's window operations belong to the main thread.
    app.shell.run_on_main([app = app, oznacenie, cislo] {
      const auto teraz = app.shell.find_window(oznacenie);
      if (teraz && teraz->id == cislo) (void)app.shell.destroy_window(oznacenie);
    });
  });
}

std::vector<std::string> otvorene_plochy(const shell::Shell& shell) {
  std::vector<std::string> id;
  for (const auto& okno : shell.windows()) {
    if (okno.has_webview && okno.label.starts_with(kPredponaOkna)) {
      id.push_back(okno.label.substr(kPredponaOkna.size()));
    }
  }
  return id;
}

bool je_otvorena_plocha(const shell::Shell& shell) {
  const auto okna = shell.windows();
  return std::any_of(okna.begin(), okna.end(), [](const shell::WindowInfo& okno) {
    return okno.has_webview && okno.label.starts_with(kPredponaOkna);
  });
}

}  // namespace tarvel::relacie
