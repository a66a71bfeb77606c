// The two engine adapters: the desktop one against a fake shell bridge on the
// window, the browser one against a fake engine and a controlled clock (the
// real WebAssembly engine is exercised in the browser tests).
import { afterEach, describe, expect, it } from 'vitest';
import { browserAdapter, desktopAdapter, type BrowserEngine } from './engineAdapter';
import { callCommand } from './host';
import type { ShellBridge } from '../shell/core';
import type { Patch } from './types';

afterEach(() => {
  delete window.__LUMERAND_SHELL__;
});

function fakeShell(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: [string, Record<string, unknown>][] = [];
  const shell: ShellBridge = {
    label: 'main',
    listen: () => () => {},
    invoke: async (cmd, args = {}) => {
      calls.push([cmd, args]);
      const answer = answers[cmd];
      if (!answer) throw `Command ${cmd} not found`;
      return answer(args);
    },
  };
  window.__LUMERAND_SHELL__ = shell;
  return calls;
}

const patch = { sources: [], routes: [], outputs: [], tempo: 120 } as unknown as Patch;

describe('desktopAdapter', () => {
  it('asks for the open ports first and maps every operation to its command', async () => {
    const calls = fakeShell({
      engine_state: () => ({ output: 'Vantorell Lumerand (virtual port)', input: null }),
      set_patch: () => null,
      restart: () => null,
      live_values: () => ({ sources: [1], beat: 3 }),
      midi_outputs: () => ['A'],
      midi_inputs: () => ['B'],
      midi_choose: () => null,
      midi_choose_input: () => null,
    });
    const adapter = await desktopAdapter(callCommand);
    expect(adapter.state).toEqual({ output: 'Vantorell Lumerand (virtual port)', input: null, outputError: null, inputError: null });
    adapter.setPatch(JSON.stringify(patch));
    adapter.restart();
    expect(await adapter.poll()).toEqual({ sources: [1], beat: 3 });
    expect(await adapter.listOutputs()).toEqual(['A']);
    expect(await adapter.listInputs()).toEqual(['B']);
    await adapter.choose(null);
    await adapter.chooseInput('B');
    expect(calls).toEqual([
      ['engine_state', {}],
      ['set_patch', { patch: JSON.stringify(patch) }],
      ['restart', {}],
      ['live_values', {}],
      ['midi_outputs', {}],
      ['midi_inputs', {}],
      ['midi_choose', { name: null }],
      ['midi_choose_input', { name: 'B' }],
    ]);
  });

  it('passes a choice error text on, and answers a refused patch with its error text', async () => {
    fakeShell({
      engine_state: () => null,
      set_patch: () => {
        throw 'expected value at line 1 column 1';
      },
      midi_choose: () => {
        throw 'There is no MIDI output called \u201cX\u201d';
      },
    });
    const adapter = await desktopAdapter(callCommand);
    expect(adapter.state).toEqual({ output: null, input: null, outputError: null, inputError: null });
    expect(await adapter.setPatch(JSON.stringify(patch))).toBe('expected value at line 1 column 1');
    await expect(adapter.choose('X')).rejects.toBe('There is no MIDI output called \u201cX\u201d');
  });

  it('reads the ports again with why a chosen one no longer works', async () => {
    const lost = 'The JACK server stopped, so \u201cmidi-monitor:input\u201d is no longer connected';
    let answer: Record<string, unknown> = { output: 'midi-monitor:input', input: null, output_error: null, input_error: null };
    const calls = fakeShell({ engine_state: () => answer });
    const adapter = await desktopAdapter(callCommand);
    answer = { output: 'midi-monitor:input', input: 'Keys', output_error: lost, input_error: null };
    expect(await adapter.readState!()).toEqual({ output: 'midi-monitor:input', input: 'Keys', outputError: lost, inputError: null });
    // The state the adapter was made with stays as it was.
    expect(adapter.state.outputError).toBeNull();
    expect(calls).toEqual([
      ['engine_state', {}],
      ['engine_state', {}],
    ]);
  });
});

