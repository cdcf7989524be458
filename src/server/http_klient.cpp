#include "server/http_klient.hpp"

#include <gio/gio.h>
#include <iconv.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "tls/tls.hpp"
#include "zaklad/konfiguracia.hpp"

namespace tarvel::server {
namespace {

constexpr long limit_ms = 20'000;
constexpr long max_presmerovani = 10;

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
// an answer with that status; a failure before it is "no answer".
struct Hlavicky {
  long status = 0;
  bool presmerovanie = false;  // the head carries a Location that curl will follow
  bool hotove = false;
};

// libcurl's callbacks run inside curl_easy_perform on the requesting thread. Nothing may
// throw through libcurl's C frames: running out of memory ends the transfer instead.
std::size_t zapis_telo(char* data, std::size_t velkost, std::size_t pocet, void* ciel) noexcept {
  try {
    static_cast<std::string*>(ciel)->append(data, velkost * pocet);
  } catch (const std::bad_alloc&) {
    return 0;  // curl ends the transfer with CURLE_WRITE_ERROR
  }
  return velkost * pocet;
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

struct ZrusRetazce {
  void operator()(gchar** v) const noexcept { g_strfreev(v); }
};
struct ZrusChybu {
  void operator()(GError* e) const noexcept { g_error_free(e); }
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

std::string dekoduj_telo(std::string_view bajty, std::string_view content_type) {
  std::string sada = znakova_sada(content_type);
  if (!sada.empty() && !rovnake_bez_velkosti(sada, "utf-8") && !rovnake_bez_velkosti(sada, "utf8")) {
    Iconv cd(sada.c_str());
    if (cd.ok()) return dekoduj(cd.cd, bajty);
  }
  // No charset, UTF-8, or one iconv does not know.
  Iconv cd("UTF-8");
  if (!cd.ok()) zastav("iconv nepozná UTF-8");
  return dekoduj(cd.cd, bajty);
}

std::string proxy_pre(const std::string& url, GProxyResolver* resolver) {
  // The default resolver belongs to GIO ("transfer none"): borrowed, never unreferenced.
  GProxyResolver* r = resolver != nullptr ? resolver : g_proxy_resolver_get_default();
  GError* e = nullptr;
  std::unique_ptr<gchar*, ZrusRetazce> odpovede(g_proxy_resolver_lookup(r, url.c_str(), nullptr, &e));
  std::unique_ptr<GError, ZrusChybu> chyba(e);
  // A resolver that cannot answer leaves the connection direct, as GIO's own clients do.
  if (chyba || !odpovede) return {};
  for (gchar** p = odpovede.get(); *p != nullptr; ++p) {
    std::string_view proxy(*p);
    if (proxy == "direct://") return {};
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
  return {};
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
   // One limit for the whole request; curl's own connect limit (300 s) never comes first.
   (CURLOPT_TIMEOUT_MS, limit_ms)
   (CURLOPT_FOLLOWLOCATION, 1L)
   (CURLOPT_MAXREDIRS, max_presmerovani)
   (CURLOPT_PROTOCOLS_STR, "http,https")
   (CURLOPT_REDIR_PROTOCOLS_STR, "http,https")
   // Authorization is a custom header: curl sends it again after a redirect only to the
   // same host, port and scheme (curl 7.83+), and only while this stays off.
   (CURLOPT_UNRESTRICTED_AUTH, 0L)
   (CURLOPT_FORBID_REUSE, 1L)
   (CURLOPT_FRESH_CONNECT, 1L)
   (CURLOPT_WRITEFUNCTION, &zapis_telo)
   (CURLOPT_HEADERFUNCTION, &zapis_hlavicku);
  if (!n.ok()) return Chyba{std::string(tls::stitok_server) + ": " + n.chyba()};
  if (auto ok = tls::pouzi(h.get(), *profil); !ok) return std::move(ok).vezmi_chybu();
  return HttpKlient(std::move(h));
}

Vysledok<Odpoved> HttpKlient::posli(const Ziadost& ziadost) && {
  // The client is spent whatever happens: the handle goes with this object.
  curl::Easy h = std::move(rukovat_);
  const std::string neodpoveda = "Server neodpovedá: ";
  if (!h) return Chyba{neodpoveda + "klient už bol použitý"};

  curl::Zoznam hlavicky;
  std::string riadok_autorizacie;
  std::string telo_ziadosti;
  bool ok = curl::pridaj(hlavicky, "Accept: */*");
  if (ziadost.token) {
    riadok_autorizacie = "Authorization: Bearer " + *ziadost.token;
    ok = ok && curl::pridaj(hlavicky, riadok_autorizacie.c_str());
  }
  if (ziadost.telo) {
    telo_ziadosti = ziadost.telo->dump(-1, ' ', false, Json::error_handler_t::replace);
    ok = ok && curl::pridaj(hlavicky, "Content-Type: application/json");
  } else if (ziadost.metoda == Metoda::post) {
    // Without this curl labels an empty POST as a form.
    ok = ok && curl::pridaj(hlavicky, "Content-Type:");
  }
  // No "Expect: 100-continue" round trip for larger bodies.
  ok = ok && curl::pridaj(hlavicky, "Expect:");
  if (!ok) return Chyba{neodpoveda + curl_easy_strerror(CURLE_OUT_OF_MEMORY)};

  const std::string proxy = proxy_pre(ziadost.url, resolver_);
  std::string telo;
  Hlavicky hlava;
  char chyba[CURL_ERROR_SIZE] = {};

  curl::Nastavovac n(h.get());
  n(CURLOPT_URL, ziadost.url.c_str())
   (CURLOPT_HTTPHEADER, hlavicky.get())
   // "" also keeps curl from taking a proxy from the environment on its own.
   (CURLOPT_PROXY, proxy.c_str())
   (CURLOPT_WRITEDATA, static_cast<void*>(&telo))
   (CURLOPT_HEADERDATA, static_cast<void*>(&hlava))
   (CURLOPT_ERRORBUFFER, static_cast<char*>(chyba));
  switch (ziadost.metoda) {
    case Metoda::get:
      n(CURLOPT_HTTPGET, 1L);
      break;
    case Metoda::post:
      n(CURLOPT_POST, 1L)
       (CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(telo_ziadosti.size()))
       (CURLOPT_POSTFIELDS, telo_ziadosti.c_str());
      break;
    case Metoda::delete_:
      n(CURLOPT_CUSTOMREQUEST, "DELETE");
      if (ziadost.telo) {
        n(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(telo_ziadosti.size()))
         (CURLOPT_POSTFIELDS, telo_ziadosti.c_str());
      }
      break;
  }
  // These options only copy or point at data; the one way they fail is memory.
  if (!n.ok()) return Chyba{neodpoveda + n.chyba()};

  CURLcode kod = curl_easy_perform(h.get());
  if (kod != CURLE_OK) {
    bool odpoved_prisla = hlava.hotove && hlava.status >= 200 && !hlava.presmerovanie &&
                          kod != CURLE_TOO_MANY_REDIRECTS;
    if (!odpoved_prisla) {
      return Chyba{neodpoveda + (chyba[0] != '\0' ? std::string(chyba) : curl_easy_strerror(kod))};
    }
    // The head arrived and the body did not: the answer stands with an empty body.
    telo.clear();
  }

  long status = 0;
  char* typ = nullptr;
  if (curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status <= 0 ||
      status > 0xFFFF) {
    return Chyba{neodpoveda + "odpoveď bez stavového kódu"};
  }
  if (curl_easy_getinfo(h.get(), CURLINFO_CONTENT_TYPE, &typ) != CURLE_OK) typ = nullptr;
  Odpoved odpoved;
  odpoved.status = static_cast<std::uint16_t>(status);
  odpoved.telo = dekoduj_telo(telo, typ != nullptr ? std::string_view(typ) : std::string_view());
  return odpoved;
}

Vysledok<Odpoved> posli(const Ziadost& ziadost) {
  auto klient = http_klient();
  if (!klient) zastav(klient.chyba());
  return std::move(*klient).posli(ziadost);
}

}  // namespace tarvel::server
