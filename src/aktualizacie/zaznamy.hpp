#pragma once
// The records of the self-update subsystem and their file forms: the status record in
// memory, the policy file "aktualizacie.json" and the installation marker
// "aktualizacia-hotova.json". Nothing here keeps state; every function may run on any
// thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"
#include "zaklad/konfiguracia.hpp"

namespace tarvel::aktualizacie {

using Json = shell::Json;

// The application's own version: the running one, the marker's `z`, and what the marker's
// `na` is compared with after a restart.
inline const std::string kVlastnaVerzia{konfiguracia::verzia};

inline constexpr std::string_view kSuborUlozene = "aktualizacie.json";
inline constexpr std::string_view kSuborHotova = "aktualizacia-hotova.json";

struct StavAktualizacie {
  // "nic", "kontrolujem", "ponuka", "aktualne", "stahujem", "caka_na_koniec",
  // "instalujem" or "chyba".
  std::string faza = "nic";
  bool ukaz = false;
  std::string aktualna = kVlastnaVerzia;
  std::string verzia;
  std::string poznamky;
  std::string datum;
  bool dolezita = false;
  std::uint8_t percent = 0;
  std::string chyba;
  std::string kanal;
  std::string aktualizovane_na;
  std::string aktualizovane_poznamky;
  bool relacia = false;

  bool operator==(const StavAktualizacie&) const = default;
};

// The status snapshot of the command aktualizacia_stav: all thirteen members in record
// order, texts always strings.
Json do_json(const StavAktualizacie& s);

// The persisted policy. An empty `kanal` stands for the file's null.
struct Ulozene {
  std::string kanal;
  std::string odlozena_verzia;
  std::int64_t odlozene_do = 0;
  std::string upozornene_na;

  bool operator==(const Ulozene&) const = default;
};

// The strict reader: the whole text must be one JSON object; missing members keep their
// defaults and unknown ones are skipped, but a known member of the wrong type or a known
// member given twice makes the whole file count as absent (nullopt).
std::optional<Ulozene> precitaj_ulozene(std::string_view text);

// The exact pretty layout: one member per line, two blanks of indentation, fixed order,
// no final line feed; `kanal` as null when it holds no text.
std::string serializuj(const Ulozene& u);

// The installation marker.
struct Hotova {
  std::string z;
  std::string na;
  std::string poznamky;
  std::int64_t cas = 0;

  bool operator==(const Hotova&) const = default;
};

// The same strict rules; `z`, `na` and `cas` are required, `poznamky` is not.
std::optional<Hotova> precitaj_hotovu(std::string_view text);

// Compact: no blanks or line breaks, members z, na, poznamky, cas.
std::string serializuj(const Hotova& h);

}  // namespace tarvel::aktualizacie
