// Building the application context on its own large-stack thread.
#include "startup/context.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "context/page_files.hpp"
#include "startup/stop.hpp"

namespace lumerand {

namespace {

// A helper thread with this stack size reads the embedded configuration and checks the window's
// page. The starting thread blocks until it ends, then takes the result out of a shared
// ContextJob. Failure to start the thread or build the context ends the process.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  std::optional<Result<AppContext>> result;
};

void* build_on_thread(void* job) {
  static_cast<ContextJob*>(job)->result.emplace(build_context());
  return nullptr;
}

}  // namespace

Result<AppContext> build_context() {
  Result<AppConfig> config = AppConfig::from_json(embedded_app_config());
  if (!config) return Error{"the application configuration does not read: " + config.error()};
  // The lookup path gets a leading slash: a url of "index.html" is sought as "/index.html".
  if (!page_file("/" + config.value().window.url)) {
    return Error{"the window's page \"" + config.value().window.url + "\" is not among the page files"};
  }
  return AppContext{std::move(config).value()};
}

AppContext build_context_on_large_stack() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  ContextJob job;
  pthread_t thread;
  const int failure = pthread_create(&thread, &attributes, build_on_thread, &job);
  pthread_attr_destroy(&attributes);
  // pthread_create returns its error number instead of setting errno, so strerror gets that value.
  if (failure != 0) stop_program("unable to create thread with 8MiB stack", std::strerror(failure));
  // The thread writes into `job` on this stack, so it must end before `job` is read or goes away.
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok()) {
    std::fprintf(stderr, "failed to build the generated application context: %s\n",
                 job.result ? job.result->error().c_str() : "no result");
    std::_Exit(101);
  }
  return std::move(*job.result).value();
}

}  // namespace lumerand
