/*
 * Podpora keeps the in-memory state of remote support: kiosks with one-time codes, a history of
 * sessions, and permanent-access devices. obnov seeds all three, and zamok_ guards them. Each
 * public handler takes the lock, renews expired kiosk codes where it reads them, and answers with
 * a status and JSON. Connecting by code and by permanent access both go through zaloz_relaciu. It
 * ends the ID's running sessions and gives the new one a random key, which the viewer-page calls
 * stav_prehliadaca and ukonci_z_prehliadaca later look up. A session's approval time is fixed at
 * connect and reported only once reached.
 */
#include "podpora.hpp"

#include <algorithm>
#include <charconv>

#include "kryptografia.hpp"

namespace tarvel::dev_instancia {

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kFirma = "Rurodev s. r. o.";
// A second technician in the seeded data, so that the lists contain sessions and devices that are
// not the signed-in user's own.
constexpr std::string_view kKolegaEmail = "marek.hudec@rurodev.example";
constexpr std::string_view kKolegaMeno = "Marek Hudec";
// How long a session's viewer link stays usable; the app shows it as `plati`.
constexpr auto kPlatnostRelacie = 4h;

// Every error has the same body shape, e.g. 404 gives {"statusCode":404,"statusMessage":"…"}.
Odpoved chyba(int status, std::string text) {
  return {status, json{{"statusCode", status}, {"statusMessage", std::move(text)}}};
}

// Only ASCII digits, and exactly `pocet` of them, so "12345678" fails a 9-digit check.
bool su_cislice(std::string_view text, std::size_t pocet) {
  return text.size() == pocet &&
         std::all_of(text.begin(), text.end(), [](char z) { return z >= '0' && z <= '9'; });
}

// Absent values are sent as JSON null rather than being left out of the object.
json text_alebo_null(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

json cas_alebo_null(const std::optional<Cas>& cas) {
  return cas ? json(casova_peciatka(*cas)) : json(nullptr);
}

}  // namespace

// Groups start from the left: "123456789" becomes "123 456 789" and "123456" becomes "123 456"; an
// empty code stays empty.
std::string po_trojiciach(std::string_view cislice) {
  std::string von;
  for (std::size_t i = 0; i < cislice.size(); ++i) {
    if (i > 0 && i % 3 == 0) von += ' ';
    von += cislice[i];
  }
  return von;
}

Podpora::Podpora(NastaveniaPodpory nastavenia) : nastavenia_(std::move(nastavenia)) { obnov(); }

// The time is cut to whole seconds, so every seeded offset such as teraz - 26h + 5min is whole
// seconds too. All containers are replaced under the lock, and later ids continue from 1005.
void Podpora::obnov() {
  const Cas teraz =
      std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  const std::string ja(kTestovaciEmail);
  const std::string kolega(kKolegaEmail);
  std::lock_guard zamok(zamok_);

  // Each kiosk starts with an empty code, so obnov_kody below gives all of them a fresh one.
  kiosky_ = {
      {"123456789", "Pokladňa 2", true, "", teraz},
      {"204518337", "Pokladňa 1", false, "", teraz},
      {"472630918", "Tablet — recepcia", true, "", teraz},
      {"560193847", "Samoobslužná pokladňa 4", false, "", teraz},
  };
  obnov_kody(teraz);

  // A history that exercises every badge of the session list: finished and approved,
  // never approved, ended by the client, and a colleague's session still running.
  relacie_ = {
      {1001, "472630918", "Tablet — recepcia", ja, std::string(kTestovacieMeno), teraz - 26h,
       teraz - 26h + 5min, std::nullopt, "klient nepovolil pripojenie", "", true},
      {1002, "560193847", "Samoobslužná pokladňa 4", kolega, std::string(kKolegaMeno), teraz - 5h,
       teraz - 4h - 22min, teraz - 5h + 14s, "obsluha ukončila", "", false},
      {1003, "204518337", "Pokladňa 1", ja, std::string(kTestovacieMeno), teraz - 3h,
       teraz - 2h - 40min, teraz - 3h + 20s, "ukončil technik", "", false},
      {1004, "318907265", "Infokiosk — vstupná hala", kolega, std::string(kKolegaMeno),
       teraz - 12min, std::nullopt, teraz - 11min, std::nullopt, "", true},
  };
  dalsie_id_relacie_ = 1005;

  // Device 41 is the test user's personal device, and 42 is a company device busy with a
  // colleague's running session. Device 43 is offline and never used, and 44 is a colleague's
  // personal device that the test user may not connect to.
  zariadenia_ = {
      {41, "605318442", "Výdajný automat — sklad", true, true, "osobny", std::nullopt, ja,
       std::string(kTestovacieMeno), teraz - 48h},
      {42, "318907265", "Infokiosk — vstupná hala", true, true, "firma", std::string(kFirma),
       std::nullopt, std::nullopt, teraz - 12min},
      {43, "739150284", "Terminál — parkovisko", false, false, "firma", std::string(kFirma),
       std::nullopt, std::nullopt, std::nullopt},
      {44, "846027391", "Pokladňa — pobočka Košice", true, false, "osobny", std::nullopt, kolega,
       std::string(kKolegaMeno), teraz - 72h},
  };
}

// Callers hold zamok_. A code is kept while teraz < kod_plati_do. For example, with 600 s a code
// made at 10:00:00 is replaced by a call at exactly 10:10:00. An empty code is always replaced.
void Podpora::obnov_kody(Cas teraz) {
  for (Kiosk& k : kiosky_) {
    if (!k.kod.empty() && teraz < k.kod_plati_do) continue;
    auto kod = nahodne_cislice(6);
    // Without a code the kiosk simply cannot be connected to until the next attempt.
    k.kod = kod ? *kod : std::string();
    k.kod_plati_do = teraz + nastavenia_.platnost_kodu_klienta;
  }
}

// The pointer points into kiosky_ and is used only while the lock is held.
Podpora::Kiosk* Podpora::najdi_kiosk(std::string_view id) {
  const auto it =
      std::find_if(kiosky_.begin(), kiosky_.end(), [&](const Kiosk& k) { return k.id == id; });
  return it == kiosky_.end() ? nullptr : &*it;
}

// Searching from the end makes the newest matching record win. posledna_relacia does the same but
// includes ended sessions.
Podpora::Relacia* Podpora::bezaca_relacia(std::string_view podpora_id) {
  for (auto it = relacie_.rbegin(); it != relacie_.rend(); ++it) {
    if (it->podpora_id == podpora_id && !it->koniec) return &*it;
  }
  return nullptr;
}

Podpora::Relacia* Podpora::posledna_relacia(std::string_view podpora_id) {
  for (auto it = relacie_.rbegin(); it != relacie_.rend(); ++it) {
    if (it->podpora_id == podpora_id) return &*it;
  }
  return nullptr;
}

// The path segment must be a whole decimal number; "41x" or "" finds nothing.
Podpora::Zariadenie* Podpora::najdi_zariadenie(std::string_view tid) {
  std::int64_t cislo = 0;
  const auto [koniec, chyba] = std::from_chars(tid.data(), tid.data() + tid.size(), cislo);
  if (chyba != std::errc() || koniec != tid.data() + tid.size()) return nullptr;
  const auto it = std::find_if(zariadenia_.begin(), zariadenia_.end(),
                               [&](const Zariadenie& z) { return z.id == cislo; });
  return it == zariadenia_.end() ? nullptr : &*it;
}

json Podpora::zaznam_relacie(const Relacia& r, const Pouzivatel* ja, Cas teraz) const {
  // Approval is a point in time fixed at connect; it shows once reached, and never
  // after a session ended before the client got to it.
  std::optional<Cas> potvrdene;
  // For example, a connect at 10:00:00 with 3000 ms approval gives 10:00:03. A list at 10:00:01
  // shows null, and one at 10:00:05 shows the time. If the session ended at 10:00:02, the time
  // never shows.
  if (r.potvrdenie && *r.potvrdenie <= teraz && (!r.koniec || *r.potvrdenie <= *r.koniec)) {
    potvrdene = r.potvrdenie;
  }
  return json{
      {"id", r.id},
      {"podpora_id", r.podpora_id},
      {"zariadenie", text_alebo_null(r.zariadenie)},
      {"videzed", r.videzed},
      {"kto", r.email},
      {"zaciatok", casova_peciatka(r.zaciatok)},
      {"koniec", cas_alebo_null(r.koniec)},
      {"potvrdene_at", cas_alebo_null(potvrdene)},
      {"dovod", text_alebo_null(r.dovod)},
      {"vlastna", ja != nullptr && r.email == ja->email},
  };
}

json Podpora::zaznam_zariadenia(const Zariadenie& z, const Pouzivatel& ja) const {
  // The last running session in storage order counts as the device's session.
  const Relacia* bezaca = nullptr;
  for (const Relacia& r : relacie_) {
    if (r.podpora_id == z.podpora_id && !r.koniec) bezaca = &r;
  }
  // Company devices may be connected to by anyone; personal devices only by their owner.
  const bool vlastny = z.rozsah == "osobny" && z.majitel_email == ja.email;
  return json{
      {"id", z.id},
      {"podpora_id", z.podpora_id},
      {"zariadenie", text_alebo_null(z.zariadenie)},
      {"online", z.online},
      {"relacia", bezaca != nullptr},
      {"relacia_videzed", bezaca ? json(bezaca->videzed) : json(nullptr)},
      {"rozsah", z.rozsah},
      {"firma", text_alebo_null(z.firma)},
      {"vlastny", vlastny},
      {"videzed", text_alebo_null(z.videzed)},
      {"posledne_at", cas_alebo_null(z.posledne)},
      {"smie_pripojit", z.rozsah == "firma" || vlastny},
  };
}

json Podpora::zaznam_kiosku(const Kiosk& k, Cas teraz) const {
  // The value turns negative once the code has expired, so it is clamped to 0 below.
  const auto zostava = std::chrono::duration_cast<std::chrono::seconds>(k.kod_plati_do - teraz);
  bool relacia = false;
  for (const Relacia& r : relacie_) relacia = relacia || (r.podpora_id == k.id && !r.koniec);
  return json{
      {"id", k.id},
      {"id_zobrazene", po_trojiciach(k.id)},
      {"kod", k.kod},
      {"kod_zobrazeny", po_trojiciach(k.kod)},
      {"zariadenie", k.zariadenie},
      {"signal", k.signal},
      {"plati_do", casova_peciatka(k.kod_plati_do)},
      {"zostava_s", std::max<std::int64_t>(0, zostava.count())},
      {"relacia", relacia},
  };
}

// The URL carries the key in the path and the ID in the query. `plati` counts from the session's
// start, so znova returns the same expiry rather than a later one.
Odpoved Podpora::odpoved_pripojenia(const Relacia& r) const {
  return {200,
          json{
              {"url", nastavenia_.zaklad_url + "/prehliadac/" + r.kluc + "?id=" + r.podpora_id},
              {"zariadenie", text_alebo_null(r.zariadenie)},
              {"plati", casova_peciatka(r.zaciatok + kPlatnostRelacie)},
              {"signal", r.signal},
          }};
}

Vysledok<Podpora::Relacia*> Podpora::zaloz_relaciu(const Pouzivatel& ja, std::string podpora_id,
                                                   std::optional<std::string> zariadenie,
                                                   bool signal, std::optional<Cas> potvrdenie,
                                                   Cas teraz) {
  // The key is made before anything changes, so a generator failure leaves running sessions
  // untouched. 18 bytes give a 24-character key.
  auto kluc = nahodny_text(18);
  if (!kluc) return std::move(kluc).vezmi_chybu();
  ukonci_bezace(podpora_id, "nahradená novým pripojením", teraz);
  relacie_.push_back(Relacia{dalsie_id_relacie_++, std::move(podpora_id), std::move(zariadenie),
                             ja.email, ja.meno, teraz, std::nullopt, potvrdenie, std::nullopt,
                             std::move(*kluc), signal});
  // The pointer is to the vector's last element, and any later push_back may move it, so callers
  // use it at once under the lock.
  return &relacie_.back();
}

// Every running record of the ID is ended, not just the newest.
void Podpora::ukonci_bezace(std::string_view podpora_id, std::string_view dovod, Cas teraz) {
  for (Relacia& r : relacie_) {
    if (r.podpora_id == podpora_id && !r.koniec) {
      r.koniec = teraz;
      r.dovod = std::string(dovod);
    }
  }
}

Odpoved Podpora::pripoj(const Pouzivatel& ja, const json& telo) {
  const json* id = telo.is_object() && telo.contains("id") ? &telo["id"] : nullptr;
  const json* kod = telo.is_object() && telo.contains("kod") ? &telo["kod"] : nullptr;
  // Strings only: a client that sends numbers would lose leading zeros of real IDs.
  if (!id || !kod || !id->is_string() || !kod->is_string() ||
      !su_cislice(id->get_ref<const std::string&>(), 9) ||
      !su_cislice(kod->get_ref<const std::string&>(), 6)) {
    return chyba(400, "Pošli id (9 číslic) a kod (6 číslic) ako texty");
  }
  const Cas teraz = std::chrono::system_clock::now();
  std::lock_guard zamok(zamok_);
  // Renewing first means an expired code has already been replaced and no longer matches, so it
  // fails with 409.
  obnov_kody(teraz);
  Kiosk* kiosk = najdi_kiosk(id->get_ref<const std::string&>());
  if (!kiosk) return chyba(404, "Klient s týmto ID nie je pripojený");
  // An empty code, left when the generator failed, never matches.
  if (kiosk->kod.empty() || !rovnake(kiosk->kod, kod->get_ref<const std::string&>())) {
    return chyba(409, "Kód neplatí alebo vypršal");
  }
  std::optional<Cas> potvrdenie;
  // With schvalenie -1 the session stays unapproved until potvrd is called.
  if (nastavenia_.schvalenie.count() >= 0) potvrdenie = teraz + nastavenia_.schvalenie;
  auto relacia = zaloz_relaciu(ja, kiosk->id, kiosk->zariadenie, kiosk->signal, potvrdenie, teraz);
  if (!relacia) return chyba(500, relacia.chyba());
  // The code is one-time: the kiosk shows a new one as soon as it was used.
  kiosk->kod.clear();
  obnov_kody(teraz);
  return odpoved_pripojenia(**relacia);
}

Odpoved Podpora::relacie(const Pouzivatel& ja) {
  const Cas teraz = std::chrono::system_clock::now();
  std::lock_guard zamok(zamok_);
  std::vector<const Relacia*> poradie;
  for (const Relacia& r : relacie_) poradie.push_back(&r);
  // Newest first, as the instance lists them; the app relies on the first record of an
  // ID being its latest session.
  std::stable_sort(poradie.begin(), poradie.end(), [](const Relacia* a, const Relacia* b) {
    return a->zaciatok != b->zaciatok ? a->zaciatok > b->zaciatok : a->id > b->id;
  });
  json zoznam = json::array();
  for (const Relacia* r : poradie) zoznam.push_back(zaznam_relacie(*r, &ja, teraz));
  return {200, std::move(zoznam)};
}

Odpoved Podpora::ukonci(std::string_view podpora_id) {
  const Cas teraz = std::chrono::system_clock::now();
  std::lock_guard zamok(zamok_);
  // 404 means the ID never had a session; 409 means all of its sessions have ended.
  if (!posledna_relacia(podpora_id)) return chyba(404, "Relácia s týmto ID neexistuje");
  // A colleague's session may be ended too: the list offers "Ukončiť" for it.
  if (!bezaca_relacia(podpora_id)) return chyba(409, "Relácia už skončila");
  ukonci_bezace(podpora_id, "ukončil technik", teraz);
  return {200, json{{"ok", true}}};
}

Odpoved Podpora::znova(const Pouzivatel& ja, std::string_view podpora_id) {
  std::lock_guard zamok(zamok_);
  const Relacia* posledna = posledna_relacia(podpora_id);
  if (!posledna) return chyba(404, "Relácia s týmto ID neexistuje");
  // Only the latest record of the ID is considered.
  if (posledna->koniec) return chyba(409, "Relácia už skončila");
  if (posledna->email != ja.email) return chyba(403, "Reláciu vedie iný technik");
  if (posledna->kluc.empty()) return chyba(409, "Táto relácia sa nedá znova otvoriť");
  return odpoved_pripojenia(*posledna);
}

Odpoved Podpora::zariadenia(const Pouzivatel& ja) {
  std::lock_guard zamok(zamok_);
  json zoznam = json::array();
  for (const Zariadenie& z : zariadenia_) zoznam.push_back(zaznam_zariadenia(z, ja));
  return {200, std::move(zoznam)};
}

Odpoved Podpora::pripoj_trvaly(const Pouzivatel& ja, std::string_view tid) {
  const Cas teraz = std::chrono::system_clock::now();
  std::lock_guard zamok(zamok_);
  Zariadenie* z = najdi_zariadenie(tid);
  if (!z) return chyba(404, "Trvalý prístup neexistuje");
  // The same rule as the device list's smie_pripojit is reused here, so the list and this check
  // cannot disagree.
  if (!zaznam_zariadenia(*z, ja)["smie_pripojit"].get<bool>()) {
    return chyba(403, "Na toto zariadenie sa pripojiť nesmieš");
  }
  if (!z->online) return chyba(409, "Zariadenie nie je online");
  // The same technician's running session is replaced by zaloz_relaciu; another technician's
  // session blocks the connect.
  if (const Relacia* bezaca = bezaca_relacia(z->podpora_id); bezaca && bezaca->email != ja.email) {
    return chyba(409, "Na zariadení práve pracuje " + bezaca->videzed);
  }
  // Permanent access needs no approval on the client's screen.
  auto relacia = zaloz_relaciu(ja, z->podpora_id, z->zariadenie, z->signal, teraz, teraz);
  if (!relacia) return chyba(500, relacia.chyba());
  z->posledne = teraz;
  return odpoved_pripojenia(**relacia);
}

Odpoved Podpora::zrus_trvaly(const Pouzivatel& ja, std::string_view tid, const json& telo) {
  // The body must be an object with a string "dovod"; any other shape gets 400.
  if (!telo.is_object() || !telo.contains("dovod") || !telo["dovod"].is_string()) {
    return chyba(400, "Chýba dôvod zrušenia (dovod)");
  }
  std::lock_guard zamok(zamok_);
  Zariadenie* z = najdi_zariadenie(tid);
  if (!z) return chyba(404, "Trvalý prístup neexistuje");
  // A company entry may be removed by anyone; a personal entry only by its owner.
  if (z->rozsah == "osobny" && z->majitel_email != ja.email) {
    return chyba(403, "Tento prístup zrušiť nemôžeš");
  }
  // The erase invalidates z, so nothing reads it afterwards.
  std::erase_if(zariadenia_, [&](const Zariadenie& x) { return x.id == z->id; });
  return {200, json{{"ok", true}}};
}

std::optional<json> Podpora::stav_prehliadaca(std::string_view kluc) {
  const Cas teraz = std::chrono::system_clock::now();
  std::lock_guard zamok(zamok_);
  // Seeded sessions have empty keys, so they never match, not even an empty key.
  const auto it = std::find_if(relacie_.begin(), relacie_.end(), [&](const Relacia& r) {
    return !r.kluc.empty() && rovnake(r.kluc, kluc);
  });
  if (it == relacie_.end()) return std::nullopt;
  const json zaznam = zaznam_relacie(*it, nullptr, teraz);
  return json{
      {"podpora_id", it->podpora_id},     {"zariadenie", zaznam["zariadenie"]},
      {"videzed", it->videzed},           {"potvrdene", !zaznam["potvrdene_at"].is_null()},
      {"koniec", it->koniec.has_value()}, {"dovod", zaznam["dovod"]},
  };
}

// The result is true for a known key even when that session had already ended, and false only for
// an unknown key.
bool Podpora::ukonci_z_prehliadaca(std::string_view kluc) {
  const Cas teraz = std::chrono::system_clock::now();
  std::lock_guard zamok(zamok_);
  for (Relacia& r : relacie_) {
    if (r.kluc.empty() || !rovnake(r.kluc, kluc)) continue;
    if (!r.koniec) {
      r.koniec = teraz;
      r.dovod = "klient ukončil";
    }
    return true;
  }
  return false;
}

// Codes are renewed before listing, so the developer page never shows an expired one.
json Podpora::kiosky() {
  const Cas teraz = std::chrono::system_clock::now();
  std::lock_guard zamok(zamok_);
  obnov_kody(teraz);
  json zoznam = json::array();
  for (const Kiosk& k : kiosky_) zoznam.push_back(zaznam_kiosku(k, teraz));
  return zoznam;
}

// Everything is shown as the test user sees it. Sessions are listed in reverse storage order, not
// sorted by start. The viewer link is relative, or null when the session has no key.
json Podpora::prehlad() {
  const Cas teraz = std::chrono::system_clock::now();
  const Pouzivatel ja{std::string(kTestovaciEmail), std::string(kTestovacieMeno)};
  std::lock_guard zamok(zamok_);
  obnov_kody(teraz);
  json kiosky = json::array();
  for (const Kiosk& k : kiosky_) kiosky.push_back(zaznam_kiosku(k, teraz));
  json relacie = json::array();
  for (auto it = relacie_.rbegin(); it != relacie_.rend(); ++it) {
    json zaznam = zaznam_relacie(*it, &ja, teraz);
    zaznam["prehliadac"] = it->kluc.empty() ? json(nullptr) : json("/prehliadac/" + it->kluc);
    relacie.push_back(std::move(zaznam));
  }
  json zariadenia = json::array();
  for (const Zariadenie& z : zariadenia_) zariadenia.push_back(zaznam_zariadenia(z, ja));
  return json{{"kiosky", kiosky}, {"relacie", relacie}, {"zariadenia", zariadenia}};
}

// Clearing the code forces a new one even if the old one had not expired yet.
Odpoved Podpora::novy_kod(std::string_view id) {
  const Cas teraz = std::chrono::system_clock::now();
  std::lock_guard zamok(zamok_);
  Kiosk* k = najdi_kiosk(id);
  if (!k) return chyba(404, "Kiosk s týmto ID neexistuje");
  k->kod.clear();
  obnov_kody(teraz);
  return {200, zaznam_kiosku(*k, teraz)};
}

// Every running session of the ID ends with the reason the caller supplied.
Odpoved Podpora::ukonci_na_strane_klienta(std::string_view podpora_id, std::string dovod) {
  const Cas teraz = std::chrono::system_clock::now();
  std::lock_guard zamok(zamok_);
  if (!bezaca_relacia(podpora_id)) return chyba(404, "Pre toto ID nebeží žiadna relácia");
  ukonci_bezace(podpora_id, dovod, teraz);
  return {200, json{{"ok", true}}};
}

// A missing or still-future approval time is moved to now; a time already reached is kept. For
// example, an approval due at 10:00:03, confirmed at 10:00:01, becomes 10:00:01.
Odpoved Podpora::potvrd(std::string_view podpora_id) {
  const Cas teraz = std::chrono::system_clock::now();
  std::lock_guard zamok(zamok_);
  Relacia* r = bezaca_relacia(podpora_id);
  if (!r) return chyba(404, "Pre toto ID nebeží žiadna relácia");
  if (!r->potvrdenie || *r->potvrdenie > teraz) r->potvrdenie = teraz;
  return {200, json{{"ok", true}}};
}

}  // namespace tarvel::dev_instancia
