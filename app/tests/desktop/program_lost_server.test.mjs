// The program's window when its JACK server dies under a running interface
// (an ES-8 with an ES-10, an ES-5 and a CV clock: nothing of it the default)
// and a chosen MIDI output: the bottom bar, the MIDI choice and the CV
// interface dialog show both lost without any refresh; with the server back,
// one choice of the interface and one of the MIDI port in the window bring
// back the running interface with every setting (and "interface.json" holding
// exactly them) and MIDI arriving at the port again. Nothing reopens by
// itself in between. The MIDI clock input, lost too and hidden behind the CV
// clock, comes back with one press beside its error; the red text goes, and
// the CV clock goes on at its own 4 pulses per quarter note (pulses on its
// input read as the same tempo before and after). Reconnect pressed while
// the server is still down keeps both ports chosen and says why they did not
// open; once the server runs and the interface is chosen again, one press
// brings them back and the CV clock reads as before.
//
// The tests share one program and run in order. Waits are long and nothing
// is timed: how long the window took to show the loss is reported as a
// diagnostic.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { VIRTUAL_PORT, folders, jackServer, requireJack, startLumerand } from "./program.mjs";
import {
  MIDI_MONITOR,
  connect,
  findDummyServer,
  killServer,
  ports,
  reachable,
  restartServer,
  startMidiMonitor,
  startPulses,
} from "./jack_server.mjs";

const WAIT = { timeoutMs: 30000 };

// Settings far from the defaults: every one must survive the loss.
const SETTINGS = {
  device: "system",
  input: null,
  profile: "es8",
  es5: { left: 6, headers: ["gates", "cv", "none", "none", "none"], esxVolts: 8 },
  es10: { outputs: 8, inputs: 8 },
  clock: { channel: 2, ppqn: 4, reset: 3 },
};

