#pragma once
// The HTTP client for the technician's instance: one libcurl easy handle per request, the
// fixed configuration (user agent, 20 s for the whole request, redirects, the system
// proxy, TLS profile tls_server, no connection reuse), and the body decoded to UTF-8.
// The judging of answers (401, error texts, JSON) is in ziadosti.hpp.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "libcurl/curl_rukovat.hpp"
#include "zaklad/vysledok.hpp"

// GIO's own declaration, repeated so that users of this header need no GIO headers.
typedef struct _GProxyResolver GProxyResolver;

namespace tarvel::server {

// Member order as received or built: answers reach the page unchanged.
using Json = nlohmann::ordered_json;

// Any thread. The base address of every request URL: Unicode White_Space removed at both
// ends, then every "/" at the end; nothing left gives the default instance address.
// The text is otherwise kept as typed (a path prefix after the host stays).
std::string adresa_instancie(std::string_view adresa);

// The same trimming without the default: "" when nothing is left.
std::string orez_adresu(std::string_view adresa);

enum class Metoda { get, post, delete_ };

struct Ziadost {
  Metoda metoda = Metoda::get;
  // Base address + endpoint path, joined as plain text.
  std::string url;
  // Sent as "Authorization: Bearer <token>"; nullopt sends no Authorization header (the
  // token exchange of the sign-in). curl drops it when a redirect leaves the origin.
  std::optional<std::string> token;
  // Sent as compact JSON with "Content-Type: application/json". A POST without one sends
  // an empty body and no Content-Type.
  std::optional<Json> telo;
};

struct Odpoved {
  std::uint16_t status = 0;
  // The body decoded with the charset the answer declares (UTF-8 when none), invalid
  // sequences as U+FFFD. Empty when the body could not be read completely.
  std::string telo;
  // The body was longer than any answer of an instance may be (8 MiB); it was cut off
  // and `telo` is empty.
  bool prilis_velke = false;
};

// One request's client. Made by http_klient(), used once by posli().
class HttpKlient {
 public:
  // A worker thread; blocks up to the 20 s limit, which covers the proxy look-up and
  // every redirect. Never the window shell's main thread.
  // No HTTP answer (refused, unreachable, name not found, TLS failure, invalid URL, the
  // limit) fails with "Server neodpovedá: " + libcurl's description of the failure.
  // Redirects (at most 10) are followed here: from an https address only to https, the
  // token only to the origin of the request, and a body never to another origin (that
  // fails with a description instead).
  Vysledok<Odpoved> posli(const Ziadost& ziadost) &&;

  // Replaces the system's proxy resolver for this client (tests). Borrowed: it must
  // outlive posli().
  void pouzi_proxy_resolver(GProxyResolver* resolver) { resolver_ = resolver; }

 private:
  friend Vysledok<HttpKlient> http_klient();
  explicit HttpKlient(curl::Easy rukovat) : rukovat_(std::move(rukovat)) {}

  curl::Easy rukovat_;
  GProxyResolver* resolver_ = nullptr;
};

// Any thread. A fresh client with the fixed configuration. Fails only when libcurl or the
// TLS library refuses part of that configuration: a programming error (see posli below).
Vysledok<HttpKlient> http_klient();

// A worker thread. http_klient() + posli(): the transport step of every server request.
// A client that cannot be built stops the program (message on stderr, then abort): no
// request may ever go out with less than the fixed configuration.
Vysledok<Odpoved> posli(const Ziadost& ziadost);

// Writes "tarvel-rivivod: <text>" to stderr and aborts.
[[noreturn]] void zastav(std::string_view text);

// Any thread. "scheme://host:port" of a URL, the port written out even where it is the
// scheme's default; "" when libcurl cannot read the URL. Two URLs with the same text
// here are the same origin.
std::string povod(const std::string& url);

// The method of a request and whether it carries a body, between redirects.
struct Krok {
  Metoda metoda = Metoda::get;
  bool s_telom = false;
};

// Any thread. Where a redirect with `status` from a request that began at origin
// `povodny` to origin `ciel` leaves the request, or why it must not be followed: only to
// http(s), from https only to https, and never with a body to another origin.
Vysledok<Krok> po_presmerovani(std::string_view povodny, Krok teraz, long status,
                              std::string_view ciel);

// Any thread. Decodes a body to UTF-8 by the charset parameter of `content_type` (UTF-8
// when absent or unknown); each byte that cannot be decoded becomes U+FFFD.
std::string dekoduj_telo(std::string bajty, std::string_view content_type);

// A worker thread; may block up to `limit` (GIO asks the desktop's proxy settings, maybe
// a PAC script). The proxy for `url`: "" for a direct connection, else a proxy URL curl
// understands; fails only when the look-up did not finish within `limit`. `resolver` null
// means the system's default resolver.
Vysledok<std::string> proxy_pre(const std::string& url, GProxyResolver* resolver = nullptr,
                                std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace tarvel::server
