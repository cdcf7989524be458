#pragma once
// Owning wrappers for libcurl's C handles, and option setting that never drops a result.
// Shared by both HTTPS clients (server and updates), which build one easy handle per
// request.
#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>

namespace tarvel::curl {

struct ZrusEasy {
  void operator()(CURL* h) const noexcept { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, ZrusEasy>;

struct ZrusZoznam {
  void operator()(curl_slist* z) const noexcept { curl_slist_free_all(z); }
};
using Zoznam = std::unique_ptr<curl_slist, ZrusZoznam>;

// Any thread. Once per process, before the first use of OpenSSL or libcurl: OpenSSL
// initialised without any configuration file, then curl_global_init (curl 7.84+ makes it
// thread-safe, but a call racing with easy handles of other threads is still not, so it
// runs exactly once, before the first handle).
void inicializuj();

// Any thread. A fresh easy handle; empty when libcurl cannot allocate one.
Easy nova_rukovat();

// Appends one header line; false when libcurl cannot allocate (the list stays intact).
bool pridaj(Zoznam& zoznam, const char* riadok);

// "CURLOPT_NAME: <libcurl's description>" for a failed option.
std::string popis_volby(CURLoption volba, CURLcode kod);

// Sets options one after another and keeps the first failure; options after a failure
// are skipped, so the caller checks once at the end:
//   Nastavovac n(h); n(CURLOPT_URL, url)(CURLOPT_TIMEOUT_MS, 20000L);
//   if (!n.ok()) ... n.chyba() ...
// Argument types must be exactly what curl_easy_setopt expects for the option (long,
// const char*, curl_off_t, function pointer, void*); the helper only forwards them.
class Nastavovac {
 public:
  explicit Nastavovac(CURL* h) : h_(h) {}

  template <class T>
  Nastavovac& operator()(CURLoption volba, T hodnota) {
    if (chyba_.empty()) {
      CURLcode kod = curl_easy_setopt(h_, volba, hodnota);
      if (kod != CURLE_OK) chyba_ = popis_volby(volba, kod);
    }
    return *this;
  }

  bool ok() const { return chyba_.empty(); }
  const std::string& chyba() const { return chyba_; }

 private:
  CURL* h_;
  std::string chyba_;
};

}  // namespace tarvel::curl
