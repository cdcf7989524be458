#pragma once
// URLs as the web view reads them. A server hands out viewer addresses, and a sign-in page
// redirects with parameters, that strict RFC 3986 refuses and every browser loads: a blank
// or a letter outside ASCII in the query, "[ ] { } | ^" or a backslash left unescaped.
// They are read here with GLib's URI parser in its relaxed mode, plus the browser's rules
// for what a host may hold.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvel::server {

struct Url {
  std::string schema;  // lower case
  std::string host;    // as written (an IPv6 literal without its brackets); may be empty
  int port = -1;       // -1: none written
  std::string query;   // still percent-encoded; "" also when there is none
};

// Any thread. An absolute URL (blanks around it ignored), or nothing when it has no scheme,
// its port is out of range, or its host holds a character no browser accepts in a host.
std::optional<Url> rozober_url(std::string_view text);

// Any thread. The name-value pairs of a query in order, decoded as an HTML form would be
// ("+" is a blank, %XX a byte; a broken escape stays as written).
std::vector<std::pair<std::string, std::string>> parametre(std::string_view query);

// Any thread. Plain http is for a server on this machine during development only:
// "localhost" (any case) and "127.0.0.1".
bool je_lokalny_http(const Url& url);

// Any thread. Where a window of this program may be sent: https with a host, or plain http
// to this machine.
bool je_povolena_adresa(const Url& url);

}  // namespace tarvel::server
