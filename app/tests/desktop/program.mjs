// Helpers of the desktop tests of the program itself (program_*.test.mjs):
// starting vantorell_lumerand under WebKitWebDriver in a temporary home, its
// MIDI and audio on the tests' JACK server, and calling its commands from the
// page through the bridge.
import { execFileSync } from "node:child_process";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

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

// Waits until process `pid` has ended (gone, or a zombie), at most `timeoutMs`.
async function exited(pid, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    try {
      const stat = await readFile(`/proc/${pid}/stat`, "utf8");
      if (stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z")) return;
    } catch {
      return;
    }
    await sleep(20);
  }
}

// Starts the program with `home` (a fresh one when none is given) and `env`
// on the shared WebKitWebDriver. The page has loaded when this resolves.
// Returns the session with the home and the launcher (standard error, start
// time); stop() ends the session, waits for the program to end, and removes
// the home when `removeHome` (by default when the home is the program's own).
export async function startLumerand({
  home,
  env = jackEnv(),
  binary = programBinary,
  removeHome = home === undefined,
} = {}) {
  home ??= await makeTempHome();
  const launcher = await home.launcher(binary, env);
  let session;
  try {
    session = await startProgram({ binary: launcher.path });
  } catch (error) {
    const stderr = await launcher.stderr();
    if (removeHome) await home.remove();
    throw new Error(`${error.message}\nprogram's standard error:\n${stderr}`);
  }
  return {
    session,
    home,
    launcher,
    // A command of the program through the page's bridge: {ok: result} or {err: text}.
    invoke: (name, args = {}) =>
      session.settle("window.__LUMERAND_SHELL__.invoke(arguments[0], arguments[1])", [name, args]),
    async stop() {
      const pid = await launcher.pid();
      await session.delete().catch(() => {});
      await exited(pid);
      if (removeHome) await home.remove();
    },
  };
}
