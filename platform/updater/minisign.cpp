/*
 * Parses minisign public key and signature files and verifies data against them with libsodium.
 * Both parsers split the text with lines_of and check the fixed prefixes. They decode each Base64
 * line to an exact byte count with decode_exact and copy the fields out at fixed offsets. Verifier
 * checks the key id in start and takes the data in update; finish checks the data's signature,
 * then the global signature over the signature bytes and the trusted comment. verify runs that
 * sequence over one span; verify_trusted_comment checks only the key id and the global signature,
 * and same_key, first on both paths, runs sodium_init.
 */
#include "updater/minisign.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "updater/base64.hpp"

namespace updater::minisign {
namespace {

using tarvel::Chyba;
using tarvel::Vysledok;

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// libsodium picks its fastest implementations in sodium_init, which must run before any
// other call of it; once per process.
bool sodium_ready() {
  // A function-local static: initialization runs once even under concurrent first calls, and a
  // failed sodium_init stays cached as false.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The lines of a small text file: split at "\n", a "\r" before it dropped; blank lines at
// the end (a final newline) are not lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A CRLF file thus reads like an LF one; a "\r" anywhere else in a line stays in it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Decodes one Base64 line into exactly N bytes; what went wrong in Slovak otherwise.
template <std::size_t N>
Vysledok<std::array<std::uint8_t, N>> decode_exact(std::string_view line, const std::string& what) {
  // The length is checked before decoding, so a line of the wrong size is refused without being
  // decoded; the byte count is checked again after.
  if (line.size() != base64::encoded_size(N)) return Chyba{what + " má nesprávnu dĺžku"};
  auto bytes = base64::decode(line);
  if (!bytes) return Chyba{what + " nie je Base64"};
  if (bytes->size() != N) return Chyba{what + " má nesprávnu dĺžku"};
  std::array<std::uint8_t, N> out;
  std::memcpy(out.data(), bytes->data(), N);
  return out;
}

std::string algorithm_text(const std::uint8_t* tag) {
  // Bytes 0x21 to 0x7E print as two characters; otherwise the tag shows as "0x%02X 0x%02X", e.g.
  // "0x00 0x1F", nine characters plus NUL within the 16-byte buffer.
  bool printable = tag[0] >= 0x21 && tag[0] <= 0x7E && tag[1] >= 0x21 && tag[1] <= 0x7E;
  if (printable) return std::string(reinterpret_cast<const char*>(tag), 2);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%02X 0x%02X", tag[0], tag[1]);
  return hex;
}

std::optional<std::string> decode_text(std::string_view base64_text) {
  auto bytes = base64::decode(base64_text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

Vysledok<std::monostate> same_key(const PublicKey& key, const Signature& signature) {
  if (!sodium_ready()) return Chyba{"knižnica libsodium sa nedá inicializovať"};
  // Compared before any signature work, so a file signed with another key gets a description
  // naming both ids instead of a bare mismatch.
  if (signature.key_id != key.id) {
    return Chyba{"podpis je iným kľúčom (" + key_id_text(signature.key_id) + ") než dôveryhodný kľúč (" +
                 key_id_text(key.id) + ")"};
  }
  return std::monostate{};
}

// The global signature covers signature || trusted comment.
Vysledok<std::monostate> global_signature_ok(const PublicKey& key, const Signature& signature) {
  // The 64 signature bytes followed by the trusted comment's bytes, without the "trusted comment:
  // " prefix or a line end.
  std::vector<std::uint8_t> message(signature.signature.begin(), signature.signature.end());
  message.insert(message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), message.data(), message.size(),
                                  key.key.data()) != 0) {
    return Chyba{"podpis dôveryhodného komentára nesedí"};
  }
  return std::monostate{};
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  char hex[17];
  for (std::size_t i = 0; i < id.size(); ++i) {
    // Writes the bytes from last to first, so the hex reads as a little-endian number; each
    // snprintf writes two digits and a NUL that the next call overwrites.
    std::snprintf(hex + 2 * i, 3, "%02X", id[id.size() - 1 - i]);
  }
  // minisign prints the number without leading zeros (printf's %X), one key in sixteen.
  std::string_view text(hex, 16);
  // Strips leading zeros but keeps one digit: for id {0x01,0,…,0} the hex is "0000000000000001"
  // and the result is "1"; for an all-zero id find_first_not_of gives npos, min picks 15 and the
  // result is "0".
  return std::string(text.substr(std::min(text.find_first_not_of('0'), text.size() - 1)));
}

Vysledok<PublicKey> parse_public_key_file(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 2) return Chyba{"verejný kľúč nemá dva riadky (komentár a kľúč)"};
  if (!lines[0].starts_with(untrusted_prefix)) {
    return Chyba{"verejnému kľúču chýba riadok „untrusted comment: “"};
  }
  auto raw = decode_exact<42>(lines[1], "verejný kľúč");
  if (!raw) return std::move(raw).vezmi_chybu();
  // The 42 decoded bytes are the tag (2), the key id at offset 2 (8) and the key at offset 10
  // (32); only the tag "Ed" is accepted for keys.
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return Chyba{"verejný kľúč nie je kľúč Ed25519 programu minisign (" + algorithm_text(raw->data()) + ")"};
  }
  PublicKey key;
  std::memcpy(key.id.data(), raw->data() + 2, key.id.size());
  std::memcpy(key.key.data(), raw->data() + 10, key.key.size());
  return key;
}

Vysledok<PublicKey> parse_public_key(std::string_view base64_of_file) {
  auto text = decode_text(base64_of_file);
  if (!text) return Chyba{"verejný kľúč nie je Base64"};
  // The key line alone (what `minisign -P` takes) is the easy mistake to make here.
  if (text->size() == 42 && text->starts_with("Ed")) {
    return Chyba{"verejný kľúč má byť celý súbor .pub v Base64, nie len riadok kľúča"};
  }
  return parse_public_key_file(*text);
}

Vysledok<Signature> parse_signature_file(std::string_view text) {
  // minisign reads the lines as C strings: a NUL would end a comment early there and the
  // two programs would disagree about what the trusted comment says.
  if (text.find('\0') != std::string_view::npos) return Chyba{"podpis obsahuje znak NUL"};
  auto lines = lines_of(text);
  if (lines.size() != 4) return Chyba{"podpis nemá štyri riadky"};
  if (!lines[0].starts_with(untrusted_prefix)) return Chyba{"podpisu chýba riadok „untrusted comment: “"};
  if (!lines[2].starts_with(trusted_prefix)) return Chyba{"podpisu chýba riadok „trusted comment: “"};

  auto raw = decode_exact<74>(lines[1], "podpis");
  if (!raw) return std::move(raw).vezmi_chybu();
  Signature s;
  // "ED" selects the BLAKE2b prehash and "Ed" the legacy form; the 74 bytes split as the tag (2),
  // the key id at offset 2 (8) and the signature at offset 10 (64).
  if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
    s.algorithm = Algorithm::prehashed;
  } else if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
    s.algorithm = Algorithm::legacy;
  } else {
    return Chyba{"neznámy algoritmus podpisu (" + algorithm_text(raw->data()) + ")"};
  }
  std::memcpy(s.key_id.data(), raw->data() + 2, s.key_id.size());
  std::memcpy(s.signature.data(), raw->data() + 10, s.signature.size());

  auto global = decode_exact<64>(lines[3], "podpis dôveryhodného komentára");
  if (!global) return std::move(global).vezmi_chybu();
  s.global_signature = *global;
  // Everything after the prefix is kept, trailing blanks included: it must match the signed bytes
  // exactly.
  s.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  return s;
}

