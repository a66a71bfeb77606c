// minisign formats over libsodium: Base64, Ed25519 and BLAKE2b-512.
#include "updates/minisign.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace lumerand::updates {

namespace {

// The closing space belongs to both prefixes, and the prefix must stand at the very start of its
// line.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The public functions that use libsodium call this first, so callers need not start the library
// themselves; the once_flag makes repeated and concurrent calls harmless.
void init_sodium() {
  static std::once_flag once;
  // Verification needs no random source, so a failed start is no failure here.
  std::call_once(once, [] { [[maybe_unused]] const int status = sodium_init(); });
}

std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
  // Four characters carry three bytes, and the extra 3 covers the rounding. A 56-character key
  // line gets a 45-byte buffer and fills 42 bytes of it; the resize below drops the rest.
  std::vector<uint8_t> out(text.size() * 3 / 4 + 3);
  size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first foreign character and still reports
  // success, so the comparison with the text's end is what refuses trailing characters. No
  // characters are set to be ignored, so a space or line break inside the text is refused too.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The lines of a text, without their line ends ("\n" or "\r\n"); a last
// empty line after the final line end is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's text, which must outlive them. "a\r\nb\n" gives "a" and "b",
  // while "a\n\n" gives "a" and an empty line, which then counts towards the callers' line totals.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t at = text.find('\n');
    std::string_view line = text.substr(0, at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return lines;
}

Error bad_key(std::string_view why) {
  return Error{"The updater's public key is not a valid minisign public key: " + std::string(why)};
}

Error bad_signature(std::string_view why) {
  return Error{"The update signature cannot be read: " + std::string(why)};
}

// The whole file mapped for reading, for legacy signatures over the content.
class Mapped {
 public:
  // The descriptor stays the caller's; only the mapping is owned. mmap refuses a length of zero,
  // so an empty file is not mapped and ok() accepts it with a null data().
  explicit Mapped(int fd, size_t size) : size_(size) {
    if (size_ > 0) {
      void* at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      data_ = at == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(at);
    }
  }
  ~Mapped() {
    if (data_ != nullptr) ::munmap(const_cast<uint8_t*>(data_), size_);
  }
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
  bool ok() const { return size_ == 0 || data_ != nullptr; }
  const uint8_t* data() const { return data_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_;
};

}  // namespace

std::string key_id_text(const std::array<uint8_t, 8>& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // The last byte is printed first: the bytes 01 02 03 04 05 06 07 08 give "0807060504030201". The
  // test comes before the decrement, so the unsigned index ends the loop at zero.
  for (size_t i = id.size(); i-- > 0;) {
    text += kHex[id[i] >> 4];
    text += kHex[id[i] & 15];
  }
  return text;
}

Result<PublicKey> read_public_key_line(std::string_view line) {
  init_sodium();
  const std::optional<std::vector<uint8_t>> raw = base64_decode(line);
  if (!raw) return bad_key("its key line is not Base64");
  // Two algorithm letters, eight bytes of key id and 32 bytes of key make the 42; the copies below
  // rely on this check for their offsets 2 and 10.
  if (raw->size() != 42) return bad_key("its key line is not 42 bytes long");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return bad_key("it is not an Ed25519 key");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<PublicKey> read_public_key(std::string_view settings_text) {
  init_sodium();
  if (settings_text.empty()) return bad_key("it is empty");
  // There are two layers of Base64: this one wraps the whole key file, and the key line inside it
  // is decoded again by read_public_key_line.
  const std::optional<std::vector<uint8_t>> file = base64_decode(settings_text);
  if (!file) return bad_key("it is not Base64 text");
  // The text and its lines are views into `file`, which lives until the return; the PublicKey that
  // goes out holds copies.
  const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  const std::vector<std::string_view> lines = lines_of(text);
  if (lines.size() != 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted) {
    return bad_key("it is not a public-key file of an untrusted comment line and a key line");
  }
  return read_public_key_line(lines[1]);
}

Result<Signature> read_signature(std::string_view text) {
  init_sodium();
  const std::vector<std::string_view> lines = lines_of(text);
  if (lines.size() != 4) return bad_signature("it does not have four lines");
  if (lines[0].substr(0, kUntrusted.size()) != kUntrusted) return bad_signature("its first line is no untrusted comment");
  if (lines[2].substr(0, kTrusted.size()) != kTrusted) return bad_signature("its third line is no trusted comment");
  const std::optional<std::vector<uint8_t>> sig = base64_decode(lines[1]);
  // Two algorithm letters, eight bytes of key id and a 64-byte signature make the 74.
  if (!sig || sig->size() != 74) return bad_signature("its signature line is not 74 bytes of Base64");
  Signature signature;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    signature.prehashed = true;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    signature.prehashed = false;
  } else {
    return bad_signature("its algorithm is neither \"ED\" nor \"Ed\"");
  }
  std::memcpy(signature.key_id.data(), sig->data() + 2, 8);
  std::memcpy(signature.signature.data(), sig->data() + 10, 64);
  // Kept byte for byte after the prefix, because verify_file feeds it into the global signature
  // check; trimming it would make that check fail.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  const std::optional<std::vector<uint8_t>> global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return bad_signature("its global signature is not 64 bytes of Base64");
  std::memcpy(signature.global_signature.data(), global->data(), 64);
  return signature;
}

Result<void> verify_file(const PublicKey& key, const Signature& signature, int fd, uint64_t length) {
  init_sodium();
  // The id only gives a clearer error for a wrong key. It proves nothing by itself; the signature
  // checks below decide.
  if (signature.key_id != key.key_id) {
    return Error{"The update is signed with another key (key id " + key_id_text(signature.key_id) + ", expected " +
                 key_id_text(key.key_id) + ")"};
  }
  bool content_ok = false;
  bool read_ok = true;
  if (signature.prehashed) {
    crypto_generichash_state state;
    // No key and the full 64-byte output, as minisign's prehashed form requires; other parameters
    // would give a hash that never matches.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<uint8_t> buffer(1 << 16);
    for (uint64_t offset = 0; offset < length;) {
      // For a length of 100000 the loop asks for 65536 bytes and then 34464, so bytes beyond
      // `length` stay out of the hash. A short read only moves the offset by what arrived.
      const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), length - offset));
      const ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      // Zero means the file ended before `length`, which counts as a failed read and not as a
      // wrong signature.
      if (got <= 0) {
        read_ok = false;
        break;
      }
      offset += static_cast<uint64_t>(got);
      crypto_generichash_update(&state, buffer.data(), static_cast<size_t>(got));
    }
    uint8_t hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, hash, sizeof hash);
    content_ok = read_ok && crypto_sign_verify_detached(signature.signature.data(), hash, sizeof hash, key.key.data()) == 0;
  } else {
    struct stat info {};
    // Checked before mapping, because touching mapped pages beyond the file's end raises SIGBUS
    // instead of returning an error. A longer file is accepted, and its first `length` bytes are
    // what is verified.
    read_ok = ::fstat(fd, &info) == 0 && static_cast<uint64_t>(info.st_size) >= length;
    if (read_ok) {
      const Mapped content(fd, static_cast<size_t>(length));
      read_ok = content.ok();
      content_ok = read_ok && crypto_sign_verify_detached(signature.signature.data(), content.data(),
                                                          static_cast<unsigned long long>(length),
                                                          key.key.data()) == 0;
    }
  }
  // Asked first, since a failed read also leaves content_ok false and would otherwise be reported
  // as a signature mismatch.
  if (!read_ok) return Error{"The downloaded update cannot be read"};
  if (!content_ok) return Error{"The update's signature does not match the downloaded archive"};
  // The global signature covers the content signature and the trusted comment.
  std::vector<uint8_t> signed_text(signature.signature.begin(), signature.signature.end());
  // The order is fixed: the 64 signature bytes, then the comment without its prefix. The untrusted
  // comment is covered by neither signature.
  signed_text.insert(signed_text.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_text.data(), signed_text.size(),
                                  key.key.data()) != 0) {
    return Error{"The trusted comment of the update's signature does not verify"};
  }
  return {};
}

}  // namespace lumerand::updates
