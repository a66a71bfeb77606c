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

// Without a GPU, WebKit still paints the page's layers with Skia through
// OpenGL, which Mesa then runs in software: painting them with Skia on the
// processor costs far less, and spares compiling Mesa's shaders for it at
// start-up. Sets WebKit's switch for that, WEBKIT_SKIA_ENABLE_CPU_RENDERING,
// in the environment that the web view's processes inherit, unless the
// environment already has it. It changes the environment: call it before any
// thread starts.
void paint_on_the_processor_without_gpu();

}  // namespace lumerand
