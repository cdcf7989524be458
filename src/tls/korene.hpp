#pragma once
// The trust anchors of both TLS profiles: the Mozilla root list for TLS server
// authentication, carried inside the program (src/tls/korene/mozilla-korene.pem, embedded
// at build time). The system's certificate store is never consulted.
#include <openssl/x509.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "zaklad/vysledok.hpp"

namespace tarvel::tls {

struct ZrusUloziste {
  void operator()(X509_STORE* s) const noexcept { X509_STORE_free(s); }
};
using Uloziste = std::unique_ptr<X509_STORE, ZrusUloziste>;

// The version line of the embedded list (package version and date of the copy).
std::string_view verzia_korenov();

// Any thread. Parses the embedded list into a new store. Every call parses again: the
// program uses zdielane_korene(); this exists to measure and to test the list itself.
Vysledok<Uloziste> nacitaj_korene();

// Any thread. The one store that every TLS connection of the process verifies against,
// parsed on first use and kept until exit. Connections take their own reference
// (X509_STORE_up_ref) and never change it. In builds with test hooks, the certificates of
// the file named by TARVEL_SKUSKA_KORENE are added as well; release builds never read that
// variable. Fails only when the embedded list (or that test file) cannot be parsed.
Vysledok<X509_STORE*> zdielane_korene();

// Number of certificates in a store (the embedded list has one per root).
std::size_t pocet_certifikatov(X509_STORE* uloziste);

}  // namespace tarvel::tls
