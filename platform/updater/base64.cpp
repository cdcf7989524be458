#include "updater/base64.hpp"

#include <sodium.h>

namespace updater::base64 {

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  // Every 4 characters give at most 3 bytes; a length that is not a multiple of 4 is
  // refused by the padded variant anyway.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t size = 0;
  // b64_end null: the whole text must decode, nothing may be left over.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &size,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL libsodium writes
  return out;
}

}  // namespace updater::base64
