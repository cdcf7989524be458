/*
 * Serves an update channel for the app from a package and its minisign signature read from disk.
 * nacitaj loads and checks both into NastaveniaAktualizacii. An Aktualizacie object holds those
 * settings, plus channel, importance, notes, date and delivery mode, behind mutex m_.
 * nastav_aktualizacie routes the app's manifest and package requests to manifest and posli_balik,
 * and a developer's GET and POST on /vyvoj/aktualizacie to stav and nastav. The routes capture the
 * object by reference, so it must outlive the server.
 */
#include "aktualizacie.hpp"

#include <sodium.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "updater/manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/updater.hpp"

namespace tarvel::dev_instancia {
namespace {

using nlohmann::json;

constexpr std::string_view kKoren = "/aktualizacie/videzed";
constexpr std::string_view kTypJson = "application/json; charset=utf-8";

std::optional<std::string> precitaj(const std::string& cesta) {
  std::ifstream f(cesta, std::ios::binary);
  if (!f) return std::nullopt;
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string base64(std::string_view data) {
  // sodium_base64_ENCODED_LEN counts the terminating NUL, so the buffer is one byte longer than
  // the text and the resize drops that byte: 3 input bytes give a 5-byte buffer and 4 characters.
  std::string von(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(von.data(), von.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  von.resize(std::char_traits<char>::length(von.c_str()));
  return von;
}

std::optional<RezimBalika> rezim_z(std::string_view text) {
  if (text == "normalny") return RezimBalika::normalny;
  if (text == "pomaly") return RezimBalika::pomaly;
  if (text == "bez_dlzky") return RezimBalika::bez_dlzky;
  if (text == "skrateny") return RezimBalika::skrateny;
  if (text == "podvrhnuty") return RezimBalika::podvrhnuty;
  return std::nullopt;
}

const char* text_rezimu(RezimBalika r) {
  switch (r) {
    case RezimBalika::normalny: return "normalny";
    case RezimBalika::pomaly: return "pomaly";
    case RezimBalika::bez_dlzky: return "bez_dlzky";
    case RezimBalika::skrateny: return "skrateny";
    case RezimBalika::podvrhnuty: return "podvrhnuty";
  }
  return "?";
}

void posli_json(httplib::Response& res, int status, const json& telo) {
  res.status = status;
  // The replace handler turns invalid UTF-8, such as in notes a developer sends, into U+FFFD
  // instead of letting dump throw.
  res.set_content(telo.dump(-1, ' ', false, json::error_handler_t::replace), std::string(kTypJson));
}

}  // namespace

// Both files are read whole, and the signature's trusted comment is checked against verzia and
// this build's target before anything is stored. On success only balik, podpis and verzia are
// filled in; the rest of n keeps its defaults.
Vysledok<NastaveniaAktualizacii> Aktualizacie::nacitaj(const std::string& balik, std::string verzia) {
  NastaveniaAktualizacii n;
  auto bajty = precitaj(balik);
  if (!bajty) return Chyba{"balík " + balik + " sa nedá prečítať"};
  auto podpis = precitaj(balik + ".minisig");
  if (!podpis) return Chyba{"podpis " + balik + ".minisig sa nedá prečítať"};
  // The app refuses a release whose signature does not name the manifest's version and
  // target: say so now rather than have every check fail.
  auto s = updater::minisign::parse_signature_file(*podpis);
  if (!s) return Chyba{"podpis " + balik + ".minisig: " + s.chyba()};
  if (auto ok = updater::check_release_comment(s->trusted_comment, verzia, updater::this_target()); !ok) {
    // The error names the signing command to run for this package and version.
    return Chyba{"podpis " + balik + ".minisig: " + ok.chyba() + " (podpíšte ho: tarvel-podpis podpis KLUC " + balik +
                 " --verzia " + verzia + ")"};
  }
  n.balik = std::move(*bajty);
  n.podpis = std::move(*podpis);
  n.verzia = std::move(verzia);
  return n;
}

Aktualizacie::Aktualizacie(NastaveniaAktualizacii n) : n_(std::move(n)) {}

json Aktualizacie::manifest(const std::string& kanal) const {
  std::lock_guard z(m_);
  // "oba" serves both feeds; for example, with kanal_ set to "test", the stable latest.json gets
  // the fallback below.
  const bool na_kanali = kanal_ == "oba" || kanal_ == kanal;
  if (!n_.zverejnene || !na_kanali || n_.balik.empty()) {
    // The running version itself: nothing newer, no package.
    return json{{"version", n_.aktualna_verzia}, {"notes", ""}, {"platforms", json::object()}};
  }
  json m = json::object();
  m["version"] = n_.verzia;
  m["notes"] = poznamky_;
  m["pub_date"] = datum_;
  m["dolezita"] = dolezita_;
  // The version segment of the URL only has to match the package route's [^/]+; the signature sent
  // is the whole .minisig file in standard base64.
  m["platforms"] = {{updater::this_target(),
                     {{"url", n_.zaklad_url + std::string(kKoren) + "/balik/" + n_.verzia + "/tarvel-rivivod"},
                      {"signature", base64(n_.podpis)}}}};
  return m;
}

Vysledok<json> Aktualizacie::nastav(const json& zmena) {
  if (!zmena.is_object()) return Chyba{"telo musí byť JSON objekt"};
  std::lock_guard z(m_);
  // Keys are checked and applied one by one under the lock, and unknown keys are ignored. An
  // invalid later key returns an error after earlier keys already took effect:
  // {"dolezita":true,"rezim":"x"} sets dolezita_ and then fails.
  if (auto it = zmena.find("zverejnit"); it != zmena.end()) {
    if (!it->is_boolean()) return Chyba{"zverejnit musí byť true alebo false"};
    // Publishing without a package is refused; unpublishing is always allowed.
    if (it->get<bool>() && n_.balik.empty()) return Chyba{"inštancia nemá balík (--vydanie)"};
    n_.zverejnene = it->get<bool>();
  }
  if (auto it = zmena.find("kanal"); it != zmena.end()) {
    if (!it->is_string() || (*it != "stabilny" && *it != "test" && *it != "oba")) {
      return Chyba{"kanal je stabilny, test alebo oba"};
    }
    kanal_ = it->get<std::string>();
  }
  if (auto it = zmena.find("dolezita"); it != zmena.end()) {
    if (!it->is_boolean()) return Chyba{"dolezita musí byť true alebo false"};
    dolezita_ = it->get<bool>();
  }
  if (auto it = zmena.find("poznamky"); it != zmena.end()) {
    if (!it->is_string()) return Chyba{"poznamky musia byť text"};
    poznamky_ = it->get<std::string>();
  }
  // Any JSON value: the app must cope with a date that is not text.
  if (auto it = zmena.find("datum"); it != zmena.end()) datum_ = *it;
  if (auto it = zmena.find("rezim"); it != zmena.end()) {
    auto r = it->is_string() ? rezim_z(it->get<std::string>()) : std::nullopt;
    if (!r) return Chyba{"rezim je normalny, pomaly, bez_dlzky, skrateny alebo podvrhnuty"};
    rezim_ = *r;
  }
  // The reply is the same state as stav, without the package size.
  json s{{"zverejnene", n_.zverejnene}, {"verzia", n_.verzia}, {"kanal", kanal_}, {"dolezita", dolezita_},
         {"rezim", text_rezimu(rezim_)}, {"stiahnutia", stiahnutia_}};
  return s;
}

json Aktualizacie::stav() const {
  std::lock_guard z(m_);
  return json{{"zverejnene", n_.zverejnene}, {"verzia", n_.verzia}, {"kanal", kanal_}, {"dolezita", dolezita_},
              {"rezim", text_rezimu(rezim_)}, {"stiahnutia", stiahnutia_}, {"velkost", n_.balik.size()}};
}

void Aktualizacie::posli_balik(httplib::Response& res) {
  // The package is copied under the lock into a shared_ptr that the content providers capture,
  // because they run after this method returns and a later POST must not change a download already
  // in progress.
  std::shared_ptr<const std::string> balik;
  RezimBalika rezim;
  {
    std::lock_guard z(m_);
    if (!n_.zverejnene) {
      posli_json(res, 404, json{{"statusMessage", "Nič nie je zverejnené"}});
      return;
    }
    // Every request made while published counts as a download, whatever the mode, including ones
    // cut short later.
    ++stiahnutia_;
    rezim = rezim_;
    auto kopia = std::make_shared<std::string>(n_.balik);
    // One byte in the middle: still an executable, no longer the signed one.
    if (rezim == RezimBalika::podvrhnuty && !kopia->empty()) (*kopia)[kopia->size() / 2] ^= 0x01;
    balik = std::move(kopia);
  }
  const std::size_t dlzka = balik->size();
  const char* typ = "application/octet-stream";
  switch (rezim) {
    case RezimBalika::normalny:
    case RezimBalika::podvrhnuty:
      res.set_content(*balik, typ);
      return;
    case RezimBalika::pomaly:
      // About five seconds for the whole package, so the progress is there to see.
      res.set_content_provider(dlzka, typ, [balik, dlzka](std::size_t od, std::size_t, httplib::DataSink& sink) {
        // Each call waits 50 ms and then sends one hundredth of the package, at least one byte.
        // For example, 1000 bytes go out in 10-byte pieces over 100 calls, with httplib passing
        // the offset reached so far as od.
        const std::size_t kus = std::max<std::size_t>(dlzka / 100, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return sink.write(balik->data() + od, std::min(kus, dlzka - od));
      });
      return;
    case RezimBalika::bez_dlzky:
      // Chunked transfer without a Content-Length; the offset is kept in the mutable lambda
      // itself, and sink.done ends the body once all bytes are out.
      res.set_chunked_content_provider(typ, [balik, dlzka, od = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
        if (od >= dlzka) {
          sink.done();
          return true;
        }
        const std::size_t kus = std::min<std::size_t>(256 * 1024, dlzka - od);
        const bool ok = sink.write(balik->data() + od, kus);
        od += kus;
        return ok;
      });
      return;
    case RezimBalika::skrateny:
      // The announced length, half the bytes, then the connection goes.
      res.set_content_provider(dlzka, typ, [balik, dlzka](std::size_t od, std::size_t, httplib::DataSink& sink) {
        // Returning false aborts the response, so the client sees the connection close early: 1
        // 000 000 announced bytes stop after 500 000, sent in 64 KiB pieces.
        if (od >= dlzka / 2) return false;
        return sink.write(balik->data() + od, std::min<std::size_t>(64 * 1024, dlzka / 2 - od));
      });
      return;
  }
}

void nastav_aktualizacie(httplib::Server& server, Aktualizacie& a) {
  server.Get(std::string(kKoren) + "/latest.json", [&a](const httplib::Request&, httplib::Response& res) {
    posli_json(res, 200, a.manifest("stabilny"));
  });
  server.Get(std::string(kKoren) + "/test/latest.json", [&a](const httplib::Request&, httplib::Response& res) {
    posli_json(res, 200, a.manifest("test"));
  });
  server.Get(std::string(kKoren) + R"(/balik/[^/]+/tarvel-rivivod)",
             [&a](const httplib::Request&, httplib::Response& res) { a.posli_balik(res); });
  server.Get("/vyvoj/aktualizacie", [&a](const httplib::Request&, httplib::Response& res) {
    posli_json(res, 200, a.stav());
  });
  server.Post("/vyvoj/aktualizacie", [&a](const httplib::Request& req, httplib::Response& res) {
    // Parsed without exceptions, so a malformed body becomes a discarded value, which is not an
    // object, and nastav answers it with an error that becomes a 400.
    const json zmena = json::parse(req.body, nullptr, false);
    auto v = a.nastav(zmena);
    if (!v) {
      posli_json(res, 400, json{{"message", v.chyba()}});
      return;
    }
    posli_json(res, 200, *v);
  });
}

}  // namespace tarvel::dev_instancia
