#pragma once
// Standard Base64 (RFC 4648 alphabet, with padding), as the minisign files and the
// manifest's signature use it. libsodium's codec: constant-time, and strict (no blanks,
// no missing padding, nothing after the padding).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace updater::base64 {

// nullopt when the text is not exactly one padded Base64 string.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

// The length of the encoding of `size` bytes.
constexpr std::size_t encoded_size(std::size_t size) { return (size + 2) / 3 * 4; }

std::string encode(std::span<const std::uint8_t> bytes);

}  // namespace updater::base64
