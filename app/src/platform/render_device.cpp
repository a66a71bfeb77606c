// The GPU check of render_device.hpp: a look at the device folder and at
// Mesa's own switch, nothing opened, so it costs nothing at start-up; and
// WebKit's switch for painting on the processor that follows from it.
#include "platform/render_device.hpp"

#include <cstdlib>

#include <string>
#include <string_view>
#include <system_error>

namespace lumerand {

namespace {

bool mesa_true(const char* value) {
  if (value == nullptr) return false;
  std::string lower(value);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == "1" || lower == "true" || lower == "yes" || lower == "y";
}

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

bool has_nvidia_device(const std::filesystem::path& dev) {
  std::error_code error;
  for (char n = '0'; n <= '9'; ++n) {
    if (std::filesystem::exists(dev / (std::string("nvidia") + n), error)) return true;
  }
  return false;
}

}  // namespace

bool draws_in_software(const std::filesystem::path& dev, const char* libgl_always_software) {
  if (mesa_true(libgl_always_software)) return true;
  return !has_render_node(dev / "dri") && !has_nvidia_device(dev);
}

void paint_on_the_processor_without_gpu() {
  if (draws_in_software("/dev", std::getenv("LIBGL_ALWAYS_SOFTWARE")))
    ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", /*overwrite=*/0);
}

}  // namespace lumerand
