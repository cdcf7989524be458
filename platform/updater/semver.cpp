/*
 * Parses SemVer 2.0 texts into a Version and orders two versions by precedence. parse_version
 * strips the build metadata at the first "+", then the pre-release part at the first "-" of what
 * remains, then requires three numeric core parts. split_dots and check_identifiers validate each
 * dot-separated list. compare walks the core numbers as digit texts, then the pre-release
 * identifiers, and ignores build metadata; quoted shortens texts for parse_version's descriptions.
 */
#include "updater/semver.hpp"

#include <algorithm>

namespace updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t dot = s.find('.');
    // Every dot yields a part, so "1..2" gives "1", "" and "2", and an empty text gives one empty
    // part, which check_identifiers then refuses.
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

// Why an identifier list is not valid; nullptr when it is. `numeric_rules`: numeric
// identifiers must have no leading zero (core and pre-release; build metadata may).
const char* check_identifiers(const std::vector<std::string_view>& ids, bool numeric_rules) {
  for (std::string_view id : ids) {
    if (id.empty()) return "prázdny identifikátor";
    if (!std::all_of(id.begin(), id.end(), is_identifier_char)) return "nepovolený znak";
    // Only all-digit identifiers are held to this: "01" is refused, while "0a" and "0" pass.
    if (numeric_rules && id.size() > 1 && id[0] == '0' && all_digits(id)) {
      return "číslo s nulou na začiatku";
    }
  }
  return nullptr;
}

// Decimal texts without leading zeros: the longer is the larger.
std::weak_ordering compare_numbers(std::string_view a, std::string_view b) {
  // Relies on there being no leading zeros: "10" against "9" is greater by length alone, and equal
  // lengths compare digit by digit.
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

std::weak_ordering compare_identifiers(const std::string& a, const std::string& b) {
  bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) return compare_numbers(a, b);
  // A numeric identifier ranks below an alphanumeric one: "1" < "alpha".
  if (an != bn) return an ? std::weak_ordering::less : std::weak_ordering::greater;
  // ASCII order; std::string compares as unsigned char, identifiers are ASCII anyway.
  return a.compare(b) <=> 0;
}

}  // namespace

std::string quoted(std::string_view text) {
  constexpr std::size_t max = 64;
  std::string out = "„";
  if (text.size() <= max) {
    out.append(text);
  } else {
    std::size_t cut = max;
    // Back up over UTF-8 continuation bytes so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    out.append(text.substr(0, cut));
    out += "…";
  }
  return out + "“";
}

tarvel::Vysledok<Version> parse_version(std::string_view text) {
  auto bad = [&](const char* why) {
    return tarvel::Chyba{quoted(text) + " nie je verzia SemVer (" + why + ")"};
  };
  if (text.empty()) return tarvel::Chyba{"prázdny text nie je verzia SemVer"};
  if (text[0] == 'v' || text[0] == 'V') return bad("bez „v“ na začiatku");

  Version v;
  v.text = std::string(text);
  std::string_view rest = text;
  // Build metadata is cut off first, so "1.0.0+build-1" keeps its "-" in the build and has no
  // pre-release, while "1.0.0-rc-1" gets the single pre-release identifier "rc-1".
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    if (const char* why = check_identifiers(split_dots(build), false)) return bad(why);
    v.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  if (std::size_t minus = rest.find('-'); minus != std::string_view::npos) {
    std::string_view pre = rest.substr(minus + 1);
    auto ids = split_dots(pre);
    if (const char* why = check_identifiers(ids, true)) return bad(why);
    for (std::string_view id : ids) v.prerelease.emplace_back(id);
    rest = rest.substr(0, minus);
  }
  auto core = split_dots(rest);
  if (core.size() != 3) return bad("treba major.minor.patch");
  for (std::string_view n : core) {
    if (n.empty()) return bad("prázdny identifikátor");
    if (!all_digits(n)) return bad("major.minor.patch musia byť čísla");
    if (n.size() > 1 && n[0] == '0') return bad("číslo s nulou na začiatku");
  }
  v.major = std::string(core[0]);
  v.minor = std::string(core[1]);
  v.patch = std::string(core[2]);
  return v;
}

std::weak_ordering compare(const Version& a, const Version& b) {
  for (auto [x, y] : {std::pair{&a.major, &b.major}, {&a.minor, &b.minor}, {&a.patch, &b.patch}}) {
    if (auto c = compare_numbers(*x, *y); c != 0) return c;
  }
  // A pre-release ranks below the normal version of the same core.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    // Example: 1.0.0-rc.1 is less than 1.0.0, and two versions with the same core and no
    // pre-release are equivalent even if their builds differ.
    if (a.prerelease.empty() == b.prerelease.empty()) return std::weak_ordering::equivalent;
    return a.prerelease.empty() ? std::weak_ordering::greater : std::weak_ordering::less;
  }
  std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifiers(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  }
  // All shared identifiers were equal, so the longer list ranks higher: 1.0.0-alpha <
  // 1.0.0-alpha.1.
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace updater
