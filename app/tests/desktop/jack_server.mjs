// The desktop tests' hold on the JACK test server itself, for the tests that
// see what the program's window does when its audio server dies: find the
// dummy-back-end jackd that serves a server name, kill it, and start it again
// with the same command line; and a MIDI peer on it (jack_midi_dump, whose
// port is "midi-monitor:input") that keeps what it receives. Only a server on
// the dummy back-end is ever touched (the one scripts/jack-server starts),
// never one that drives real hardware.
import { execFileSync, spawn } from "node:child_process";
import { openSync, closeSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { basename } from "node:path";
import { tmpdir } from "node:os";
import { setTimeout as sleep } from "node:timers/promises";

function commandLine(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").slice(0, -1);
  } catch {
    return [];
  }
}

// Ended: gone from the process table, or a zombie its parent has not reaped
// yet (which has closed its sockets already).
function state(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3);
  } catch {
    return null;
  }
}

// jackd's command line names the server after -n or --name and the back-end
// after -d or --driver.
function serves(command, name) {
  if (command.length === 0 || basename(command[0]) !== "jackd") return false;
  let named = false;
  let dummy = false;
  for (let i = 1; i + 1 < command.length; i++) {
    if ((command[i] === "-n" || command[i] === "--name") && command[i + 1] === name) named = true;
    if ((command[i] === "-d" || command[i] === "--driver") && command[i + 1] === "dummy") dummy = true;
  }
  return named && dummy;
}

export function reachable(name) {
  try {
    execFileSync("jack_lsp", ["-s", name], { stdio: "ignore", env: { ...process.env, JACK_NO_START_SERVER: "1" } });
    return true;
  } catch {
    return false;
  }
}

// The jackd process that serves `name` with the dummy back-end, or null.
export function findDummyServer(name) {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const command = commandLine(entry);
    if (serves(command, name) && state(entry) !== "Z") return { pid: Number(entry), command };
  }
  return null;
}

async function until(condition, what, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(10);
  }
}

// Kills the server with SIGKILL (no time to tell its clients) and waits until
// it has ended.
export async function killServer(server) {
  process.kill(server.pid, "SIGKILL");
  await until(() => [null, "Z"].includes(state(server.pid)), "the JACK server to end");
}

// Starts the server again with its command line once the old process has gone
// (jackd refuses a name whose last server is still in the process table), in
// a session of its own with its output appended to the log scripts/jack-server
// keeps, and waits until a client reaches it. The new process id goes to the
// file named by LUMERAND_JACK_PID_FILE, so that the script that started the
// first server stops this one.
export async function restartServer(server, name) {
  await until(() => state(server.pid) === null, "the old JACK server to leave the process table");
  const log = openSync(`${process.env.TMPDIR ?? tmpdir()}/lumerand-jackd.log`, "a");
  const child = spawn(server.command[0], server.command.slice(1), { detached: true, stdio: ["ignore", log, log] });
  closeSync(log);
  child.unref();
  if (process.env.LUMERAND_JACK_PID_FILE) writeFileSync(process.env.LUMERAND_JACK_PID_FILE, `${child.pid}\n`);
  await until(() => reachable(name), "the JACK server to come back", 30000);
  return child.pid;
}

// A MIDI destination on the server: jack_midi_dump, port "midi-monitor:input".
// `received()` is what it has printed so far (one line per message); it ends
// by itself when its server dies.
export async function startMidiMonitor(name) {
  let text = "";
  const child = spawn("jack_midi_dump", [], {
    env: { ...process.env, JACK_DEFAULT_SERVER: name, JACK_NO_START_SERVER: "1" },
    stdio: ["ignore", "pipe", "ignore"],
  });
  child.stdout.on("data", (chunk) => (text += chunk));
  await until(
    () => {
      try {
        return execFileSync("jack_lsp", ["-s", name], { encoding: "utf8" }).split("\n").includes(MIDI_MONITOR);
      } catch {
        return false;
      }
    },
    "the MIDI monitor's port",
  );
  return {
    received: () => text,
    stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
    },
  };
}

export const MIDI_MONITOR = "midi-monitor:input";

// Clock pulses on the server: jack_metro named `client`, one short positive
// burst per beat at `bpm` (a 20 Hz half wave cut after 20 ms, so that each
// beat crosses a clock input's threshold once). Its port is returned for
// jack_connect; it ends by itself when its server dies.
export async function startPulses(name, bpm, client = "lumerand-pulses") {
  const env = { ...process.env, JACK_DEFAULT_SERVER: name, JACK_NO_START_SERVER: "1" };
  const child = spawn("jack_metro", ["-n", client, "-b", String(bpm), "-f", "20", "-D", "20", "-A", "0.8"], {
    env,
    stdio: "ignore",
  });
  const port = `${client}:${bpm}_bpm`;
  await until(() => ports(name).includes(port), "the pulses' port");
  return {
    port,
    stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
    },
  };
}

// The names of the server's ports.
export function ports(name) {
  try {
    return execFileSync("jack_lsp", ["-s", name], { encoding: "utf8", env: { ...process.env, JACK_NO_START_SERVER: "1" } }).split("\n");
  } catch {
    return [];
  }
}

// Connects two ports of the server.
export function connect(name, from, to) {
  execFileSync("jack_connect", ["-s", name, from, to], { stdio: "ignore", env: { ...process.env, JACK_NO_START_SERVER: "1" } });
}
