/*
 * Turns a preference-ordered list of locale names into BCP 47 language tags. to_tag normalises one
 * name or refuses it, and bcp47_languages keeps each accepted tag once, in first-seen order,
 * falling back to en-US when none is accepted.
 */
#include "shell/languages.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace shell {
namespace {

// False for an empty string, so an empty language or region fails; each char goes through unsigned
// char because the ctype functions accept only EOF or unsigned char values.
bool all_of(std::string_view s, int (*test)(int)) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [test](char c) {
    return test(static_cast<unsigned char>(c)) != 0;
  });
}

std::string cased(std::string_view s, int (*to)(int)) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(to(static_cast<unsigned char>(c)));
  return out;
}

// "language[_territory][.codeset][@modifier]" → "language[-REGION]". Only the forms a
// locale name can take are accepted: a 2–3 letter language (ISO 639) and a region of two
// letters (ISO 3166) or three digits (UN M.49, "es_419").
std::optional<std::string> to_tag(std::string_view name) {
  // Example: "de_DE.UTF-8" is cut to "de_DE", split at index 2 into "de" and "DE", and becomes
  // "de-DE"; "es_419" becomes "es-419".
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return std::nullopt;
  const auto separator = name.find_first_of("_-");
  const std::string_view language = name.substr(0, separator);
  if (language.size() < 2 || language.size() > 3 || !all_of(language, std::isalpha)) {
    return std::nullopt;
  }
  std::string tag = cased(language, std::tolower);
  if (separator == std::string_view::npos) return tag;
  const std::string_view region = name.substr(separator + 1);
  const bool letters = region.size() == 2 && all_of(region, std::isalpha);
  const bool digits = region.size() == 3 && all_of(region, std::isdigit);
  if (!letters && !digits) return std::nullopt;
  return tag + "-" + cased(region, std::toupper);
}

}  // namespace

std::vector<std::string> bcp47_languages(std::span<const std::string_view> locale_names) {
  std::vector<std::string> tags;
  for (std::string_view name : locale_names) {
    auto tag = to_tag(name);
    // The linear search keeps only the first of equal tags, so "de" from "de.UTF-8" and "de"
    // appears once, at its first position.
    if (tag && std::find(tags.begin(), tags.end(), *tag) == tags.end()) tags.push_back(std::move(*tag));
  }
  if (tags.empty()) tags.emplace_back("en-US");
  return tags;
}

}  // namespace shell
