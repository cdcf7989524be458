#include "tls/korene.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <string>

#include "libcurl/curl_rukovat.hpp"
#include "zaklad/konfiguracia.hpp"

namespace tarvel::tls {
namespace vlozene {
extern const unsigned char korene_pem[];
extern const std::size_t korene_pem_dlzka;
extern const std::string_view korene_pem_verzia;
}  // namespace vlozene

namespace {

struct ZrusBio {
  void operator()(BIO* b) const noexcept { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, ZrusBio>;

struct ZrusX509 {
  void operator()(X509* c) const noexcept { X509_free(c); }
};
using Certifikat = std::unique_ptr<X509, ZrusX509>;

std::string posledna_chyba_openssl() {
  unsigned long kod = ERR_peek_last_error();
  if (kod == 0) return "neznáma chyba";
  char text[256];
  ERR_error_string_n(kod, text, sizeof text);
  return text;
}

// Adds every PEM certificate of `zdroj` to `uloziste`; text around the blocks (the
// comment lines of the bundle) is skipped by the PEM reader. Returns the count added.
Vysledok<std::size_t> pridaj_pem(X509_STORE* uloziste, BIO* zdroj, std::string_view meno) {
  std::size_t pocet = 0;
  ERR_clear_error();
  for (;;) {
    Certifikat c(PEM_read_bio_X509(zdroj, nullptr, nullptr, nullptr));
    if (!c) break;
    if (X509_STORE_add_cert(uloziste, c.get()) != 1) {
      std::string text = std::string(meno) + ": certifikát sa nedal pridať: " + posledna_chyba_openssl();
      ERR_clear_error();
      return Chyba{std::move(text)};
    }
    ++pocet;
  }
  // The reader ends with "no start line" at the end of the data; anything else means a
  // damaged block.
  unsigned long kod = ERR_peek_last_error();
  if (kod != 0 && !(ERR_GET_LIB(kod) == ERR_LIB_PEM && ERR_GET_REASON(kod) == PEM_R_NO_START_LINE)) {
    std::string text = std::string(meno) + ": poškodený PEM: " + posledna_chyba_openssl();
    ERR_clear_error();
    return Chyba{std::move(text)};
  }
  ERR_clear_error();
  if (pocet == 0) return Chyba{std::string(meno) + ": žiadny certifikát"};
  return pocet;
}

Vysledok<Uloziste> zostav_zdielane() {
  auto uloziste = nacitaj_korene();
  if (!uloziste) return uloziste;
  if constexpr (konfiguracia::testovacie_haky) {
    // Lets tests reach their own HTTPS servers with the real profiles.
    const char* cesta = std::getenv("TARVEL_SKUSKA_KORENE");
    if (cesta != nullptr && *cesta != '\0') {
      Bio subor(BIO_new_file(cesta, "r"));
      if (!subor) {
        ERR_clear_error();
        return Chyba{std::string("TARVEL_SKUSKA_KORENE: súbor sa nedá otvoriť: ") + cesta};
      }
      auto pridane = pridaj_pem(uloziste->get(), subor.get(), "TARVEL_SKUSKA_KORENE");
      if (!pridane) return std::move(pridane).vezmi_chybu();
    }
  }
  return uloziste;
}

}  // namespace

std::string_view verzia_korenov() { return vlozene::korene_pem_verzia; }

Vysledok<Uloziste> nacitaj_korene() {
  curl::inicializuj();
  Uloziste uloziste(X509_STORE_new());
  if (!uloziste) return Chyba{"korene: X509_STORE_new zlyhal"};
  Bio zdroj(BIO_new_mem_buf(vlozene::korene_pem, static_cast<int>(vlozene::korene_pem_dlzka)));
  if (!zdroj) return Chyba{"korene: BIO_new_mem_buf zlyhal"};
  auto pocet = pridaj_pem(uloziste.get(), zdroj.get(), "vložené korene");
  if (!pocet) return std::move(pocet).vezmi_chybu();
  return uloziste;
}

Vysledok<X509_STORE*> zdielane_korene() {
  // A function-local static: initialised exactly once even when several request threads
  // arrive together, and kept until exit (destroyed before OpenSSL's own atexit cleanup,
  // which was registered earlier).
  static const Vysledok<Uloziste> uloziste = zostav_zdielane();
  if (!uloziste) return Chyba{uloziste.chyba()};
  return uloziste->get();
}

std::size_t pocet_certifikatov(X509_STORE* uloziste) {
  std::size_t pocet = 0;
  // Reads the object list without the store's lock: for tests and measurements only, on a
  // store that no connection is using at that moment.
  STACK_OF(X509_OBJECT)* objekty = X509_STORE_get0_objects(uloziste);
  for (int i = 0; i < sk_X509_OBJECT_num(objekty); ++i) {
    if (X509_OBJECT_get_type(sk_X509_OBJECT_value(objekty, i)) == X509_LU_X509) ++pocet;
  }
  return pocet;
}

}  // namespace tarvel::tls
