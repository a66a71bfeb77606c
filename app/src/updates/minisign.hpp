// minisign public keys and signatures: reading the key from the updater
// settings and a signature file's text, and checking a file against them
// (Ed25519 over the file's BLAKE2b-512 hash for "ED" signatures, over the
// file itself for legacy "Ed" ones, and the global signature over the
// signature and its trusted comment).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "result.hpp"

namespace lumerand::updates {

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed"
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<uint8_t, 64> global_signature{};
};

// The key as the updater settings carry it: the Base64 form of a whole
// minisign public-key file (its untrusted comment line and its key line).
Result<PublicKey> read_public_key(std::string_view settings_text);
// The key line alone (the second line of a public-key file).
Result<PublicKey> read_public_key_line(std::string_view line);

// The text of a minisign signature file (four lines).
Result<Signature> read_signature(std::string_view text);

// Checks that the first `length` bytes of the open file `fd` are signed by
// `key`: the key ids match, the signature of the content verifies and the
// global signature over the signature and the trusted comment verifies. The
// descriptor's offset is left where it was.
Result<void> verify_file(const PublicKey& key, const Signature& signature, int fd, uint64_t length);

// The key id as minisign prints it: 16 upper-case hexadecimal digits of the
// id read as a little-endian number.
std::string key_id_text(const std::array<uint8_t, 8>& id);

}  // namespace lumerand::updates
