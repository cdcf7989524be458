/*
 * Turns argv into Moznosti, starting from the struct's defaults and reading one option at a time.
 * Each option's value comes either from the "--volba=hodnota" form or from the next argument.
 * cislo checks numbers against an inclusive range. The first bad option ends parsing with a
 * message and no partial result. Rules that involve two options are checked only after the loop. A
 * repeated option simply overwrites the earlier value.
 */
#include "moznosti.hpp"

#include <charconv>
#include <string_view>

namespace tarvel::dev_instancia {

const char* const kPouzitie =
    "Použitie: tarvel-dev-instancia [--port N] [--host 127.0.0.1]\n"
    "                               [--tls-cert SUBOR --tls-key SUBOR] [--nazov TEXT]\n"
    "                               [--schvalenie-ms N] [--kod-platnost-s N]\n"
    "                               [--kod-klienta-s N] [--tichy]\n"
    "                               [--vydanie BALIK [--vydanie-verzia V] [--zverejni]]\n";

namespace {

// from_chars must consume the whole text, so "80x", "" and " 80" are rejected. Out-of-range values
// and int64 overflow give the same message. For example, --port 70000 yields "--port čaká celé
// číslo od 0 po 65535, dostal „70000“".
Vysledok<std::int64_t> cislo(std::string_view volba, std::string_view text, std::int64_t od,
                             std::int64_t po) {
  std::int64_t hodnota = 0;
  const auto [koniec, chyba] = std::from_chars(text.data(), text.data() + text.size(), hodnota);
  if (chyba != std::errc() || koniec != text.data() + text.size() || hodnota < od || hodnota > po) {
    return Chyba{std::string(volba) + " čaká celé číslo od " + std::to_string(od) + " po " +
                 std::to_string(po) + ", dostal „" + std::string(text) + "“"};
  }
  return hodnota;
}

}  // namespace

Vysledok<Moznosti> precitaj_moznosti(int argc, char** argv) {
  Moznosti m;
  for (int i = 1; i < argc; ++i) {
    std::string_view volba = argv[i];
    std::string_view hodnota;
    bool ma_hodnotu = false;
    // Both "--port 8787" and "--port=8787".
    if (const auto rovna_sa = volba.find('=');
        volba.starts_with("--") && rovna_sa != std::string_view::npos) {
      hodnota = volba.substr(rovna_sa + 1);
      volba = volba.substr(0, rovna_sa);
      ma_hodnotu = true;
    }
    // Taking the next argument advances i, so that argument is not read as an option again;
    // "--nazov --tichy" makes "--tichy" the name.
    const auto dalsia = [&]() -> Vysledok<std::string> {
      if (ma_hodnotu) return std::string(hodnota);
      if (i + 1 >= argc) return Chyba{std::string(volba) + " čaká hodnotu"};
      return std::string(argv[++i]);
    };
    // These options take no value, so the "=value" form is refused for them.
    if (volba == "--tichy" || volba == "--zverejni" || volba == "--help" || volba == "-h") {
      if (ma_hodnotu) return Chyba{std::string(volba) + " nemá hodnotu"};
      if (volba == "--tichy") {
        m.tichy = true;
      } else if (volba == "--zverejni") {
        m.zverejni = true;
      } else {
        m.pomoc = true;
      }
      continue;
    }
    auto text = dalsia();
    if (!text) return std::move(text).vezmi_chybu();
    if (volba == "--port") {
      auto n = cislo(volba, *text, 0, 65535);
      if (!n) return std::move(n).vezmi_chybu();
      m.port = static_cast<int>(*n);
    } else if (volba == "--host") {
      // Development data and test controls must never be reachable from another machine.
      if (*text != "127.0.0.1" && *text != "localhost") {
        return Chyba{"--host prijme len 127.0.0.1 alebo localhost (dostal „" + *text + "“)"};
      }
      m.host = "127.0.0.1";
    } else if (volba == "--tls-cert") {
      m.tls_cert = *text;
    } else if (volba == "--tls-key") {
      m.tls_key = *text;
    } else if (volba == "--nazov") {
      m.nazov = *text;
    } else if (volba == "--schvalenie-ms") {
      // -1 means the client never approves by itself; the upper bound is one hour.
      auto n = cislo(volba, *text, -1, 3'600'000);
      if (!n) return std::move(n).vezmi_chybu();
      m.schvalenie_ms = *n;
    } else if (volba == "--kod-platnost-s") {
      // Zero is allowed here (every sign-in code is born expired), while a kiosk code needs at
      // least 1 s.
      auto n = cislo(volba, *text, 0, 86'400);
      if (!n) return std::move(n).vezmi_chybu();
      m.kod_platnost_s = *n;
    } else if (volba == "--kod-klienta-s") {
      auto n = cislo(volba, *text, 1, 86'400);
      if (!n) return std::move(n).vezmi_chybu();
      m.kod_klienta_s = *n;
    } else if (volba == "--vydanie") {
      m.vydanie = *text;
    } else if (volba == "--vydanie-verzia") {
      m.vydanie_verzia = *text;
    } else {
      return Chyba{"Neznáma voľba " + std::string(volba)};
    }
  }
  // A certificate without its key, or a key without its certificate, cannot build the TLS context,
  // so exactly one of them is refused.
  if (m.tls_cert.empty() != m.tls_key.empty()) {
    return Chyba{"--tls-cert a --tls-key patria k sebe: zadaj obe alebo ani jednu"};
  }
  if (m.zverejni && m.vydanie.empty()) return Chyba{"--zverejni potrebuje --vydanie"};
  return m;
}

}  // namespace tarvel::dev_instancia
