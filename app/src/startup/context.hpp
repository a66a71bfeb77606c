// The application context: the configuration carried inside the program,
// read and checked once at start-up on a thread of its own with a large stack.
#pragma once

#include "context/app_config.hpp"
#include "result.hpp"

namespace lumerand {

struct AppContext {
  AppConfig config;
};

// Reads the embedded configuration and checks that the page's main document
// is among the embedded files.
Result<AppContext> build_context();

// Runs build_context on a thread with an 8 MiB stack and waits for it. A
// thread that cannot be started stops the program ("unable to create thread
// with 8MiB stack"); a context that cannot be built writes one line to
// standard error and exits with status 101.
AppContext build_context_on_large_stack();

}  // namespace lumerand
