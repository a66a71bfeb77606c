// The program's start in its edge cases: "interface.json" in the application
// data folder (valid, or bad in the ways a file can be bad), MIDI that cannot
// be reached, the page's local storage across a restart, and a stored patch
// that the engine's reader refuses. Each case is a run of its own in a home
// of its own.
import assert from "node:assert/strict";
import { execFile as execFileCallback } from "node:child_process";
import { chmod, mkdir, readdir, symlink, writeFile } from "node:fs/promises";
import { promisify } from "node:util";
import { join } from "node:path";
import { before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { makeTempHome } from "./host.mjs";
import { VIRTUAL_PORT, folders, jackEnv, requireJack, startLumerand } from "./program.mjs";

// engine_state's answer while both ports work (or none is chosen).
const midiPorts = (output, input) => ({ output, input, output_error: null, input_error: null });

const execFile = promisify(execFileCallback);
const NO_DEVICE = { device: null, input: null, profile: "generic", es5: null, es10: null, clock: null };
const NOT_RUNNING = { running: false, error: null, sampleRate: 0, outputs: 0, inputs: 0 };

// Starts the program in a fresh home whose data folder (and any other of its
// folders) `prepare` filled.
async function startWith(prepare, env) {
  const home = await makeTempHome();
  const dirs = folders(home);
  await mkdir(dirs.data, { recursive: true });
  await prepare(dirs.data, dirs);
  return startLumerand({ home, env, removeHome: true });
}

// Polls interface_info until `done` holds for it (or the time is up) and
// returns the last answer.
async function interfaceInfo(program, done = () => true, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const answer = await program.invoke("interface_info");
    if ((answer.ok && done(answer.ok)) || Date.now() > end) return answer;
    await sleep(100);
  }
}

describe("start-up with interface.json", () => {
  before(requireJack);

  test("settings without a device are restored as they are and open no stream", async () => {
    const saved = {
      ...NO_DEVICE,
      profile: "es9",
      es10: { outputs: 8, inputs: 4 },
      clock: { channel: 2, ppqn: 24, reset: null },
    };
    // White space after the closing brace is no text after it.
    const text = `${JSON.stringify(saved, null, 2)}\n \n`;
    const program = await startWith((data) => writeFile(join(data, "interface.json"), text));
    try {
      const { ok } = await interfaceInfo(program);
      assert.deepEqual(ok.config, saved);
      assert.deepEqual(ok.status, NOT_RUNNING);
      assert.equal(await program.launcher.stderr(), "");
    } finally {
      await program.stop();
    }
  });

  test("settings naming a JACK device are restored and its output stream runs", async () => {
    const saved = { ...NO_DEVICE, device: "system", profile: "es8" };
    const program = await startWith((data) => writeFile(join(data, "interface.json"), JSON.stringify(saved, null, 2)));
    try {
      const { ok } = await interfaceInfo(program, (info) => info.status.running, 20000);
      assert.deepEqual(ok.config, saved);
      assert.deepEqual(ok.status, { running: true, error: null, sampleRate: 48000, outputs: 16, inputs: 16 });
      assert.equal(ok.ports.length > 0, true, "an ES-8's ports are listed");
    } finally {
      await program.stop();
    }
  });

  // Every one of these starts as if there were no file, and says nothing about it.
  const asRoot = process.getuid?.() === 0;
  const bad = [
    ["text after the closing brace", (data) => writeFile(join(data, "interface.json"), '{"device": "system"} x')],
    ["a device that is not text", (data) => writeFile(join(data, "interface.json"), '{"device": 5}')],
    ["a profile that is not one of the four", (data) => writeFile(join(data, "interface.json"), '{"profile": "ES8"}')],
    ["an es10 without its inputs", (data) => writeFile(join(data, "interface.json"), '{"es10": {"outputs": 8}}')],
    ["text that is not JSON", (data) => writeFile(join(data, "interface.json"), "device=system")],
    [
      "a file the program may not read",
      async (data) => {
        await writeFile(join(data, "interface.json"), '{"device": "system"}');
        await chmod(join(data, "interface.json"), 0o000);
      },
      asRoot && "root reads a file whatever its permission bits say, so this case cannot be made as root",
    ],
    ["a folder in its place", (data) => mkdir(join(data, "interface.json"))],
    // Nothing that is not a small regular file is read: no wait, no endless read.
    ["a FIFO in its place", (data) => execFile("mkfifo", [join(data, "interface.json")])],
    ["a link to /dev/zero in its place", (data) => symlink("/dev/zero", join(data, "interface.json"))],
    [
      "settings followed by 2 MB of blanks",
      (data) => writeFile(join(data, "interface.json"), '{"device": "system"}' + " ".repeat(2 << 20)),
    ],
  ];
  for (const [what, prepare, skip] of bad) {
    test(`with ${what}, start-up is as without the file`, { skip }, async () => {
      const program = await startWith(prepare);
      try {
        const { ok } = await interfaceInfo(program);
        assert.deepEqual([ok.config, ok.status, ok.ports, ok.inputs], [NO_DEVICE, NOT_RUNNING, [], []]);
        await sleep(300); // the interface thread would have opened a stream by now
        assert.deepEqual((await program.invoke("interface_info")).ok.status, NOT_RUNNING);
        // A start with MIDI and audio on JACK writes nothing at all to standard error.
        assert.equal(await program.launcher.stderr(), "");
      } finally {
        await program.stop();
      }
    });
  }
});

