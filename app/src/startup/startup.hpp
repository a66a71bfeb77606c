// The program's start: `run` builds the shared state, starts the engine and
// interface threads, opens the program's own MIDI ports on a thread of their
// own, builds the application context and hands control to the desktop shell
// for good; the window and its page never wait for the MIDI ports. The setup hook,
// called by the shell once its window exists, registers the self-update
// facility and restores the audio-interface settings.
#pragma once

#include <functional>
#include <memory>

#include "result.hpp"

namespace lumerand {

struct Shared;
class DesktopApp;
struct AppConfig;
namespace updates {
struct UpdaterOptions;
}

// Start-up options taken from the command line.
struct StartOptions {
  // Lets a WebDriver session drive the window ("--automation", passed by
  // WebKitWebDriver); without it no automation session can be opened.
  bool automation = false;
};

StartOptions parse_start_options(int argc, char** argv);

// Opens the MIDI output and input on the program's virtual ports; a port that
// fails to open stays unset, silently.
void open_default_midi(const std::shared_ptr<Shared>& shared);

// The same on a thread of its own, so that start-up goes on at once; the
// commands that report or change the ports wait for it (Shared::midi_opening).
void open_default_midi_meanwhile(const std::shared_ptr<Shared>& shared);

// Changes a caller may make to what start-up reads, before it is used. The
// program itself makes none; a test build points the self-update facility
// at a server of its own with them.
struct StartAdjustments {
  // Called once on the configuration read from the program.
  std::function<void(AppConfig&)> config;
  // Called on the updater's options before the updater is made from them.
  std::function<void(updates::UpdaterOptions&)> updater;
};

// Registers the self-update facility with the application (its failure is
// the hook's failure), then restores "interface.json" when it holds valid
// settings (a missing or bad file is skipped without a message), and removes
// what killed writes left beside it and in the preset folder.
Result<void> setup_hook(const std::shared_ptr<Shared>& shared, const AppConfig& config, DesktopApp& app,
                        const StartAdjustments& adjust = {});

// Never returns: the process ends from inside the shell's event loop.
[[noreturn]] void run(int argc, char** argv, const StartAdjustments& adjust = {});

}  // namespace lumerand
