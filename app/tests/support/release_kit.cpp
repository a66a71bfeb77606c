// Key pairs, signatures and archives for the update tests.
#include "support/release_kit.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lumerand::test {

namespace fs = std::filesystem;

namespace {

// Runs the command through the shell and throws unless its status is 0. Its output is discarded,
// so the command text in the exception is the only trace of what failed. Callers put paths between
// single quotes, so a path or comment handed to them must not contain a single quote.
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// Standard Base64 without line breaks. Three bytes make 24 bits, read as four 6-bit digits: "Man"
// is 0x4D616E, giving 19, 22, 5, 46 and so "TWFu". Empty input gives empty text.
std::string base64(const std::string& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The cast to uint8_t comes before the shift because char may be signed, and a byte above 127
    // would otherwise spread its sign bit over the other two bytes.
    const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kDigits[(n >> shift) & 63];
  }
  // One byte is left over, so its 8 bits fill two digits and two pad signs follow: "M" gives
  // "TQ==". With two bytes left the branch below makes three digits and one pad sign: "Ma" gives
  // "TWE=".
  if (i + 1 == bytes.size()) {
    const uint32_t n = uint8_t(bytes[i]) << 16;
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += kDigits[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

KeyPair make_key_pair(const fs::path& folder) {
  fs::create_directories(folder);
  KeyPair keys{folder / "release.pub", folder / "release.key", ""};
  // With -W there is no password prompt that could block the run, and -f replaces keys already in
  // the folder.
  run("minisign -G -W -f -p '" + keys.public_file.string() + "' -s '" + keys.secret_file.string() + "'");
  // The whole public-key file is encoded, comment line included, not just its key line.
  keys.setting = base64(read_text(keys.public_file));
  return keys;
}

std::string sign_file(const KeyPair& keys, const fs::path& file, bool legacy, const std::string& trusted_comment) {
  const fs::path signature = file.string() + ".minisig";
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + keys.secret_file.string() + "' -m '" +
      file.string() + "' -x '" + signature.string() + "' -t '" + trusted_comment + "'");
  return read_text(signature);
}

void write_archive(const fs::path& file, const std::vector<ArchiveEntry>& entries, ArchiveFormat format) {
  archive* out = archive_write_new();
  if (format == ArchiveFormat::TarGz) {
    archive_write_add_filter_gzip(out);
    archive_write_set_format_pax_restricted(out);
  } else {
    archive_write_set_format_zip(out);
  }
  if (archive_write_open_filename(out, file.c_str()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(out));
  for (const ArchiveEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    // ArchiveEntry modes hold permission bits only, so the switch below has to supply the file
    // type.
    archive_entry_set_mode(entry, e.mode);
    archive_entry_set_mtime(entry, 1700000000, 0);
    bool with_data = false;
    switch (e.type) {
      case ArchiveEntry::Type::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size goes into the entry's header, so it must be known before the header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        with_data = true;
        break;
      case ArchiveEntry::Type::Folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case ArchiveEntry::Type::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      // A hard link carries no data of its own: it is a regular entry of size 0 that names an
      // earlier path in the archive.
      case ArchiveEntry::Type::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.data.c_str());
        archive_entry_set_size(entry, 0);
        break;
      case ArchiveEntry::Type::CharDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdevmajor(entry, 1);
        archive_entry_set_rdevminor(entry, 3);
        break;
      case ArchiveEntry::Type::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    archive_entry_set_perm(entry, e.mode);
    // Warnings pass, and only results below ARCHIVE_WARN, which are failures, throw.
    if (archive_write_header(out, entry) < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(out));
    if (with_data) archive_write_data(out, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(out);
  archive_write_free(out);
}

}  // namespace lumerand::test
