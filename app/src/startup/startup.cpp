// The program's start-up sequence and the setup hook.
#include "startup/startup.hpp"

#include <pthread.h>

#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "context/page_files.hpp"
#include "dispatcher/dispatcher.hpp"
#include "driver.hpp"
#include "interface/commands.hpp"
#include "interface/settings_file.hpp"
#include "interface/thread.hpp"
#include "midi/input.hpp"
#include "platform/midi.hpp"
#include "platform/render_device.hpp"
#include "platform/shell.hpp"
#include "presets/commands.hpp"
#include "shared.hpp"
#include "startup/context.hpp"
#include "startup/desktop_app.hpp"
#include "startup/release_devices.hpp"
#include "startup/stop.hpp"
#include "updates/updater.hpp"

namespace lumerand {

StartOptions parse_start_options(int argc, char** argv) {
  StartOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }
  return options;
}

void open_default_midi(const std::shared_ptr<Shared>& shared) {
  if (Result<MidiOutLink> out = connect(kVirtualPortLabel)) {
    shared->midi_out.put(MidiOutput{std::string(kVirtualPortLabel), std::move(out).value()});
  }
  if (Result<MidiInLink> in = listen(kVirtualPortLabel, midi_receiver(shared))) {
    shared->midi_in.put(MidiInput{std::string(kVirtualPortLabel), std::move(in)});
  }
}

void open_default_midi_meanwhile(const std::shared_ptr<Shared>& shared) {
  shared->midi_opening.store(true);
  auto opening = [shared] {
    pthread_setname_np(pthread_self(), "lumerand-midi");
    open_default_midi(shared);
    shared->midi_opening.store(false);
    shared->midi_opening.notify_all();
  };
  try {
    std::thread(opening).detach();
  } catch (const std::system_error&) {
    opening();  // no thread to spare: start-up opens them itself and waits
  }
}

namespace {

// Registers the self-update facility, built from the configuration and the
// place of the running program.
Result<void> register_updater(const AppConfig& config, DesktopApp& app,
                              const std::function<void(updates::UpdaterOptions&)>& adjust) {
  Result<updates::ProgramLocation> place = updates::program_location();
  if (!place) return Error{place.error()};
  updates::UpdaterOptions options =
      updates::updater_options(config.updater, config.version, place.value().folder, place.value().executable);
  if (adjust) adjust(options);
  Result<std::shared_ptr<updates::Updater>> updater = updates::Updater::create(std::move(options));
  if (!updater) return Error{updater.error()};
  app.register_updater(std::move(updater).value());
  return {};
}

}  // namespace

Result<void> setup_hook(const std::shared_ptr<Shared>& shared, const AppConfig& config, DesktopApp& app,
                        const StartAdjustments& adjust) {
  Result<void> registered = register_updater(config, app, adjust.updater);
  if (!registered) return registered;
  interface::restore_settings(*shared, interface::interface_file());
  presets(app).remove_stale_temporaries();
  return {};
}

void run(int argc, char** argv, const StartAdjustments& adjust) {
  // First, while the process has one thread: it sets the environment.
  paint_on_the_processor_without_gpu();
  const StartOptions options = parse_start_options(argc, argv);
  std::shared_ptr<Shared> shared = Shared::make();

  try {
    start_engine_thread(shared);
  } catch (const std::system_error& failure) {
    stop_program("engine thread", failure.what());
  }
  try {
    interface::spawn(shared);
  } catch (const std::system_error& failure) {
    stop_program("interface thread", failure.what());
  }
  // Opening the MIDI ports can take long (a sound server's client each);
  // the window and its page do not wait for it.
  open_default_midi_meanwhile(shared);

  auto app = std::make_shared<DesktopApp>(std::vector<std::string>(argv, argv + argc));
  app->before_restart([shared] { release_devices(*shared); });
  auto pending = std::make_shared<Pending>();
  auto state = std::make_shared<AppState>(AppState{shared});
  // The runtimes of the asynchronous and the file commands live as long as
  // the process.
  static WorkerPool workers;
  static WorkerPool files(1, "lumerand-files");
  const Managed managed{state, pending, app, &workers, &files};

  AppContext context = build_context_on_large_stack();
  if (adjust.config) adjust.config(context.config);

  ShellPages pages{
      [](std::string_view path) { return page_file(path); },
      [](std::string_view path) { return page_content_type(path); },
  };
  CommandHandler commands = [managed](Call call) { return invoke_handler(std::move(call), managed); };
  SetupHook setup = [shared, app, &config = context.config, adjust] {
    return setup_hook(shared, config, *app, adjust);
  };
  ShellOptions shell_options;
  shell_options.automation = options.automation;
  if (Result<std::filesystem::path> data = app->app_data_dir()) shell_options.data_dir = data.value();
  shell_options.window_icon = default_window_icon();
  // Closing the window ends the sounding notes and closes the JACK client,
  // so the server frees the program's name at once for the next start.
  shell_options.before_exit = [shared] { release_devices(*shared); };

  Shell shell(context.config, std::move(pages), std::move(commands), std::move(setup), std::move(shell_options));
  const Error failure = shell.run();
  stop_program("error while running Vantorell Lumerand", failure.text);
}

}  // namespace lumerand
