/*
 * Builds, as complete HTML strings, the pages the development instance serves: the login form and
 * its error page, a simulated remote desktop shown to a technician, the developer overview, and a
 * not-found page. Every page starts from hlavicka, which adds the shared stylesheet and an
 * optional page stylesheet; the caller then appends the body. Text from requests or JSON records
 * passes through html(), or through skryte for hidden form fields. Two pages also carry scripts
 * that poll this server: the desktop polls its session state every second, and the overview
 * refreshes kiosk codes every five seconds.
 */
#include "stranky.hpp"

#include "podpora.hpp"

namespace tarvel::dev_instancia {

using nlohmann::json;

namespace {

// Colours are defined only as custom properties, and the dark-mode media query overrides just
// those properties, so every rule using var(--...) switches theme automatically; --akcent is not
// overridden and stays the same in both schemes.
constexpr std::string_view kSpolocnyStyl = R"CSS(
:root{color-scheme:light dark;--pozadie:#f4f5fa;--panel:#fff;--text:#1d2233;--text2:#5b6275;
--ciara:#dde0ea;--akcent:#f26b1d;--chyba:#c4312b;--ok:#1d8a4a}
@media (prefers-color-scheme:dark){:root{--pozadie:#141724;--panel:#1f2333;--text:#e8eaf2;
--text2:#a6abbd;--ciara:#30354a;--chyba:#ff8a80;--ok:#5fd08f}}
*{box-sizing:border-box}
body{margin:0;font:16px system-ui,sans-serif;background:var(--pozadie);color:var(--text)}
.karta{background:var(--panel);border:1px solid var(--ciara);border-radius:14px;padding:24px;
margin:24px auto;max-width:440px}
h1{font-size:22px;margin:0 0 4px}
.druhotny{color:var(--text2);margin:0 0 16px}
label{display:block;margin:12px 0 4px;font-weight:600}
input{width:100%;font:inherit;padding:10px;border:1px solid var(--ciara);border-radius:8px;
background:transparent;color:inherit}
button{font:inherit;min-height:44px;padding:0 18px;border-radius:10px;border:1px solid var(--ciara);
background:var(--panel);color:inherit;cursor:pointer}
button.hlavne{background:var(--akcent);border-color:var(--akcent);color:#fff;font-weight:600}
.chyba{color:var(--chyba);font-weight:600}
.tlacidla{display:flex;gap:12px;margin-top:20px}
)CSS";

// Returns the document from doctype through </head>, leaving the caller to append <body>. The
// title is escaped, so "A&B" becomes "A&amp;B". The page stylesheet comes after the shared one, so
// its rules win over shared rules of equal specificity; it is inserted unescaped and is only ever
// given literal CSS.
std::string hlavicka(std::string_view titulok, std::string_view styl = {}) {
  std::string von =
      "<!doctype html>\n<html lang=\"sk\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
      "<title>";
  von += html(titulok);
  von += "</title><style>";
  von += kSpolocnyStyl;
  von += styl;
  von += "</style></head>\n";
  return von;
}

// Only the value is escaped. The name is inserted as given and every caller passes a literal. A
// value such as a"b becomes a&quot;b, so it cannot end the attribute early.
std::string skryte(std::string_view meno, std::string_view hodnota) {
  return "<input type=\"hidden\" name=\"" + std::string(meno) + "\" value=\"" + html(hodnota) +
         "\">\n";
}

// Formats a record field for a table cell or label. Strings come out without JSON quotes, null
// becomes an em dash, and anything else is JSON text, so 42 gives "42" and true gives "true".
// Callers still pass the result through html().
std::string text_zaznamu(const json& hodnota) {
  if (hodnota.is_string()) return hodnota.get<std::string>();
  if (hodnota.is_null()) return "—";
  return hodnota.dump();
}

// Inline script content must not be able to close its <script> element.
std::string json_pre_skript(const json& hodnota) {
  // Produces compact output (indent -1) and keeps non-ASCII characters as UTF-8 (ensure_ascii
  // false). Invalid UTF-8 is replaced with U+FFFD instead of throwing.
  std::string text = hodnota.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string von;
  for (const char z : text) {
    if (z == '<') {
      von += "\\u003c";
    } else {
      von += z;
    }
  }
  return von;
}

}  // namespace

// Escapes the five characters that matter in element text and in both single- and double-quoted
// attributes; for example, a<b"c becomes a&lt;b&quot;c. Bytes of multi-byte UTF-8 never equal
// these ASCII characters, so they pass through unchanged. The reserve is only a lower bound,
// because each escape makes the string longer.
std::string html(std::string_view text) {
  std::string von;
  von.reserve(text.size());
  for (const char z : text) {
    switch (z) {
      case '&':
        von += "&amp;";
        break;
      case '<':
        von += "&lt;";
        break;
      case '>':
        von += "&gt;";
        break;
      case '"':
        von += "&quot;";
        break;
      case '\'':
        von += "&#39;";
        break;
      default:
        von += z;
    }
  }
  return von;
}

// The form posts back to /mobil/prihlasenie, and its hidden fields resend the request's
// redirect_uri, state, PKCE challenge, device, platform and simuluj with the credentials. When the
// page is drawn again with chyba set, an alert appears above the form and the e-mail field is
// prefilled with the passed value. Both buttons are named akcia, so the POST carries
// akcia=prihlasit or akcia=odmietnut according to which one was clicked.
std::string stranka_prihlasenia(std::string_view nazov, const ZiadostOPrihlasenie& z,
                                std::string_view simuluj, std::string_view email,
                                const std::optional<std::string>& chyba) {
  std::string von = hlavicka(std::string("Prihlásenie — ") + std::string(nazov));
  von += "<body><main class=\"karta\">\n<h1>Prihlásenie</h1>\n<p class=\"druhotny\">";
  von += html(nazov);
  von += "</p>\n<p>Aplikácia <strong id=\"zariadenie\">";
  // An empty device name shows "(neznáma)" rather than an empty <strong>.
  von +=
      html(z.zariadenie.empty() ? std::string_view("(neznáma)") : std::string_view(z.zariadenie));
  von += "</strong> žiada o prístup k tvojmu účtu technika.</p>\n";
  // The element ids chyba, zariadenie, prihlasit and odmietnut give scripts and tests fixed hooks.
  if (chyba) von += "<p class=\"chyba\" role=\"alert\" id=\"chyba\">" + html(*chyba) + "</p>\n";
  von += "<form method=\"post\" action=\"/mobil/prihlasenie\">\n";
  von += skryte("redirect_uri", z.redirect_uri);
  von += skryte("state", z.state);
  von += skryte("code_challenge", z.code_challenge);
  von += skryte("code_challenge_method", z.code_challenge_method);
  von += skryte("zariadenie", z.zariadenie);
  von += skryte("platforma", z.platforma);
  von += skryte("simuluj", simuluj);
  von +=
      "<label for=\"email\">E-mail</label>"
      "<input id=\"email\" name=\"email\" type=\"text\" inputmode=\"email\" "
      "autocomplete=\"username\" value=\"";
  von += html(email);
  von +=
      "\">\n<label for=\"heslo\">Heslo</label>"
      "<input id=\"heslo\" name=\"heslo\" type=\"password\" autocomplete=\"current-password\">\n"
      "<p class=\"druhotny\">Vývojová inštancia: heslo sa nekontroluje.</p>\n"
      "<div class=\"tlacidla\">"
      "<button class=\"hlavne\" type=\"submit\" id=\"prihlasit\" name=\"akcia\" "
      "value=\"prihlasit\">Prihlásiť sa</button>"
      "<button type=\"submit\" id=\"odmietnut\" name=\"akcia\" value=\"odmietnut\">"
      "Odmietnuť</button></div>\n</form>\n</main></body></html>\n";
  return von;
}

// The page has no form and no way to retry; it shows only the instance name and the escaped
// reason.
std::string stranka_chyby_prihlasenia(std::string_view nazov, std::string_view dovod) {
  std::string von = hlavicka("Prihlásenie sa nedá začať");
  von += "<body><main class=\"karta\">\n<h1>Prihlásenie sa nedá začať</h1>\n<p class=\"druhotny\">";
  von += html(nazov);
  von += "</p>\n<p class=\"chyba\" role=\"alert\" id=\"chyba\">";
  von += html(dovod);
  von +=
      "</p>\n<p>Zavri toto okno a skús sa prihlásiť z aplikácie "
      "znova.</p>\n</main></body></html>\n";
  return von;
}

// Draws a fake desktop for the session in stav: a static window of sale items, a task bar and two
// overlays. zariadenie falls back to "klient" when it is not a string, whereas podpora_id must be
// a string, because get<std::string>() throws otherwise.
std::string stranka_prehliadaca(std::string_view kluc, const json& stav) {
  const std::string zariadenie = stav["zariadenie"].is_string()
                                     ? stav["zariadenie"].get<std::string>()
                                     : std::string("klient");
  const std::string podpora_id = stav["podpora_id"].get<std::string>();
  std::string von = hlavicka(zariadenie + " — vzdialená plocha", R"CSS(
body{overflow:hidden;height:100vh;display:flex;flex-direction:column}
#pruh{background:var(--akcent);color:#fff;padding:6px 12px;font-size:14px;display:flex;
align-items:center;gap:12px}
#pruh .medzera{flex:1}
#pruh button{min-height:30px;background:#fff;color:#1d2233;border:0}
#plocha{flex:1;position:relative;background:linear-gradient(135deg,#1c2c52,#3b5b9a);color:#fff}
.ikona{position:absolute;width:84px;text-align:center;font-size:13px}
.ikona span{display:block;font-size:34px}
.okno{position:absolute;left:22%;top:12%;width:56%;height:62%;background:#f7f7f9;color:#1d2233;
border-radius:8px;box-shadow:0 10px 40px #0008;display:flex;flex-direction:column}
.okno header{background:#e4e6ee;border-radius:8px 8px 0 0;padding:8px 12px;font-weight:600}
.okno .obsah{padding:16px;flex:1;display:grid;grid-template-columns:repeat(3,1fr);gap:10px}
.okno .polozka{background:#fff;border:1px solid #dde0ea;border-radius:8px;padding:14px;text-align:center}
.lista{position:absolute;left:0;right:0;bottom:0;height:40px;background:#0d1426cc;display:flex;
align-items:center;gap:16px;padding:0 12px;font-size:14px}
.lista .medzera{flex:1}
.prekryv{position:absolute;inset:0;display:flex;flex-direction:column;align-items:center;
justify-content:center;background:#000b;color:#fff;text-align:center;font-size:20px}
.prekryv[hidden]{display:none}
#subory{position:absolute;right:12px;bottom:52px;font-size:13px;max-width:40%}
)CSS");
  von += "<body>\n<div id=\"pruh\"><strong>Pripojený technik</strong><span id=\"technik\">";
  // The technician field goes through text_zaznamu, so a null shows as an em dash instead of
  // "null".
  von += html(text_zaznamu(stav["videzed"]));
  von += "</span><span>·</span><span id=\"zariadenie\">";
  von += html(zariadenie);
  von += "</span><span>· ID ";
  von += html(po_trojiciach(podpora_id));
  von +=
      "</span><span class=\"medzera\"></span><span id=\"stav\">pripája sa…</span>"
      "<button type=\"button\" id=\"ukoncit-klient\">Ukončiť z klienta</button></div>\n"
      "<div id=\"plocha\">\n"
      "<div class=\"ikona\" style=\"left:18px;top:18px\"><span>🗂</span>Dokumenty</div>\n"
      "<div class=\"ikona\" style=\"left:18px;top:110px\"><span>🧾</span>Uzávierka</div>\n"
      "<div class=\"ikona\" style=\"left:18px;top:202px\"><span>⚙</span>Nastavenia</div>\n"
      "<div class=\"okno\"><header>";
  von += html(zariadenie);
  von +=
      " — predaj</header><div class=\"obsah\">"
      "<div class=\"polozka\">Rožok<br>0,12 €</div><div class=\"polozka\">Mlieko<br>0,99 €</div>"
      "<div class=\"polozka\">Káva<br>1,80 €</div><div class=\"polozka\">Voda<br>0,65 €</div>"
      "<div class=\"polozka\">Noviny<br>1,20 €</div><div class=\"polozka\">Platba<br>kartou</div>"
      "</div></div>\n"
      "<div id=\"subory\"></div>\n"
      "<div class=\"lista\"><strong>Štart</strong><span>";
  von += html(zariadenie);
  von +=
      "</span><span class=\"medzera\"></span><span id=\"hodiny\"></span></div>\n"
      "<div id=\"cakanie\" class=\"prekryv\"><p>Čaká sa, kým klient na obrazovke povolí "
      "pripojenie…</p></div>\n"
      "<div id=\"koniecOkno\" class=\"prekryv\" hidden><h2>Relácia skončila</h2>"
      "<p id=\"koniecDovod\"></p></div>\n</div>\n<script>\n\"use strict\";\nconst kluc = ";
  // kluc is embedded as a JSON string literal, so quotes and backslashes are escaped and '<' is
  // rewritten before the script reads it.
  von += json_pre_skript(json(std::string(kluc)));
  // The script polls /prehliadac/<kluc>/stav once a second. A 404, or a state with koniec set,
  // calls skonci, while any other non-OK status is skipped until the next tick. A network error
  // changes only the status text. The waiting overlay is hidden once potvrdene or koniec is true.
  // The konci flag makes skonci run at most once, even if polling and the button race. The end
  // button ends the page whether its POST succeeds or fails. Dropped files are listed by name and
  // size only; their contents are never read or sent.
  von += R"JS(;
let konci = false;
function skonci(dovod) {
  if (konci) return;
  konci = true;
  document.getElementById('koniecDovod').textContent = dovod;
  document.getElementById('koniecOkno').hidden = false;
  document.getElementById('stav').textContent = 'ukončené';
  // The app catches exactly this call: it reads koniecDovod while koniecOkno is visible.
  window.close();
}
document.getElementById('ukoncit-klient').addEventListener('click', () => {
  fetch('/prehliadac/' + kluc + '/ukoncit', {method: 'POST'})
    .catch(() => {})
    .finally(() => skonci('klient ukončil'));
});
async function skontroluj() {
  if (konci) return;
  try {
    const odpoved = await fetch('/prehliadac/' + kluc + '/stav', {cache: 'no-store'});
    if (odpoved.status === 404) { skonci('relácia skončila'); return; }
    if (!odpoved.ok) return;
    const stav = await odpoved.json();
    document.getElementById('cakanie').hidden = stav.potvrdene || stav.koniec;
    document.getElementById('stav').textContent = stav.potvrdene ? 'pripojené' : 'čaká na povolenie';
    if (stav.koniec) skonci(stav.dovod || 'relácia skončila');
  } catch (e) {
    document.getElementById('stav').textContent = 'spojenie sa prerušilo';
  }
}
function hodiny() {
  document.getElementById('hodiny').textContent =
    new Date().toLocaleTimeString('sk-SK', {hour: '2-digit', minute: '2-digit'});
}
const plocha = document.getElementById('plocha');
plocha.addEventListener('dragover', (e) => e.preventDefault());
plocha.addEventListener('drop', (e) => {
  e.preventDefault();
  const zoznam = document.getElementById('subory');
  for (const subor of e.dataTransfer.files) {
    const riadok = document.createElement('div');
    riadok.textContent = 'Prijatý súbor: ' + subor.name + ' (' + subor.size + ' B)';
    zoznam.appendChild(riadok);
  }
});
hodiny();
setInterval(hodiny, 15000);
skontroluj();
setInterval(skontroluj, 1000);
</script>
</body></html>
)JS";
  return von;
}

// Renders the three arrays in prehlad (kiosky, relacie, zariadenia) as tables. Fields read with
// get<> must be present with the right type, or nlohmann throws; fields read through text_zaznamu
// may be null or of any type. Row data attributes give tests and the refresh script stable
// handles.
std::string stranka_vyvoja(std::string_view nazov, std::string_view zaklad_url,
                           const json& prehlad) {
  std::string von = hlavicka(std::string(nazov) + " — vývoj", R"CSS(
main{max-width:1100px;margin:0 auto;padding:16px}
section{background:var(--panel);border:1px solid var(--ciara);border-radius:14px;padding:16px 20px;
margin:16px 0}
table{border-collapse:collapse;width:100%;font-size:14px}
th,td{text-align:left;padding:6px 8px;border-bottom:1px solid var(--ciara)}
td.cislo{font:600 20px ui-monospace,monospace;white-space:nowrap}
code{font-family:ui-monospace,monospace}
)CSS");
  von += "<body><main>\n<h1>";
  von += html(nazov);
  von += "</h1>\n<p class=\"druhotny\">Vývojová inštancia na <code>";
  von += html(zaklad_url);
  von += "</code>. V aplikácii zadaj túto adresu ako inštanciu a prihlás sa: e-mail <code>";
  von += html(kTestovaciEmail);
  von +=
      "</code>, heslo ľubovoľné.</p>\n"
      "<section><h2>Kiosky — ID a kód, ako ich klient prečíta</h2>\n"
      "<table id=\"kiosky\"><thead><tr><th>Zariadenie</th><th>ID klienta</th>"
      "<th>Jednorazový kód</th><th>Platí do (UTC)</th><th>Signál</th></tr></thead><tbody>\n";
  // data-id is the key obnovKody matches on, and the cells with classes kod and plati are the ones
  // it rewrites in place.
  for (const json& k : prehlad["kiosky"]) {
    const std::string id = k["id"].get<std::string>();
    von += "<tr data-id=\"" + html(id) + "\" data-kod=\"" + html(k["kod"].get<std::string>()) +
           "\"><td>" + html(k["zariadenie"].get<std::string>()) + "</td><td class=\"cislo\">" +
           html(k["id_zobrazene"].get<std::string>()) + "</td><td class=\"cislo kod\">" +
           html(k["kod_zobrazeny"].get<std::string>()) + "</td><td class=\"plati\">" +
           html(k["plati_do"].get<std::string>()) + "</td><td>" +
           (k["signal"].get<bool>() ? "áno" : "nie") + "</td></tr>\n";
  }
  von +=
      "</tbody></table>\n<p class=\"druhotny\">Kód platí 10 minút (alebo ako určí "
      "<code>--kod-klienta-s</code>) a po použití sa zmení.</p></section>\n"
      "<section><h2>Relácie</h2><table id=\"relacie\"><thead><tr><th>#</th><th>ID</th>"
      "<th>Zariadenie</th><th>Technik</th><th>Začiatok</th><th>Potvrdené</th><th>Koniec</th>"
      "<th>Dôvod</th><th>Plocha</th></tr></thead><tbody>\n";
  for (const json& r : prehlad["relacie"]) {
    von += "<tr data-id=\"" + html(r["podpora_id"].get<std::string>()) + "\"><td>" +
           std::to_string(r["id"].get<std::int64_t>()) + "</td><td>" +
           html(po_trojiciach(r["podpora_id"].get<std::string>())) + "</td><td>" +
           html(text_zaznamu(r["zariadenie"])) + "</td><td>" + html(text_zaznamu(r["videzed"])) +
           "</td><td>" + html(text_zaznamu(r["zaciatok"])) + "</td><td>" +
           html(text_zaznamu(r["potvrdene_at"])) + "</td><td>" + html(text_zaznamu(r["koniec"])) +
           "</td><td>" + html(text_zaznamu(r["dovod"])) + "</td><td>";
    // The link appears only when prehliadac is a string; otherwise the cell stays empty.
    if (r["prehliadac"].is_string()) {
      von += "<a href=\"" + html(r["prehliadac"].get<std::string>()) + "\">otvoriť</a>";
    }
    von += "</td></tr>\n";
  }
  von +=
      "</tbody></table></section>\n<section><h2>Trvalý prístup</h2><table id=\"zariadenia\">"
      "<thead><tr><th>tid</th><th>ID</th><th>Zariadenie</th><th>Online</th><th>Rozsah</th>"
      "<th>Technik</th></tr></thead><tbody>\n";
  for (const json& z : prehlad["zariadenia"]) {
    // tid is the record's numeric id, used both as the data attribute and as the first cell.
    von += "<tr data-tid=\"" + std::to_string(z["id"].get<std::int64_t>()) + "\"><td>" +
           std::to_string(z["id"].get<std::int64_t>()) + "</td><td>" +
           html(po_trojiciach(z["podpora_id"].get<std::string>())) + "</td><td>" +
           html(text_zaznamu(z["zariadenie"])) + "</td><td>" +
           (z["online"].get<bool>() ? "áno" : "nie") + "</td><td>" +
           html(z["rozsah"].get<std::string>()) + "</td><td>" +
           html(z["rozsah"] == "firma" ? text_zaznamu(z["firma"]) : text_zaznamu(z["videzed"])) +
           "</td></tr>\n";
  }
  // Every 5 s the script fetches /vyvoj/kiosky and updates data-kod and the code and expiry cells
  // of the row with the matching data-id. Kiosks that have no row are skipped, so a newly added
  // kiosk appears only after a reload. Errors are swallowed, and the next tick simply tries again.
  // The reset button posts an empty JSON object and reloads the page once that request resolves.
  von += R"HTML(</tbody></table></section>
<section><h2>Pre testy</h2><p class="druhotny">JSON: <code>GET /vyvoj/kiosky</code>,
<code>GET /vyvoj/prehlad</code>, <code>GET /vyvoj/ziadosti</code>; ovládanie:
<code>POST /vyvoj/reset</code>, <code>POST /vyvoj/nasledujuca</code>, <code>POST /vyvoj/token</code>
— popis v tools/README.md.</p>
<button type="button" id="reset">Obnoviť počiatočný stav</button></section>
</main>
<script>
"use strict";
// Codes rotate; refresh only the cells so that elements a test holds stay attached.
async function obnovKody() {
  try {
    const kiosky = await (await fetch('/vyvoj/kiosky', {cache: 'no-store'})).json();
    for (const k of kiosky) {
      const riadok = document.querySelector('#kiosky tr[data-id="' + k.id + '"]');
      if (!riadok) continue;
      riadok.dataset.kod = k.kod;
      riadok.querySelector('.kod').textContent = k.kod_zobrazeny;
      riadok.querySelector('.plati').textContent = k.plati_do;
    }
  } catch (e) {}
}
setInterval(obnovKody, 5000);
document.getElementById('reset').addEventListener('click', async () => {
  await fetch('/vyvoj/reset',
              {method: 'POST', headers: {'Content-Type': 'application/json'}, body: '{}'});
  location.reload();
});
</script>
</body></html>
)HTML";
  return von;
}

// The requested path is shown escaped, so a path containing markup appears as text.
std::string stranka_nenajdena(std::string_view cesta) {
  std::string von = hlavicka("Nenájdené");
  von += "<body><main class=\"karta\"><h1>Nenájdené</h1><p>Na adrese <code>";
  von += html(cesta);
  von += "</code> nič nie je.</p></main></body></html>\n";
  return von;
}

}  // namespace tarvel::dev_instancia
