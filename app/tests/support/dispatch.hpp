// Calls through the dispatcher as the shell makes them, for tests: an
// application handle over temporary folders, and dispatch(), which hands one
// call to invoke_handler and reports whether it was handled, whether it was
// answered before invoke_handler returned, and its answer (waiting for an
// asynchronous one), counting every answer delivered.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app_handle.hpp"
#include "dispatcher/dispatcher.hpp"

namespace lumerand::test {

// A folder of its own under the system's temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumerand-dispatch-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) != nullptr ? std::filesystem::path(pattern) : std::filesystem::path();
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The shell's handle as tests give it: fixed folders (or their errors) and no
// updater.
class TestApp final : public AppHandle {
 public:
  TestApp(Result<std::filesystem::path> documents, Result<std::filesystem::path> data)
      : documents_(std::move(documents)), data_(std::move(data)) {}

  Result<std::filesystem::path> document_dir() const override { return documents_; }
  Result<std::filesystem::path> app_data_dir() const override { return data_; }
  Result<std::shared_ptr<updates::Updater>> updater() const override { return Error{"no updater is configured"}; }
  [[noreturn]] void restart() override { std::abort(); }

 private:
  Result<std::filesystem::path> documents_;
  Result<std::filesystem::path> data_;
};

// Where a call's answers arrive.
struct Answers {
  std::mutex mutex;
  std::condition_variable arrived;
  int count = 0;
  std::optional<Result<std::string>> first;
  std::thread::id thread;  // where the first answer was given

  void receive(Result<std::string> result) {
    std::lock_guard lock(mutex);
    ++count;
    if (!first) {
      first = std::move(result);
      thread = std::this_thread::get_id();
    }
    arrived.notify_all();
  }
};

struct Dispatched {
  bool handled = false;
  bool answered_on_return = false;
  std::optional<Result<std::string>> answer;  // none: no answer came in time
  std::shared_ptr<Answers> answers;

  // The answer's JSON text, or "error: <text>", or "no answer".
  std::string text() const {
    if (!answer) return "no answer";
    return answer->ok() ? answer->value() : "error: " + answer->error();
  }
};

inline Dispatched dispatch(const std::string& name, const std::string& args, const Managed& managed,
                           std::chrono::seconds wait = std::chrono::seconds(20)) {
  Dispatched out;
  out.answers = std::make_shared<Answers>();
  {
    Call call(name, args, [answers = out.answers](Result<std::string> result) { answers->receive(std::move(result)); });
    out.handled = invoke_handler(call, managed);
    out.answered_on_return = call.answered();
    if (!out.handled) return out;  // the shell answers unhandled calls; the test only looks
  }
  std::unique_lock lock(out.answers->mutex);
  out.answers->arrived.wait_for(lock, wait, [&] { return out.answers->count > 0; });
  out.answer = out.answers->first;
  return out;
}

}  // namespace lumerand::test
