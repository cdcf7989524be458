#pragma once
// JSON text from outside the program (server answers, messages of the page) and JSON text
// handed to the page. The value type keeps members in the order they came, so records
// reach the page as the server sent them.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel {

using Json = nlohmann::ordered_json;

// Deeper nesting than any answer of the instance or any message of the page has.
inline constexpr std::size_t kMaxHlbkaJson = 64;

// Any thread. The value of `text`, or nothing when it is not one JSON value or nests
// deeper than `max_hlbka` arrays and objects. The parser itself works without recursion;
// the limit keeps every later walk over the value (comparison, copy, output) shallow.
std::optional<Json> parsuj_json(std::string_view text, std::size_t max_hlbka = kMaxHlbkaJson);

// Any thread. Compact JSON text of `hodnota`, exactly as nlohmann's dump(-1) with invalid
// UTF-8 replaced by U+FFFD, but written without recursion: a value of any depth, however
// it was built, cannot exhaust the stack.
std::string do_textu(const Json& hodnota);

}  // namespace tarvel
