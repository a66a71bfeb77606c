// Whether this machine draws with a GPU. WebKit draws the page and its
// canvases through OpenGL; on a machine without a GPU, Mesa does that work
// in software on the processor, where some of it costs far more than the
// same drawing done by the processor directly.
#pragma once

#include <filesystem>

namespace lumerand {

// True when OpenGL can only draw in software here: the device folder `dev`
// (normally /dev) holds no device a GPU driver draws through (a DRM render
// node dri/renderD*, or NVIDIA's nvidia0 to nvidia9), or Mesa is told to draw
// in software: `libgl_always_software`, the value of LIBGL_ALWAYS_SOFTWARE
// (null when unset), read as Mesa reads it ("1", "true", "yes", "y" in any
// case; anything else is false).
bool draws_in_software(const std::filesystem::path& dev, const char* libgl_always_software);

}  // namespace lumerand
