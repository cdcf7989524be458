#pragma once
// The HTML the development instance serves: the sign-in page, the viewer page (a stand-in
// remote screen) and the developer's overview. Plain server-rendered pages with a little
// inline script, so they work in any web view without assets.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "prihlasenia.hpp"

namespace tarvel::dev_instancia {

std::string html(std::string_view text);

// `simuluj` is carried through the form untouched; `chyba` is shown above the form.
std::string stranka_prihlasenia(std::string_view nazov, const ZiadostOPrihlasenie& ziadost,
                                std::string_view simuluj, std::string_view email,
                                const std::optional<std::string>& chyba);

std::string stranka_chyby_prihlasenia(std::string_view nazov, std::string_view dovod);

// `stav` is the viewer state of the session (podpora_id, zariadenie, videzed, ...).
std::string stranka_prehliadaca(std::string_view kluc, const nlohmann::json& stav);

// `prehlad` holds "kiosky", "relacie" and "zariadenia".
std::string stranka_vyvoja(std::string_view nazov, std::string_view zaklad_url,
                           const nlohmann::json& prehlad);

std::string stranka_nenajdena(std::string_view cesta);

}  // namespace tarvel::dev_instancia
