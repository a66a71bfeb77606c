// Lookup in the page file table: binary search by exact path over the
// generated, sorted table, then Brotli decompression into a string of the
// size the table records.
#include "context/page_files.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "context/page_table.hpp"

namespace lumerand {

namespace {

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

constexpr ContentType kContentTypes[] = {
    {".html", "text/html; charset=utf-8"}, {".js", "text/javascript"},  {".css", "text/css"},
    {".wasm", "application/wasm"},         {".json", "application/json"}, {".png", "image/png"},
    {".svg", "image/svg+xml"},
};

const page_table::Entry* find_entry(std::string_view path) {
  const auto entries = page_table::entries();
  const auto it = std::lower_bound(entries.begin(), entries.end(), path,
                                   [](const page_table::Entry& entry, std::string_view p) { return entry.path < p; });
  return it != entries.end() && it->path == path ? &*it : nullptr;
}

}  // namespace

std::optional<std::string> page_file(std::string_view path) {
  const page_table::Entry* entry = find_entry(path);
  if (!entry) return std::nullopt;
  std::string plain(entry->plain_size, '\0');
  size_t size = plain.size();
  const auto result = BrotliDecoderDecompress(entry->compressed_size, entry->compressed, &size,
                                              reinterpret_cast<uint8_t*>(plain.data()));
  // The table was written by the build from these very files; a stream that
  // does not decode to its recorded size is a broken build.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry->plain_size) return std::nullopt;
  return plain;
}

std::span<const std::string_view> page_file_paths() { return page_table::paths(); }

std::string_view page_content_type(std::string_view path) {
  const std::string_view name = path.substr(path.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot);
    for (const ContentType& known : kContentTypes) {
      if (known.extension == extension) return known.type;
    }
  }
  return "application/octet-stream";
}

std::span<const std::string_view> page_script_digests() { return page_table::script_digests(); }

}  // namespace lumerand
