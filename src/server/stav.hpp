#pragma once
// Who is signed in where (answered from the settings alone), and signing out.
#include "jadro/aplikacia.hpp"
#include "server/http_klient.hpp"
#include "zaklad/vysledok.hpp"

namespace tarvel::server {

// Main thread: the status record, members in their fixed order; never the token.
Vysledok<Json> stav(Aplikacia& app, const Json& argumenty);

// Worker thread: forgets the sign-in locally, then tells the server that the access
// just forgotten is no longer used (outcome ignored).
Vysledok<Json> odhlas(Aplikacia& app, const Json& argumenty);

}  // namespace tarvel::server
