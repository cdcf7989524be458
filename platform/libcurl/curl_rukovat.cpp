#include "libcurl/curl_rukovat.hpp"

#include <openssl/ssl.h>

#include <mutex>

namespace tarvel::curl {

void inicializuj() {
  static std::once_flag raz;
  std::call_once(raz, [] {
#if defined(OPENSSL_INIT_NO_LOAD_CONFIG) && !defined(OPENSSL_IS_AWSLC)
    // Before anything else touches the library: a configuration file (OPENSSL_CONF, or
    // the system's openssl.cnf, written for another OpenSSL) would otherwise be read at
    // the first use and could narrow the groups and ciphers of the fixed profiles. The
    // first initialisation decides; libcurl's own later one cannot load it any more.
    (void)OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
#endif
    // A failure here leaves every later curl_easy_init empty, which nova_rukovat reports.
    (void)curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

Easy nova_rukovat() {
  inicializuj();
  return Easy(curl_easy_init());
}

bool pridaj(Zoznam& zoznam, const char* riadok) {
  curl_slist* novy = curl_slist_append(zoznam.get(), riadok);
  if (novy == nullptr) return false;
  // curl_slist_append returns the head it was given (or a new head for an empty list).
  (void)zoznam.release();
  zoznam.reset(novy);
  return true;
}

std::string popis_volby(CURLoption volba, CURLcode kod) {
  const curl_easyoption* o = curl_easy_option_by_id(volba);
  std::string text = o != nullptr ? std::string("CURLOPT_") + o->name
                                  : "CURLOPT #" + std::to_string(static_cast<int>(volba));
  return text + ": " + curl_easy_strerror(kod);
}

}  // namespace tarvel::curl
