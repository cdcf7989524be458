#pragma once
// The release manifest: a bounded JSON reader and the keys the component relies on.
//   version    text, SemVer 2.0, required
//   notes      text, optional; any other type counts as absent
//   platforms  object keyed by target ("linux-x86_64"), each {"url": text, "signature":
//              Base64 of the whole .minisig file text}
// Every other member (pub_date, the application's own keys) stays in `json` untouched.
// Descriptions are short Slovak texts, shown inside a Slovak sentence.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "updater/semver.hpp"
#include "zaklad/vysledok.hpp"

namespace updater {

inline constexpr std::size_t max_manifest_size = 1024 * 1024;
// Arrays and objects inside each other; the manifest itself needs 3.
inline constexpr int max_manifest_depth = 64;

struct Manifest {
  Version version;
  std::optional<std::string> notes;
  nlohmann::ordered_json json;
};

struct Package {
  std::string url;
  std::string signature;  // Base64 of the .minisig text, checked when it is used
};

// Any thread. Refuses a body over max_manifest_size and nesting deeper than
// max_manifest_depth before building anything (no recursion; the reader's own state is
// one bit per level).
tarvel::Vysledok<Manifest> parse_manifest(std::string_view body);

// Any thread. The package entry for `target`.
tarvel::Vysledok<Package> package_for(const Manifest& manifest, std::string_view target);

}  // namespace updater
