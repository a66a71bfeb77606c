// The command dispatcher of the command bridge: the program's seventeen
// commands by name, the arguments each takes (in order, by key and kind) and
// where it runs: on the calling thread, on a worker, or on the one thread of
// the commands that touch the user's files.
//
//   WorkerPool workers;
//   WorkerPool files{1, "lumerand-files"};
//   Managed managed{state, pending, app, &workers, &files};
//   if (!invoke_handler(call, managed)) call.answer(Error{"Command " + name + " not found"});  // the shell's part
//
// invoke_handler matches the whole name byte for byte ("Restart" and
// "restart\0x" are not restart; a name holding a lone UTF-16 surrogate, which
// UTF-8 cannot carry, never gets here: the shell refuses it whole). For a
// name of the table it returns true and the call is answered exactly once:
// synchronous commands (and their argument failures) before it returns; the
// others later from their thread. A successful update_install is never
// answered: the program restarts. An argument failure never reaches the
// body, so it changes nothing. The dispatcher holds no state and no lock of
// its own.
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
// its application handle and the runtimes of the commands that do not run on
// the calling thread. A missing state answers the shell's error for the key;
// the pools must outlive every call given to invoke_handler.
struct Managed {
  std::shared_ptr<AppState> state;
  std::shared_ptr<Pending> pending;
  std::shared_ptr<AppHandle> app;
  WorkerPool* workers = nullptr;  // the asynchronous commands
  WorkerPool* files = nullptr;    // the file commands: a pool of one thread, so they keep their order
};

bool invoke_handler(Call call, const Managed& managed);

// ---------------------------------------------------------------- the table

// Synchronous commands touch only memory and answer on the calling thread
// (the window's). Asynchronous ones may wait (devices, the network) and run
// on the workers. File commands read and write the user's files, which can be
// slow or large, so they never run on the window's thread either; they run
// one at a time in the order they came, as they would on the calling thread.
enum class Mode { Synchronous, Asynchronous, Files };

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