describe("start-up and the temporaries of killed writes", () => {
  test("the temporaries killed writes left beside interface.json and among the presets are removed; other files stay", async () => {
    const left = [".write-0123456789abcdef.tmp", ".write-fedcba9876543210.tmp"];
    const kept = {
      data: ["interface.json", "interface.json.a1B2c3", ".write-0123.tmp"],
      presets: ["Bass.qlorn", ".write-0123456789abcdef.tmp.qlorn", "write-0123456789abcdef.tmp"],
    };
    // No sound server is needed for this.
    const program = await startWith(async (data, dirs) => {
      await mkdir(dirs.presets, { recursive: true });
      for (const name of [...left, ...kept.data]) await writeFile(join(data, name), "{}");
      for (const name of [...left, ...kept.presets]) await writeFile(join(dirs.presets, name), "{}");
    }, jackEnv("lumerand-absent"));
    try {
      // The setup hook, which sweeps both folders, has run before the
      // shell answers any call of the page.
      assert.ok((await program.invoke("engine_state")).ok !== undefined);
      const dirs = folders(program.home);
      for (const where of ["data", "presets"]) {
        const names = await readdir(dirs[where]);
        const ours = [...left, ...kept[where]];
        assert.deepEqual(names.filter((name) => ours.includes(name)).sort(), [...kept[where]].sort(), where);
      }
    } finally {
      await program.stop();
    }
  });
});

describe("start-up without MIDI", () => {
  test("the window opens and runs the engine, every command answers, engine_state names no port", async () => {
    // A JACK server of this name never runs; there is no ALSA sequencer here.
    const program = await startLumerand({ env: jackEnv("lumerand-absent") });
    try {
      assert.equal(await program.session.url(), "lumerand://app/index.html");
      await program.session.waitFor("return document.querySelector('#app h1') !== null;", { what: "#app mounted" });
      // Ports that cannot be listed stop nothing: the page polls, the beat moves.
      await program.session.waitFor("return Number(document.querySelector('.lamp[data-beat]')?.dataset.beat) > 0.5;", {
        timeoutMs: 30000,
        what: "the page's beat to move",
      });

      // Why there is no MIDI, and what to do: in the bottom bar as the
      // program words it.
      const noMidi =
        "MIDI support could not be initialized: MIDI goes through JACK (LUMERAND_MIDI_API=jack) and no JACK server is running. " +
        "Start one, then press the refresh button beside \u201cSend to\u201d to list the MIDI ports again.";
      assert.equal(await program.session.execute("return document.querySelector('.bar [role=status]')?.title ?? null;"), noMidi);
      assert.equal(
        await program.session.execute("return document.querySelector('.bar [role=status]')?.textContent.trim() ?? null;"),
        "No MIDI: no JACK server",
      );

      const patch = JSON.stringify({ sources: [], outputs: [] });
      const rows = [
        ["engine_state", {}, { ok: midiPorts(null, null) }],
        ["midi_outputs", {}, { err: noMidi }],
        ["midi_inputs", {}, { err: noMidi }],
        ["midi_choose", { name: VIRTUAL_PORT }, { err: noMidi }],
        ["midi_choose", { name: null }, { ok: null }],
        ["midi_choose_input", { name: null }, { ok: null }],
        ["set_patch", { patch }, { ok: null }],
        ["restart", {}, { ok: null }],
        ["presets_list", {}, { ok: [] }],
        ["preset_write", { name: "a", patch }, { ok: null }],
        ["preset_read", { name: "a" }, { ok: patch }],
        ["preset_rename", { from: "a", to: "b" }, { ok: null }],
        ["preset_delete", { name: "b" }, { ok: null }],
        ["update_install", {}, { err: "There's no update to install" }],
      ];
      for (const [name, args, expected] of rows) assert.deepEqual(await program.invoke(name, args), expected, name);

      // midi_choose_input with the label: no input opens, but the choice
      // stays, with why, until Nowhere is chosen.
      assert.deepEqual(await program.invoke("midi_choose_input", { name: VIRTUAL_PORT }), { err: noMidi });
      assert.deepEqual(await program.invoke("engine_state"), {
        ok: { output: null, input: VIRTUAL_PORT, output_error: null, input_error: noMidi },
      });
      assert.deepEqual(await program.invoke("midi_choose_input", { name: null }), { ok: null });
      const live = await program.invoke("live_values");
      assert.equal(live.ok.sources.length, 64);
      const info = await program.invoke("interface_info");
      assert.deepEqual([info.ok.config, info.ok.status], [NO_DEVICE, NOT_RUNNING]);
      const set = await program.invoke("interface_set", { config: {} });
      assert.deepEqual(set.ok.config, NO_DEVICE);
      assert.equal(typeof (await program.invoke("update_check")).err, "string");
      assert.deepEqual(await program.invoke("engine_state"), { ok: midiPorts(null, null) });
    } finally {
      await program.stop();
    }
  });
});

