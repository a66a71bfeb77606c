// What the update tests need to make releases of their own: minisign key
// pairs made at run time with the minisign tool, signatures, and archives
// written entry by entry (including entries that no packing tool would
// write: "..", absolute paths, links leading out, device files, setuid bits).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lumerand::test {

struct KeyPair {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  std::string setting;  // the public-key file in Base64, as the updater settings carry it
};

// A new key pair without a password in `folder` (minisign -G -W).
KeyPair make_key_pair(const std::filesystem::path& folder);

// The signature file's text of `file` (minisign -S), prehashed unless
// `legacy`.
std::string sign_file(const KeyPair& keys, const std::filesystem::path& file, bool legacy = false,
                      const std::string& trusted_comment = "lumerand test release");

std::string base64(const std::string& bytes);
std::string read_text(const std::filesystem::path& file);
void write_text(const std::filesystem::path& file, const std::string& text);

struct ArchiveEntry {
  enum class Type { File, Folder, Symlink, Hardlink, CharDevice, Fifo };
  std::string path;
  Type type = Type::File;
  std::string data;  // a file's content, or a link's target
  mode_t mode = 0644;
};

enum class ArchiveFormat { TarGz, Zip };

void write_archive(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries,
                   ArchiveFormat format = ArchiveFormat::TarGz);

}  // namespace lumerand::test
