#pragma once
// Desktop windows: one web-view window per remote desktop, labelled "plocha-" + client ID,
// showing the server's viewer page with a small script of ours on top. The window shell's
// own list of windows is the only record of which desktops are open; nothing here keeps
// a registry that could drift from it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jadro/aplikacia.hpp"
#include "shell/shell.hpp"
#include "zaklad/vysledok.hpp"

namespace tarvel::relacie {

using Json = shell::Json;

// The close-request hosts lie below this one, under the reserved .invalid domain, so that
// the navigation can never reach a real server even if the hook were missing. Each window
// gets "<random>." + this; the injected script and the window's hook share that name.
inline constexpr std::string_view kStrazcaHostitel = "zavri.tarvel.invalid";
// The most of an end reason that reaches the journal line and the event, in bytes.
inline constexpr std::size_t kMaxDovod = 256;
inline constexpr std::string_view kPredponaOkna = "plocha-";

// What a connect or reopen gives the page.
struct OtvorenaPlocha {
  std::optional<std::string> zariadenie;
  std::optional<std::string> plati;
  bool signal = false;
  std::string okno;

  bool operator==(const OtvorenaPlocha&) const = default;
};

// Members zariadenie, plati, signal, okno (null for an absent text).
Json do_json(const OtvorenaPlocha& p);

// "plocha-" + the ID as given.
std::string oznacenie_plochy(std::string_view id);

// "Vzdialená plocha — " + name (or "klient" without one) + " · ID 123 456 789".
std::string titul_plochy(const std::optional<std::string>& zariadenie, std::string_view id9);

// Any thread. A fresh close-request host for one window.
std::string novy_strazca();

// Any thread. Whether `host` is a close-request host of any window (or the bare one).
bool je_strazca(std::string_view host);

// The script added to every document of a desktop window, at document start, main frame
// only: it marks the page as ours and turns the page's window.close() into a navigation
// to the window's close-request host `strazca` that carries the end reason shown on the
// page.
std::string vlozeny_skript(std::string_view strazca);

// The end reason, when `url` is a close request to `strazca` (whatever its scheme, port,
// path or fragment): the first "dovod" query parameter, form-decoded, or "" without one.
// Nothing for any other URL, a URL that does not parse included. Any thread; no state.
std::optional<std::string> dovod_zatvorenia(std::string_view url, std::string_view strazca);

// Any thread. Whether a navigation of a desktop window to `url` may go on, close requests
// aside (the window's hook handles those first). WebKit asks before every navigation of
// every frame without saying which, so this is what any frame may do: the session
// addresses (https with a host, plain http to this machine), or a document the page
// makes for itself (about:, data:, blob:), which viewers use in iframes. Plain http to
// another host is refused in iframes too, where an https page could not load it anyway
// (mixed content). Nothing that does not parse goes on: what the hook cannot read, it
// cannot vouch for.
bool povolena_navigacia(std::string_view url);

// Any thread. Whether `url` may become the top document of a desktop window: a session
// address, nothing else. The shell asks it when the top document's response arrives,
// after any redirects; that is where the engine says which frame a load belongs to.
bool povoleny_vrchny_dokument(std::string_view url);

// Any thread. At most kMaxDovod bytes of `dovod`, never a character cut in two.
std::string skrat_dovod(std::string_view dovod);

// A runtime worker (the connecting command's task); the main thread works too. Opens the
// desktop window of client `id9` (9 digits) for the server's answer to a connect, reopen
// or permanent-access connect. An unusable answer is refused before any window is
// touched; otherwise an open window of the same ID is replaced. Fails with
// "Server nevrátil adresu relácie", "Zlá adresa relácie" or
// "Okno plochy sa neotvorilo: " + the shell's reason.
Vysledok<OtvorenaPlocha> otvor_plochu(Aplikacia& app, std::string_view id9, const Json& odpoved);

// The main thread (the navigation hook, zavri_skoncene). Reports the closing of window
// `oznacenie` at once (journal line, event "plocha_zavreta" with `id` and `dovod` as
// given, the reason cut to kMaxDovod bytes) and destroys the window 50 ms later on the
// main thread, only if the label still belongs to the same window by then. Sends nothing
// to the server.
void zavri_plochu(Aplikacia& app, const std::string& oznacenie, const std::string& id,
                  const std::string& dovod);

// Any thread. The client IDs of the open desktop windows, in the shell's order.
std::vector<std::string> otvorene_plochy(const shell::Shell& shell);

// Any thread. Whether any desktop window is open (the updater waits for none).
bool je_otvorena_plocha(const shell::Shell& shell);

}  // namespace tarvel::relacie
