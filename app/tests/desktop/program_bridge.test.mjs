// The program in its window: the page from the lumerand scheme, and every
// command of the command bridge answering the page, with the engine running
// and its MIDI on the tests' JACK server.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir, readFile, readdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { VIRTUAL_PORT, folders, requireJack, startLumerand } from "./program.mjs";

// engine_state's answer while both ports work (or none is chosen).
const midiPorts = (output, input) => ({ output, input, output_error: null, input_error: null });

const GOOD_PATCH = JSON.stringify({ sources: [], outputs: [], tempo: 90 });
const LIVE_KEYS = ["sources", "outputs", "trace", "clock", "clock_playing", "cv_inputs", "beat", "devices"];
const NO_DEVICE = { device: null, input: null, profile: "generic", es5: null, es10: null, clock: null };

describe("the program's page and command bridge", () => {
  let program, invoke, dirs;
  before(async () => {
    requireJack();
    program = await startLumerand();
    invoke = program.invoke;
    dirs = folders(program.home);
  });
  after(async () => {
    await program?.stop();
  });

  test("the page comes from lumerand://app/index.html and mounts into #app", async () => {
    const { session } = program;
    assert.equal(await session.url(), "lumerand://app/index.html");
    assert.equal(await session.title(), "Vantorell Lumerand");
    const mounted = await session.waitFor(
      "const app = document.querySelector('#app'); return app && app.childElementCount > 0 && app.querySelector('h1')?.textContent;",
      { what: "the page to mount into #app" },
    );
    assert.equal(mounted, "Vantorell Lumerand");
  });

  test("every command answers through the bridge", async () => {
    // [command, mode, arguments, check of the answer]
    const rows = [
      ["engine_state", "sync", {}, (a) => assert.deepEqual(a, { ok: midiPorts(VIRTUAL_PORT, VIRTUAL_PORT) })],
      ["live_values", "sync", {}, (a) => assert.deepEqual(Object.keys(a.ok).sort(), [...LIVE_KEYS].sort())],
      ["set_patch", "sync", { patch: GOOD_PATCH }, (a) => assert.deepEqual(a, { ok: null })],
      ["set_patch", "sync", { patch: '{"sources":[]}' },
        (a) => assert.deepEqual(a, { err: "missing field `outputs` at line 1 column 14" })],
      ["set_patch", "sync", {},
        (a) => assert.deepEqual(a, {
          err: "invalid args `patch` for command `set_patch`: command set_patch missing required key patch",
        })],
      ["restart", "sync", {}, (a) => assert.deepEqual(a, { ok: null })],
      ["midi_outputs", "async", {}, (a) => assert.equal(a.ok?.[0], VIRTUAL_PORT, JSON.stringify(a))],
      ["midi_inputs", "async", {}, (a) => assert.equal(a.ok?.[0], VIRTUAL_PORT, JSON.stringify(a))],
      ["midi_choose", "async", { name: "No such port" },
        (a) => assert.deepEqual(a, { err: "No such port isn't connected" })],
      ["midi_choose_input", "async", { name: VIRTUAL_PORT }, (a) => assert.deepEqual(a, { ok: null })],
      ["interface_info", "async", {}, (a) => {
        assert.deepEqual(a.ok?.config, NO_DEVICE, JSON.stringify(a));
        assert.deepEqual(a.ok.status, { running: false, error: null, sampleRate: 0, outputs: 0, inputs: 0 });
        assert.ok(a.ok.devices.some((d) => d.name === "system"), "JACK's system ports are a device");
        assert.deepEqual([a.ok.ports, a.ok.inputs], [[], []]);
      }],
      ["presets_list", "files", {}, (a) => assert.deepEqual(a, { ok: [] })],
      ["preset_write", "files", { name: "Probe", patch: GOOD_PATCH }, (a) => assert.deepEqual(a, { ok: null })],
      ["preset_read", "files", { name: "Probe" }, (a) => assert.deepEqual(a, { ok: GOOD_PATCH })],
      ["preset_rename", "files", { from: "Probe", to: "Probed" }, (a) => assert.deepEqual(a, { ok: null })],
      ["preset_delete", "files", { name: "Probed" }, (a) => assert.deepEqual(a, { ok: null })],
      // The configured update host is a placeholder that never resolves.
      ["update_check", "async", {}, (a) => assert.match(a.err ?? "", /updates\.vantorell\.example/, JSON.stringify(a))],
      ["update_install", "async", {}, (a) => assert.deepEqual(a, { err: "There's no update to install" })],
      ["interface_set", "async", { config: {} }, (a) => {
        assert.deepEqual(a.ok?.config, NO_DEVICE, JSON.stringify(a));
        assert.equal(a.ok.status.running, false);
      }],
      ["x", "unknown", {}, (a) => assert.deepEqual(a, { err: "Command x not found" })],
      ["Restart", "unknown", {}, (a) => assert.deepEqual(a, { err: "Command Restart not found" })],
    ];
    const answered = new Set();
    for (const [name, mode, args, check] of rows) {
      const answer = await invoke(name, args);
      try {
        check(answer);
      } catch (error) {
        error.message = `${name} (${mode}) ${JSON.stringify(args)}: ${error.message}`;
        throw error;
      }
      if (mode !== "unknown") answered.add(name);
    }
    // The rows cover the whole vocabulary.
    assert.equal(answered.size, 17);
  });

  test("the settings of interface_set are written to interface.json in the data folder", async () => {
    const text = await readFile(join(dirs.data, "interface.json"), "utf8");
    assert.deepEqual(JSON.parse(text), NO_DEVICE);
    assert.match(text, /^\{\n {2}"device": null,\n/);
  });

  test("midi_choose and midi_choose_input with null close the ports, the label opens them again", async () => {
    assert.deepEqual(await invoke("midi_choose", { name: null }), { ok: null });
    assert.deepEqual(await invoke("midi_choose_input", {}), { ok: null });
    assert.deepEqual(await invoke("engine_state"), { ok: midiPorts(null, null) });
    assert.deepEqual(await invoke("midi_choose", { name: VIRTUAL_PORT }), { ok: null });
    assert.deepEqual(await invoke("midi_choose", { name: "No such port" }), { err: "No such port isn't connected" });
    assert.deepEqual(await invoke("engine_state"), { ok: midiPorts(VIRTUAL_PORT, null) });
    assert.deepEqual(await invoke("midi_choose_input", { name: VIRTUAL_PORT }), { ok: null });
    assert.deepEqual(await invoke("engine_state"), { ok: midiPorts(VIRTUAL_PORT, VIRTUAL_PORT) });
  });

  test("a port name that is neither text nor null is refused like 5 and closes nothing", async () => {
    const { session } = program;
    assert.deepEqual(await invoke("engine_state"), { ok: midiPorts(VIRTUAL_PORT, VIRTUAL_PORT) });
    for (const command of ["midi_choose", "midi_choose_input"]) {
      for (const name of ["5", "NaN", "Infinity", "-Infinity", "10n", "() => 1", "Symbol()", "{}", "true"]) {
        const answer = await session.settle(`window.__LUMERAND_SHELL__.invoke(${JSON.stringify(command)}, { name: ${name} })`);
        assert.match(answer.err ?? JSON.stringify(answer), new RegExp(`^invalid args \`name\` for command \`${command}\`: `), `${command} ${name}`);
      }
    }
    assert.deepEqual(await invoke("engine_state"), { ok: midiPorts(VIRTUAL_PORT, VIRTUAL_PORT) });
  });

  test("a name with a NUL or a lone surrogate in it is no command, and the shell refuses it for its own calls", async () => {
    const before = (await invoke("live_values")).ok.beat;
    assert.deepEqual(await invoke("restart\u0000x"), { err: "Command restart\u0000x not found" });
    assert.deepEqual(await invoke("presets_list\u0000junk"), { err: "Command presets_list\u0000junk not found" });
    assert.deepEqual(await invoke("plugin:app|version\u0000x"), { err: "Command plugin:app|version\u0000x not allowed by ACL" });
    // UTF-8 has no form for a lone surrogate: the name is refused whole, not
    // cut to "restart" and run.
    const illFormed = "not found: a command name must be well-formed text";
    assert.deepEqual(await invoke("restart\ud800x"), { err: `Command "restart\\ud800x" ${illFormed}` });
    assert.deepEqual(await invoke("restart\udfff"), { err: `Command "restart\\udfff" ${illFormed}` });
    assert.ok((await invoke("live_values")).ok.beat >= before, "the engine was not restarted");
    // In an argument the JSON reader refuses it, and nothing is saved.
    const named = await invoke("preset_write", { name: "Probe\ud800", patch: GOOD_PATCH });
    assert.match(named.err ?? JSON.stringify(named), /^invalid args `name` for command `preset_write`: .*hex escape/);
    const names = (await invoke("presets_list")).ok;
    assert.ok(!names.some((name) => name.startsWith("Probe")), JSON.stringify(names));
  });

  test("live_values follows the running engine: the beat advances, restart takes it back", async () => {
    assert.deepEqual(await invoke("set_patch", { patch: GOOD_PATCH }), { ok: null });
    const first = (await invoke("live_values")).ok;
    await sleep(400);
    const second = (await invoke("live_values")).ok;
    // The key order as the page parses it (WebDriver's own copy does not keep it).
    assert.deepEqual(
      await program.session.settle("window.__LUMERAND_SHELL__.invoke('live_values').then(Object.keys)"),
      { ok: LIVE_KEYS },
    );
    assert.equal(first.sources.length, 64);
    assert.equal(first.outputs.length, 64);
    assert.deepEqual([first.clock, first.clock_playing, first.cv_inputs], [null, false, []]);
    // 90 beats per minute: 0.6 beats in 400 ms, give or take the scheduling.
    assert.ok(second.beat - first.beat > 0.3, `beat ${first.beat} then ${second.beat}`);
    // Whole frames of 128 values. The page polls too and each frame is
    // delivered once, so how many reach this caller depends on the page's
    // own polls; the C++ tests count them.
    assert.equal(second.trace.length % 128, 0);

    assert.deepEqual(await invoke("restart"), { ok: null });
    await sleep(20);
    const restarted = (await invoke("live_values")).ok;
    assert.ok(restarted.beat < second.beat && restarted.beat < 0.2, `beat ${restarted.beat} after restart`);
  });

  test("the preset commands make, read, rename and delete files in Documents", async () => {
    const file = (name) => join(dirs.presets, `${name}.qlorn`);
    assert.deepEqual(await invoke("preset_write", { name: "  Bass  ", patch: GOOD_PATCH }), { ok: null });
    assert.equal(await readFile(file("Bass"), "utf8"), GOOD_PATCH);
    assert.deepEqual(await invoke("preset_write", { name: "arp", patch: "{}" }), {
      err: "missing field `sources` at line 1 column 2",
    });
    assert.equal(existsSync(file("arp")), false);
    assert.deepEqual(await invoke("preset_write", { name: ".hidden", patch: GOOD_PATCH }), {
      err: "“.hidden” can't be used as a preset name",
    });
    assert.deepEqual(await invoke("preset_write", { name: "arp", patch: GOOD_PATCH }), { ok: null });
    assert.deepEqual(await invoke("presets_list"), { ok: ["arp", "Bass"] });
    assert.deepEqual(await invoke("preset_read", { name: "Bass" }), { ok: GOOD_PATCH });

    assert.deepEqual(await invoke("preset_rename", { from: "Bass", to: "arp" }), {
      err: "There's already a preset called “arp”",
    });
    assert.deepEqual(await invoke("preset_rename", { from: "Bass", to: "Lead" }), { ok: null });
    assert.deepEqual((await readdir(dirs.presets)).sort(), ["Lead.qlorn", "arp.qlorn"]);
    assert.deepEqual(await invoke("preset_delete", { name: "Lead" }), { ok: null });
    assert.deepEqual(await readdir(dirs.presets), ["arp.qlorn"]);
    const missing = await invoke("preset_read", { name: "Lead" });
    assert.match(missing.err ?? "", /No such file or directory/);
  });

  test("reading a 50 MB preset does not hold up the window: a call sent after it answers first", async () => {
    await mkdir(dirs.presets, { recursive: true });
    const big = JSON.stringify({ sources: [], outputs: [], tempo: 90, notes: "x".repeat(50 << 20) });
    await writeFile(join(dirs.presets, "Big.qlorn"), big);
    const answers = await program.session.settle(`(async () => {
      const shell = window.__LUMERAND_SHELL__;
      const order = [];
      let length = 0;
      await Promise.all([
        shell.invoke("preset_read", { name: "Big" }).then((text) => { length = text.length; order.push("preset_read"); }),
        shell.invoke("engine_state").then(() => order.push("engine_state")),
      ]);
      return { order, length };
    })()`);
    assert.deepEqual(answers, { ok: { order: ["engine_state", "preset_read"], length: big.length } });
    assert.deepEqual(await invoke("preset_delete", { name: "Big" }), { ok: null });
  });

  test("an asynchronous command does not hold up the synchronous ones behind it", async () => {
    // interface_set waits on its worker for the interface thread (at least one
    // 50 ms sleep); live_values, sent after it, answers first.
    const order = await program.session.settle(`(async () => {
      const shell = window.__LUMERAND_SHELL__;
      const order = [];
      await Promise.all([
        shell.invoke("interface_set", { config: {} }).then(() => order.push("interface_set")),
        shell.invoke("live_values").then(() => order.push("live_values")),
      ]);
      return order;
    })()`);
    assert.deepEqual(order, { ok: ["live_values", "interface_set"] });
  });
});
