#pragma once
// Minisign (Ed25519) public keys, signature files and their verification with libsodium.
//
// Public key file: "untrusted comment: ...\n" + Base64("Ed" + key id (8) + key (32)).
// Signature file, four lines:
//   "untrusted comment: ..."
//   Base64(algorithm (2) + key id (8) + signature (64))
//   "trusted comment: <text>"
//   Base64(global signature (64))
// Algorithm "ED": the signature covers BLAKE2b-512 of the data (minisign's default);
// "Ed": the legacy form, the signature covers the data itself. Both are accepted, as
// `minisign -V` does by default. The global signature covers signature || <text>, so the
// trusted comment cannot be changed without the secret key.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <sodium.h>

#include "zaklad/vysledok.hpp"

namespace updater::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId id{};
  std::array<std::uint8_t, 32> key{};
};

enum class Algorithm { prehashed, legacy };

struct Signature {
  Algorithm algorithm = Algorithm::prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign prints it: the 8 bytes as a little-endian number in upper-case
// hexadecimal, without leading zeros.
std::string key_id_text(const KeyId& id);

// Any thread. The key file's text (two lines; a final newline, CRLF line ends allowed).
tarvel::Vysledok<PublicKey> parse_public_key_file(std::string_view text);
// Any thread. The embedded configuration's form: Base64 of the key file's text. The key
// line alone is refused with a description that says so.
tarvel::Vysledok<PublicKey> parse_public_key(std::string_view base64_of_file);

// Any thread. The .minisig file's text. Descriptions are Slovak and short.
tarvel::Vysledok<Signature> parse_signature_file(std::string_view text);
// Any thread. The manifest's form: Base64 of the .minisig file's text.
tarvel::Vysledok<Signature> parse_signature(std::string_view base64_of_file);

// Verification of data that may arrive in pieces, as a download does: the prehashed form
// hashes each piece as it comes, so only the Ed25519 checks remain at the end.
// One thread at a time (it is a running hash).
class Verifier {
 public:
  // Fails when the signature was made with another key than `key`.
  static tarvel::Vysledok<Verifier> start(const PublicKey& key, const Signature& signature);

  // Each piece of the data, in order.
  void update(std::span<const std::uint8_t> piece);

  // Checks the data's signature, then the global signature over the trusted comment.
  // Once per verifier. `whole`: the pieces given to update(), as one span. The legacy
  // form needs it (its signature covers the data itself, which libsodium takes only in one
  // piece); the prehashed form has all it needs from the pieces, so a file can be checked
  // without holding it (`whole` empty), and a non-empty `whole` must match their length.
  bool needs_whole_data() const { return signature_.algorithm == Algorithm::legacy; }
  tarvel::Vysledok<std::monostate> finish(std::span<const std::uint8_t> whole = {});

 private:
  Verifier(const PublicKey& key, const Signature& signature);
  PublicKey key_;
  Signature signature_;
  crypto_generichash_state hash_;
  std::uint64_t length_ = 0;
  bool finished_ = false;
};

// Any thread. The key id and the global signature over the signature and its trusted
// comment, without the data: what the comment says can be relied on before any of the data
// has arrived.
tarvel::Vysledok<std::monostate> verify_trusted_comment(const PublicKey& key, const Signature& signature);

// Any thread. Verifier::start + update + finish over data already in memory.
tarvel::Vysledok<std::monostate> verify(const PublicKey& key, const Signature& signature,
                                       std::span<const std::uint8_t> data);

}  // namespace updater::minisign
