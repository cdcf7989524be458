#include "settings/nastavenia.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "zaklad/subor.hpp"

namespace tarvel::nastavenia {
namespace {

using json = nlohmann::json;

constexpr std::string_view kSubor = "videzed.json";

// Member names in file order; an array instead of the object fills them in this order.
constexpr std::array<std::string_view, 5> kMena = {"instancia", "token", "email", "meno",
                                                   "nazov_instancie"};

std::array<std::string*, 5> polia(Nastavenia& n) {
  return {&n.instancia, &n.token, &n.email, &n.meno, &n.nazov_instancie};
}

std::array<const std::string*, 5> polia(const Nastavenia& n) {
  return {&n.instancia, &n.token, &n.email, &n.meno, &n.nazov_instancie};
}

// SAX handler of the strict reader. nlohmann's DOM would silently keep the last of two
// equal keys and accept any value type, so the duplicate and type rules are decided
// here, event by event; returning false stops the parse at the first offence.
class CitacNastaveni {
 public:
  explicit CitacNastaveni(Nastavenia& ciel) : polia_(polia(ciel)) {}

  bool null() { return skalar(); }
  bool boolean(bool) { return skalar(); }
  bool number_integer(json::number_integer_t) { return skalar(); }
  bool number_unsigned(json::number_unsigned_t) { return skalar(); }
  bool number_float(json::number_float_t, const json::string_t&) { return skalar(); }
  bool binary(json::binary_t&) { return skalar(); }

  bool string(json::string_t& hodnota) {
    if (hlbka_ == 0) return false;  // a bare string is not a settings file
    if (hlbka_ > 1) return true;    // inside an unknown member's value
    if (koren_ == Koren::pole) {
      if (prvkov_ == polia_.size()) return false;
      *polia_[prvkov_++] = std::move(hodnota);
      return true;
    }
    if (cakany_) *polia_[*cakany_] = std::move(hodnota);
    cakany_.reset();
    return true;
  }

  bool start_object(std::size_t) { return otvor(Koren::objekt); }
  bool start_array(std::size_t) { return otvor(Koren::pole); }
  bool end_object() { return zavri(); }
  bool end_array() { return zavri(); }

