// The page's files carried inside the program: a static table built with the
// program, each file Brotli-compressed, looked up by exact path.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumerand {

// The plain bytes of the file at `path` ("/index.html", "/assets/..."), or
// none for a path that is not in the table (no normalisation of any kind).
std::optional<std::string> page_file(std::string_view path);
// Every path of the table, in ascending byte order.
std::span<const std::string_view> page_file_paths();
// The content type by extension: ".html", ".js", ".css", ".wasm", ".json",
// ".png", ".svg"; "application/octet-stream" otherwise.
std::string_view page_content_type(std::string_view path);
// "'sha256-<Base64>'" of every script file's plain bytes, ascending.
std::span<const std::string_view> page_script_digests();

}  // namespace lumerand