Vysledok<Signature> parse_signature(std::string_view base64_of_file) {
  auto text = decode_text(base64_of_file);
  if (!text) return Chyba{"podpis nie je Base64"};
  return parse_signature_file(*text);
}

Verifier::Verifier(const PublicKey& key, const Signature& signature)
    : key_(key), signature_(signature) {
  // An unkeyed BLAKE2b state with the 64-byte output that the prehashed form signs.
  crypto_generichash_init(&hash_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

Vysledok<Verifier> Verifier::start(const PublicKey& key, const Signature& signature) {
  if (auto ok = same_key(key, signature); !ok) return std::move(ok).vezmi_chybu();
  return Verifier(key, signature);
}

void Verifier::update(std::span<const std::uint8_t> piece) {
  // Counted for both forms, so finish can compare it with the span it gets; only the prehashed
  // form hashes the piece.
  length_ += piece.size();
  if (signature_.algorithm == Algorithm::prehashed) {
    crypto_generichash_update(&hash_, piece.data(), piece.size());
  }
}

Vysledok<std::monostate> Verifier::finish(std::span<const std::uint8_t> data) {
  // Set before any check, so a second call fails even after a first call that failed.
  if (finished_) return Chyba{"podpis už bol overený"};
  finished_ = true;
  // Example: a legacy verifier given 100 bytes through update and then finish({}) fails here,
  // since 0 differs from 100; a prehashed one with an empty span skips the comparison.
  if ((needs_whole_data() || !data.empty()) && data.size() != length_) {
    return Chyba{"overenie podpisu dostalo iné dáta, než prišli"};
  }
  bool data_ok;
  if (signature_.algorithm == Algorithm::prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest;
    crypto_generichash_final(&hash_, digest.data(), digest.size());
    data_ok = crypto_sign_verify_detached(signature_.signature.data(), digest.data(), digest.size(),
                                          key_.key.data()) == 0;
  } else {
    data_ok = crypto_sign_verify_detached(signature_.signature.data(), data.data(), data.size(),
                                          key_.key.data()) == 0;
  }
  if (!data_ok) return Chyba{"podpis nesedí"};

  // Reached only after the data's signature matched; the global signature decides whether the
  // trusted comment can be relied on.
  return global_signature_ok(key_, signature_);
}

Vysledok<std::monostate> verify_trusted_comment(const PublicKey& key, const Signature& signature) {
  if (auto ok = same_key(key, signature); !ok) return ok;
  return global_signature_ok(key, signature);
}

Vysledok<std::monostate> verify(const PublicKey& key, const Signature& signature,
                                std::span<const std::uint8_t> data) {
  auto verifier = Verifier::start(key, signature);
  if (!verifier) return std::move(verifier).vezmi_chybu();
  verifier->update(data);
  // The same span goes to update and finish, so the length check passes and either form has what
  // it needs.
  return verifier->finish(data);
}

}  // namespace updater::minisign
