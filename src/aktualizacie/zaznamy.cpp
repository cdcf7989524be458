#include "aktualizacie/zaznamy.hpp"

#include <array>
#include <limits>
#include <span>
#include <utility>

namespace tarvel::aktualizacie {
namespace {

using json = nlohmann::json;

enum class Druh {
  text,             // a JSON string
  text_alebo_null,  // a JSON string or null (null reads as the empty text)
  cele              // a JSON integer that fits a signed 64-bit value
};

struct Clen {
  std::string_view meno;
  Druh druh;
  std::string* text = nullptr;
  std::int64_t* cele = nullptr;
  bool videny = false;
};

// SAX handler of the strict reader, the same rules as the settings file's: nlohmann's DOM
// would keep the last of two equal keys without a word and accept any value type, so the
// duplicate and type rules are decided here, event by event; returning false stops the
// parse at the first offence.
class PrisnyCitac {
 public:
  explicit PrisnyCitac(std::span<Clen> clenovia) : clenovia_(clenovia) {}

  bool null() {
    if (auto rozhodnutie = mimo_clena()) return *rozhodnutie;
    Clen& c = vezmi_cakany();
    if (c.druh != Druh::text_alebo_null) return false;
    c.text->clear();
    return true;
  }
  bool boolean(bool) { return mimo_clena().value_or(false); }
  bool number_integer(json::number_integer_t hodnota) {
    if (auto rozhodnutie = mimo_clena()) return *rozhodnutie;
    Clen& c = vezmi_cakany();
    if (c.druh != Druh::cele) return false;
    *c.cele = hodnota;
    return true;
  }
  bool number_unsigned(json::number_unsigned_t hodnota) {
    if (auto rozhodnutie = mimo_clena()) return *rozhodnutie;
    Clen& c = vezmi_cakany();
    if (c.druh != Druh::cele) return false;
    if (hodnota > static_cast<json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return false;
    }
    *c.cele = static_cast<std::int64_t>(hodnota);
    return true;
  }
  // A fraction (1.5) and any number written with a point or an exponent is not an integer.
  bool number_float(json::number_float_t, const json::string_t&) { return mimo_clena().value_or(false); }
  bool binary(json::binary_t&) { return false; }
  bool string(json::string_t& hodnota) {
    if (auto rozhodnutie = mimo_clena()) return *rozhodnutie;
    Clen& c = vezmi_cakany();
    if (c.druh == Druh::cele) return false;
    *c.text = std::move(hodnota);
    return true;
  }

  bool start_object(std::size_t) {
    if (hlbka_ == 1 && cakany_) return false;  // an object where a known member's value stands
    ++hlbka_;
    return true;
  }
  bool start_array(std::size_t) {
    if (hlbka_ == 0) return false;  // the file is an object, nothing else
    if (hlbka_ == 1 && cakany_) return false;
    ++hlbka_;
    return true;
  }
  bool end_object() {
    --hlbka_;
    return true;
  }
  bool end_array() {
    --hlbka_;
    return true;
  }

