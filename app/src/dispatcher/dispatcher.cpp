// The command table and invoke_handler: match the name, take the arguments
// in the table's order, run the body here, on a worker or on the files
// thread, answer once.
#include "dispatcher/dispatcher.hpp"

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dispatcher/args.hpp"
#include "engine_commands.hpp"
#include "interface/commands.hpp"
#include "interface/settings_file.hpp"
#include "midi/commands.hpp"
#include "presets/commands.hpp"
#include "shared.hpp"
#include "updates/commands.hpp"

namespace lumerand {

namespace {

// The arguments of one call, taken in the table's order, as the body sees them.
struct Taken {
  // These three are borrowed from Managed and stay null unless the command's key list names them.
  // A body may therefore dereference only what its own list takes.
  AppState* state = nullptr;
  AppHandle* app = nullptr;
  Pending* pending = nullptr;
  std::vector<std::pair<std::string_view, std::string>> texts;
  // Empty both when the page gave no name and when the command takes no such argument.
  std::optional<std::string> optional_text;
  std::optional<interface::Config> settings;

  const std::string& text(std::string_view key) const {
    for (const auto& [name, value] : texts) {
      if (name == key) return value;
    }
    // Static because the function returns a reference, which must stay valid after the return.
    static const std::string none;
    return none;  // unreachable: the table takes every key its body reads
  }
  Shared& shared() const { return *state->shared; }
};

using Body = Result<std::string> (*)(const Taken&);

// The body is a plain function pointer, so the lambdas in the table must not capture anything.
// What they need comes in through Taken.
struct Command {
  CommandInfo info;
  Body body;
};

// The order within a list is the order of checking, and the first failure is the answer. If
// set_patch has neither a managed state nor a patch, the reply is about the state.
constexpr ArgKey kState[] = {{"state", ArgKind::State}};
constexpr ArgKey kStatePatch[] = {{"state", ArgKind::State}, {"patch", ArgKind::Text}};
constexpr ArgKey kStateName[] = {{"state", ArgKind::State}, {"name", ArgKind::OptionalText}};
constexpr ArgKey kAppStateConfig[] = {{"app", ArgKind::App}, {"state", ArgKind::State}, {"config", ArgKind::Settings}};
constexpr ArgKey kApp[] = {{"app", ArgKind::App}};
constexpr ArgKey kAppName[] = {{"app", ArgKind::App}, {"name", ArgKind::Text}};
constexpr ArgKey kAppNamePatch[] = {{"app", ArgKind::App}, {"name", ArgKind::Text}, {"patch", ArgKind::Text}};
constexpr ArgKey kAppFromTo[] = {{"app", ArgKind::App}, {"from", ArgKind::Text}, {"to", ArgKind::Text}};
constexpr ArgKey kAppPending[] = {{"app", ArgKind::App}, {"pending", ArgKind::Pending}};

// "interface.json" in the application data folder the shell names (made
// when missing); none when it cannot be named or made, and then the settings
// are applied without being saved.
std::optional<std::filesystem::path> settings_file(const AppHandle& app) {
  const Result<std::filesystem::path> folder = app.app_data_dir();
  if (!folder) return std::nullopt;
  return interface::interface_file_in(folder.value());
}

// Synchronous bodies run on the thread that calls invoke_handler and hold it until they return.
// Asynchronous ones go to the worker pool and Files ones to the files pool.
constexpr Mode kSync = Mode::Synchronous;
constexpr Mode kAsync = Mode::Asynchronous;
constexpr Mode kFiles = Mode::Files;

// The size must match the number of rows: with too few rows the array still compiles but ends in
// entries whose body is null. A new row's key list must cover everything its body reads from
// Taken.
const std::array<Command, 17> kCommands = {{
    {{"restart", kSync, kState}, [](const Taken& a) { return restart(a.shared()); }},
    {{"set_patch", kSync, kStatePatch}, [](const Taken& a) { return set_patch(a.shared(), a.text("patch")); }},
    {{"live_values", kSync, kState}, [](const Taken& a) { return live_values(a.shared()); }},
    {{"engine_state", kAsync, kState}, [](const Taken& a) { return engine_state(a.shared()); }},
    {{"midi_outputs", kAsync, {}}, [](const Taken&) { return midi_outputs(); }},
    {{"midi_inputs", kAsync, {}}, [](const Taken&) { return midi_inputs(); }},
    {{"midi_choose", kAsync, kStateName},
     [](const Taken& a) {
       // The view points into the string held by Taken, which run() keeps alive until the body
       // returns.
       return midi_choose(a.shared(), a.optional_text ? std::optional<std::string_view>(*a.optional_text)
                                                      : std::nullopt);
     }},
    {{"midi_choose_input", kAsync, kStateName},
     [](const Taken& a) {
       // This body is handed the state's pointer itself, where the others get a plain reference.
       return midi_choose_input(a.state->shared, a.optional_text ? std::optional<std::string_view>(*a.optional_text)
                                                                 : std::nullopt);
     }},
    {{"interface_info", kAsync, kState}, [](const Taken& a) { return interface::interface_info(a.shared()); }},
    {{"interface_set", kAsync, kAppStateConfig},
     [](const Taken& a) { return interface::interface_set(a.shared(), *a.settings, settings_file(*a.app)); }},
    {{"presets_list", kFiles, kApp}, [](const Taken& a) { return presets_list(*a.app); }},
    {{"preset_read", kFiles, kAppName}, [](const Taken& a) { return preset_read(*a.app, a.text("name")); }},
    {{"preset_write", kFiles, kAppNamePatch},
     [](const Taken& a) { return preset_write(*a.app, a.text("name"), a.text("patch")); }},
    {{"preset_delete", kFiles, kAppName}, [](const Taken& a) { return preset_delete(*a.app, a.text("name")); }},
    {{"preset_rename", kFiles, kAppFromTo},
     [](const Taken& a) { return preset_rename(*a.app, a.text("from"), a.text("to")); }},
    {{"update_check", kAsync, kAppPending}, [](const Taken& a) { return updates::update_check(*a.app, *a.pending); }},
    {{"update_install", kAsync, kAppPending},
     [](const Taken& a) { return updates::update_install(*a.app, *a.pending); }},
}};

// Matches the exact name, case included. The result points into the static table, so a queued task
// can keep it.
const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.info.name == name) return &command;
  }
  return nullptr;
}

