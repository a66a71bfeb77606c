// The command dispatcher of the command bridge: the program's seventeen
// commands by name, the arguments each takes (in order, by key and kind) and
// whether it answers on the calling thread or from a worker.
//
//   WorkerPool workers;
//   Managed managed{state, pending, app, &workers};
//   if (!invoke_handler(call, managed)) call.answer(Error{"Command " + name + " not found"});  // the shell's part
//
// invoke_handler matches the whole name byte for byte ("Restart" and
// "restart\0x" are not restart). For a name of the table it returns true and
// the call is answered exactly once: synchronous commands (and their argument
// failures) before it returns; asynchronous ones later from a worker. A
// successful update_install is never answered: the program restarts. An
// argument failure never reaches the body, so it changes nothing. The
// dispatcher holds no state and no lock of its own.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "app_handle.hpp"
#include "dispatcher/call.hpp"
#include "dispatcher/worker_pool.hpp"
#include "updates/pending.hpp"

namespace lumerand {

struct Shared;

// The managed state of the command bridge: the commands' way to Shared.
struct AppState {
  std::shared_ptr<Shared> shared;
};

// What the shell hands the dispatcher besides the call: its managed states,
// its application handle and the runtime of the asynchronous commands. A
// missing state answers the shell's error for the key; `workers` must outlive
// every call given to invoke_handler.
struct Managed {
  std::shared_ptr<AppState> state;
  std::shared_ptr<Pending> pending;
  std::shared_ptr<AppHandle> app;
  WorkerPool* workers = nullptr;
};

bool invoke_handler(Call call, const Managed& managed);

// ---------------------------------------------------------------- the table

enum class Mode { Synchronous, Asynchronous };

enum class ArgKind {
  State,         // the managed AppState (filled in by the shell, never read from the page)
  App,           // the application handle (likewise)
  Pending,       // the managed Pending (likewise)
  Text,          // a member that must be a JSON string
  OptionalText,  // a string, or none (missing, null, or arguments that are no object)
  Settings,      // an interface::Config object
};

struct ArgKey {
  std::string_view key;
  ArgKind kind;
};

struct CommandInfo {
  std::string_view name;
  Mode mode;
  std::span<const ArgKey> keys;  // in the order they are taken
};

// Every command of the table, in the table's order.
std::span<const CommandInfo> command_table();

}  // namespace lumerand