describe("the page's local storage", () => {
  before(requireJack);

  test("survives a restart of the program with the same data folder", async () => {
    const home = await makeTempHome();
    try {
      const value = `kept-${Date.now()}`;
      const first = await startLumerand({ home });
      assert.equal(await first.session.execute("return localStorage.getItem('vantorell.theme');"), null);
      await first.session.execute(`localStorage.setItem('vantorell.theme', ${JSON.stringify(value)});`);
      await first.stop();

      const second = await startLumerand({ home });
      try {
        assert.equal(await second.session.execute("return localStorage.getItem('vantorell.theme');"), value);
      } finally {
        await second.stop();
      }
    } finally {
      await home.remove();
    }
  });
});

describe("a stored patch that the engine's reader refuses", () => {
  before(requireJack);

  test("gives the Starter patch and a note saying why, never an empty window", async () => {
    const home = await makeTempHome();
    try {
      const first = await startLumerand({ home });
      const patch = JSON.parse(await first.session.execute("return localStorage.getItem('vantorell.lumerand.patch');") ?? "null")
        ?? { sources: [{ shape: { kind: "sine" }, rate: { mode: "free", hz: 1 } }], routes: [], outputs: [{ cc: 16 }] };
      patch.tempo = 66;
      patch.sources[0].rate = { mode: "free", hz: "fast" };
      await first.session.execute("localStorage.setItem('vantorell.lumerand.patch', arguments[0]);", [JSON.stringify(patch)]);
      await first.stop();

      const second = await startLumerand({ home });
      try {
        const { session } = second;
        await session.waitFor("return document.querySelector('.note[role=status]') !== null;", {
          timeoutMs: 30000,
          what: "the note about the stored patch",
        });
        const note = await session.execute("return document.querySelector('.note[role=status] span').textContent;");
        assert.match(
          note,
          /^The last patch couldn't be read \(invalid type: string "fast", expected f32 at line 1 column \d+\), so Lumerand started with the Starter patch\.$/,
        );
        assert.equal(await session.execute("return document.querySelector('#app .frame') !== null;"), true);
        assert.equal(await session.execute("return document.querySelector('input[aria-label=\"Tempo (BPM)\"]').value;"), "120");
        // The engine took the patch the page shows.
        assert.equal(await session.execute("return document.querySelector('.note.refused') === null;"), true);
        // Local storage keeps the stored text until the next commit.
        assert.equal(JSON.parse(await session.execute("return localStorage.getItem('vantorell.lumerand.patch');")).tempo, 66);
        await session.click(await session.findElement(".note[role=status] button"));
        await session.waitFor("return document.querySelector('.note[role=status]') === null;", { what: "the note to go" });
      } finally {
        await second.stop();
      }
    } finally {
      await home.remove();
    }
  });
});