  bool key(json::string_t& meno) {
    if (hlbka_ != 1) return true;  // keys inside an unknown member's value
    cakany_.reset();
    for (std::size_t i = 0; i < clenovia_.size(); ++i) {
      if (clenovia_[i].meno != meno) continue;
      if (clenovia_[i].videny) return false;  // a known member twice
      clenovia_[i].videny = true;
      cakany_ = i;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

 private:
  // The decision for a value that is not a known member's: fine inside an unknown
  // member, an offence as the whole file. Nothing when it is a known member's value.
  std::optional<bool> mimo_clena() const {
    if (hlbka_ == 0) return false;
    if (hlbka_ > 1) return true;
    if (!cakany_) return true;
    return std::nullopt;
  }
  Clen& vezmi_cakany() { return clenovia_[*std::exchange(cakany_, std::nullopt)]; }

  std::span<Clen> clenovia_;
  int hlbka_ = 0;
  std::optional<std::size_t> cakany_;  // the known member whose value comes next
};

bool precitaj_prisne(std::string_view text, std::span<Clen> clenovia) {
  // nlohmann skips a UTF-8 byte-order mark without a word, and its lexer takes a NUL byte
  // for the end of the input; neither belongs to a JSON text of ours.
  if (text.starts_with("\xEF\xBB\xBF")) return false;
  if (text.find('\0') != std::string_view::npos) return false;
  PrisnyCitac citac(clenovia);
  try {
    return json::sax_parse(text.data(), text.data() + text.size(), &citac, json::input_format_t::json,
                           /*strict=*/true, /*ignore_comments=*/false);
  } catch (const json::exception&) {
    // sax_parse reports through the handler; a throw from a later nlohmann is one more
    // damaged file, not a reason to let an exception leave the module.
    return false;
  }
}

// nlohmann's serializer writes exactly the escapes JSON needs; replace turns bytes that
// are not UTF-8 into U+FFFD instead of throwing, so the file stays readable.
std::string ako_json_text(const std::string& hodnota) {
  return json(hodnota).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

Json do_json(const StavAktualizacie& s) {
  Json j = Json::object();
  j["faza"] = s.faza;
  j["ukaz"] = s.ukaz;
  j["aktualna"] = s.aktualna;
  j["verzia"] = s.verzia;
  j["poznamky"] = s.poznamky;
  j["datum"] = s.datum;
  j["dolezita"] = s.dolezita;
  j["percent"] = static_cast<unsigned>(s.percent);
  j["chyba"] = s.chyba;
  j["kanal"] = s.kanal;
  j["aktualizovane_na"] = s.aktualizovane_na;
  j["aktualizovane_poznamky"] = s.aktualizovane_poznamky;
  j["relacia"] = s.relacia;
  return j;
}

std::optional<Ulozene> precitaj_ulozene(std::string_view text) {
  Ulozene u;
  std::array<Clen, 4> clenovia = {{
      {"kanal", Druh::text_alebo_null, &u.kanal},
      {"odlozena_verzia", Druh::text, &u.odlozena_verzia},
      {"odlozene_do", Druh::cele, nullptr, &u.odlozene_do},
      {"upozornene_na", Druh::text, &u.upozornene_na},
  }};
  if (!precitaj_prisne(text, clenovia)) return std::nullopt;
  return u;
}

std::string serializuj(const Ulozene& u) {
  std::string von = "{\n  \"kanal\": ";
  von += u.kanal.empty() ? "null" : ako_json_text(u.kanal);
  von += ",\n  \"odlozena_verzia\": ";
  von += ako_json_text(u.odlozena_verzia);
  von += ",\n  \"odlozene_do\": ";
  von += std::to_string(u.odlozene_do);
  von += ",\n  \"upozornene_na\": ";
  von += ako_json_text(u.upozornene_na);
  von += "\n}";
  return von;
}

std::optional<Hotova> precitaj_hotovu(std::string_view text) {
  Hotova h;
  std::array<Clen, 4> clenovia = {{
      {"z", Druh::text, &h.z},
      {"na", Druh::text, &h.na},
      {"poznamky", Druh::text, &h.poznamky},
      {"cas", Druh::cele, nullptr, &h.cas},
  }};
  if (!precitaj_prisne(text, clenovia)) return std::nullopt;
  if (!clenovia[0].videny || !clenovia[1].videny || !clenovia[3].videny) return std::nullopt;
  return h;
}

std::string serializuj(const Hotova& h) {
  return "{\"z\":" + ako_json_text(h.z) + ",\"na\":" + ako_json_text(h.na) +
         ",\"poznamky\":" + ako_json_text(h.poznamky) + ",\"cas\":" + std::to_string(h.cas) + "}";
}

}  // namespace tarvel::aktualizacie