  bool key(json::string_t& meno) {
    if (hlbka_ != 1) return true;  // keys of nested objects belong to unknown members
    cakany_.reset();
    for (std::size_t i = 0; i < kMena.size(); ++i) {
      if (meno != kMena[i]) continue;
      if (videne_[i]) return false;  // a known member twice
      videne_[i] = true;
      cakany_ = i;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

 private:
  enum class Koren { ziadny, objekt, pole };

  // A non-string value: fine inside an unknown member, an offence anywhere else.
  bool skalar() {
    if (hlbka_ > 1) return true;
    if (hlbka_ == 0 || koren_ == Koren::pole) return false;
    const bool neznamy = !cakany_;
    cakany_.reset();
    return neznamy;
  }

  bool otvor(Koren druh) {
    if (hlbka_ == 0) {
      koren_ = druh;
    } else if (hlbka_ == 1 && (koren_ == Koren::pole || cakany_)) {
      return false;  // a container where a string must stand
    }
    ++hlbka_;
    return true;
  }

  bool zavri() {
    --hlbka_;
    return true;
  }

  std::array<std::string*, 5> polia_;
  Koren koren_ = Koren::ziadny;
  int hlbka_ = 0;
  std::optional<std::size_t> cakany_;  // the known member whose value comes next
  std::array<bool, 5> videne_{};
  std::size_t prvkov_ = 0;
};

// JSON string form: nlohmann's serializer already writes exactly the escapes of the file
// format (short escapes, \u00xx in lower case, '/' and non-ASCII as they are); replace
// turns bytes that are not UTF-8 into U+FFFD instead of throwing.
void pripis_retazec(std::string& von, const std::string& hodnota) {
  try {
    von += json(hodnota).dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const json::exception&) {
    // Only the strict error handler throws here; keep the module boundary exception-free
    // anyway and write the empty text rather than a broken file.
    von += "\"\"";
  }
}

// In place, as the file format wants it, and owner-only: the token may be in it, and a
// file left by an older version may be readable by others.
bool zapis_subor(const std::filesystem::path& cesta, std::string_view obsah) {
  return zaklad::zapis_subor(cesta, obsah, 0600, /*vynut_prava=*/true);
}

}  // namespace

bool precitaj(std::string_view text, Nastavenia& vysledok) {
  vysledok = Nastavenia{};
  // nlohmann skips a UTF-8 byte-order mark without a word; the file format forbids it.
  if (text.starts_with("\xEF\xBB\xBF")) return false;
  // nlohmann's lexer takes a NUL byte for the end of the input and would ignore whatever
  // follows; a raw NUL is valid nowhere in JSON text, strings included.
  if (text.find('\0') != std::string_view::npos) return false;
  Nastavenia precitane;
  CitacNastaveni citac(precitane);
  bool ok = false;
  try {
    // strict: anything but white space after the value is an error. The lexer checks
    // the UTF-8 of strings; outside strings any non-ASCII byte is a syntax error anyway.
    ok = json::sax_parse(text.data(), text.data() + text.size(), &citac,
                         json::input_format_t::json, /*strict=*/true,
                         /*ignore_comments=*/false);
  } catch (const json::exception&) {
    // The handler never throws and sax_parse reports through it; treat a throw from a
    // future nlohmann like any other damaged file.
    ok = false;
  }
  if (ok) vysledok = std::move(precitane);
  return ok;
}

std::string serializuj(const Nastavenia& n) {
  const auto hodnoty = polia(n);
  std::string von = "{\n";
  for (std::size_t i = 0; i < kMena.size(); ++i) {
    von += "  \"";
    von += kMena[i];
    von += "\": ";
    pripis_retazec(von, *hodnoty[i]);
    von += i + 1 < kMena.size() ? ",\n" : "\n";
  }
  von += '}';
  return von;
}

ZoSuboru nacitaj_subor(const std::filesystem::path& priecinok) {
  ZoSuboru von;
  const auto text = zaklad::precitaj_subor(priecinok / kSubor);
  // Without a readable, valid file the technician is signed out: a token that outlived
  // its file must not sign anybody in.
  if (!text || !precitaj(*text, von.nastavenia)) return ZoSuboru{};
  // A token in the file is the file's own sign-in (a machine without a store); the mark
  // voids only the store's.
  if (!von.nastavenia.token.empty()) return von;
  std::error_code chyba;
  von.zmazanie_caka = std::filesystem::exists(priecinok / kZnackaZmazania, chyba);
  if (von.zmazanie_caka) {
    // The names belong to the sign-in whose token is void.
    von.nastavenia.email.clear();
    von.nastavenia.meno.clear();
    return von;
  }
  von.token_v_trezore = true;
  return von;
}

Nastavenia nacitaj_nastavenia(TrezorTokenov& trezor, const std::filesystem::path& priecinok) {
  auto zo_suboru = nacitaj_subor(priecinok);
  if (zo_suboru.token_v_trezore) {
    if (auto token = trezor.nacitaj(priecinok)) zo_suboru.nastavenia.token = std::move(*token);
  }
  return std::move(zo_suboru.nastavenia);
}

void uloz_nastavenia(const Nastavenia& n, TrezorTokenov& trezor,
                     const std::filesystem::path& priecinok,
                     const std::function<void()>& subor_hotovy) {
  std::error_code ignorovana;
  std::filesystem::create_directories(priecinok, ignorovana);
  const auto cesta = priecinok / kSubor;
  const auto znacka = priecinok / kZnackaZmazania;
  const auto zmaz_znacku = [&] { std::filesystem::remove(znacka, ignorovana); };

  // Before the store changes: if it does not, or the process ends meanwhile, the next
  // start finds the mark and does not trust the store's token.
  (void)zapis_subor(znacka, "Token v trezore pre tento priečinok neplatí; zmaže sa pri ďalšom spustení.\n");
  Nastavenia bez_tokenu = n;
  bez_tokenu.token.clear();
  const bool subor_zapisany = zapis_subor(cesta, serializuj(bez_tokenu));
  if (subor_hotovy) subor_hotovy();

  if (n.token.empty() || !subor_zapisany) {
    // Signing out clears the store even when the file could not be written: a stale token
    // must not sign the technician in again at the next start. A new token that the file
    // cannot go with is not stored either: the file kept its old content, and the new
    // token would meet the old names at the next start.
    if (trezor.zmaz(priecinok)) zmaz_znacku();
    return;
  }

  auto ulozenie = trezor.uloz(priecinok, n.token);
  // A store that exists but did not take the token (locked, prompt dismissed, timed out):
  // it stays in memory for this run only, never in the file in plain text; the mark voids
  // whatever older token the store may still hold.
  if (!ulozenie) return;
  if (*ulozenie == Ulozenie::ziadny_trezor) {
    // No secret store on this machine at all: keep the token in the owner-only file, as
    // the file format has it, rather than lose the sign-in. The mark stays: should a
    // store appear later, nothing it may hold is this sign-in.
    (void)zapis_subor(cesta, serializuj(n));
    return;
  }
  zmaz_znacku();
}

}  // namespace tarvel::nastavenia
