#pragma once
// The command surface: the one table of commands the page may invoke, their argument
// rules, and the dispatcher that runs each at once or as a background task.
#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "jadro/aplikacia.hpp"
#include "zaklad/vysledok.hpp"

namespace tarvel::prikazy {

using Json = shell::Json;

enum class Beh {
  hned,  // on the main thread, answered before the handler returns
  uloha  // on a runtime worker; the page's call completes when the task answers
};

enum class Typ {
  text,            // a JSON string
  volitelny_text,  // a JSON string, null, or absent
  nezaporne_cele,  // a JSON number without fraction, not below zero
  logicka,         // true or false
  pary_textov      // an array of [text, text] arrays
};

struct Argument {
  std::string_view meno;
  Typ typ;
};

// A handler sees only arguments that passed the rules of its table row.
using Obsluha = Vysledok<Json> (*)(Aplikacia& app, const Json& argumenty);

struct Prikaz {
  std::string_view meno;
  Beh beh;
  std::span<const Argument> argumenty;  // checked in this order
  Obsluha obsluha;  // null while its module is not built
};

std::span<const Prikaz> tabulka();
const Prikaz* najdi(std::string_view meno);

// The invalid-argument message for the first argument that breaks its rule, if any.
std::optional<std::string> over_argumenty(const Prikaz& prikaz, const Json& argumenty);

// Main thread. Routes one invocation of the page; answers it exactly once.
void vybav(Aplikacia& app, shell::Invocation volanie);

}  // namespace tarvel::prikazy