// An engine whose taps and outputs hold the step count, and which sends one
// control change and one channel pressure message per step. Like the
// WebAssembly engine it answers the same arrays every time, overwritten by
// each step.
function fakeEngine() {
  const log = { steps: [] as number[], patches: [] as string[], resets: 0 };
  let total = 0;
  const bytes = new Uint8Array(6);
  const taps = new Float32Array(64);
  const outputs = new Float32Array(64);
  const engine: BrowserEngine = {
    set_patch: (json) => (log.patches.push(json), !json.includes('"tempo":"fast"')),
    step(ms) {
      log.steps.push(ms);
      total += ms;
      bytes.set([0xb0, 16, total & 0x7f, 0xd1, 5, 0]);
      taps.fill(total);
      outputs.fill(-total);
      return bytes;
    },
    source_values: () => taps,
    output_values: () => outputs,
    beat: () => total / 500,
    reset: () => void log.resets++,
  };
  return { engine, log };
}

function fakeMidi(names: (string | null)[]) {
  const sent: [string | null, number[]][] = [];
  const outputs = new Map(
    names.map((name, i) => [String(i), { name, send: (bytes: Uint8Array) => sent.push([name, [...bytes]]) }]),
  );
  return { access: { outputs } as unknown as MIDIAccess, sent };
}

describe('browserAdapter', () => {
  const make = async (midi?: MIDIAccess) => {
    const clock = { now: 1000 };
    const { engine, log } = fakeEngine();
    const adapter = await browserAdapter(patch, {
      now: () => clock.now,
      makeEngine: async (json) => (log.patches.push(json), engine),
      check: async (json) => (json.includes('fast') ? 'invalid type: string "fast", expected f32' : null),
      requestMIDIAccess: midi ? async () => midi : undefined,
    });
    return { adapter, clock, log };
  };

  it('steps up to the clock in chunks that never cross 4 ms, with a trace frame per 4 ms', async () => {
    const { adapter, clock, log } = await make();
    clock.now += 6.4;
    const first = await adapter.poll();
    expect(log.steps).toEqual([4, 2]);
    expect(first.trace).toHaveLength(128);
    expect([first.trace![0], first.trace![64]]).toEqual([4, -4]);
    clock.now += 10;
    const second = await adapter.poll();
    expect(log.steps).toEqual([4, 2, 2, 4, 4]);
    expect(second.trace).toHaveLength(384);
    expect([second.trace![0], second.trace![128], second.trace![256]]).toEqual([8, 12, 16]);
    expect(second.sources![0]).toBe(16);
    expect([first.sources![0], first.outputs![0]]).toEqual([6, -6]);
    expect(second.beat).toBe(16 / 500);
    expect(second).not.toHaveProperty('clock');
  });

  it('catches up at most 2000 ms after a long sleep and drops the rest', async () => {
    const { adapter, clock, log } = await make();
    clock.now += 10_000;
    const readout = await adapter.poll();
    expect(log.steps.reduce((a, b) => a + b, 0)).toBe(2000);
    expect(readout.trace).toHaveLength(500 * 128);
    clock.now += 16;
    await adapter.poll();
    expect(log.steps.reduce((a, b) => a + b, 0)).toBe(2016);
  });

  it('sends three bytes per message, two for channel pressure, to the chosen port only', async () => {
    const { access, sent } = fakeMidi([null, 'Synth', 'Synth']);
    const { adapter, clock } = await make(access);
    expect(await adapter.listOutputs()).toEqual(['MIDI output', 'Synth', 'Synth']);
    clock.now += 2;
    await adapter.poll();
    expect(sent).toEqual([]);
    await adapter.choose('Synth');
    clock.now += 2;
    await adapter.poll();
    expect(sent).toEqual([
      ['Synth', [0xb0, 16, 4]],
      ['Synth', [0xd1, 5]],
    ]);
    await adapter.choose('Nobody');
    clock.now += 2;
    await adapter.poll();
    expect(sent).toHaveLength(2);
  });

  it('has no inputs, and fails to list without Web MIDI', async () => {
    const { adapter, log } = await make();
    await expect(adapter.listOutputs()).rejects.toBe('This browser has no Web MIDI.');
    expect(await adapter.listInputs()).toEqual([]);
    expect(await adapter.setPatch(JSON.stringify({ ...patch, tempo: 90 }))).toBeNull();
    // A refused patch is answered with the reader's text for it.
    expect(await adapter.setPatch(JSON.stringify({ ...patch, tempo: 'fast' }))).toBe(
      'invalid type: string "fast", expected f32',
    );
    adapter.restart();
    expect(log.patches.map((p) => JSON.parse(p).tempo)).toEqual([120, 90, 'fast']);
    expect(log.resets).toBe(1);
  });
});
