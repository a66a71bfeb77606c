// Helpers of the desktop tests of the program itself (program_*.test.mjs):
// starting vantorell_lumerand under WebKitWebDriver in a temporary home, its
// MIDI and audio on the tests' JACK server, and calling its commands from the
// page through the bridge.
import { execFileSync } from "node:child_process";
import { join } from "node:path";

import { makeTempHome, programBinary } from "./host.mjs";
import { startProgram } from "./webdriver.mjs";

// The JACK server the tests run (scripts/jack-server exports its name).
export const jackServer = process.env.JACK_DEFAULT_SERVER ?? "lumerand-test";

// The program's own MIDI choice, first in both port lists.
export const VIRTUAL_PORT = "Vantorell Lumerand (virtual port)";

// The application data folder's name: the configured identifier.
export const IDENTIFIER = "com.vantorell.lumerand";

// MIDI and audio on the JACK server `server` only; a server that does not run
// is never started in its place.
export function jackEnv(server = jackServer) {
  return {
    JACK_DEFAULT_SERVER: server,
    JACK_NO_START_SERVER: "1",
    JACK_NO_AUDIO_RESERVATION: "1",
    LUMERAND_MIDI_API: "jack",
    LUMERAND_AUDIO_API: "jack",
  };
}

// Throws unless the tests' JACK server answers.
export function requireJack() {
  try {
    execFileSync("jack_lsp", ["-s", jackServer], { stdio: "ignore" });
  } catch {
    throw new Error(
      `no JACK server "${jackServer}": source scripts/jack-server && jack_server_start (scripts/test does)`,
    );
  }
}

// The program's folders inside a temporary home.
export function folders(home) {
  return {
    data: join(home.env.XDG_DATA_HOME, IDENTIFIER),
    presets: join(home.home, "Documents", "Vantorell Lumerand", "Presets"),
  };
}

// Starts the program with `home` (a fresh one when none is given) and `env`
// on the shared WebKitWebDriver. The page has loaded when this resolves.
// Returns the session with the home and the launcher (standard error, start
// time); stop() ends the session and, unless `keepHome`, removes the home.
export async function startLumerand({ home, env = jackEnv(), binary = programBinary } = {}) {
  const ownHome = home === undefined;
  home ??= await makeTempHome();
  const launcher = await home.launcher(binary, env);
  let session;
  try {
    session = await startProgram({ binary: launcher.path });
  } catch (error) {
    const stderr = await launcher.stderr();
    if (ownHome) await home.remove();
    throw new Error(`${error.message}\nprogram's standard error:\n${stderr}`);
  }
  return {
    session,
    home,
    launcher,
    // A command of the program through the page's bridge: {ok: result} or {err: text}.
    invoke: (name, args = {}) =>
      session.settle("window.__LUMERAND_SHELL__.invoke(arguments[0], arguments[1])", [name, args]),
    async stop({ keepHome = false } = {}) {
      await session.delete().catch(() => {});
      if (ownHome && !keepHome) await home.remove();
    },
  };
}
