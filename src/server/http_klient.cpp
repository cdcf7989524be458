#include "server/http_klient.hpp"

#include <gio/gio.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "journal/utf8.hpp"
#include "tls/tls.hpp"
#include "zaklad/json.hpp"
#include "zaklad/strazca.hpp"
#include "zaklad/konfiguracia.hpp"

namespace tarvel::server {
namespace {

constexpr auto kLimit = std::chrono::seconds(20);
constexpr int kMaxPresmerovani = 10;
constexpr std::size_t kMaxTelo = 8 * 1024 * 1024;

std::string user_agent() {
  return "Movrin-Rivivod/" + std::string(konfiguracia::verzia) + " (" +
         std::string(konfiguracia::os) + ")";
}

// Unicode's White_Space property (PropList.txt; unchanged since Unicode 6.3).
bool je_biely_znak(gunichar c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020:
    case 0x0085: case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool rovnake_bez_velkosti(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view orez_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// The charset parameter of a Content-Type value ("" when absent).
std::string znakova_sada(std::string_view content_type) {
  std::size_t poz = content_type.find(';');
  while (poz != std::string_view::npos) {
    std::string_view zvysok = content_type.substr(poz + 1);
    std::size_t dalsi = zvysok.find(';');
    std::string_view parameter = orez_ascii(zvysok.substr(0, dalsi));
    std::size_t rovna_sa = parameter.find('=');
    if (rovna_sa != std::string_view::npos &&
        rovnake_bez_velkosti(orez_ascii(parameter.substr(0, rovna_sa)), "charset")) {
      std::string_view hodnota = orez_ascii(parameter.substr(rovna_sa + 1));
      if (hodnota.size() >= 2 && hodnota.front() == '"' && hodnota.back() == '"') {
        hodnota = hodnota.substr(1, hodnota.size() - 2);
      }
      return std::string(hodnota);
    }
    poz = dalsi == std::string_view::npos ? dalsi : poz + 1 + dalsi;
  }
  return {};
}

struct Iconv {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  explicit Iconv(const char* z) : cd(iconv_open("UTF-8", z)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

constexpr std::string_view nahradny_znak = "\xEF\xBF\xBD";  // U+FFFD

// glibc's iconv rejects, for UTF-8 input too, overlong forms, surrogates and code points
// above U+10FFFF; each rejected byte becomes one U+FFFD and decoding goes on after it.
std::string dekoduj(iconv_t cd, std::string_view bajty) {
  std::string vysledok;
  vysledok.reserve(bajty.size());
  char* vstup = const_cast<char*>(bajty.data());  // iconv's signature; never written
  std::size_t zostava = bajty.size();
  char blok[4096];
  while (zostava > 0) {
    char* vystup = blok;
    std::size_t miesto = sizeof blok;
    std::size_t r = iconv(cd, &vstup, &zostava, &vystup, &miesto);
    int chyba = errno;
    vysledok.append(blok, static_cast<std::size_t>(vystup - blok));
    if (r != static_cast<std::size_t>(-1) || chyba == E2BIG) continue;
    // EILSEQ (an invalid sequence) or EINVAL (an incomplete one at the end).
    vysledok += nahradny_znak;
    ++vstup;
    --zostava;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
  }
  // A stateful charset may still owe its closing sequence.
  char* vystup = blok;
  std::size_t miesto = sizeof blok;
  iconv(cd, nullptr, nullptr, &vystup, &miesto);
  vysledok.append(blok, static_cast<std::size_t>(vystup - blok));
  return vysledok;
}

// Follows what libcurl reports of each response head, so that a failure after a complete
// final head (the body broke off, or the limit passed while reading it) still counts as
// an answer with that status; a failure before it is "no answer". Heads of a proxy's
// CONNECT answer never get here (CURLOPT_SUPPRESS_CONNECT_HEADERS).
struct Hlavicky {
  long status = 0;
  bool presmerovanie = false;  // the head carries a Location
  bool hotove = false;
};

// The body as it arrives. No answer of the instance comes near the cap; a server that
// streams more is cut off instead of filling the memory.
struct Telo {
  std::string bajty;
  bool prilis_velke = false;
};

// libcurl's callbacks run inside curl_easy_perform on the requesting thread. Nothing may
// throw through libcurl's C frames: running out of memory ends the transfer instead.
std::size_t zapis_telo(char* data, std::size_t velkost, std::size_t pocet, void* ciel) noexcept {
  auto* telo = static_cast<Telo*>(ciel);
  const std::size_t n = velkost * pocet;
  if (n > kMaxTelo - telo->bajty.size()) {
    telo->prilis_velke = true;
    return 0;  // curl ends the transfer with CURLE_WRITE_ERROR
  }
  try {
    telo->bajty.append(data, n);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return n;
}

std::size_t zapis_hlavicku(char* data, std::size_t velkost, std::size_t pocet, void* ciel) noexcept {
  auto* h = static_cast<Hlavicky*>(ciel);
  std::string_view riadok(data, velkost * pocet);
  if (riadok.starts_with("HTTP/")) {
    *h = Hlavicky{};
    std::size_t medzera = riadok.find(' ');
    if (medzera != std::string_view::npos) {
      std::from_chars(riadok.data() + medzera + 1, riadok.data() + riadok.size(), h->status);
    }
  } else if (riadok == "\r\n" || riadok == "\n") {
    h->hotove = true;
  } else if (riadok.size() > 9 && rovnake_bez_velkosti(riadok.substr(0, 9), "location:")) {
    h->presmerovanie = h->status >= 300 && h->status < 400;
  }
  return velkost * pocet;
}

struct ZrusUrl {
  void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};
struct ZrusCurlText {
  void operator()(char* t) const noexcept { curl_free(t); }
};

// Scheme, host and port (the scheme's default when none is written), as curl reads the
// URL it is about to request; empty when curl cannot read it.
}  // namespace

std::string povod(const std::string& url) {
  std::unique_ptr<CURLU, ZrusUrl> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  auto cast = [&](CURLUPart ktora, unsigned int priznaky) -> std::string {
    char* text = nullptr;
    if (curl_url_get(u.get(), ktora, &text, priznaky) != CURLUE_OK) return {};
    std::unique_ptr<char, ZrusCurlText> vlastnik(text);
    return text;
  };
  std::string schema = cast(CURLUPART_SCHEME, 0);
  std::string host = cast(CURLUPART_HOST, 0);
  std::string port = cast(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (schema.empty() || host.empty()) return {};
  for (char& z : host) z = g_ascii_tolower(z);
  return schema + "://" + host + ":" + port;
}

namespace {

struct ZrusRetazce {
  void operator()(gchar** v) const noexcept { g_strfreev(v); }
};
struct ZrusChybu {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};
struct ZrusObjekt {
  void operator()(gpointer o) const noexcept { g_object_unref(o); }
};

}  // namespace

std::string adresa_instancie(std::string_view adresa) {
  std::string orezana = orez_adresu(adresa);
  if (orezana.empty()) return std::string(konfiguracia::predvolena_instancia);
  return orezana;
}

std::string orez_adresu(std::string_view adresa) {
  const char* zaciatok = adresa.data();
  const char* koniec = adresa.data() + adresa.size();
  while (zaciatok < koniec) {
    gunichar c = g_utf8_get_char_validated(zaciatok, koniec - zaciatok);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || !je_biely_znak(c)) break;
    zaciatok = g_utf8_next_char(zaciatok);
  }
  while (koniec > zaciatok) {
    const char* predosly = g_utf8_find_prev_char(zaciatok, koniec);
    if (predosly == nullptr) break;
    gunichar c = g_utf8_get_char_validated(predosly, koniec - predosly);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || !je_biely_znak(c)) break;
    koniec = predosly;
  }
  std::string_view vysledok(zaciatok, static_cast<std::size_t>(koniec - zaciatok));
  while (!vysledok.empty() && vysledok.back() == '/') vysledok.remove_suffix(1);
  return std::string(vysledok);
}

std::string dekoduj_telo(std::string bajty, std::string_view content_type) {
  std::string sada = znakova_sada(content_type);
  if (!sada.empty() && !rovnake_bez_velkosti(sada, "utf-8") && !rovnake_bez_velkosti(sada, "utf8")) {
    Iconv cd(sada.c_str());
    if (cd.ok()) return dekoduj(cd.cd, bajty);
  }
  // The usual answer is valid UTF-8 already: hand it on without a copy.
  if (dennik::je_platne_utf8(bajty)) return bajty;
  // No charset, UTF-8, or one iconv does not know.
  Iconv cd("UTF-8");
  if (!cd.ok()) zastav("iconv nepozná UTF-8");
  return dekoduj(cd.cd, bajty);
}

Vysledok<std::string> proxy_pre(const std::string& url, GProxyResolver* resolver,
                                std::chrono::milliseconds limit) {
  // The default resolver belongs to GIO ("transfer none"): borrowed, never unreferenced.
  GProxyResolver* r = resolver != nullptr ? resolver : g_proxy_resolver_get_default();
  // A PAC script or WPAD may have to be fetched first; the look-up gets what is left of
  // the request's time, not more.
  std::unique_ptr<GCancellable, ZrusObjekt> zrusenie(g_cancellable_new());
  GError* e = nullptr;
  std::unique_ptr<gchar*, ZrusRetazce> odpovede;
  {
    Strazca straz(limit, [c = zrusenie.get()] { g_cancellable_cancel(c); });
    odpovede.reset(g_proxy_resolver_lookup(r, url.c_str(), zrusenie.get(), &e));
  }
  std::unique_ptr<GError, ZrusChybu> chyba(e);
  if (chyba && g_error_matches(chyba.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return Chyba{"proxy sa nepodarilo zistiť včas (" + std::string(chyba->message) + ")"};
  }
  // A resolver that cannot answer leaves the connection direct, as GIO's own clients do.
  if (chyba || !odpovede) return std::string();
  for (gchar** p = odpovede.get(); *p != nullptr; ++p) {
    std::string_view proxy(*p);
    if (proxy == "direct://") return std::string();
    std::size_t oddelovac = proxy.find("://");
    if (oddelovac == std::string_view::npos) continue;
    std::string schema(proxy.substr(0, oddelovac));
    // GIO's "socks" means any SOCKS version; curl needs one named.
    if (schema == "socks") return "socks5://" + std::string(proxy.substr(oddelovac + 3));
    if (schema == "http" || schema == "https" || schema == "socks4" || schema == "socks4a" ||
        schema == "socks5" || schema == "socks5h") {
      return std::string(proxy);
    }
  }
  return std::string();
}

[[noreturn]] void zastav(std::string_view text) {
  std::fprintf(stderr, "tarvel-rivivod: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  std::abort();
}

Vysledok<HttpKlient> http_klient() {
  auto profil = tls::tls_server();
  if (!profil) return std::move(profil).vezmi_chybu();
  curl::Easy h = curl::nova_rukovat();
  if (!h) return Chyba{std::string(tls::stitok_server) + ": curl_easy_init zlyhal"};

  const std::string ua = user_agent();  // copied by libcurl
  curl::Nastavovac n(h.get());
  n(CURLOPT_NOSIGNAL, 1L)
   (CURLOPT_USERAGENT, ua.c_str())
   // Redirects are followed by posli itself: curl would send a POST body again to
   // whatever origin a 307 or 308 names, and let https fall back to http.
   (CURLOPT_FOLLOWLOCATION, 0L)
   (CURLOPT_PROTOCOLS_STR, "http,https")
   // A proxy's "200 Connection established" is not the server's answer.
   (CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
   (CURLOPT_FORBID_REUSE, 1L)
   (CURLOPT_FRESH_CONNECT, 1L)
   (CURLOPT_WRITEFUNCTION, &zapis_telo)
   (CURLOPT_HEADERFUNCTION, &zapis_hlavicku);
  if (!n.ok()) return Chyba{std::string(tls::stitok_server) + ": " + n.chyba()};
  if (auto ok = tls::pouzi(h.get(), *profil); !ok) return std::move(ok).vezmi_chybu();
  return HttpKlient(std::move(h));
}

Vysledok<Krok> po_presmerovani(std::string_view povodny, Krok teraz, long status,
                              std::string_view ciel) {
  const bool z_https = povodny.starts_with("https://");
  if (!ciel.starts_with("https://") && !(ciel.starts_with("http://") && !z_https)) {
    return Chyba{"presmerovanie na nepovolenú adresu " + std::string(ciel.empty() ? "(žiadnu)" : ciel)};
  }
  // 303 always, and 301/302 after a POST, turn the request into a GET without a body, as
  // browsers do; 307 and 308 keep method and body.
  if (status == 303 || ((status == 301 || status == 302) && teraz.metoda == Metoda::post)) {
    return Krok{Metoda::get, false};
  }
  if (teraz.s_telom && ciel != povodny) {
    return Chyba{"presmerovanie by poslalo obsah žiadosti na iný server (" + std::string(ciel) + ")"};
  }
  return teraz;
}

Vysledok<Odpoved> HttpKlient::posli(const Ziadost& ziadost) && {
  const auto koniec = std::chrono::steady_clock::now() + kLimit;
  // The client is spent whatever happens: the handle goes with this object.
  curl::Easy h = std::move(rukovat_);
  const std::string neodpoveda = "Server neodpovedá: ";
  if (!h) return Chyba{neodpoveda + "klient už bol použitý"};

  const std::string telo_ziadosti =
      ziadost.telo ? do_textu(*ziadost.telo) : std::string();
  const std::string povodny = povod(ziadost.url);
  std::string url = ziadost.url;
  Metoda metoda = ziadost.metoda;
  bool s_telom = ziadost.telo.has_value();

  for (int presmerovani = 0;; ++presmerovani) {
    const std::string tento = povod(url);
    // The token goes only to the origin it was given for.
    const bool autorizacia = ziadost.token && !tento.empty() && tento == povodny;

    curl::Zoznam hlavicky;
    std::string riadok_autorizacie;
    bool ok = curl::pridaj(hlavicky, "Accept: */*");
    if (autorizacia) {
      riadok_autorizacie = "Authorization: Bearer " + *ziadost.token;
      ok = ok && curl::pridaj(hlavicky, riadok_autorizacie.c_str());
    }
    if (s_telom) {
      ok = ok && curl::pridaj(hlavicky, "Content-Type: application/json");
    } else if (metoda == Metoda::post) {
      // Without this curl labels an empty POST as a form.
      ok = ok && curl::pridaj(hlavicky, "Content-Type:");
    }
    // No "Expect: 100-continue" round trip for larger bodies.
    ok = ok && curl::pridaj(hlavicky, "Expect:");
    if (!ok) return Chyba{neodpoveda + curl_easy_strerror(CURLE_OUT_OF_MEMORY)};

    auto zostava = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(koniec - std::chrono::steady_clock::now());
    };
    auto proxy = proxy_pre(url, resolver_, std::max(zostava(), std::chrono::milliseconds(1)));
    if (!proxy) return Chyba{neodpoveda + proxy.chyba()};
    const long zostava_ms = std::max<long>(1, static_cast<long>(zostava().count()));

    Telo telo;
    Hlavicky hlava;
    char chyba[CURL_ERROR_SIZE] = {};
    const char* nic = nullptr;

    curl::Nastavovac n(h.get());
    n(CURLOPT_URL, url.c_str())
     (CURLOPT_HTTPHEADER, hlavicky.get())
     // One limit for the whole request, redirects included; curl's own connect limit
     // (300 s) never comes first.
     (CURLOPT_TIMEOUT_MS, zostava_ms)
     // "" also keeps curl from taking a proxy from the environment on its own.
     (CURLOPT_PROXY, proxy->c_str())
     (CURLOPT_WRITEDATA, static_cast<void*>(&telo))
     (CURLOPT_HEADERDATA, static_cast<void*>(&hlava))
     (CURLOPT_ERRORBUFFER, static_cast<char*>(chyba))
     (CURLOPT_CUSTOMREQUEST, nic);
    switch (metoda) {
      case Metoda::get:
        n(CURLOPT_HTTPGET, 1L);
        break;
      case Metoda::post:
        n(CURLOPT_POST, 1L)
         (CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s_telom ? telo_ziadosti.size() : 0))
         (CURLOPT_POSTFIELDS, s_telom ? telo_ziadosti.c_str() : "");
        break;
      case Metoda::delete_:
        if (s_telom) {
          n(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(telo_ziadosti.size()))
           (CURLOPT_POSTFIELDS, telo_ziadosti.c_str());
        } else {
          n(CURLOPT_HTTPGET, 1L);
        }
        n(CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    }
    // These options only copy or point at data; the one way they fail is memory.
    if (!n.ok()) return Chyba{neodpoveda + n.chyba()};

    CURLcode kod = curl_easy_perform(h.get());
    if (kod != CURLE_OK && !telo.prilis_velke) {
      bool odpoved_prisla = hlava.hotove && hlava.status >= 200 && !hlava.presmerovanie;
      if (!odpoved_prisla) {
        return Chyba{neodpoveda + (chyba[0] != '\0' ? std::string(chyba) : curl_easy_strerror(kod))};
      }
      // The head arrived and the body did not: the answer stands with an empty body.
      telo.bajty.clear();
    }

    long status = 0;
    if (curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status <= 0 ||
        status > 0xFFFF) {
      return Chyba{neodpoveda + "odpoveď bez stavového kódu"};
    }

    char* dalsia = nullptr;
    if (status >= 300 && status < 400 &&
        curl_easy_getinfo(h.get(), CURLINFO_REDIRECT_URL, &dalsia) == CURLE_OK && dalsia != nullptr) {
      if (presmerovani == kMaxPresmerovani) {
        return Chyba{neodpoveda + "viac ako " + std::to_string(kMaxPresmerovani) + " presmerovaní za sebou"};
      }
      std::string ciel = dalsia;
      auto krok = po_presmerovani(povodny, Krok{metoda, s_telom}, status, povod(ciel));
      if (!krok) return Chyba{neodpoveda + krok.chyba()};
      metoda = krok->metoda;
      s_telom = krok->s_telom;
      url = std::move(ciel);
      continue;
    }

    Odpoved odpoved;
    odpoved.status = static_cast<std::uint16_t>(status);
    odpoved.prilis_velke = telo.prilis_velke;
    if (!telo.prilis_velke) {
      char* typ = nullptr;
      if (curl_easy_getinfo(h.get(), CURLINFO_CONTENT_TYPE, &typ) != CURLE_OK) typ = nullptr;
      odpoved.telo = dekoduj_telo(std::move(telo.bajty), typ != nullptr ? std::string_view(typ) : std::string_view());
    }
    return odpoved;
  }
}

Vysledok<Odpoved> posli(const Ziadost& ziadost) {
  auto klient = http_klient();
  if (!klient) zastav(klient.chyba());
  return std::move(*klient).posli(ziadost);
}

}  // namespace tarvel::server
