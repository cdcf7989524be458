#pragma once
// Devices whose client granted the technician (or the technician's company) permanent
// access: the list, connecting without a code, and revoking the grant. Handlers have the
// command surface's signature; `tid` has already been checked as a non-negative integer.
#include "jadro/aplikacia.hpp"
#include "shell/shell.hpp"
#include "zaklad/vysledok.hpp"

namespace tarvel::relacie {

using Json = shell::Json;

// Runtime workers (they wait for the server):
// {} → the server's list unchanged; [] when nobody is signed in or the server answers 404.
Vysledok<Json> prikaz_zariadenia(Aplikacia& app, const Json& argumenty);
// {tid, id} → OtvorenaPlocha of the window "plocha-" + id.
Vysledok<Json> prikaz_pripoj_trvaly(Aplikacia& app, const Json& argumenty);
// {tid} → the server's answer unchanged.
Vysledok<Json> prikaz_zrus_trvaly(Aplikacia& app, const Json& argumenty);

}  // namespace tarvel::relacie
