#pragma once
// The release manifest: a bounded JSON reader and the keys the component relies on.
//   version    text, SemVer 2.0, required
//   notes      text, optional; any other type counts as absent
//   platforms  object keyed by target ("linux-x86_64"), each {"url": text, "signature":
//              Base64 of the whole .minisig file text}
// The signature's trusted comment is exactly "tarvel-rivivod <version> <target>": the
// global signature binds the version and the target to the package, so a manifest cannot
// offer a genuinely signed package under another version (a rollback) or for another
// system.
// Every other member (pub_date, the application's own keys) stays in `json` untouched.
// Descriptions are short Slovak texts, shown inside a Slovak sentence.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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

// The trusted comment of the signature of release `version` for `target`.
std::string release_comment(std::string_view version, std::string_view target);

// Any thread. Whether a trusted comment (its global signature already checked) is exactly
// release_comment(version, target). The description names the offered version and what
// the comment says: "manifest ponúka verziu 9.9.9 pre linux-x86_64, podpis balíka je pre
// verziu 0.2.1 pre linux-x86_64".
tarvel::Vysledok<std::monostate> check_release_comment(std::string_view comment, std::string_view version,
                                                      std::string_view target);

}  // namespace updater
