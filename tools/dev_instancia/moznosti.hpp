#pragma once
// The command line of tarvel-dev-instancia (documented at the top of main.cpp).
#include <cstdint>
#include <string>

#include "zaklad/vysledok.hpp"

namespace tarvel::dev_instancia {

struct Moznosti {
  int port = 8787;  // 0: any free port, reported in the ready line
  std::string host = "127.0.0.1";
  std::string tls_cert;
  std::string tls_key;
  std::string nazov = "Vývojová inštancia";
  std::int64_t schvalenie_ms = 3000;
  std::int64_t kod_platnost_s = 300;
  std::int64_t kod_klienta_s = 600;
  bool tichy = false;
  bool pomoc = false;
  // The release the update server can offer: its package (with PACKAGE.minisig beside it)
  // and version, and whether it is on offer from the start.
  std::string vydanie;
  std::string vydanie_verzia = "0.2.3";
  bool zverejni = false;
};

Vysledok<Moznosti> precitaj_moznosti(int argc, char** argv);

extern const char* const kPouzitie;

}  // namespace tarvel::dev_instancia
