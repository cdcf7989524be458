#pragma once
// The session commands of the page: connect by ID and one-time code, the session list,
// ending a session, reopening its desktop window, closing the windows of ended sessions
// and listing the open ones. Handlers have the command surface's signature; the surface
// has already checked the argument types, so they only read them.
#include <string>
#include <string_view>

#include "jadro/aplikacia.hpp"
#include "shell/shell.hpp"
#include "zaklad/vysledok.hpp"

namespace tarvel::relacie {

using Json = shell::Json;

// The ASCII digits "0"–"9" of a text, in order; everything else (blanks, dashes, letters,
// digits of other scripts such as full-width ones) is dropped. The page sends the ID as
// "123 456 789" and the code as "123 456". Any thread.
std::string len_cislice(std::string_view text);

// Runtime workers (they wait for the server):
// {id, kod} → OtvorenaPlocha.
Vysledok<Json> prikaz_pripoj(Aplikacia& app, const Json& argumenty);
// {} → the server's list unchanged, [] when nobody is signed in.
Vysledok<Json> prikaz_relacie(Aplikacia& app, const Json& argumenty);
// {id} → null. Sent even when signed out; a 401 does not forget the sign-in.
Vysledok<Json> prikaz_ukonci(Aplikacia& app, const Json& argumenty);
// {id} → OtvorenaPlocha; an open window is only brought forward, without a request.
Vysledok<Json> prikaz_znova(Aplikacia& app, const Json& argumenty);

// The main thread (answered at once, no request):
// {skoncene: [[id, dovod], ...]} → null; closes the open windows among them.
Vysledok<Json> prikaz_zavri_skoncene(Aplikacia& app, const Json& argumenty);
// {} → the client IDs of the open desktop windows.
Vysledok<Json> prikaz_otvorene_plochy(Aplikacia& app, const Json& argumenty);

}  // namespace tarvel::relacie
