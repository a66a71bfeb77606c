// The generated table behind page_files.hpp: every file of the page build,
// Brotli-compressed, in ascending byte order of its path, and the SHA-256
// digest texts of the scripts. The build writes its definition from ui/dist
// (app/tools/embed_page.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace lumerand::page_table {

struct Entry {
  std::string_view path;      // "/index.html", "/assets/..."
  const uint8_t* compressed;  // Brotli stream of the file
  size_t compressed_size;
  size_t plain_size;          // bytes of the file itself
};

std::span<const Entry> entries();
std::span<const std::string_view> paths();
std::span<const std::string_view> script_digests();

}  // namespace lumerand::page_table
