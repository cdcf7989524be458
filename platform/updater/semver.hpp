#pragma once
// SemVer 2.0 versions: strict parsing and precedence. Only a version of strictly higher
// precedence counts as a release; build metadata never makes a version newer.
#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "zaklad/vysledok.hpp"

namespace updater {

struct Version {
  // Numeric parts as decimal digit texts without leading zeros: compared by length, then
  // digit by digit, so no size of number overflows.
  std::string major, minor, patch;
  // Pre-release identifiers in order (empty for a normal version).
  std::vector<std::string> prerelease;
  // Build metadata after "+", without the "+"; ignored by precedence.
  std::string build;
  // The text as parsed.
  std::string text;
};

// Any thread. Rejects everything SemVer 2.0 does not allow: a "v" prefix, leading zeros
// in numeric parts and numeric pre-release identifiers, empty identifiers, characters
// outside [0-9A-Za-z-], fewer or more than three core parts, blanks. The description
// (Slovak, e.g. "„1.0“ nie je verzia SemVer (treba major.minor.patch)") quotes at most
// the first 64 bytes of the text.
tarvel::Vysledok<Version> parse_version(std::string_view text);

// SemVer 2.0 precedence. Versions differing only in build metadata are equivalent, hence
// a weak ordering.
std::weak_ordering compare(const Version& a, const Version& b);

inline bool is_newer(const Version& candidate, const Version& current) {
  return compare(candidate, current) == std::weak_ordering::greater;
}

// For messages: the text in Slovak quotes, cut to 64 bytes (at a UTF-8 boundary) with "…".
std::string quoted(std::string_view text);

}  // namespace updater
