#pragma once
// The HTTP face of the development instance: which path reaches which part of the
// simulation, the bearer-token check, and the test controls under /vyvoj.
#include <httplib.h>

#include <string>

#include "aktualizacie.hpp"
#include "podpora.hpp"
#include "prihlasenia.hpp"
#include "vyvoj.hpp"

namespace tarvel::dev_instancia {

struct Kontext {
  std::string nazov;       // the instance name the token answer reports
  std::string zaklad_url;  // e.g. "http://127.0.0.1:8787"
  int port = 0;            // the bound port: the only one a request's Host may name
  bool tichy = false;      // no request lines on stderr
  Prihlasenia& prihlasenia;
  Podpora& podpora;
  Vyvoj& vyvoj;
  Aktualizacie& aktualizacie;
};

// Registers every route; `kontext` must outlive the server.
void nastav_cesty(httplib::Server& server, Kontext& kontext);

}  // namespace tarvel::dev_instancia