// A set_patch call with an empty object gives: invalid args `patch` for command `set_patch`:
// command set_patch missing required key patch.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// The shell's answer for a managed value it was never given.
std::string not_managed(std::string_view key, std::string_view command) {
  return "state not managed for field `" + std::string(key) + "` on command `" + std::string(command) + "`";
}

// Takes every argument of the command in the table's order; the first
// failure is the answer.
Result<Taken> take_arguments(const CommandInfo& command, Args& args, const Managed& managed) {
  Taken taken;
  for (const ArgKey& arg : command.keys) {
    switch (arg.kind) {
      case ArgKind::State:
        // A missing managed value is reported before any later key of the list is looked at.
        if (!managed.state) return Error{not_managed(arg.key, command.name)};
        taken.state = managed.state.get();
        break;
      case ArgKind::App:
        if (!managed.app) return Error{not_managed(arg.key, command.name)};
        taken.app = managed.app.get();
        break;
      case ArgKind::Pending:
        if (!managed.pending) return Error{not_managed(arg.key, command.name)};
        taken.pending = managed.pending.get();
        break;
      case ArgKind::Text: {
        // The first page argument taken triggers the parse, so malformed JSON is blamed on that
        // key. For preset_rename that is `from`, and `to` is never reached.
        Result<std::string> text = args.text(arg.key);
        if (!text) return Error{invalid_args(arg.key, command.name, text.error())};
        taken.texts.emplace_back(arg.key, std::move(text).value());
        break;
      }
      case ArgKind::OptionalText: {
        Result<std::optional<std::string>> text = args.optional_text(arg.key);
        if (!text) return Error{invalid_args(arg.key, command.name, text.error())};
        // None is a normal result here. Only unreadable arguments or a value of the wrong type
        // fail.
        taken.optional_text = std::move(text).value();
        break;
      }
      case ArgKind::Settings: {
        Result<interface::Config> settings = args.settings(arg.key);
        if (!settings) return Error{invalid_args(arg.key, command.name, settings.error())};
        // A command that lists a Settings key reaches its body only with this filled, which is why
        // interface_set dereferences it unchecked.
        taken.settings = std::move(settings).value();
        break;
      }
    }
  }
  return taken;
}

// The arguments, then the body; never throws.
Result<std::string> run(const Command& command, const Call& call, const Managed& managed) {
  // Covers taking the arguments as well as the body, so a standard exception from either becomes
  // the call's error text instead of leaving the thread that runs it.
  try {
    // Args keeps a view of the call's text, which stays valid because `call` outlives this
    // function.
    Args args(call.args(), command.info.name);
    const Result<Taken> taken = take_arguments(command.info, args, managed);
    if (!taken) return Error{taken.error()};
    return command.body(taken.value());
  } catch (const std::exception& failure) {
    return Error{std::string(command.info.name) + " failed: " + failure.what()};
  }
}

}  // namespace

std::span<const CommandInfo> command_table() {
  // Built on the first use and kept for the rest of the program, so the returned span does not
  // dangle. Only the public part of each row is copied; the bodies stay private here.
  static const std::array<CommandInfo, kCommands.size()> infos = [] {
    std::array<CommandInfo, kCommands.size()> out{};
    for (std::size_t i = 0; i < kCommands.size(); ++i) out[i] = kCommands[i].info;
    return out;
  }();
  return infos;
}

// Returns false for an unknown name without answering, leaving the call to the caller. True means
// the call was taken on, not that the command succeeded.
bool invoke_handler(Call call, const Managed& managed) {
  const Command* command = find_command(call.name());
  if (command == nullptr) return false;
  if (command->info.mode == Mode::Synchronous) {
    // The answer has been delivered by the time this returns, whether the command succeeded or
    // failed.
    call.answer(run(*command, call, managed));
    return true;
  }
  // The task owns a copy of the call and of the managed references; the call
  // is answered from its thread, or here when no thread takes it.
  WorkerPool* pool = command->info.mode == Mode::Files ? managed.files : managed.workers;
  // The raw `command` pointer may be captured because the table is static. `call` and `managed`
  // are captured by copy, since the parameters may be gone before the task runs.
  const bool queued =
      pool != nullptr && pool->submit([command, call, managed] { call.answer(run(*command, call, managed)); });
  // Reached when there is no pool or it refuses the task. The local copy of the call is still
  // alive, so a discarded task does not set off the "ended without an answer" reply first, and
  // this text is the one delivered.
  if (!queued) call.answer(Error{"command " + call.name() + " could not be started: the command runtime has stopped"});
  return true;
}

}  // namespace lumerand
