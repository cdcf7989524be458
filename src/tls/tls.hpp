#pragma once
// The two TLS profiles of the program's HTTPS clients, written against the OpenSSL API that
// AWS-LC shares, for libcurl's OpenSSL backend:
//   tls_server        every request to the technician's instance: TLS 1.3 and 1.2;
//   tls_aktualizacie  the update client: TLS 1.3 with the hybrid group X25519MLKEM768 only.
// Both trust only the embedded Mozilla roots (korene.hpp), always verify the certificate
// and the host name, and send no client certificate.
#include <curl/curl.h>

#include <string>
#include <string_view>
#include <variant>

#include "zaklad/vysledok.hpp"

namespace tarvel::tls {

inline constexpr std::string_view stitok_server = "TLS 1.2/1.3";
inline constexpr std::string_view stitok_aktualizacie = "TLS 1.3 s ML-KEM";

struct Profil {
  // The profile's label; every failure to build or apply it begins with it.
  std::string stitok;
  // CURLOPT_SSLVERSION: the lowest version | the highest version.
  long verzie = 0;
  // Key-exchange groups, most preferred first (OpenSSL/AWS-LC names).
  std::string skupiny;
  // Cipher suites, most preferred first. curl applies the TLS 1.2 list only when the
  // profile allows TLS 1.2.
  std::string sifry_tls12;
  std::string sifry_tls13;
};

// What the linked TLS library can do; probed once per process.
struct Kniznica {
  // curl_version_info()->ssl_version, e.g. "OpenSSL/3.0.19" or "AWS-LC/1.x".
  std::string ssl_verzia;
  // curl's TLS backend is the library this module was compiled against, so the SSL_CTX
  // that curl hands to the profile's callback is one this code understands.
  bool zhodna = false;
  // The group X25519MLKEM768 can be set (AWS-LC, OpenSSL 3.5+; not OpenSSL 3.0).
  bool mlkem = false;
};

// Any thread; the first call probes (a throwaway SSL_CTX), later calls return the result.
const Kniznica& kniznica();

// Any thread. The server profile; without ML-KEM in the library its groups are
// X25519, P-256, P-384. Fails when curl's TLS backend is not the library this module was
// built for, or the embedded roots cannot be parsed: programming errors the caller stops
// the program on.
Vysledok<Profil> tls_server();

// Any thread. The update profile. Fails, with a message saying so, in a build whose TLS
// library lacks X25519MLKEM768: such a build cannot reach the update server at all.
Vysledok<Profil> tls_aktualizacie();

// Any thread, on a handle that thread owns. Applies the profile: versions, suites, groups,
// peer and host verification, the shared embedded roots through CURLOPT_SSL_CTX_FUNCTION,
// and CURLOPT_CAINFO/CAPATH (and their proxy twins) set to NULL so that curl adds no
// system CA file or directory. Fails (message begins with the label) only when libcurl
// refuses an option; no later option can switch verification off again.
Vysledok<std::monostate> pouzi(CURL* rukovat, const Profil& profil);

}  // namespace tarvel::tls
