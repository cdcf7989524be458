/*
 * Reads URLs and their queries as a browser would. rozober_url parses with GLib in relaxed mode,
 * keeping escapes as written. It then drops any result whose host holds a character dovoleny_host
 * forbids. parametre splits a still-encoded query into decoded pairs. je_lokalny_http and
 * je_povolena_adresa only classify a Url that has already been parsed.
 */
#include "server/adresy.hpp"

#include <glib.h>

#include <memory>

namespace tarvel::server {
namespace {

// Deleters let every early return free the URI and the error.
struct ZrusUri {
  void operator()(GUri* u) const noexcept { g_uri_unref(u); }
};
struct ZrusChybu {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};

// The browser's forbidden host code points, and control characters.
bool dovoleny_host(std::string_view host) {
  // IP literals pass before the character check, so an IPv6 host with ':' is kept. An empty host
  // never enters the loop and passes.
  if (g_hostname_is_ip_address(std::string(host).c_str())) return true;
  for (unsigned char z : host) {
    // Rejects control bytes, the blank and DEL; bytes above 0x7f pass.
    if (z <= 0x20 || z == 0x7f) return false;
    switch (z) {
      case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
      case '[': case '\\': case ']': case '^': case '|':
        return false;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

std::optional<Url> rozober_url(std::string_view text) {
  const std::string t(text);
  GError* e = nullptr;
  // ENCODED keeps escapes as written, so the query is decoded once, by parametre().
  std::unique_ptr<GUri, ZrusUri> uri(
      g_uri_parse(t.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED), &e));
  // The error is owned only so it gets freed; its text is not reported.
  std::unique_ptr<GError, ZrusChybu> chyba(e);
  if (!uri) return std::nullopt;
  Url u;
  u.schema = g_uri_get_scheme(uri.get());  // GLib gives it in lower case
  if (const char* host = g_uri_get_host(uri.get())) u.host = host;
  // An empty host passes here. je_povolena_adresa is what refuses https without one.
  if (!dovoleny_host(u.host)) return std::nullopt;
  u.port = g_uri_get_port(uri.get());
  if (const char* query = g_uri_get_query(uri.get())) u.query = query;
  return u;
}

std::vector<std::pair<std::string, std::string>> parametre(std::string_view query) {
  // The browser's application/x-www-form-urlencoded reading: bytes, not text, so a reason
  // that is not UTF-8 still arrives (GLib's parameter reader gives up on it).
  auto dekoduj = [](std::string_view kus) {
    std::string von;
    von.reserve(kus.size());
    for (std::size_t i = 0; i < kus.size(); ++i) {
      const char z = kus[i];
      if (z == '+') {
        von += ' ';
      } else if (z == '%' && i + 2 < kus.size() && g_ascii_isxdigit(kus[i + 1]) &&
                 g_ascii_isxdigit(kus[i + 2])) {
        // For example, "%41" becomes 'A' and the index skips both digits.
        von += static_cast<char>(g_ascii_xdigit_value(kus[i + 1]) * 16 + g_ascii_xdigit_value(kus[i + 2]));
        i += 2;
      } else {
        von += z;
      }
    }
    return von;
  };
  std::vector<std::pair<std::string, std::string>> vysledok;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view kus = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Empty pieces from "&&" or a trailing '&' are skipped. "a=1&&b" gives (a,"1") and (b,"").
    if (kus.empty()) continue;
    const std::size_t rovna_sa = kus.find('=');
    if (rovna_sa == std::string_view::npos) {
      vysledok.emplace_back(dekoduj(kus), std::string());
    } else {
      vysledok.emplace_back(dekoduj(kus.substr(0, rovna_sa)), dekoduj(kus.substr(rovna_sa + 1)));
    }
  }
  return vysledok;
}

bool je_lokalny_http(const Url& url) {
  return url.schema == "http" &&
         (g_ascii_strcasecmp(url.host.c_str(), "localhost") == 0 || url.host == "127.0.0.1");
}

bool je_povolena_adresa(const Url& url) {
  return (url.schema == "https" && !url.host.empty()) || je_lokalny_http(url);
}

}  // namespace tarvel::server