describe("a lost JACK server in the program's window", () => {
  let program, session, monitor, server, pulses;

  before(async () => {
    requireJack();
    server = findDummyServer(jackServer);
    assert.ok(server, `the JACK server "${jackServer}" runs on the dummy back-end`);
    monitor = await startMidiMonitor(jackServer);
    program = await startLumerand();
    session = program.session;
    await session.waitFor("return document.querySelector('select[aria-label=\"MIDI output\"]') !== null;", {
      ...WAIT,
      what: "the bottom bar",
    });
  });
  after(async () => {
    monitor?.stop();
    pulses?.stop();
    // The tests after these need the server: start it again if a test left it down.
    if (server && !reachable(jackServer)) await restartServer(server, jackServer);
    await program?.stop();
  });

  // ---- Looking at the window ----

  const cvButton = () =>
    session.execute(
      "const b = document.querySelector('button.cv'); return b && { text: b.textContent.trim(), lit: b.querySelector('.led').classList.contains('on'), title: b.title };",
    );
  const shownOutput = () =>
    session.execute(
      "const s = document.querySelector('select[aria-label=\"MIDI output\"]'); return s.selectedOptions[0]?.textContent ?? null;",
    );
  // The followed tempo and where it comes from, and the CV clock's button.
  const followed = () =>
    session.execute(
      `const field = document.querySelector('input[aria-label="Tempo from MIDI clock (BPM)"]');
       return field && { tempo: Number(field.value), from: field.closest('.group').querySelector('.faint').textContent };`,
    );
  const clockButton = () =>
    session.execute("return [...document.querySelectorAll('.bar button')].find((b) => b.textContent.trim().startsWith('Clock from'))?.textContent.trim() ?? null;");
  // The bar's MIDI error: its short text, and every sentence whole in its title.
  const midiProblem = () =>
    session.execute("const p = document.querySelector('.bar [role=status]'); return p && { text: p.textContent.trim(), title: p.title };");
  const dialogNotes = () =>
    session.execute(
      "return [...document.querySelectorAll('[role=dialog] p.note')].map((p) => ({ text: p.textContent.trim(), error: p.classList.contains('error') }));",
    );
  const shownDevice = () =>
    session.execute("const s = document.querySelector('[role=dialog] select'); return s?.selectedOptions[0]?.textContent ?? null;");

  // The CV clock's input (channel 2 of "system") gets a pulse 8 times a
  // second: at the settings' 4 pulses per quarter note, 120 BPM.
  async function pulsesOnTheClockInput() {
    pulses = await startPulses(jackServer, 480);
    const clockInput = ports(jackServer).find((port) => /^Vantorell Lumerand[^:]*:inport 2$/.test(port));
    assert.ok(clockInput, "the program's input port of channel 2");
    connect(jackServer, pulses.port, clockInput);
  }
  const atTheClocksTempo = `const field = document.querySelector('input[aria-label="Tempo from MIDI clock (BPM)"]');
     return field !== null && Math.abs(Number(field.value) - 120) < 3;`;

  const reconnect = () => session.elementBy("return document.querySelector('.bar button.reconnect');");

  // One press of Reconnect: the red text and the button go, and both ports
  // are open again.
  async function reconnectOnce(t) {
    const pressed = Date.now();
    await session.click(await reconnect());
    await session.waitFor(
      "return document.querySelector('.bar [role=status]') === null && document.querySelector('.bar button.reconnect') === null;",
      { ...WAIT, what: "the red text and Reconnect to go" },
    );
    t.diagnostic(`the red text went ${Date.now() - pressed} ms after Reconnect was pressed`);
    assert.deepEqual(await program.invoke("engine_state"), {
      ok: { output: MIDI_MONITOR, input: VIRTUAL_PORT, output_error: null, input_error: null },
    });
  }

  // Chooses the entry of `select` that stands for `name` (not the entry
  // that marks it lost or stopped), by a click on it, as a user picks from
  // the list.
  async function choose(selectCss, name) {
    const option = await session.elementBy(
      "return [...document.querySelector(arguments[0]).options].find((o) => o.value === arguments[1]) ?? null;",
      [selectCss, name],
    );
    assert.ok(option, `"${name}" is offered in ${selectCss}`);
    await session.click(option);
  }

  async function waitForMidi(peer, what) {
    const before = peer.received().length;
    const end = Date.now() + WAIT.timeoutMs;
    while (peer.received().length <= before) {
      if (Date.now() > end) throw new Error(`no MIDI arrived at ${MIDI_MONITOR} ${what}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  test("runs the interface and sends MIDI to the chosen port", async () => {
    const set = await program.invoke("interface_set", { config: SETTINGS });
    assert.equal(set.ok?.status?.running, true, JSON.stringify(set));
    await choose('select[aria-label="MIDI output"]', MIDI_MONITOR);
    await session.waitFor(
      `const s = document.querySelector('select[aria-label="MIDI output"]'); return s.selectedOptions[0]?.textContent === ${JSON.stringify(MIDI_MONITOR)};`,
      { ...WAIT, what: "the MIDI output chosen" },
    );
    await session.waitFor(
      "const b = document.querySelector('button.cv'); return b.textContent.trim() === 'CV: system' && b.querySelector('.led.on') !== null;",
      { ...WAIT, what: "the CV button lit for the running interface" },
    );
    await waitForMidi(monitor, "before the loss");
  });

  test("shows the interface and the MIDI port lost, without a refresh", async (t) => {
    const killed = Date.now();
    await killServer(server);
    await session.waitFor(
      `const b = document.querySelector('button.cv');
       const s = document.querySelector('select[aria-label="MIDI output"]');
       return b.textContent.trim() === 'CV: system (stopped)' && s.selectedOptions[0]?.textContent === ${JSON.stringify(`${MIDI_MONITOR} (lost)`)};`,
      { ...WAIT, what: "the window to show both lost" },
    );
    t.diagnostic(`the window showed both lost ${Date.now() - killed} ms after the server was killed`);
    const cv = await cvButton();
    assert.equal(cv.lit, false);
    assert.match(cv.title, /^CV on system stopped: ./);
    const problem = await midiProblem();
    assert.equal(problem?.text, "JACK stopped: MIDI out and clock in lost", JSON.stringify(problem));
    assert.match(problem.title, new RegExp(`“${MIDI_MONITOR}”`));

    await session.click(await session.findElement("button.cv"));
    await session.waitFor("return document.querySelector('[role=dialog] select') !== null;", { ...WAIT, what: "the CV interface dialog" });
    assert.equal(await shownDevice(), "system (stopped)");
    const [status] = await dialogNotes();
    assert.equal(status.error, true, JSON.stringify(status));
    assert.equal(status.text, cv.title.slice("CV on system stopped: ".length));
    // Nothing reopens by itself.
    const state = await program.invoke("engine_state");
    assert.equal(state.ok.output, MIDI_MONITOR);
    assert.ok(state.ok.output_error, JSON.stringify(state));
  });

  test("one choice each brings back the interface with every setting and MIDI", async () => {
    await restartServer(server, jackServer);
    monitor.stop();
    monitor = await startMidiMonitor(jackServer);
    // Still lost: the server's return opens nothing.
    assert.equal(await shownOutput(), `${MIDI_MONITOR} (lost)`);

    await choose("[role=dialog] select", "system");
    await session.waitFor(
      "const p = document.querySelector('[role=dialog] p.note'); return p !== null && p.textContent.startsWith('Running at 48.0 kHz');",
      { ...WAIT, what: "the dialog's status line to say the interface runs" },
    );
    assert.equal(await shownDevice(), "system (16 out, 16 in)");
    const info = await program.invoke("interface_info");
    assert.deepEqual(info.ok.config, SETTINGS);
    const file = JSON.parse(await readFile(join(folders(program.home).data, "interface.json"), "utf8"));
    assert.deepEqual(file, SETTINGS);
    await session.click(await session.elementBy("return [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === 'Done');"));

    await choose('select[aria-label="MIDI output"]', MIDI_MONITOR);
    await session.waitFor(
      `const s = document.querySelector('select[aria-label="MIDI output"]');
       const problem = document.querySelector('.bar [role=status]')?.title ?? '';
       return s.selectedOptions[0]?.textContent === ${JSON.stringify(MIDI_MONITOR)} && !problem.includes(${JSON.stringify(MIDI_MONITOR)});`,
      { ...WAIT, what: "the MIDI output open again" },
    );
    await waitForMidi(monitor, "after the port was chosen again");
    const cv = await cvButton();
    assert.deepEqual([cv.text, cv.lit], ["CV: system", true]);
  });

  test("the MIDI clock input lost behind the CV clock comes back in one step, the clock as it was", async (t) => {
    await pulsesOnTheClockInput();
    await session.waitFor(atTheClocksTempo, { ...WAIT, what: "the CV clock followed at 120 BPM" });
    assert.equal((await followed()).from, "from the clock in, playing");
    const clock = await clockButton();
    assert.match(clock, /, 4 ppqn$/);

    // Still lost since the server died, and its choice hidden behind the CV clock.
    assert.equal(await session.execute("return document.querySelector('select[aria-label=\"MIDI clock input\"]');"), null);
    const problem = await midiProblem();
    assert.equal(problem?.text, "JACK stopped: clock in lost", JSON.stringify(problem));
    assert.ok(problem.title.includes(`“${VIRTUAL_PORT}”`), problem.title);
    const lost = await program.invoke("engine_state");
    assert.equal(lost.ok.input, VIRTUAL_PORT);
    assert.ok(lost.ok.input_error, JSON.stringify(lost));

    await reconnectOnce(t);

    // Every interface and clock setting as it was, and the clock's pulses
    // still counted at 4 per quarter note (24 would read 20 BPM).
    const info = await program.invoke("interface_info");
    assert.deepEqual(info.ok.config, SETTINGS);
    assert.equal(info.ok.status.running, true);
    assert.equal(await clockButton(), clock);
    await sleep(1500);
    const after = await followed();
    assert.ok(after && Math.abs(after.tempo - 120) < 3, JSON.stringify(after));
    assert.equal(after.from, "from the clock in, playing");
  });

  test("Reconnect pressed while the server is still down keeps both choices, says why, and works once it runs", async (t) => {
    const shownInput = () =>
      session.execute("const s = document.querySelector('select[aria-label=\"MIDI clock input\"]'); return s?.selectedOptions[0]?.textContent ?? null;");
    const clock = await clockButton();
    assert.match(clock, /, 4 ppqn$/);

    // The server dies (the one started again above): the interface, the
    // output and the clock input are lost.
    server = findDummyServer(jackServer);
    await killServer(server);
    await session.waitFor(
      `return document.querySelector('button.cv').textContent.trim() === 'CV: system (stopped)' &&
              document.querySelector('.bar [role=status]')?.textContent.trim() === 'JACK stopped: MIDI out and clock in lost';`,
      { ...WAIT, what: "the window to show the server stopped" },
    );
    // With the interface stopped its CV clock is not in use: the bar offers
    // the MIDI clock input again, lost.
    assert.equal(await shownInput(), `${VIRTUAL_PORT} (lost)`);

    // Pressed at once, before the server is back.
    await session.click(await reconnect());
    await sleep(2500);
    const refused = await program.invoke("engine_state");
    assert.equal(refused.ok.output, MIDI_MONITOR, JSON.stringify(refused));
    assert.equal(refused.ok.input, VIRTUAL_PORT, JSON.stringify(refused));
    assert.match(refused.ok.input_error ?? "", /no JACK server is running/);
    assert.ok(refused.ok.output_error, JSON.stringify(refused));
    const problem = await session.execute(
      "const p = document.querySelector('.bar [role=status]'); return p && { text: p.textContent.trim(), title: p.title };",
    );
    assert.equal(problem?.text, "Reconnect failed: no JACK server", JSON.stringify(problem));
    assert.match(problem.title, /no JACK server is running/);
    assert.ok(await reconnect(), "Reconnect stays");
    assert.equal(await shownInput(), `${VIRTUAL_PORT} (lost)`);
    assert.equal(await shownOutput(), `${MIDI_MONITOR} (lost)`);

    // The server is back; the interface is chosen again in its dialog.
    await restartServer(server, jackServer);
    monitor.stop();
    monitor = await startMidiMonitor(jackServer);
    await session.click(await session.findElement("button.cv"));
    await session.waitFor("return document.querySelector('[role=dialog] select') !== null;", { ...WAIT, what: "the CV interface dialog" });
    await choose("[role=dialog] select", "system");
    await session.waitFor(
      "const p = document.querySelector('[role=dialog] p.note'); return p !== null && p.textContent.startsWith('Running at 48.0 kHz');",
      { ...WAIT, what: "the interface running again" },
    );
    await session.click(await session.elementBy("return [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === 'Done');"));
    assert.equal(await clockButton(), clock, "the CV clock is in use again, as it was set");
    assert.ok(await reconnect(), "the MIDI ports still wait for Reconnect");

    // One press brings both back.
    await reconnectOnce(t);
    await waitForMidi(monitor, "after Reconnect");

    // Every interface and clock setting as it was: pulses on the clock's
    // input read 120 BPM at its 4 pulses per quarter note.
    const info = await program.invoke("interface_info");
    assert.deepEqual(info.ok.config, SETTINGS);
    pulses.stop();
    await pulsesOnTheClockInput();
    await session.waitFor(atTheClocksTempo, { ...WAIT, what: "the CV clock followed at 120 BPM again" });
    assert.equal((await followed()).from, "from the clock in, playing");
    assert.equal(await clockButton(), clock);
  });
});
